// InstallPaths: the build tree keeps help beside the programs, as the
// original layout had it; a system install must not put a folder into
// <prefix>/bin, so it keeps help where the file system standard puts it.
#include "InstallPaths.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "LibLoader.h"

namespace InstallPaths {

std::string HelpFolderFor(const std::string& programFolder) {
  const std::string beside = programFolder + "doc/";
  const std::string installed = programFolder + "../share/doc/pressola/";
  if (::access((beside + "index.html").c_str(), F_OK) != 0 && ::access((installed + "index.html").c_str(), F_OK) == 0) {
    // "/usr/share/doc/pressola/" reads better in a browser than "/usr/bin/../share/...".
    char resolved[PATH_MAX];
    return ::realpath(installed.c_str(), resolved) ? std::string(resolved) + "/" : installed;
  }
  return beside;
}

std::string HelpFolder() { return HelpFolderFor(LibLoader::ProgramFolder()); }

}  // namespace InstallPaths
