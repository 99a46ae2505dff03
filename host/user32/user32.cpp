/*
 * Keeps one handler pointer that message box calls go through, answering idOk while it is null.
 */
#include "user32.h"

namespace {
MessageBoxHandler installed = nullptr;
constexpr int idOk = 1;
}  // namespace

extern "C" int MessageBoxA(void *owner, char const *text, char const *caption, unsigned style) {
  return installed ? installed(owner, text, caption, style) : idOk;
}

// Null uninstalls, so a caller can always pass back what this returned.
extern "C" MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler) {
  MessageBoxHandler const previous = installed;
  installed = handler;
  return previous;
}
