// Ending pressola-cli with signals in the middle of a large copy: it ends
// with the status of the signal and leaves no temporary file in the run
// folder. Also the exit status of a run that ends normally.
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CliFrontEnd.h"
#include "TempDir.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string CliPath() {
  return (fs::read_symlink("/proc/self/exe").parent_path() / "pressola-cli").string();
}

// Temporary files of the writers anywhere below `folder`.
std::vector<std::string> TempFiles(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind(".pressola-", 0) == 0) found.push_back(it->path().string());
  return found;
}

// A child with its standard output and error on pipes.
struct Child {
  pid_t pid = -1;
  int out = -1;  // read ends
  int err = -1;
  size_t filler = 0;  // bytes put into a blocked standard output beforehand
  ~Child() {  // a child a failed assertion left behind is ended
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (out >= 0) ::close(out);
    if (err >= 0) ::close(err);
  }
};

// Starts `args`. With `blockedOutput` the child's standard output is a pipe
// that is full before it starts, so that the child, once its run is over,
// waits in its first write of the report until the pipe is read: it is
// certainly still running when the test signals it again.
bool Spawn(const std::vector<std::string>& args, Child& child, bool blockedOutput) {
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return false;
  if (blockedOutput) {
    ::fcntl(outPipe[1], F_SETPIPE_SZ, 4096);
    ::fcntl(outPipe[1], F_SETFL, O_NONBLOCK);
    const std::string filler(4096, '#');
    for (ssize_t put; (put = ::write(outPipe[1], filler.data(), filler.size())) > 0;)
      child.filler += static_cast<size_t>(put);
    ::fcntl(outPipe[1], F_SETFL, 0);  // the child's writes block, as on any full pipe
  }
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  const bool started = posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  child.out = outPipe[0];
  child.err = errPipe[0];
  return started;
}

// Reads `fd` until `text` has come or `seconds` have passed; what was read.
std::string ReadUntil(int fd, const std::string& text, int seconds) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    struct pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

std::string ReadAll(int fd) {
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  return got;
}

// A folder with a large file that costs no disk space to make: its copy
// takes a while.
void MakeLargeInput(const TempDir& dir) {
  fs::create_directories(dir / "in");
  fs::create_directories(dir / "out");
  const std::string big = dir / "in/big.raw";
  const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, int64_t{4} << 30), 0);
  ::close(fd);
}

// Whether process `pid` has a regular file open below `folder`: the file a copy
// writes, named (".pressola-….tmp") or unnamed ("#12345 (deleted)") as the
// volume allows.
bool WritingInto(pid_t pid, const std::string& folder) {
  std::error_code ec;
  const std::string below = fs::weakly_canonical(folder, ec).string() + "/";
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code linkError;
    const std::string target = fs::read_symlink(it->path(), linkError).string();
    // The run's output folders are held open too; only a file counts.
    if (!linkError && target.rfind(below, 0) == 0 && fs::is_regular_file(it->path(), linkError)) return true;
  }
  return false;
}

// Starts the run on `dir` and waits until the copy writes its file.
void StartCopying(const TempDir& dir, Child& child, bool blockedOutput) {
  ASSERT_TRUE(Spawn({CliPath(), "--quiet", "--keep-duplicates", dir / "in", dir / "out"}, child, blockedOutput));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!WritingInto(child.pid, dir / "out") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(WritingInto(child.pid, dir / "out")) << "the copy never started";
}

// The child's exit status; -1 when it ended by a signal or had not ended
// after a minute (it is then killed).
int ExitStatus(Child& child) {
  const pid_t pid = child.pid;
  child.pid = -1;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  pid_t ended = 0;
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (ended == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << "still running a minute after the signal";
    return -1;
  }
  if (ended != pid) return -1;
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr char kStoppingLine[] = "Stopping (Ctrl-C again to end at once)...\n";

TEST(CliSignals, EndingDuringALargeCopyLeavesNoTemporaryFile) {
  const std::pair<int, int> cases[] = {{SIGTERM, 143}, {SIGHUP, 129}};
  for (const auto& [signal, expected] : cases) {
    SCOPED_TRACE(strsignal(signal));
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(MakeLargeInput(dir));
    Child child;
    ASSERT_NO_FATAL_FAILURE(StartCopying(dir, child, false));
    ::kill(child.pid, signal);
    EXPECT_EQ(ExitStatus(child), expected);
    EXPECT_EQ(ReadAll(child.out), "") << "ended at once: no report";
    EXPECT_TRUE(TempFiles(dir / "out").empty());
    EXPECT_FALSE(fs::exists(dir / "out/in/big.raw"));
  }
}

// One Ctrl-C stops the run the way the Stop button does: the copy in progress
// is cancelled, the report says so, and the status is that of Ctrl-C.
TEST(CliSignals, OneCtrlCStopsCleanlyWithACancelledReport) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeLargeInput(dir));
  Child child;
  ASSERT_NO_FATAL_FAILURE(StartCopying(dir, child, false));
  ::kill(child.pid, SIGINT);
  const std::string err = ReadUntil(child.err, kStoppingLine, 60);
  EXPECT_NE(err.find(kStoppingLine), std::string::npos) << err;
  EXPECT_EQ(ExitStatus(child), 130);
  const std::string report = ReadAll(child.out);
  EXPECT_NE(report.find("Optimization cancelled"), std::string::npos) << report;
  EXPECT_EQ(report.find("Optimization finished"), std::string::npos) << report;
  EXPECT_TRUE(TempFiles(dir / "out").empty());
  EXPECT_FALSE(fs::exists(dir / "out/in/big.raw"));
}

// A second Ctrl-C, sent only once the first has been acknowledged, ends the
// program at once: the report it was about to write never comes.
TEST(CliSignals, SecondCtrlCEndsAtOnce) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeLargeInput(dir));
  Child child;
  ASSERT_NO_FATAL_FAILURE(StartCopying(dir, child, true));
  ::kill(child.pid, SIGINT);
  const std::string err = ReadUntil(child.err, kStoppingLine, 60);
  ASSERT_NE(err.find(kStoppingLine), std::string::npos) << err;
  ::kill(child.pid, SIGINT);
  EXPECT_EQ(ExitStatus(child), 130);
  EXPECT_EQ(ReadAll(child.out), std::string(child.filler, '#')) << "the report was written";
  EXPECT_TRUE(TempFiles(dir / "out").empty());
  EXPECT_FALSE(fs::exists(dir / "out/in/big.raw"));
}

TEST(CliExitStatus, FollowsHowTheRunEnded) {
  Work::QRunStats clean;
  Work::QRunStats skipped;
  skipped.skippedMissing = 2;
  EXPECT_EQ(Cli::RunExitStatus(RunPhase::Finished, false, 0, clean), 0);
  EXPECT_EQ(Cli::RunExitStatus(RunPhase::Finished, false, 1, clean), 1);
  EXPECT_EQ(Cli::RunExitStatus(RunPhase::Finished, false, 0, skipped), 1);
  EXPECT_EQ(Cli::RunExitStatus(RunPhase::Interrupted, false, 0, clean), 1);
  EXPECT_EQ(Cli::RunExitStatus(RunPhase::Interrupted, true, 0, clean), 130);
}

}  // namespace
