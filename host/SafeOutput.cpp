#include "SafeOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>

#include <random>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "Session.h"

namespace fs = std::filesystem;

namespace {

std::string errnoText() { return std::strerror(errno); }

#ifdef _WIN32
// Windows has neither sigaction nor SIGPIPE, nor descriptors that a child inherits
// unasked; its files opened with open() must be binary. Ctrl-Break and a closed
// console window arrive as SIGBREAK.
constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGBREAK};
constexpr int readFlags = O_RDONLY | O_BINARY;
#else
// The signals that end a process which a user (or a closed terminal, a closed
// pipe, a file size limit) sends.
constexpr int endingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ};
constexpr int readFlags = O_RDONLY | O_CLOEXEC;
#endif

// The temporary files a signal removes, as many as a run makes. Entries are
// allocated when a file is registered and never freed, and the handler only
// walks the list and reads each flag and path: it neither allocates nor takes a
// lock. A released entry is reused; its path is rewritten only while its flag
// says the handler must skip it.
struct Temporary {
  std::string path;
  std::atomic<bool> used{false};
  Temporary *next = nullptr;
};
std::atomic<Temporary *> temporaries{nullptr};
std::mutex registering;  // between threads that register and release; never in the handler

// What an ending signal does now: end the process at once, or, while outputs are
// renamed into place, wait for the renames to finish. A signal in that time is
// kept in `heldSignal` and ends the process when they are done; a handler that
// has begun to end it keeps the renames from starting.
enum Phase : int { running, renaming, ending };
std::atomic<int> phase{running};
std::atomic<int> heldSignal{0};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<Temporary *>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free,
              "the signal handler reads these");

void restoreDefault(int signal) {
#ifdef _WIN32
  std::signal(signal, SIG_DFL);
#else
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
#endif
}

// Removes every registered temporary file and ends the process with `signal`'s
// own action.
[[noreturn]] void removeTemporariesAndEnd(int signal) {
  for (Temporary *t = temporaries.load(std::memory_order_acquire); t; t = t->next)
    if (t->used.load(std::memory_order_acquire)) ::unlink(t->path.c_str());
  restoreDefault(signal);
#ifndef _WIN32
  // The signal may be blocked here (a handler's own signal is); it must act now.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
#endif
  raise(signal);
  std::_Exit(128 + signal);  // not reached: each of these signals ends the process by default
}

extern "C" void onEndingSignal(int signal) {
  // Kept before the phase is read: the renames look at it after they end.
  heldSignal.store(signal);
  int seen = running;
  if (!phase.compare_exchange_strong(seen, ending) && seen == renaming) {
#ifdef _WIN32
    std::signal(signal, onEndingSignal);  // Windows resets a handler as it calls it
#endif
    return;
  }
  removeTemporariesAndEnd(signal);
}

void installHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int signal : endingSignals) {
#ifdef _WIN32
    // A signal the caller ignores stays ignored.
    if (std::signal(signal, onEndingSignal) == SIG_IGN) std::signal(signal, SIG_IGN);
#else
    struct sigaction previous {};
    sigaction(signal, nullptr, &previous);
    // A signal the caller ignores stays ignored (a write to a closed pipe then fails with EPIPE).
    if (previous.sa_handler == SIG_IGN) continue;
    struct sigaction handler {};
    handler.sa_handler = onEndingSignal;
    // One ending signal at a time in a thread.
    sigemptyset(&handler.sa_mask);
    for (int other : endingSignals) sigaddset(&handler.sa_mask, other);
    sigaction(signal, &handler, nullptr);
#endif
  }
}

void registerTemporary(std::string const &file) {
  installHandlers();
  std::lock_guard<std::mutex> const hold(registering);
  Temporary *free = nullptr;
  for (Temporary *t = temporaries.load(); t && !free; t = t->next)
    if (!t->used.load()) free = t;
  if (!free) {
    free = new Temporary;  // kept for the life of the process, for the handler
    free->path = file;
    free->next = temporaries.load();
    free->used.store(true, std::memory_order_release);
    temporaries.store(free, std::memory_order_release);
    return;
  }
  free->path = file;
  free->used.store(true, std::memory_order_release);
}

#ifdef _WIN32
// mkstemps: the six X before `suffix` characters replaced until the name is new.
int createUnique(std::string &name, int suffix) {
  static char const letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 pick(seed());
  std::size_t const at = name.size() - std::size_t(suffix) - 6;
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (std::size_t i = 0; i < 6; ++i) name[at + i] = letters[pick() % (sizeof letters - 1)];
    int const fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}
#endif

