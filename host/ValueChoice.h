// The raw values that typed value texts name, chosen from the texts a machine
// gives its parameters' raw values.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HostedMachine.h"

class ValueTexts {
 public:
  // describe(index, raw): the text of a raw value of the parameter `index`,
  // counted over globals then tracks.
  using Describe = std::function<std::string(int index, int raw)>;
  ValueTexts(CMachineInfo const &info, Describe describe);
  // Texts from an instance of `library`, made at first need with `master` and
  // the attribute values given (index, value), and initialised.
  ValueTexts(MachineLibrary const &library, MasterSettings const &master,
             std::vector<std::pair<int, int>> const &attributes);
  ~ValueTexts();

  // The texts of every raw value of parameter `index`, from the lowest; asked
  // of the machine once.
  std::vector<std::string> const &of(int index);
  std::string text(int index, int raw);
  // The raw value of parameter `index` that `typed` names (see chooseRaw).
  int choose(int index, std::string const &typed);

 private:
  CMachineInfo const &info_;
  Describe describe_;
  std::unique_ptr<HostedMachine> host_;
  std::map<int, std::vector<std::string>> texts_;
};
