// Ending pressola-cli with signals in the middle of a large copy: it ends
// with the status of the signal and leaves no temporary file in the run
// folder. Also the exit status of a run that ends normally.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

TEST(CliSignals, EndingDuringALargeCopyLeavesNoTemporaryFile) {
  struct Case {
    const char* name;
    std::vector<int> signals;
    int status;
  } cases[] = {
      {"SIGTERM", {SIGTERM}, 143},
      {"SIGHUP", {SIGHUP}, 129},
      {"Ctrl-C twice", {SIGINT, SIGINT}, 130},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "out");
    // A large file that costs no disk space to make: the copy takes a while.
    {
      const std::string big = dir / "in/big.raw";
      const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::ftruncate(fd, int64_t{4} << 30), 0);
      ::close(fd);
    }
    const pid_t pid = Spawn({CliPath(), "--quiet", "--keep-duplicates", dir / "in", dir / "out"});
    ASSERT_GT(pid, 0);
    // Wait until the copy is writing its temporary file.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (TempFiles(dir / "out").empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_FALSE(TempFiles(dir / "out").empty()) << "the copy never started";
    for (int signal : c.signals) ::kill(pid, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_TRUE(TempFiles(dir / "out").empty());
    EXPECT_FALSE(fs::exists(dir / "out/in/big.raw"));
  }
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
