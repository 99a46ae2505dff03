// Preloaded into machine-host by its tests (LD_PRELOAD): the first rename() the
// program makes is followed at once by the signal SIGNAL_AFTER_RENAME names,
// sent to the whole process, as a user's signal arriving between two renames.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

extern "C" int rename(char const *from, char const *to) noexcept {
  using Rename = int (*)(char const *, char const *);
  static Rename const next = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  static std::atomic<bool> sent{false};
  int const result = next(from, to);
  char const *signal = std::getenv("SIGNAL_AFTER_RENAME");
  if (signal && !sent.exchange(true)) kill(getpid(), std::atoi(signal));
  return result;
}
