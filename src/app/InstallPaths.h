// InstallPaths: where the program's own files are, both in the build tree
// (everything beside the executable) and in an installed copy (<prefix>/bin
// for programs, <prefix>/share/doc/pressola for the help pages).
#pragma once

#include <string>

namespace InstallPaths {

// The folder holding the help pages (index.html), with a trailing "/": the
// "doc" folder beside the program when there is one, else the installed
// copy's share/doc/pressola. `programFolder` ends in "/".
std::string HelpFolderFor(const std::string& programFolder);
// The same for the running program.
std::string HelpFolder();

}  // namespace InstallPaths
