#include "ValueChoice.h"

#include "ValueReading.h"

bool isRawValue(std::string const &value) {
  std::size_t const digits = value.starts_with('-') || value.starts_with('+') ? 1 : 0;
  return value.size() > digits && value.find_first_not_of("0123456789", digits) == std::string::npos;
}

ValueTexts::ValueTexts(CMachineInfo const &info, Describe describe) : info_(info), describe_(std::move(describe)) {}

ValueTexts::ValueTexts(MachineLibrary const &library, MasterSettings const &master,
                       std::vector<std::pair<int, int>> const &attributes)
    : info_(library.info()) {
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
  return texts_.emplace(index, std::move(texts)).first->second;
}

std::string ValueTexts::text(int index, int raw) {
  return of(index)[std::size_t(raw - lowestValue(*info_.Parameters[index]))];
}

int ValueTexts::choose(int index, std::string const &typed) {
  return chooseRaw(info_.Parameters[index]->Name, lowestValue(*info_.Parameters[index]), of(index), typed);
}