fs::path created(std::string name, int suffix, std::string const &what) {
#ifdef _WIN32
  int const fd = createUnique(name, suffix);
  if (fd < 0) throw HostError("cannot write " + what + ": " + errnoText());
#else
  int const fd = ::mkstemps(name.data(), suffix);
  if (fd < 0) throw HostError("cannot write " + what + ": " + errnoText());
  // mkstemps makes the file private; give it what a new file of the user's gets.
  mode_t const mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
#endif
  ::close(fd);
  registerTemporary(name);
  return name;
}

struct Identity {
  bool known = false;
  dev_t device{};
  ino_t inode{};
  fs::path resolved;
};

Identity identify(std::string const &path) {
  Identity id;
  struct stat status {};
  // Windows gives no inode numbers: its files are known by their paths.
  if (::stat(path.c_str(), &status) == 0 && status.st_ino != 0) {
    id.known = true;
    id.device = status.st_dev;
    id.inode = status.st_ino;
  }
  std::error_code ec;
  id.resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) id.resolved.clear();
  return id;
}

bool same(Identity const &a, Identity const &b) {
  if (a.known && b.known) return a.device == b.device && a.inode == b.inode;
  return !a.resolved.empty() && a.resolved == b.resolved;
}

}  // namespace

void refuseOverwritingInputs(std::vector<std::string> const &outputs, std::vector<std::string> const &inputs) {
  std::vector<std::pair<std::string, Identity>> seen;
  for (std::string const &in : inputs)
    if (!in.empty() && in != "-") seen.emplace_back(in, identify(in));
  std::size_t const inputCount = seen.size();
  for (std::string const &out : outputs) {
    if (out.empty() || out == "-") continue;
    Identity const id = identify(out);
    for (std::size_t i = 0; i < seen.size(); ++i) {
      if (!same(id, seen[i].second)) continue;
      if (i >= inputCount) throw HostError("'" + out + "' is given for two outputs");
      throw HostError("'" + out + "' is the same file as the input '" + seen[i].first +
                      "'; it would be overwritten (write to another file)");
    }
    seen.emplace_back(out, id);
  }
}

bool isStreamFile(fs::path const &path) {
  struct stat status {};
  return ::stat(path.string().c_str(), &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode));
}

fs::path createTemporaryBeside(fs::path const &target, std::string const &name) {
  std::string const suffix = ".partial";
  return created(target.string() + ".XXXXXX" + suffix, int(suffix.size()), "'" + name + "'");
}

fs::path createTemporary(std::string const &what) {
  return created((fs::temp_directory_path() / "machine-host-XXXXXX").string(), 0, what);
}

SignalsHeldForRenames::SignalsHeldForRenames() {
  int seen = running;
  // A handler is removing the temporary files and ending the process (in another
  // thread, or it would not have returned): no rename may start.
  if (!phase.compare_exchange_strong(seen, renaming))
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

SignalsHeldForRenames::~SignalsHeldForRenames() {
  phase.store(running);
  if (int const signal = heldSignal.exchange(0)) removeTemporariesAndEnd(signal);
}

void releaseTemporary(fs::path const &file, bool remove) {
  {
    std::lock_guard<std::mutex> const hold(registering);
    for (Temporary *t = temporaries.load(); t; t = t->next)
      if (t->used.load() && file == t->path) t->used.store(false, std::memory_order_release);
  }
  if (remove) ::unlink(file.string().c_str());
}

void refuseUnreadable(std::string const &path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) throw HostError("cannot read '" + path + "': it is a folder");
  if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) == 0)
    throw HostError("cannot read '" + path + "': the file is empty");
}

std::vector<uint8_t> readStateFile(std::string const &path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) throw HostError("cannot read '" + path + "': it is a folder");
  int const fd = ::open(path.c_str(), readFlags);
  if (fd < 0) throw HostError("cannot read '" + path + "': " + errnoText());
  std::vector<uint8_t> bytes(maxStateBytes + 1);
  std::size_t held = 0;
  while (held < bytes.size()) {
    ssize_t const got = ::read(fd, bytes.data() + held, bytes.size() - held);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      std::string const reason = errnoText();
      ::close(fd);
      throw HostError("failed reading '" + path + "': " + reason);
    }
    if (got == 0) break;
    held += std::size_t(got);
  }
  ::close(fd);
  if (held > maxStateBytes)
    throw HostError("'" + path + "' is larger than the " + std::to_string(maxStateBytes) +
                    " bytes a machine's saved data can be");
  bytes.resize(held);
  return bytes;
}

void requireConversionRatio(int fromRate, int toRate) {
  double const ratio = double(toRate) / double(fromRate);
  if (!(ratio <= maxConversionRatio && ratio >= 1.0 / maxConversionRatio))
    throw HostError("cannot convert " + std::to_string(fromRate) + " to " + std::to_string(toRate) +
                    " samples per second: conversions go from 1/256 to 256 times the rate");
}
