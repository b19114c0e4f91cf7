// CliFrontEnd: pressola-cli's argument parsing, its answers to the run's
// questions, and its progress line. main.cpp only wires them together.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "DialogService.h"
#include "Options.h"
#include "Work.h"

namespace Cli {

struct Arguments {
  // Every positional argument but the last: one folder (the folder form) or
  // one or more files (the file form); main tells them apart on disk.
  std::vector<std::string> inputs;
  std::string input;  // the first of them
  std::string output;
  bool includeSubfolders = true;
  bool findDuplicates = true;
  bool stopOnError = false;
  bool quiet = false;
  int jobs = 0;  // 0: one per core
  int64_t maxMemory = 0;  // bytes the work ahead may hold; 0: a share of what is available
  Options::QOptions options;
  bool help = false;
  bool version = false;
  bool dryRun = false;  // print what the run would do; write nothing
  bool json = false;    // the report (or the plan) as JSON on standard output
  std::string error;  // non-empty: unusable arguments
};

Arguments ParseArguments(const std::vector<std::string>& args);
std::string UsageText();

// Questions are answered by the flags: per-file failures go on unless
// --stop-on-error, a missing input folder is skipped, unreadable files are
// left out of the duplicate search, and the pause question (Ctrl-C) aborts.
class CliDialogs : public DialogService {
 public:
  CliDialogs(std::FILE* out, bool stopOnError) : out_(out), stopOnError_(stopOnError) {}
  void ShowInfo(const std::string& text, bool* showAgain = nullptr) override;
  void ShowWarning(const std::string& text, bool* showAgain = nullptr) override;
  void ShowError(const std::string& text) override;
  Answer AskYesNo(Question kind, const std::string& text, DefaultButton defaultButton) override;
  bool BrowseForFolder(const std::string& title, std::string& folder, bool allowNewFolder) override;
  void OpenTarget(const std::string& target) override;

  int Failures() const { return failures_; }
  // Called before the progress line is redrawn, so messages start on a clean line.
  void SetLineClearer(std::function<void()> clear) { clear_ = std::move(clear); }
  // The run's figures: a per-file failure names its file and says whether it
  // was copied unchanged.
  void SetRunStats(const Work::QRunStats* stats) { runStats_ = stats; }

 private:
  void Print(const char* kind, const std::string& text);
  std::FILE* out_;
  bool stopOnError_;
  int failures_ = 0;
  std::function<void()> clear_;
  const Work::QRunStats* runStats_ = nullptr;
};

// Set by the SIGINT handler; the progress view turns it into a stop request.
extern std::atomic<int> interruptCount;
// Ctrl-C asks the run to stop; a second Ctrl-C, SIGTERM and SIGHUP (a closed
// terminal) end the program at once, after removing the temporary file being
// written, with status 130, 143 or 129.
void InstallInterruptHandler();

inline constexpr int kExitOk = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitUnusable = 2;
inline constexpr int kExitHangUp = 129;
inline constexpr int kExitInterrupted = 130;
inline constexpr int kExitTerminated = 143;

// The exit status of a run that started: 130 when stopped with Ctrl-C, 1 when
// it did not finish, some file failed or files of a vanished folder were
// skipped, else 0.
int RunExitStatus(RunPhase phase, bool interrupted, int failures, const Work::QRunStats& stats);

class CliProgress : public Work::ProgressView {
 public:
  CliProgress(std::FILE* out, bool quiet);
  void Attach(Work::QRun* run) { run_ = run; }
  void SetOptionsLine(const std::string& text) override;
  void Update(int32_t barPercent, const std::string& gainText, double elapsedSeconds,
              double remainingSeconds) override;
  void Close() override;
  void ProcessEvents() override;
  void Notice(const std::string& text) override;
  void ClearLine();
  bool Interrupted() const { return interrupted_; }

 private:
  std::FILE* out_;
  bool quiet_;
  bool terminal_;
  Work::QRun* run_ = nullptr;
  bool interrupted_ = false;
  bool lineShown_ = false;
  int lastPercent_ = -1;
  double lastDraw_ = -1.0;
};

}  // namespace Cli
