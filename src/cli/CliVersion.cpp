// CliVersion: the codec libraries are loaded through LibLoader, so --version
// shows the copy the program really uses (its own folder, the installed
// lib/pressola/ folder or the system's). Libraries that can tell their version
// are asked; for the others the versioned file name the soname resolves to
// is shown. Our own codec libraries are named with their version; the
// library they wrap is looked up as it was loaded with them.
#include "CliVersion.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "FF_JP2.h"
#include "FF_JPG.h"
#include "FF_TIF.h"
#include "GifDef.h"
#include "LibLoader.h"
#include "PngDef.h"

#ifndef PRESSOLA_VERSION
#define PRESSOLA_VERSION "unknown"
#endif

namespace CliVersion {
namespace {

struct KnownLibrary {
  const char* role;
  const char* fileName;
  const char* wrapped;         // soname of the library it wraps, or null
  const char* versionSymbol;   // const char* fn(...) in that library (or itself), or null
  const char* versionPrefix;   // text before the version number in what it returns
  const char* versionLabel;    // put before the version shown (names a wrapped library)
};

const KnownLibrary kLibraries[] = {
    {"JPEG", FF_JPG::kJpgLibraryName, "libjpeg.so.62", nullptr, nullptr, ""},
    {"PNG", PngDef::kPngLibraryName, nullptr, "png_get_libpng_ver", "", ""},
    {"TIFF", FF_TIF::kTifLibraryName, nullptr, "TIFFGetVersion", "LIBTIFF, Version ", ""},
    {"GIF writer", GifDef::kGifLibraryName, nullptr, nullptr, nullptr, ""},
    {"JPEG-2000", FF_JP2::kJp2LibraryName, "libopenjp2.so.7", "opj_version", "", "OpenJPEG "},
};

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

std::string LoadedPath(void* handle) {
  link_map* map = nullptr;
  if (!handle || ::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return {};
  return RealPath(map->l_name);
}

std::string FileNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The first line of what the version function returns, without its prefix.
std::string AskVersion(void* handle, const KnownLibrary& library) {
  using VersionFn = const char* (*)(const void*);
  auto fn = reinterpret_cast<VersionFn>(::dlsym(handle, library.versionSymbol));
  const char* text = fn ? fn(nullptr) : nullptr;
  if (!text) return {};
  std::string version(text);
  version = version.substr(0, version.find('\n'));
  const std::string prefix = library.versionPrefix ? library.versionPrefix : "";
  if (version.compare(0, prefix.size(), prefix) == 0) version.erase(0, prefix.size());
  return library.versionLabel + version;
}

}  // namespace

std::vector<LibraryLine> ProbeLibraries() {
  std::vector<LibraryLine> lines;
  for (const KnownLibrary& library : kLibraries) {
    LibraryLine line;
    line.role = library.role;
    line.fileName = library.fileName;
    LibLoader::LibHandle lib = LibLoader::LoadLib(library.fileName);
    line.found = lib != nullptr;
    if (lib) {
      line.path = LoadedPath(lib);
      // The library the version comes from: the one wrapped (already loaded
      // as a dependency, so RTLD_NOLOAD finds it) or the library itself.
      void* source = library.wrapped ? ::dlopen(library.wrapped, RTLD_LAZY | RTLD_NOLOAD) : lib;
      if (library.versionSymbol && source) line.version = AskVersion(source, library);
      if (line.version.empty() && source) line.version = FileNameOf(LoadedPath(source));
      if (source && source != lib) ::dlclose(source);
      LibLoader::FreeLib(lib);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string VersionText(const std::string& programName) {
  std::string out = programName + " " + PRESSOLA_VERSION + "\nCodec libraries:\n";
  for (const LibraryLine& line : ProbeLibraries()) {
    char head[64];
    std::snprintf(head, sizeof head, "  %-11s %-17s ", line.role.c_str(), line.fileName.c_str());
    out += head;
    if (!line.found)
      out += "not found (its formats are not available)";
    else
      out += (line.version.empty() ? std::string("found") : line.version) + "  " + line.path;
    out += "\n";
  }
  return out;
}

}  // namespace CliVersion
