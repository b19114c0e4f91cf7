// Work: the run loop and the conversion of one file.
//
// The hard part is the naming and accounting around a conversion: a picture
// is encoded in memory first (EncodeListed) and written only when it beats
// 95 % of the input (WriteEncoded); otherwise the input is copied under its
// own name. A picture whose conversion fails is copied unchanged and the
// failure still reported, so the output stays a complete copy. No write ever
// replaces a file of the run folder: a taken name (also one that differs only
// in letter case on a case-insensitive volume) gives "name (2).ext". Progress
// is counted in bytes (skipped and copied bytes included), so the bar and the
// remaining-time estimate move smoothly over large files.
#include "Work.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include "Basic.h"
#include "Conform.h"
#include "ConvertRules.h"
#include "Errors.h"
#include "ExtLists.h"
#include "FFBasic.h"
#include "FF_JPG.h"
#include "FileFmtDef.h"
#include "FileHead.h"
#include "FileWrite.h"
#include "Results.h"
#include "Shell.h"
#include "TextFormat.h"
#include "WorkAhead.h"
#include "WinUtils.h"

namespace Work {
namespace {

constexpr int32_t kJpegFormat = 8;
constexpr double kKeepRatio = 0.95;         // a JPEG must beat 95 % of the input

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Largest width x height so far; a product beyond 32 bits is clamped, not wrapped.
int32_t ClampedMax(int32_t current, int64_t width, int64_t height) {
  const int64_t pixels = std::clamp<int64_t>(width * height, 0, INT32_MAX);
  return static_cast<int32_t>(std::max<int64_t>(current, pixels));
}

// Closes the load handle however the conversion ends.
struct ConversionResources {
  Conform::UniFile file;
  bool fileOpen = false;
  ~ConversionResources() {
    if (fileOpen) {
      try {
        Conform::UniClose(file);
      } catch (...) {
      }
    }
  }
};

}  // namespace

std::string FailureText(const std::string& question) {
  std::string_view text = question;
  if (text.ends_with(kContinueQuestion)) text.remove_suffix(std::string_view(kContinueQuestion).size());
  return WinUtils::Trim(std::string(text));
}

std::string EndSentence(std::string text) {
  if (!text.empty() && text.back() != '.' && text.back() != '!' && text.back() != '?') text += '.';
  return text;
}

QRun::Job QRun::JobFor(InputScan::QInputPage& page, const std::string& outputFolder,
                        const Options::QOptions& options, const ExtLists::QExtLists& lists, int jobs,
                        int64_t maxMemory) {
  Job job;
  job.items = &page.items;
  job.inputFolder = page.inputFolder;
  job.outputFolder = outputFolder;
  job.totalInputSize = page.totals.TotalInputSize;
  job.options = options;
  job.lists = lists;
  job.jobs = jobs;
  job.maxMemory = maxMemory;
  return job;
}

QRun::QRun(DialogService& dialogs, ProgressView& progress) : dialogs_(dialogs), progress_(progress) {
  predictor_.SetWindowSize(500);
}

QRun::~QRun() { ImgBasic::ImgFree(image_); }

void QRun::ResetRunState(InputScan::QInputList& items) {
  runFolder_.clear();
  stopReason_.clear();
  volumes_.Forget();
  lastMissingFolder_.clear();
  lastFolder_.clear();
  stats_ = QRunStats{};
  currentIndex_ = 0;
  elapsedSeconds_ = 0.0;
  stopRequest_ = RunStopRequest::None;
  phase_ = RunPhase::Idle;
  InputScan::ResetRunFields(items);
}

RunPhase QRun::Work_Perform(const Job& job) {
  InputScan::QInputList& items = *job.items;
  bool progressOpen = false;
  try {
    ResetRunState(items);
    run_ = RunOptions::Make(job.options, job.lists);
    totalInputSize_ = job.totalInputSize;
    jobs_ = job.jobs;
    maxMemory_ = job.maxMemory;
    flat_ = job.flat;
    runFolder_ = flat_ ? job.outputFolder : OutputFolder::NameRunFolder(job.inputFolder, job.outputFolder, dialogs_);
    if (runFolder_.empty()) return phase_;

    progress_.Open();
    progressOpen = true;
    phase_ = RunPhase::Running;
    hooks_->SetWindowEnabled(false);
    progress_.SetOptionsLine(RunOptions::OptionsLine(run_));
    predictor_.SetTotal(static_cast<double>(totalInputSize_));
    predictor_.Start();
    try {
      RunLoop(items, job.inputFolder);
    } catch (...) {
      hooks_->DefaultCursor();
      ImgBasic::ImgFree(image_);
      throw;
    }
    hooks_->DefaultCursor();
    ImgBasic::ImgFree(image_);
    // What was written is on disk before the run says it finished.
    SyncWrittenVolumes();
    elapsedSeconds_ = predictor_.GetElapsedTime();
    phase_ = stopRequest_ == RunStopRequest::Abort ? RunPhase::Interrupted : RunPhase::Finished;
    hooks_->SetWindowEnabled(true);
    progress_.Close();
  } catch (...) {
    std::string text = WinUtils::CurrentExceptionText();
    phase_ = RunPhase::Interrupted;
    hooks_->SetWindowEnabled(true);
    if (progressOpen) progress_.Close();
    dialogs_.ShowError("[TfrmMain.Work_Perform]  " + text);
  }
  return phase_;
}

void QRun::RunLoop(InputScan::QInputList& items, const std::string& inputFolder) {
  try {
    const size_t rootLength = WinUtils::AddBackslash(inputFolder).size();
    // Kept JPEGs are prepared ahead on worker threads; the loop below takes
    // each one when it comes to it. Leaving the loop abandons the rest.
    std::vector<size_t> candidates;
    for (size_t i = 0; i < items.size(); ++i) {
      const std::string ext = ExtLists::LowerExt(items[i].FileName);
      // A file within one head costs less on this thread than the hand-over
      // to a worker (a folder of small damaged files would be all hand-over).
      if (items[i].Keep && items[i].Size > FileHead::kHeadBytes && ExtLists::InList(ext, run_.activeExtList) &&
          ExtLists::InList(ext, run_.jpegExtList))
        candidates.push_back(i);
    }
    WorkAhead::QWorkAhead ahead(items, std::move(candidates), run_, jobs_, maxMemory_);
    ahead_ = &ahead;
    struct Detach_ {
      WorkAhead::QWorkAhead*& ahead;
      ~Detach_() { ahead = nullptr; }
    } detach{ahead_};
    for (size_t i = 0; i < items.size(); ++i) {
      currentIndex_ = static_cast<int32_t>(i);
      InputScan::QItemData& entry = items[i];
      try {
        HandleEntry(entry, rootLength);
        entry.Processed = true;
      } catch (...) {
        std::string text = WinUtils::CurrentExceptionText();
        Errors::ClearError();
        entry.Processed = true;
        entry.Failed = true;
        entry.Note = text;
        ++stats_.failedFiles;
        if (!stopReason_.empty()) {
          // The output disk is full, read-only or failing: every later file
          // would fail the same way.
          StopForVolume();
          break;
        }
        if (dialogs_.AskYesNo(DialogService::Question::FileFailed, text + "\r\n" + kContinueQuestion,
                              DialogService::DefaultButton::No) != DialogService::Answer::Yes)
          stopRequest_ = RunStopRequest::Abort;
      }
      if (StopNow()) break;
    }
    ProgressRefresh();
  } catch (...) {
    stopRequest_ = RunStopRequest::Abort;
    dialogs_.ShowError("[]  " + WinUtils::CurrentExceptionText());
  }
}

void QRun::HandleEntry(InputScan::QItemData& entry, size_t rootLength) {
  // An unchecked duplicate counts as consumed input; nothing is written for it.
  if (!entry.Keep) {
    stats_.bytesIn += entry.Size;
    return;
  }
  // Entries come folder by folder: a folder is looked at when the run
  // reaches its first entry.
  if (entry.Folder != lastFolder_ && !WinUtils::FolderExists(entry.Folder)) {
    if (entry.Folder != lastMissingFolder_) {
      if (dialogs_.AskYesNo(DialogService::Question::InputFolderMissing,
                            "Input folder " + WinUtils::QuotePath(entry.Folder) + " cannot be found. Continue anyway?",
                            DialogService::DefaultButton::Yes) != DialogService::Answer::Yes) {
        stopRequest_ = RunStopRequest::Abort;
        return;
      }
      lastMissingFolder_ = entry.Folder;
    }
    ++stats_.skippedMissing;
    return;
  }
  std::string relative =
      !flat_ && entry.Folder.size() > rootLength ? entry.Folder.substr(rootLength) : std::string();
  std::string outFolder = WinUtils::AddBackslash(runFolder_) + relative;
  if (entry.Folder != lastFolder_ && !WinUtils::FolderExists(outFolder)) {
    std::error_code ec;
    std::filesystem::create_directories(outFolder, ec);
    if (!WinUtils::FolderExists(outFolder)) {
      // Nothing more can be written: the run stops and says why.
      const int err = ec ? ec.value() : ENOENT;
      stopReason_ = WinUtils::OutputVolumeFailure(err);
      if (stopReason_.empty())
        stopReason_ = "Output folder " + WinUtils::QuotePath(outFolder) + " cannot be created: " + std::strerror(err);
      WinUtils::RaiseError(stopReason_);
    }
  }
  if (entry.Folder != lastFolder_) volumes_.Watch(outFolder);
  lastFolder_ = entry.Folder;
  Work_ConvertSingleFile(entry, entry.Folder, WinUtils::AddBackslash(outFolder));
}

void QRun::ProgressRefresh() {
  double elapsed = predictor_.GetElapsedTime();
  double remaining = predictor_.GetRemainingTimeRounded(static_cast<double>(stats_.bytesIn));
  std::string gain = Results::GainText(stats_.bytesIn, stats_.bytesOut);
  // An empty list (or one of empty files) has nothing to divide by.
  int32_t percent = totalInputSize_ > 0
                        ? static_cast<int32_t>(RunOptions::RoundHalfEven(static_cast<double>(stats_.bytesIn) * 100.0 /
                                                                         static_cast<double>(totalInputSize_)))
                        : 0;
  progress_.Update(percent, gain, elapsed, remaining);
  progress_.ProcessEvents();
  if (stopRequest_ != RunStopRequest::PauseRequested) return;
  predictor_.Pause();
  if (dialogs_.AskYesNo(DialogService::Question::PauseRun, "Optimization paused. Do you want to abort optimization?",
                        DialogService::DefaultButton::No) == DialogService::Answer::Yes) {
    stopRequest_ = RunStopRequest::Abort;
    hooks_->HourglassCursor();
  } else {
    stopRequest_ = RunStopRequest::None;
    predictor_.Resume();
  }
  progress_.ProcessEvents();
}

// The JPEG of one picture, made in memory; the tracked buffer is freed with it.
// An encoded picture: made here in a tracked buffer, or prepared ahead on a
// worker thread.
struct QRun::Encoded {
  uint8_t* buffer = nullptr;
  int32_t length = 0;
  std::unique_ptr<WorkAhead::QPrepared> prepared;
  const uint8_t* Data() const { return prepared ? prepared->jpeg.data() : buffer; }
  Encoded() = default;
  Encoded(const Encoded&) = delete;
  Encoded& operator=(const Encoded&) = delete;
  ~Encoded() { Basic::MemFree(buffer); }
};

void QRun::Work_ConvertSingleFile(InputScan::QItemData& entry, const std::string& inputFolder,
                                  const std::string& outputFolder) {
  entry.OutputSize = 0;
  const std::string inputPath = inputFolder + entry.FileName;
  const std::string ownOutputPath = outputFolder + entry.FileName;
  stats_.currentInputPath = inputPath;
  stats_.currentOutputPath = ownOutputPath;
  stats_.currentCopiedAfterError = false;

  const std::string ext = ExtLists::LowerExt(entry.FileName);
  bool listed = ExtLists::InList(ext, run_.activeExtList);
  const bool nonJpeg = listed && !ExtLists::InList(ext, run_.jpegExtList);

  ProgressRefresh();
  if (StopNow()) return;

  // Read before the file is read, so the times kept are the input's own. A
  // picture prepared ahead, or whose head the duplicate search kept, is
  // looked up by its path, which shows a change since; any other is opened
  // here and described from the open file, for its identification to read.
  // A file that is only copied needs none of it: the copy reads its time and
  // mode from the open file.
  wholeFile_.Reset();
  WinUtils::QDiskFileInfo info;
  info.size = entry.Size;
  const bool listedInfo = listed;
  std::unique_ptr<FileHead::QFileHead> opened;
  if (listed && !entry.KeptHead && !(ahead_ && ahead_->Prepares(static_cast<size_t>(currentIndex_)))) {
    opened = std::make_unique<FileHead::QFileHead>();
    if (!opened->Open(inputPath) || !WinUtils::GetOpenFileInfo(opened->Descriptor(), inputPath, info))
      opened.reset();
  }
  if (listed && !opened && !WinUtils::GetDiskFileInfo(inputPath, info))
    WinUtils::RaiseError("Couldn't get information for input file: " + WinUtils::QuotePath(inputPath));

  if (listed) {
    try {
      listed = ReencodeListed(entry, inputPath, info, nonJpeg, ext, std::move(opened));
    } catch (...) {
      // A failing output disk stops the run; nothing more is written.
      if (!stopReason_.empty()) throw;
      // The output is a complete copy: a picture that cannot be converted is
      // copied unchanged, and its failure is still reported.
      CopyAfterError(entry, inputPath, ownOutputPath);
    }
    if (listed) {
      ++stats_.filesDone;
      return;
    }
  }
  // The file information was read only for a listed file.
  if (CopyUnchanged(entry, inputPath, listedInfo ? &info : nullptr)) ++stats_.filesDone;
}

// Re-encodes one listed picture and writes it when it is small enough.
// Returns false when the file is to be copied instead (not a single decodable
// still, a depth the options exclude, or a JPEG that is not small enough).
bool QRun::ReencodeListed(InputScan::QItemData& entry, const std::string& inputPath,
                          const WinUtils::QDiskFileInfo& info, bool nonJpeg, const std::string& ext,
                          std::unique_ptr<FileHead::QFileHead> opened) {
  Encoded encoded;
  if (!EncodeListed(entry, inputPath, info, nonJpeg, ext, std::move(opened), encoded)) return false;
  WriteEncoded(entry, info, encoded);
  return true;
}

// Identifies, loads, reduces and encodes one listed picture in memory. Returns
// false when the picture is to be copied instead; sets the output name. A
// JPEG prepared ahead on a worker thread arrives encoded; the naming, the
// statistics and the size comparison are the same for both.
bool QRun::EncodeListed(InputScan::QItemData& entry, const std::string& inputPath,
                        const WinUtils::QDiskFileInfo& info, bool nonJpeg, const std::string& ext,
                        std::unique_ptr<FileHead::QFileHead> opened, Encoded& encoded) {
  const int64_t inputSize = info.size;
  if (ahead_ && !nonJpeg) encoded.prepared = ahead_->Take(static_cast<size_t>(currentIndex_));
  // Prepared from another version of the file: do it again.
  const WorkAhead::QPrepared* prepared = encoded.prepared.get();
  if (prepared && (prepared->fileSize != inputSize || prepared->modifiedRaw != info.modifiedRaw)) {
    encoded.prepared.reset();
    prepared = nullptr;
  }
  // Opened by the caller, or, when not a JPEG by its first bytes, identified
  // from the bytes read ahead.
  std::unique_ptr<FileHead::QFileHead> head = std::move(opened);
  if (!head && prepared && prepared->declined) {
    head = std::make_unique<FileHead::QFileHead>();
    head->Adopt(inputPath, std::move(encoded.prepared->head), inputSize);
    encoded.prepared.reset();
    prepared = nullptr;
  }

  // Not prepared ahead: the first bytes the duplicate search read, while the
  // file still has the size and time it had then (a file changed since is
  // read again). A file within them is never opened to identify it.
  const DupContent::QKeptHead* kept = entry.KeptHead.get();
  if (!prepared && !head && kept && kept->size == inputSize && kept->modifiedNs == info.modifiedRaw) {
    head = std::make_unique<FileHead::QFileHead>();
    head->Adopt(inputPath, kept->bytes, inputSize);
  }
  entry.KeptHead.reset();  // read once; the memory goes back as the run moves on

  // A file that does not identify is simply copied.
  Conform::UniInfoRec id;
  if (!prepared) {
    try {
      if (!head) {
        head = std::make_unique<FileHead::QFileHead>();
        if (!head->Open(inputPath)) head.reset();
      }
      // A file that cannot be opened is nothing any reader could describe.
      if (head) Conform::UniInfoFromHead(*head, id);
    } catch (...) {
      id = Conform::UniInfoRec{};
    }
    Errors::ClearError();
    if (!ConvertRules::JudgeIdentified(inputPath, id, nonJpeg, run_).reencode) {
      KeepWholeFile(inputPath, head.get());
      return false;
    }
  }
  const FFBasic::FFStreamInfo& pic = id.picture;

  const std::string ownName = stats_.currentOutputPath;
  if (run_.lowerCaseExt || nonJpeg) {
    std::string renamed = WinUtils::ChangeExt(ownName, nonJpeg ? ".jpg" : ext);
    // A new name must not land on another file of this run: a sibling input
    // of that name (photo.png beside photo.jpg, IMG.JPG beside IMG.jpg) or
    // an output written already. Such a picture keeps its own name, and one
    // that is not JPEG is then copied unchanged rather than overwrite anything.
    bool taken = renamed != ownName &&
                 (PathExists(entry.Folder + WinUtils::LastPathPart(renamed)) || PathExists(renamed));
    if (taken && nonJpeg) return false;
    if (!taken) stats_.currentOutputPath = renamed;
  }

  if (prepared) {
    stats_.maxInputPixels = ClampedMax(stats_.maxInputPixels, prepared->width, prepared->height);
    stats_.maxOutputPixels = ClampedMax(stats_.maxOutputPixels, prepared->outWidth, prepared->outHeight);
    if (prepared->noGain) return false;
    encoded.length = static_cast<int32_t>(prepared->jpeg.size());
    return static_cast<double>(inputSize) * kKeepRatio > static_cast<double>(encoded.length);
  }

  ConversionResources res;
  // A file within one head is decoded from the bytes identification read.
  std::optional<Basic::SourceScope> fromHead;
  if (head && head->Size() <= FileHead::kHeadBytes) {
    head->Bytes(head->Size());
    if (head->Loaded() == head->Size()) fromHead.emplace(inputPath, *head);
  }
  Conform::UniOpen(res.file, id);
  res.fileOpen = true;
  Conform::UniImgLoad(res.file, image_, 1);
  fromHead.reset();
  // Only a picture that loaded counts: a header's claim is not a picture.
  stats_.maxInputPixels = ClampedMax(stats_.maxInputPixels, pic.width, pic.height);
  WorkAhead::ShapePicture(image_, id.formatId == kJpegFormat, inputPath, run_);
  stats_.maxOutputPixels = ClampedMax(stats_.maxOutputPixels, image_.width, image_.height);
  const FFBasic::QCodecOptions save = WorkAhead::SaveOptions(run_, pic.dpiX, pic.dpiY);

  const int64_t capacity = WorkAhead::EncodeBufferSize(inputSize);
  Basic::MemAlloc(encoded.buffer, capacity, 1, "wMain.TfrmMain.Work_ConvertSingleFile.bufP");
  {
    FF_JPG::JpgFile writer;
    // The colour profile is colour data and always travels; EXIF, IPTC and
    // XMP only when metadata is kept.
    FF_JPG::JpgCreateMem(writer, encoded.buffer, capacity, save, id.jpegMetadata,
                         run_.keepExif ? FF_JPG::JpgCarry::Everything : FF_JPG::JpgCarry::ColourProfile);
    try {
      encoded.length = FF_JPG::JpgSave(writer, image_);
    } catch (...) {
      FF_JPG::JpgClose(writer);
      throw;
    }
    FF_JPG::JpgClose(writer);
  }
  // A stream that does not fit its buffer is not smaller than the input.
  if (encoded.length != FF_JPG::kNoRoom) {
    if (encoded.length < 1) WinUtils::RaiseError("Error encoding image data for: " + WinUtils::QuotePath(inputPath));
    if (static_cast<double>(inputSize) * kKeepRatio > static_cast<double>(encoded.length)) return true;
  }
  // Not small enough: the input is copied; a picture that is not JPEG takes
  // back its own name, a JPEG keeps the lower-cased extension.
  if (nonJpeg) stats_.currentOutputPath = ownName;
  return false;
}

// Commits the encoded picture under its output name, or the first free
// numbered name when that is taken; gives it the input's permission bits and,
// when kept, the input's times as they were before the input was read.
void QRun::WriteEncoded(InputScan::QItemData& entry, const WinUtils::QDiskFileInfo& info,
                        const Encoded& encoded) {
  const std::string intended = stats_.currentOutputPath;
  std::string written;
  int err = 0;
  if (!WinUtils::BinToFile(intended, encoded.Data(), encoded.length, WinUtils::Collision::FreeName, &written, &err))
    RaiseWriteError("Error writing disk file " + WinUtils::QuotePath(intended), err);
  stats_.currentOutputPath = written;
  NoteSavedAs(entry, intended, written);
  entry.Converted = true;
  entry.OutputSize = encoded.length;
  WinUtils::SetFilePermissions(written, info.mode & 07777);
  if (run_.keepDate) WinUtils::SetFileTimes(written, info.createdRaw, info.modifiedRaw, info.accessedRaw);
  stats_.bytesIn += info.size;
  stats_.bytesOut += encoded.length;
}

void QRun::WholeFile::Reset() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  path.clear();
  bytes.clear();
}

