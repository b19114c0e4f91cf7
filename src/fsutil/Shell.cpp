// Shell: processes and the desktop opener.
//
// A spawned opener usually ends at once after handing the target over; it is
// watched for a moment so that an immediate failure (no application for the
// file, a missing file) is reported, and is otherwise left to run. Children
// that were not waited for are reaped on later calls so none stays a zombie.
#include "Shell.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Errors.h"
#include "WinUtils.h"

// Passed to posix_spawnp so each child gets this process's environment.
extern char** environ;

namespace WinUtils {
namespace {

// Shared by every function here: the opener program, a handler that replaces it, the web page base
// and default extension, and the pids of children not yet waited for.
struct ShellState {
  std::string opener = "xdg-open";
  ShellOpenHandler handler;
  std::string webBase;
  std::string webDefaultExt;
  std::vector<pid_t> unreaped;
};

ShellState& State() {
  static ShellState state;
  return state;
}

// Polls each pid with WNOHANG and drops it once it has ended or is no longer a child (ECHILD). The
// index advances only when nothing was erased, so no entry is skipped.
void ReapFinished() {
  auto& pids = State().unreaped;
  for (size_t i = 0; i < pids.size();) {
    int status = 0;
    pid_t done = ::waitpid(pids[i], &status, WNOHANG);
    if (done == pids[i] || (done < 0 && errno == ECHILD))
      pids.erase(pids.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }
}

// Starts argv[0] (searched in PATH when it has no "/") in `folder`; -1 on failure.
pid_t Spawn(const std::vector<std::string>& args, const std::string& folder) {
  // argv points into the strings of `args`, so they must outlive the spawn. The trailing null ends
  // the list as exec requires.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child changes folder before exec. An empty folder keeps the caller's working directory.
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns an error number instead of setting errno; only 0 means the child started.
  return rc == 0 ? pid : -1;
}

int WaitFor(pid_t pid) {
  int status = 0;
  // Retries only on EINTR; any other failure returns the status as it stands.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Gives a started opener a moment to fail; true unless it ended unsuccessfully.
bool OpenerSucceeded(pid_t pid) {
  using namespace std::chrono;
  // A 1500 ms window polled every 10 ms, so about 150 checks.
  const auto deadline = steady_clock::now() + milliseconds(1500);
  while (steady_clock::now() < deadline) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    // Exit code 0 counts as success; a non-zero exit or death by a signal does not.
    if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // A waitpid error other than EINTR cannot judge the child, so it counts as success.
    if (done < 0 && errno != EINTR) return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  // Still running at the deadline: left to run and reaped later by ReapFinished.
  State().unreaped.push_back(pid);
  return true;
}

// Keeps the trailing slash: "/usr/bin/tool" gives "/usr/bin/", and "tool" gives "".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// Quotes toggle grouping and are dropped; there are no escapes. For example, `a "b c" ""` gives a,
// b c and an empty argument, because a quote alone marks an argument as started.
std::vector<std::string> SplitCommandLine(const std::string& text) {
  std::vector<std::string> args;
  std::string current;
  bool inQuotes = false, inArg = false;
  for (char c : text) {
    if (c == '"') {
      inQuotes = !inQuotes;
      inArg = true;
    } else if ((c == ' ' || c == '\t') && !inQuotes) {
      if (inArg) args.push_back(current);
      current.clear();
      inArg = false;
    } else {
      current.push_back(c);
      inArg = true;
    }
  }
  if (inArg) args.push_back(current);
  return args;
}

bool ShellOpen(const std::string& target, const std::string& parameters,
               const std::string& folder, bool /*minimized*/) {
  ReapFinished();
  if (target.empty()) return false;
  ShellState& s = State();
  // With parameters, the target itself is run as a program, bypassing the opener and the
  // early-failure check.
  if (!Trim(parameters).empty()) {
    std::vector<std::string> args{target};
    for (std::string& a : SplitCommandLine(Trim(parameters))) args.push_back(std::move(a));
    pid_t pid = Spawn(args, folder);
    if (pid < 0) return false;
    s.unreaped.push_back(pid);
    return true;
  }
  // A set handler takes over every plain open, and its answer is returned.
  if (s.handler) return s.handler(target);
  pid_t pid = Spawn({s.opener, target}, folder);
  return pid >= 0 && OpenerSucceeded(pid);
}

bool RunAndWait(const std::string& program, const std::string& parameters,
                const std::string& folder, bool /*minimized*/) {
  ReapFinished();
  if (program.empty()) return false;
  std::vector<std::string> args{program};
  for (std::string& a : SplitCommandLine(Trim(parameters))) args.push_back(std::move(a));
  // With no folder given, the program's own folder is used; a bare program name yields "", so the
  // caller's folder is kept.
  pid_t pid = Spawn(args, folder.empty() ? FolderOf(program) : folder);
  if (pid < 0) return false;
  // Returns true whatever the exit status.
  WaitFor(pid);
  return true;
}

bool OpenTarget(const std::string& target) {
  if (target.empty()) return false;
  return ShellOpen(target);
}

void SetWebBase(const std::string& base, const std::string& defaultExt) {
  ShellState& s = State();
  s.webBase = Trim(base);
  // The trailing slash lets "docs" and "page.html" join as "docs/page.html".
  if (!s.webBase.empty() && s.webBase.back() != '/') s.webBase += '/';
  s.webDefaultExt = Trim(defaultExt);
}

bool OpenWebPage(const std::string& page) {
  const ShellState& s = State();
  std::string name = page;
  // "help" with default "html" or ".html" becomes "help.html"; a page that already has an
  // extension is left as it is.
  if (ExtractFileExt(name).empty() && !s.webDefaultExt.empty())
    name += s.webDefaultExt[0] == '.' ? s.webDefaultExt : "." + s.webDefaultExt;
  return OpenTarget(s.webBase + name);
}

void SetShellOpener(const std::string& program) {
  State().opener = program.empty() ? std::string("xdg-open") : program;
}

void SetShellOpenHandler(ShellOpenHandler handler) { State().handler = std::move(handler); }

// Meaningful only inside a catch block; otherwise there is no current exception and the result is
// empty.
std::string CurrentExceptionText() {
  std::exception_ptr current = std::current_exception();
  if (!current) return {};
  std::string text;
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "Unknown exception.";
  }
  // Caps the text at 1024 bytes for log lines.
  if (text.size() > 1024) text.resize(1024);
  return text;
}

void RaiseError(const std::string& text) { throw std::runtime_error(text); }

void LogException(const std::string& where) {
  Errors::TraceLine("Error in " + where + ": " + CurrentExceptionText() + " " + Errors::NamePath());
}

}  // namespace WinUtils
