// CliVersion: the text of `pressola-cli --version`: the program's name and
// version, then every codec library with where it was found and its version.
#pragma once

#include <string>
#include <vector>

namespace CliVersion {

struct LibraryLine {
  std::string role;      // "JPEG", "PNG", ...
  std::string fileName;  // the name the program loads
  bool found = false;
  std::string version;   // what the library tells, or the file it resolves to
  std::string path;      // the file loaded, symbolic links resolved
};

// Loads each codec library the way the program does, reads its version and
// unloads it again.
std::vector<LibraryLine> ProbeLibraries();

std::string VersionText(const std::string& programName);

}  // namespace CliVersion
