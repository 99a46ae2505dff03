// A deliverable loaded as a host loads it: the shared library, its two exports
// and its static description.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "MachineInterface.h"

// A failure the user can act on (bad file, bad argument); carries the message shown.
struct HostError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class MachineLibrary {
 public:
  // Loads the library at `path`; throws HostError when the file is missing, is not
  // a loadable library, or lacks GetInfo or CreateMachine.
  explicit MachineLibrary(std::filesystem::path const &path);
  ~MachineLibrary();
  MachineLibrary(MachineLibrary const &) = delete;
  MachineLibrary &operator=(MachineLibrary const &) = delete;

  CMachineInfo const &info() const { return *info_; }
  CMachineInterface *create() const { return createMachine_(); }
  CMachineInterface *(*factory() const)() { return createMachine_; }
  std::filesystem::path const &path() const { return path_; }

  // The file-name ending of a deliverable on this platform (".so" or ".dll").
  static char const *extension();
  // The folder of the running program, where the build puts the deliverables.
  static std::filesystem::path programFolder();
  // A path as given, or a deliverable's name (or its machine name) found in the
  // program's folder. Throws HostError when nothing matches.
  static std::filesystem::path locate(std::string const &nameOrPath);
  // Every deliverable ("Zandrik *") in a folder, sorted by file name.
  static std::vector<std::filesystem::path> deliverablesIn(std::filesystem::path const &folder);

 private:
  std::filesystem::path path_;
  void *handle_ = nullptr;
  CMachineInfo const *info_ = nullptr;
  CMachineInterface *(*createMachine_)() = nullptr;
};
