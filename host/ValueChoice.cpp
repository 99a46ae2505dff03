/*
 * Lists a parameter's texts for its raw values, lowest first, and gives that list to chooseRaw to
 * find the raw value a typed text names. text() and choose() both go through of(), which fills a
 * cache per parameter index, so describe_ runs once for each raw value.
 */
#include "ValueChoice.h"

#include "ValueReading.h"

ValueTexts::ValueTexts(CMachineInfo const &info, Describe describe) : info_(info), describe_(std::move(describe)) {}

ValueTexts::ValueTexts(MachineLibrary const &library, MasterSettings const &master,
                       std::vector<std::pair<int, int>> const &attributes)
    : info_(library.info()) {
  // The hosted machine is made at the first call, so `library` is held by reference and must
  // outlive this object, while `master` and `attributes` are copied.
  describe_ = [this, &library, master, attributes](int index, int raw) {
    if (!host_) {
      host_ = std::make_unique<HostedMachine>(library, master);
      for (auto const &[attribute, value] : attributes) host_->setAttribute(attribute, value);
      host_->init();
    }
    char const *text = host_->describe(index, raw);
    return std::string(text ? text : "");
  };
}

ValueTexts::~ValueTexts() = default;

std::vector<std::string> const &ValueTexts::of(int index) {
  auto found = texts_.find(index);
  if (found != texts_.end()) return found->second;
  CMachineParameter const &p = *info_.Parameters[index];
  std::vector<std::string> texts;
  for (int raw = lowestValue(p); raw <= highestValue(p); ++raw) texts.push_back(describe_(index, raw));
  // References into a std::map survive later insertions.
  return texts_.emplace(index, std::move(texts)).first->second;
}

std::string ValueTexts::text(int index, int raw) {
  return of(index)[std::size_t(raw - lowestValue(*info_.Parameters[index]))];
}

int ValueTexts::choose(int index, std::string const &typed) {
  CMachineParameter const &p = *info_.Parameters[index];
  return chooseRaw(p.Name, lowestValue(p), of(index), typed, p.Type == pt_switch);
}
