/*
 * Loads a machine's shared library through the platform's dynamic loader, and turns what a user
 * types into the path of one. The constructor opens the file, resolves both exports and calls
 * GetInfo once; the factory address points into the library, so it is good only while that stays
 * loaded. Looking up a name tries it as a file, then as a file beside the program, and only then
 * builds the catalogue, which loads each candidate in the folder in turn. A file that is no
 * machine is reported as HostError.
 */
#include "MachineLibrary.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
void *openLibrary(fs::path const &path, bool, std::string &error) {
  HMODULE const module = LoadLibraryW(path.wstring().c_str());
  if (!module) error = "Windows error " + std::to_string(GetLastError());
  return reinterpret_cast<void *>(module);
}
void *findSymbol(void *handle, char const *name) {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void closeLibrary(void *handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
void *openLibrary(fs::path const &path, bool keep, std::string &error) {
  // RTLD_NOW makes a library with an unresolved symbol fail here, with a message, instead of at
  // some later call. RTLD_LOCAL keeps the exports, which have the same names in every machine, out
  // of the other libraries' symbol lookup. RTLD_NODELETE turns the later dlclose into one that
  // leaves the code mapped.
  void *const handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | (keep ? RTLD_NODELETE : 0));
  if (!handle) error = dlerror();
  return handle;
}
void *findSymbol(void *handle, char const *name) { return dlsym(handle, name); }
void closeLibrary(void *handle) { dlclose(handle); }
#endif

}  // namespace

MachineLibrary::MachineLibrary(fs::path const &path, Unloading unloading) : path_(path) {
  std::error_code ec;
  // The error_code form makes a path that cannot be examined count as no file, so the caller gets
  // a HostError and not a filesystem exception.
  if (!fs::is_regular_file(path, ec))
    throw HostError("machine library '" + path.string() + "' does not exist or is not a file");
  std::string error;
  // dlopen looks up a name without a slash in the system's library folders, not in the current
  // one, so a bare file name has to be made absolute.
  handle_ = openLibrary(fs::absolute(path), unloading == Unloading::never, error);
  if (!handle_) throw HostError("'" + path.string() + "' is not a loadable machine library: " + error);
  using GetInfoFn = CMachineInfo const *(*)();
  auto const getInfo = reinterpret_cast<GetInfoFn>(findSymbol(handle_, "GetInfo"));
  createMachine_ = reinterpret_cast<CMachineInterface *(*)()>(findSymbol(handle_, "CreateMachine"));
  // The destructor does not run when a constructor throws, so each failure from here on closes the
  // handle itself. With both exports absent, the message names GetInfo.
  if (!getInfo || !createMachine_) {
    closeLibrary(handle_);
    throw HostError("'" + path.string() + "' is not a machine: it lacks the export " +
                    (getInfo ? "CreateMachine" : "GetInfo"));
  }
  info_ = getInfo();
  if (!info_) {
    closeLibrary(handle_);
    throw HostError("'" + path.string() + "' returned no machine description");
  }
}

MachineLibrary::~MachineLibrary() { closeLibrary(handle_); }

char const *MachineLibrary::extension() {
#if defined(_WIN32)
  return ".dll";
#else
  return ".so";
#endif
}

fs::path MachineLibrary::programFolder() {
#if defined(_WIN32)
  wchar_t buffer[MAX_PATH];
  DWORD const length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return fs::path(std::wstring(buffer, length)).parent_path();
#else
  std::error_code ec;
  // The link leads to the running executable; where it cannot be read, the current folder stands
  // in.
  fs::path const self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : self.parent_path();
#endif
}

