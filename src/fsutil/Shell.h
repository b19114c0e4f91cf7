// Shell: starting programs, opening documents, folders and web addresses with
// the desktop's default application, and the exception helpers.
//
// Programs are started with posix_spawn and an argument vector: no text ever
// passes through a shell, so names with spaces, quotes, ";" or "$(...)" reach
// the program literally. Documents, folders and addresses go to the desktop
// opener (xdg-open), or to a handler the GUI installs (Qt's own opener).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace WinUtils {

// Opens `target` with its default application. With non-empty `parameters`
// the target is a program, started with them (not waited for). `folder` is the
// working folder when not empty; `minimized` has no meaning here. True when
// the opener or program started and did not report a failure at once.
bool ShellOpen(const std::string& target, const std::string& parameters = {},
               const std::string& folder = {}, bool minimized = false);
// Starts `program` with `parameters` (split like a command line: blanks
// separate, double quotes group) in `folder`, or in the program's own folder
// when empty, and waits until it ends. True when it started.
bool RunAndWait(const std::string& program, const std::string& parameters = {},
                const std::string& folder = {}, bool minimized = false);
// ShellOpen without parameters; an empty target does nothing (false).
bool OpenTarget(const std::string& target);
void SetWebBase(const std::string& base, const std::string& defaultExt);
bool OpenWebPage(const std::string& page);

// The argument vector RunAndWait builds from a parameter text.
std::vector<std::string> SplitCommandLine(const std::string& text);

// The program that opens documents ("xdg-open"); tests and packagers may
// point it elsewhere. A handler, when set, replaces it entirely (the GUI
// installs one over QDesktopServices).
void SetShellOpener(const std::string& program);
using ShellOpenHandler = std::function<bool(const std::string& target)>;
void SetShellOpenHandler(ShellOpenHandler handler);

// Exceptions -------------------------------------------------------------------
// The message of the exception being handled (at most 1,024 characters);
// "" outside a handler. Call it from a catch block.
std::string CurrentExceptionText();
[[noreturn]] void RaiseError(const std::string& text);
// "Error in <where>: <text>" to the trace, which is switched off.
void LogException(const std::string& where);

}  // namespace WinUtils