// A file identification declined is copied without opening it again: a small
// one from the bytes identification read whole, a larger one from the
// descriptor it opened.
void QRun::KeepWholeFile(const std::string& inputPath, FileHead::QFileHead* head) {
  wholeFile_.Reset();
  if (!head) return;
  if (head->Size() > FileHead::kHeadBytes || head->Loaded() != head->Size()) {
    wholeFile_.fd = head->DuplicateFd();
    if (wholeFile_.fd >= 0) wholeFile_.path = inputPath;
    return;
  }
  const uint8_t* bytes = head->Bytes(head->Size());
  wholeFile_.path = inputPath;
  wholeFile_.bytes.assign(bytes, bytes + head->Size());
}

// Copies the input unchanged. True when the copy is complete; a copy the user
// stopped half way leaves nothing and counts nothing.
// The copy counts the bytes it copied, not the size the scan saw. `info`,
// when the file's information was read, gives the time and mode a copy from
// the kept bytes takes.
bool QRun::CopyUnchanged(InputScan::QItemData& entry, const std::string& inputPath,
                         const WinUtils::QDiskFileInfo* info) {
  stats_.copyBaseIn = stats_.bytesIn;
  stats_.copyBaseOut = stats_.bytesOut;
  auto progress = [this](int64_t copied, int64_t /*total*/) {
    stats_.bytesIn = stats_.copyBaseIn + copied;
    stats_.bytesOut = stats_.copyBaseOut + copied;
    ProgressRefresh();
    return !StopNow();
  };
  const std::string intended = stats_.currentOutputPath;
  const bool kept = wholeFile_.path == inputPath;
  WinUtils::CopyResult result =
      kept && wholeFile_.fd >= 0
          ? WinUtils::CopyOpenFileWithProgress(wholeFile_.fd, inputPath, intended, progress,
                                               WinUtils::Collision::FreeName)
      : kept && info && static_cast<int64_t>(wholeFile_.bytes.size()) == info->size
          ? WinUtils::CopyBytesAsFile(wholeFile_.bytes.data(), info->size, info->mode, info->modifiedRaw, intended,
                                      WinUtils::Collision::FreeName)
          : WinUtils::CopyFileWithProgress(inputPath, intended, progress, WinUtils::Collision::FreeName);
  wholeFile_.Reset();
  if (result.ok) {
    // What was copied: the file may have changed since the scan measured it.
    stats_.bytesIn = stats_.copyBaseIn + result.bytes;
    stats_.bytesOut = stats_.copyBaseOut + result.bytes;
    stats_.currentOutputPath = result.savedAs;
    NoteSavedAs(entry, intended, result.savedAs);
    return true;
  }
  stats_.bytesIn = stats_.copyBaseIn;
  stats_.bytesOut = stats_.copyBaseOut;
  // A copy the user stopped is not a failure.
  if (StopNow()) return false;
  const std::string text =
      "Error copying input file " + WinUtils::QuotePath(inputPath) + " to output " + WinUtils::QuotePath(intended);
  if (result.writeError != 0) RaiseWriteError(text, result.writeError);
  WinUtils::RaiseError(text + ": " + result.reason);
}

