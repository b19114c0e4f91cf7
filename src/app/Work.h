// Work: the optimization run. Walks the scanned input list in order and turns
// every kept file into one file of the output tree: pictures on the run's list
// are re-encoded as JPEG within the size limit and kept only when smaller
// than 95 % of the input; everything else is copied byte for byte.
//
// The run loop is single-threaded: JPEGs further down the list may be read,
// decoded, reduced and encoded ahead on worker threads (WorkAhead), but the
// loop takes their results in list order and does every naming, writing,
// counting and asking itself, so the outcome does not depend on the number
// of threads. It reaches the user only through DialogService
// (questions) and ProgressView (the progress display, and the moment queued
// events may run); Stop, Esc and closing the window act by calling
// RequestPause / RequestClose, which the run reads at its check points: the
// start of every file and after every copied chunk.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "DialogService.h"
#include "ImgBasic.h"
#include "InputScan.h"
#include "Options.h"
#include "OutputFolder.h"
#include "Predictor.h"
#include "RunOptions.h"
#include "RunTypes.h"
#include "WinUtils.h"
#include "WorkAhead.h"

namespace FileHead {
class QFileHead;
}

namespace Work {

// The question asked when one file fails: its failure text, a line break and
// this.
inline constexpr const char* kContinueQuestion = "Continue anyway?";
// The failure text of that question, without the line break and the question.
std::string FailureText(const std::string& question);
// The (trimmed) text with a closing full stop, so that a further sentence can
// follow (library messages such as "IDAT: CRC error" come without one).
std::string EndSentence(std::string text);

// The progress display of a run (a window in the wizard, a status line in the
// command line, nothing in tests).
class ProgressView {
 public:
  virtual ~ProgressView() = default;
  virtual void Open() {}
  virtual void SetOptionsLine(const std::string& /*text*/) {}
  virtual void Update(int32_t /*barPercent*/, const std::string& /*gainText*/, double /*elapsedSeconds*/,
                      double /*remainingSeconds*/) {}
  virtual void Close() {}
  // Lets queued user input run; Stop and close requests arrive here.
  virtual void ProcessEvents() {}
  // Something the user should know that needs no answer (a file saved under
  // another name); a log line in the command line.
  virtual void Notice(const std::string& /*text*/) {}
};

// What the run asks of the window it runs in: the main window is disabled
// while the run is going and the cursor tells the user when to wait. The
// command line and the tests need none of it.
class WindowHooks {
 public:
  virtual ~WindowHooks() = default;
  virtual void SetWindowEnabled(bool /*enabled*/) {}
  virtual void HourglassCursor() {}
  virtual void DefaultCursor() {}
};

struct QRunStats {
  int32_t filesDone = 0;
  int64_t bytesIn = 0;
  int64_t bytesOut = 0;
  int64_t copyBaseIn = 0;
  int64_t copyBaseOut = 0;
  int32_t maxInputPixels = 0;
  int32_t maxOutputPixels = 0;
  std::string currentInputPath;
  std::string currentOutputPath;
  int32_t copiedAfterError = 0;  // pictures that failed and were copied unchanged
  bool currentCopiedAfterError = false;  // the current file failed and was copied unchanged
  int32_t renamedFiles = 0;      // saved under a numbered name: theirs was taken
  int32_t skippedMissing = 0;    // kept files whose input folder vanished
  int32_t failedFiles = 0;       // files whose handling failed (copied unchanged or not written)
};

class QRun {
 public:
  QRun(DialogService& dialogs, ProgressView& progress);
  ~QRun();
  QRun(const QRun&) = delete;
  QRun& operator=(const QRun&) = delete;

  // What a run works on; the list's result fields are written by the run.
  struct Job {
    InputScan::QInputList* items = nullptr;
    std::string inputFolder;
    std::string outputFolder;  // the chosen folder; the run writes below it
    int64_t totalInputSize = 0;
    Options::QOptions options;
    ExtLists::QExtLists lists;
    // Threads that prepare upcoming JPEGs: 0 one per core, 1 none (all on
    // the calling thread). The outcome is the same either way.
    int jobs = 0;
    // Bytes the work ahead may hold at once (0: a share of the memory
    // available). The outcome is the same for every budget.
    int64_t maxMemory = 0;
    // Files named one by one: each goes straight into outputFolder (made
    // when missing), with no run subfolder and no folders below it.
    bool flat = false;
  };
  // The job of a scanned input page: its list, folder and total size.
  static Job JobFor(InputScan::QInputPage& page, const std::string& outputFolder, const Options::QOptions& options,
                    const ExtLists::QExtLists& lists, int jobs = 0, int64_t maxMemory = 0);