std::vector<fs::path> MachineLibrary::deliverablesIn(fs::path const &folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty list.
  for (auto const &entry : fs::directory_iterator(folder, ec)) {
    std::string const name = entry.path().filename().string();
    if (entry.is_regular_file() && name.rfind(makerPrefix, 0) == 0 && entry.path().extension() == extension())
      found.push_back(entry.path());
  }
  // Directory order is unspecified; sorting keeps the listings the same from run to run.
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<MachineEntry> MachineLibrary::catalogue(fs::path const &folder) {
  std::vector<MachineEntry> entries;
  for (fs::path const &candidate : deliverablesIn(folder)) {
    try {
      // Unloaded again at the end of each pass, which is why the names are copied into the entry's
      // own strings. A null name becomes an empty one.
      MachineLibrary const library(candidate);
      CMachineInfo const &info = library.info();
      entries.push_back({candidate, info.Name ? info.Name : "", info.ShortName ? info.ShortName : "", info.Type});
    } catch (HostError const &) {
      // Not a machine after all: not one the user can mean.
    }
  }
  return entries;
}

namespace {

std::string folded(std::string text) {
  // tolower is undefined for negative values, which bytes above 127 are where char is signed.
  std::transform(text.begin(), text.end(), text.begin(), [](char c) { return char(std::tolower((unsigned char)c)); });
  return text;
}

// The names a machine answers to, case folded: its deliverable, machine and
// short names, each also without the maker's prefix, and its file name.
std::vector<std::string> answersTo(MachineEntry const &entry) {
  std::string const prefix = folded(MachineLibrary::makerPrefix);
  std::vector<std::string> names{folded(entry.path.filename().string())};
  for (std::string const &name : {entry.deliverable(), entry.name, entry.shortName}) {
    if (name.empty()) continue;
    names.push_back(folded(name));
    // "Zandrik Filter" thus answers to "zandrik filter" and to "filter".
    if (names.back().rfind(prefix, 0) == 0) names.push_back(names.back().substr(prefix.size()));
  }
  return names;
}

// One line per machine: its deliverable name and the other names it has.
std::string listing(std::vector<MachineEntry> const &entries) {
  std::string text;
  for (MachineEntry const &e : entries) {
    text += "\n  " + e.deliverable();
    std::vector<std::string> others;
    for (std::string const &name : {e.name, e.shortName})
      if (!name.empty() && name != e.deliverable() && std::find(others.begin(), others.end(), name) == others.end())
        others.push_back(name);
    for (std::size_t i = 0; i < others.size(); ++i) text += (i == 0 ? " (" : ", ") + others[i];
    if (!others.empty()) text += ")";
  }
  return text;
}

}  // namespace

fs::path MachineLibrary::locate(std::string const &nameOrPath) {
  std::error_code ec;
  fs::path const given(nameOrPath);
  // An existing file wins over any machine's name.
  if (fs::is_regular_file(given, ec)) return given;
  fs::path const folder = programFolder();
  fs::path const beside = folder / (nameOrPath + extension());
  if (fs::is_regular_file(beside, ec)) return beside;

  std::vector<MachineEntry> const entries = catalogue(folder);
  std::string const typed = folded(nameOrPath);
  // A machine lands in one of the two lists at most, however many of its names match.
  std::vector<MachineEntry> exact, started;
  for (MachineEntry const &entry : entries) {
    std::vector<std::string> const names = answersTo(entry);
    if (std::find(names.begin(), names.end(), typed) != names.end())
      exact.push_back(entry);
    else if (!typed.empty() &&
             std::any_of(names.begin(), names.end(), [&](std::string const &n) { return n.rfind(typed, 0) == 0; }))
      started.push_back(entry);
  }
  // Whole names shut out mere beginnings: with "Zandrik Filter" and "Zandrik Filter Two" present,
  // "filter" finds the first alone, while "filt" fits both and is refused.
  std::vector<MachineEntry> const &fits = exact.empty() ? started : exact;
  if (fits.size() == 1) return fits.front().path;
  if (entries.empty())
    throw HostError("no machine '" + nameOrPath + "': not a file, and there are no machines in " + folder.string());
  if (fits.empty())
    throw HostError("no machine '" + nameOrPath + "': not a file, nor a machine's name in " + folder.string() +
                    "; the machines there:" + listing(entries));
  throw HostError("machine '" + nameOrPath + "' is ambiguous: it fits" + listing(fits) + "\nthe machines in " +
                  folder.string() + ":" + listing(entries));
}
