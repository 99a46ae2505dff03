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

// A deliverable found beside the program, with the names it answers to.
struct MachineEntry {
  std::filesystem::path path;
  std::string name, shortName;  // its description's Name and ShortName
  int type = 0;
  // The deliverable's file name without extension ("Zandrik Filter").
  std::string deliverable() const { return path.stem().string(); }
};

class MachineLibrary {
 public:
  // Loads the library at `path`; throws HostError when the file is missing, is not
  // a loadable library, or lacks GetInfo or CreateMachine. Kept loaded, the
  // library stays in the process after this object is gone (a plug-in host
  // may unload and load a plug-in many times, and what the machines link for
  // their windows, GDI+ over glib and fontconfig, does not survive unloading).
  enum class Unloading { onDestruction, never };
  explicit MachineLibrary(std::filesystem::path const &path, Unloading unloading = Unloading::onDestruction);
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
  // The maker's prefix of every deliverable's file name and machine name.
  static constexpr char const *makerPrefix = "Zandrik ";
  // A path as given, or a machine in the program's folder named as people type
  // it: its deliverable name, machine name or short name, in any case, with or
  // without the maker's prefix, or the start of one of those when only one
  // machine's names start so. Throws HostError listing the machines when no
  // machine or more than one fits.
  static std::filesystem::path locate(std::string const &nameOrPath);
  // Every deliverable ("Zandrik *") in a folder, sorted by file name.
  static std::vector<std::filesystem::path> deliverablesIn(std::filesystem::path const &folder);
  // Every deliverable in a folder that loads as a machine, sorted by file name.
  static std::vector<MachineEntry> catalogue(std::filesystem::path const &folder);

 private:
  std::filesystem::path path_;
  void *handle_ = nullptr;
  CMachineInfo const *info_ = nullptr;
  CMachineInterface *(*createMachine_)() = nullptr;
};
