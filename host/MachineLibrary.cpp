#include "MachineLibrary.h"

#include <algorithm>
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
void *openLibrary(fs::path const &path, std::string &error) {
  HMODULE const module = LoadLibraryW(path.wstring().c_str());
  if (!module) error = "Windows error " + std::to_string(GetLastError());
  return reinterpret_cast<void *>(module);
}
void *findSymbol(void *handle, char const *name) {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void closeLibrary(void *handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
void *openLibrary(fs::path const &path, std::string &error) {
  void *const handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) error = dlerror();
  return handle;
}
void *findSymbol(void *handle, char const *name) { return dlsym(handle, name); }
void closeLibrary(void *handle) { dlclose(handle); }
#endif

}  // namespace

MachineLibrary::MachineLibrary(fs::path const &path) : path_(path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec))
    throw HostError("machine library '" + path.string() + "' does not exist or is not a file");
  std::string error;
  handle_ = openLibrary(fs::absolute(path), error);
  if (!handle_) throw HostError("'" + path.string() + "' is not a loadable machine library: " + error);
  using GetInfoFn = CMachineInfo const *(*)();
  auto const getInfo = reinterpret_cast<GetInfoFn>(findSymbol(handle_, "GetInfo"));
  createMachine_ = reinterpret_cast<CMachineInterface *(*)()>(findSymbol(handle_, "CreateMachine"));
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
  fs::path const self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : self.parent_path();
#endif
}

std::vector<fs::path> MachineLibrary::deliverablesIn(fs::path const &folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (auto const &entry : fs::directory_iterator(folder, ec)) {
    std::string const name = entry.path().filename().string();
    if (entry.is_regular_file() && name.rfind("Zandrik ", 0) == 0 && entry.path().extension() == extension())
      found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

fs::path MachineLibrary::locate(std::string const &nameOrPath) {
  std::error_code ec;
  fs::path const given(nameOrPath);
  if (fs::is_regular_file(given, ec)) return given;
  fs::path const folder = programFolder();
  fs::path const beside = folder / (nameOrPath + extension());
  if (fs::is_regular_file(beside, ec)) return beside;
  // A machine name that differs from its file name ("Zandrik 2p Filter").
  for (fs::path const &candidate : deliverablesIn(folder)) {
    try {
      if (MachineLibrary(candidate).info().Name == nameOrPath) return candidate;
    } catch (HostError const &) {
    }
  }
  throw HostError("no machine '" + nameOrPath + "': not a file, and no such deliverable in " + folder.string());
}