  // Runs the whole job. Returns the phase it ended in; Idle means the run did
  // not start (the output folder was refused, the user was told why).
  RunPhase Work_Perform(const Job& job);
  // One kept entry; raises on failure (the run asks whether to go on).
  void Work_ConvertSingleFile(InputScan::QItemData& entry, const std::string& inputFolder,
                              const std::string& outputFolder);
  void ProgressRefresh();

  // Optional; the hooks must outlive the run.
  void SetWindowHooks(WindowHooks* hooks) { hooks_ = hooks ? hooks : &noHooks_; }
  // Clears the statistics, the result fields of every entry and the phase
  // (back to Idle): a rescan makes the last run's outcome meaningless.
  void ResetRunState(InputScan::QInputList& items);

  // Called from the user's side while the run lets events run.
  void RequestPause() { stopRequest_ = RunStopRequest::PauseRequested; }
  void RequestClose() { closeRequested_ = true; }
  void RequestAbort() { stopRequest_ = RunStopRequest::Abort; }

  RunPhase Phase() const { return phase_; }
  RunStopRequest StopRequest() const { return stopRequest_; }
  bool CloseRequested() const { return closeRequested_; }
  const QRunStats& Stats() const { return stats_; }
  const std::string& RunFolder() const { return runFolder_; }
  // Why a failing output disk (full, read-only, I/O error) stopped the run,
  // as the user was told: "Output disk is full: No space left on device".
  // Empty when it did not.
  const std::string& StopReason() const { return stopReason_; }
  double ElapsedSeconds() const { return elapsedSeconds_; }
  const RunOptions::QRunOptions& Options() const { return run_; }
  // For tests and single-file use: freeze options without a whole run.
  void SetRunOptions(const RunOptions::QRunOptions& run) { run_ = run; }
  Predictor::QPredictor& Clock() { return predictor_; }

 private:
  void RunLoop(InputScan::QInputList& items, const std::string& inputFolder);
  void HandleEntry(InputScan::QItemData& entry, size_t rootLength);
  struct Encoded;
  bool ReencodeListed(InputScan::QItemData& entry, const std::string& inputPath,
                      const WinUtils::QDiskFileInfo& info, bool nonJpeg, const std::string& ext,
                      std::unique_ptr<FileHead::QFileHead> opened);
  bool EncodeListed(InputScan::QItemData& entry, const std::string& inputPath, const WinUtils::QDiskFileInfo& info,
                    bool nonJpeg, const std::string& ext, std::unique_ptr<FileHead::QFileHead> opened,
                    Encoded& encoded);
  void WriteEncoded(InputScan::QItemData& entry, const WinUtils::QDiskFileInfo& info, const Encoded& encoded);
  bool CopyUnchanged(InputScan::QItemData& entry, const std::string& inputPath, const WinUtils::QDiskFileInfo* info);
  void KeepWholeFile(const std::string& inputPath, FileHead::QFileHead* head);
  void CopyAfterError(InputScan::QItemData& entry, const std::string& inputPath, const std::string& ownOutputPath);
  void NoteSavedAs(InputScan::QItemData& entry, const std::string& intended, const std::string& written);
  [[noreturn]] void RaiseWriteError(const std::string& text, int err);
  void SyncWrittenVolumes();
  void StopForVolume();
  bool StopNow() const { return closeRequested_ || stopRequest_ == RunStopRequest::Abort; }

  DialogService& dialogs_;
  ProgressView& progress_;
  WindowHooks noHooks_;
  WindowHooks* hooks_ = &noHooks_;
  Predictor::QPredictor predictor_;
  ImgBasic::Qimg image_;  // the working image, reused for every file
  RunOptions::QRunOptions run_;
  QRunStats stats_;
  RunPhase phase_ = RunPhase::Idle;
  RunStopRequest stopRequest_ = RunStopRequest::None;
  bool closeRequested_ = false;
  std::string runFolder_;
  std::string stopReason_;
  WinUtils::VolumeSync volumes_;  // the output volumes, flushed once at the end
  // What identification kept of an input for its copy: a small file's bytes,
  // read whole, or a larger file's open descriptor.
  struct WholeFile {
    std::string path;
    std::vector<uint8_t> bytes;
    int fd = -1;
    WholeFile() = default;
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;
    ~WholeFile() { Reset(); }
    void Reset();
  } wholeFile_;
  std::string lastMissingFolder_;
  std::string lastFolder_;  // input folder of the last entry handled (it and its output folder exist)
  int32_t currentIndex_ = 0;
  double elapsedSeconds_ = 0.0;
  int64_t totalInputSize_ = 0;
  int jobs_ = 0;
  int64_t maxMemory_ = 0;
  bool flat_ = false;
  WorkAhead::QWorkAhead* ahead_ = nullptr;  // during RunLoop only
};

}  // namespace Work
