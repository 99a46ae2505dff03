// The file handling that keeps a run from harming what it reads or what it
// replaces: outputs that are an input refused, temporary files of unique names
// removed on failure and on the signals that end a run, special files written
// directly, WAV beyond 4 GiB written as RF64, and saved data read within bounds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Refuses (HostError) any output that is the same file as an input or as another
// output: the same device and inode (links of either kind), or the same resolved
// path when the output does not exist yet. Empty names and "-" are skipped.
void refuseOverwritingInputs(std::vector<std::string> const &outputs, std::vector<std::string> const &inputs);

// True when `path` is a FIFO or a character device: written directly, never
// replaced by a file renamed over it.
bool isStreamFile(std::filesystem::path const &path);

// Creates a new file of a unique name beside `target` ("TARGET.XXXXXX.partial",
// created exclusively, with the permissions a new file gets) and registers it
// for removal on the signals that end a process (SIGHUP, SIGINT, SIGQUIT,
// SIGTERM, SIGPIPE and SIGXFSZ; on Windows SIGINT, SIGTERM and SIGBREAK), which
// then end it with their own status. Throws HostError naming `name`.
std::filesystem::path createTemporaryBeside(std::filesystem::path const &target, std::string const &name);
// A temporary file in the system's temporary folder, registered the same way.
std::filesystem::path createTemporary(std::string const &what);
// Removes a registered temporary file (when `remove`) and forgets it.
void releaseTemporary(std::filesystem::path const &file, bool remove);

// While one lives, the signals that end a process wait: one that arrives
// meanwhile, in any thread, removes the temporary files still registered and
// ends the process when it is destroyed, so that no signal cuts short the
// renames made meanwhile. Made while a signal is ending the process, it waits for the end.
// For a few renames, never for what could block.
class SignalsHeldForRenames {
 public:
  SignalsHeldForRenames();
  ~SignalsHeldForRenames();
  SignalsHeldForRenames(SignalsHeldForRenames const &) = delete;
  SignalsHeldForRenames &operator=(SignalsHeldForRenames const &) = delete;
};

// The container for an output of libsndfile format `code` planned to hold
// `plannedFrames` stereo frames (-1: unknown). A WAV file that could pass 4 GiB
// (or of unknown length) becomes RF64 where the file can be seeked and RF64 takes
// the encoding; it is written with SFC_RF64_AUTO_DOWNGRADE, so it ends as a WAV
// file (RIFF, WAVE_FORMAT_EXTENSIBLE) when it fits one. Where RF64 is impossible,
// a planned length that cannot fit is refused (HostError).
int containerFor(int code, long long plannedFrames, bool seekable, std::string const &name);

// Refuses (HostError) to read `path` when it is a folder or an empty file.
void refuseUnreadable(std::string const &path);

// The largest saved data --state-in reads.
constexpr std::size_t maxStateBytes = std::size_t(1) << 20;
// The bytes of `path`, at most maxStateBytes (a longer file is refused).
std::vector<uint8_t> readStateFile(std::string const &path);

// Output over input sample rates accepted by a conversion, 1/256 to 256.
constexpr double maxConversionRatio = 256.0;
// Refuses a conversion from `fromRate` to `toRate` outside that range.
void requireConversionRatio(int fromRate, int toRate);
