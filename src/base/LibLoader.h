// LibLoader: run-time binding of codec libraries (dlopen/dlsym). A missing
// library or function is not an error: it goes to the trace note and the
// binder removes its format from the tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace LibLoader {

using LibHandle = void*;

// A plain file name is looked up in the running program's own folder first,
// then in the installed copy's library folder, then through the system's
// search (sonames such as "libpng16.so.16").
LibHandle LoadLib(const std::string& fileName);
// allFound starts at -1 and is cleared for good by any failed lookup.
void* GetLibProc(LibHandle lib, int32_t& allFound, const char* name);
template <class Fn>
bool BindProc(LibHandle lib, int32_t& allFound, const char* name, Fn& slot) {
  slot = reinterpret_cast<Fn>(GetLibProc(lib, allFound, name));
  return slot != nullptr;
}
void FreeLib(LibHandle& lib);

// Folder of the running program, with a trailing "/".
std::string ProgramFolder();
// Where an installed copy keeps its codec libraries, relative to the folder
// above the program's (<prefix>/bin/pressola -> <prefix>/lib/pressola/).
inline constexpr char kInstalledLibFolder[] = "lib/pressola";
// The folders searched for a plain file name before the system's search, in
// order, each with a trailing "/".
std::vector<std::string> PrivateFolders();

// The last text the loader passed to TraceNote (the trace itself is off);
// lets callers and tests see why a binding failed.
const std::string& LastLoaderNote();

}  // namespace LibLoader
