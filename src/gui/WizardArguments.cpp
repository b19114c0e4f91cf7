/*
 * Recognises the informational command-line options and supplies the text printed for each. The
 * version comes from a build-time macro and falls back to "unknown" when the build does not define
 * it.
 */
#include "WizardArguments.h"

#ifndef PRESSOLA_VERSION
#define PRESSOLA_VERSION "unknown"
#endif

namespace WizardArguments {

InfoRequest InfoRequestOf(const std::vector<std::string>& arguments) {
  // Only the argument right after the program name is examined. For example, {program, folder,
  // --help} gives None.
  if (arguments.size() < 2) return InfoRequest::None;
  const std::string& first = arguments[1];
  if (first == "--help" || first == "-h") return InfoRequest::Help;
  if (first == "--version") return InfoRequest::Version;
  return InfoRequest::None;
}

std::string UsageText() {
  return "Usage: pressola [FOLDER]\n"
         "\n"
         "Opens the Pressola wizard, which writes a complete, smaller copy of a\n"
         "folder of photos. With FOLDER (a path or a file:// address) the wizard\n"
         "starts with it as the input folder.\n"
         "\n"
         "Options:\n"
         "  --help     this text\n"
         "  --version  program version\n"
         "\n"
         "The same run without windows, for scripts: pressola-cli.\n";
}

// Ends with a newline, like the usage text.
std::string VersionText() { return std::string("pressola ") + PRESSOLA_VERSION + "\n"; }

}  // namespace WizardArguments
