#include "TestHost.h"

#include <map>
#include <memory>

#if !defined(_WIN32)
#include "user32.h"
#endif

MachineLibrary const &deliverable(std::string const &name) {
  static std::map<std::string, std::unique_ptr<MachineLibrary>> loaded;
  auto &slot = loaded[name];
  if (!slot) slot = std::make_unique<MachineLibrary>(MachineLibrary::programFolder() / (name + MachineLibrary::extension()));
  return *slot;
}

long long firstMismatch(std::vector<float> const &actual, std::vector<float> const &expected) {
  if (actual.size() != expected.size()) return (long long)std::min(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i)
    if (bitsOf(actual[i]) != bitsOf(expected[i])) return (long long)i;
  return -1;
}

#if !defined(_WIN32)
namespace {
MessageBoxRecord record;
int capture(void *, char const *text, char const *caption, unsigned style) {
  ++record.calls;
  record.text = text;
  record.caption = caption;
  record.style = style;
  return 1;
}
}  // namespace

MessageBoxRecord const &lastMessageBox() { return record; }
void resetMessageBoxes() {
  record = {};
  setMessageBoxHandler(capture);
}
#endif