// A write into the run folder failed with `err`. A full, read-only or failing
// disk stops the run (StopReason); anything else fails this file only.
void QRun::RaiseWriteError(const std::string& text, int err) {
  const std::string volume = WinUtils::OutputVolumeFailure(err);
  if (!volume.empty()) {
    stopReason_ = volume;
    WinUtils::RaiseError(volume);
  }
  WinUtils::RaiseError(err != 0 ? text + ": " + std::strerror(err) : text);
}

// What the run wrote reaches the disk, one flush per output volume. A
// failing disk here stops the run as a failed write would: the report must
// not say finished over files that may not be there.
void QRun::SyncWrittenVolumes() {
  const int err = volumes_.Flush();
  if (err == 0 || !stopReason_.empty()) return;
  stopReason_ = WinUtils::OutputVolumeFailure(err);
  if (stopReason_.empty()) stopReason_ = std::string("Output disk cannot be written: ") + std::strerror(err);
  StopForVolume();
}

// The run ends for its stop reason, said once.
void QRun::StopForVolume() {
  stopRequest_ = RunStopRequest::Abort;
  dialogs_.ShowError(EndSentence(stopReason_) + " Optimization stopped.");
}

// Called inside the handler of a failed conversion: copies the input
// unchanged under its own name, counts it, and raises the failure again (with
// the copy's failure added when the copy failed too).
void QRun::CopyAfterError(InputScan::QItemData& entry, const std::string& inputPath,
                          const std::string& ownOutputPath) {
  std::exception_ptr failure = std::current_exception();
  const std::string failureText = WinUtils::CurrentExceptionText();
  Errors::ClearError();
  entry.Converted = false;
  entry.OutputSize = 0;
  stats_.currentOutputPath = ownOutputPath;
  bool copied = false;
  try {
    copied = CopyUnchanged(entry, inputPath, nullptr);
  } catch (...) {
    WinUtils::RaiseError(failureText + "\r\n" + WinUtils::CurrentExceptionText());
  }
  if (copied) {
    ++stats_.filesDone;
    ++stats_.copiedAfterError;
    stats_.currentCopiedAfterError = true;
  }
  std::rethrow_exception(failure);
}

void QRun::NoteSavedAs(InputScan::QItemData& entry, const std::string& intended, const std::string& written) {
  if (written.empty() || written == intended) return;
  ++stats_.renamedFiles;
  entry.Note = "Saved as " + WinUtils::QuotePath(WinUtils::LastPathPart(written)) + ": " +
               WinUtils::QuotePath(WinUtils::LastPathPart(intended)) + " already exists.";
  progress_.Notice(WinUtils::QuotePath(intended) + " already exists; saved as " + WinUtils::QuotePath(written) +
                   ".");
}

}  // namespace Work
