// LibLoader: dlopen/dlsym with the binders' all-found protocol. A plain file
// name is tried in the program's own folder first (the build tree keeps the
// codec libraries beside the executables), then in lib/pressola/ next to the
// program's bin/ folder (an installed copy), then through the system's search.
#include "LibLoader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "Errors.h"

namespace LibLoader {
namespace {
std::string& Note() {
  static std::string note;
  return note;
}

void PassNote(const std::string& text) {
  Note() = text;
  Errors::TraceNote(text);
}

std::string DlErrorText() {
  const char* e = dlerror();
  return e ? e : "unknown";
}
}  // namespace

std::string ProgramFolder() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string path(buf, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

std::vector<std::string> PrivateFolders() {
  const std::string own = ProgramFolder();
  return {own, own + "../" + kInstalledLibFolder + "/"};
}

LibHandle LoadLib(const std::string& fileName) {
  dlerror();
  void* lib = nullptr;
  if (fileName.find('/') == std::string::npos) {
    for (const std::string& folder : PrivateFolders()) {
      std::string local = folder + fileName;
      if (::access(local.c_str(), F_OK) != 0) continue;
      lib = dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL);
      break;  // a copy that is there but does not load is not passed over for the next folder's
    }
  }
  if (!lib) lib = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) PassNote("LoadLibrary for " + fileName + " failed - Error: " + DlErrorText());
  return lib;
}

void* GetLibProc(LibHandle lib, int32_t& allFound, const char* name) {
  if (!lib) {
    allFound = 0;
    return nullptr;
  }
  dlerror();
  void* proc = dlsym(lib, name);
  if (!proc) {
    allFound = 0;
    PassNote(std::string("Failed to load DLL function: ") + name + " - Error: " + DlErrorText());
  }
  return proc;
}

void FreeLib(LibHandle& lib) {
  if (lib) dlclose(lib);
  lib = nullptr;
}

const std::string& LastLoaderNote() { return Note(); }

}  // namespace LibLoader
