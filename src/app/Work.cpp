// Work: the run loop and the conversion of one file.
//
// The hard part is the naming and accounting around a conversion: a picture
// is encoded in memory first and written only when it beats 95 % of the
// input; otherwise the input is copied under its own name. Progress is
// counted in bytes (skipped and copied bytes included), so the bar and the
// remaining-time estimate move smoothly over large files.
#include "Work.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "Basic.h"
#include "Conform.h"
#include "ConvertRules.h"
#include "Errors.h"
#include "ExifOrientation.h"
#include "ExtLists.h"
#include "FFBasic.h"
#include "FF_JPG.h"
#include "FileFmtDef.h"
#include "FileWrite.h"
#include "Results.h"
#include "Shell.h"
#include "TextFormat.h"
#include "WinUtils.h"

namespace Work {
namespace {

constexpr int32_t kJpegFormat = 8;
constexpr int64_t kEncodeHeadroom = 65536;  // markers, tables and headers
constexpr double kKeepRatio = 0.95;         // a JPEG must beat 95 % of the input

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Closes the load handle and frees the encode buffer however the conversion ends.
struct ConversionResources {
  Conform::UniFile file;
  bool fileOpen = false;
  uint8_t* buffer = nullptr;
  ~ConversionResources() {
    Basic::MemFree(buffer);
    if (fileOpen) {
      try {
        Conform::UniClose(file);
      } catch (...) {
      }
    }
  }
};

}  // namespace

int64_t EncodeBufferSize(int32_t width, int32_t height, int64_t inputSize) {
  return static_cast<int64_t>(width) * height * 8 + inputSize + kEncodeHeadroom;
}

QRun::QRun(DialogService& dialogs, ProgressView& progress) : dialogs_(dialogs), progress_(progress) {
  predictor_.SetWindowSize(500);
}

QRun::~QRun() { ImgBasic::ImgFree(image_); }

void QRun::ResetRunState(InputScan::QInputList& items) {
  runFolder_.clear();
  lastMissingFolder_.clear();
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
    runFolder_ = OutputFolder::NameRunFolder(job.inputFolder, job.outputFolder, dialogs_);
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
    for (size_t i = 0; i < items.size(); ++i) {
      currentIndex_ = static_cast<int32_t>(i);
      InputScan::QItemData& entry = items[i];
      try {
        HandleEntry(entry, rootLength);
        entry.Processed = true;
      } catch (...) {
        std::string text = WinUtils::CurrentExceptionText();
        Errors::ClearError();
        if (dialogs_.AskYesNo(DialogService::Question::FileFailed, text + "\r\n" + "Continue anyway?",
                              DialogService::DefaultButton::No) != DialogService::Answer::Yes)
          stopRequest_ = RunStopRequest::Abort;
        entry.Processed = true;
        entry.Failed = true;
        entry.Note = text;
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
  if (!WinUtils::FolderExists(entry.Folder)) {
    if (entry.Folder == lastMissingFolder_) return;
    if (dialogs_.AskYesNo(DialogService::Question::InputFolderMissing,
                          "Input folder " + WinUtils::QuotePath(entry.Folder) + " cannot be found. Continue anyway?",
                          DialogService::DefaultButton::Yes) == DialogService::Answer::Yes)
      lastMissingFolder_ = entry.Folder;
    else
      stopRequest_ = RunStopRequest::Abort;
    return;
  }
  std::string relative = entry.Folder.size() > rootLength ? entry.Folder.substr(rootLength) : std::string();
  std::string outFolder = WinUtils::AddBackslash(runFolder_) + relative;
  if (!WinUtils::FolderExists(outFolder)) {
    std::error_code ec;
    std::filesystem::create_directories(outFolder, ec);
    if (!WinUtils::FolderExists(outFolder)) {
      dialogs_.ShowError("Output folder " + WinUtils::QuotePath(outFolder) +
                         " cannot be created. Optimization aborted.");
      stopRequest_ = RunStopRequest::Abort;
      return;
    }
  }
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

void QRun::Work_ConvertSingleFile(InputScan::QItemData& entry, const std::string& inputFolder,
                                  const std::string& outputFolder) {
  entry.OutputSize = 0;
  const std::string inputPath = inputFolder + entry.FileName;
  stats_.currentInputPath = inputPath;
  stats_.currentOutputPath = outputFolder + entry.FileName;

  const std::string ext = ExtLists::LowerExt(entry.FileName);
  bool listed = ExtLists::InList(ext, run_.activeExtList);
  const bool nonJpeg = listed && !ExtLists::InList(ext, run_.jpegExtList);

  ProgressRefresh();
  if (StopNow()) return;

  WinUtils::QDiskFileInfo info;
  if (!WinUtils::GetDiskFileInfo(inputPath, info))
    WinUtils::RaiseError("Couldn't get information for input file: " + WinUtils::QuotePath(inputPath));

  if (listed) listed = ReencodeListed(entry, inputPath, info.size, nonJpeg, ext);
  if (!listed) CopyUnchanged(inputPath, info.size);
  ++stats_.filesDone;
}

// Identifies, loads, reduces and encodes one listed picture. Returns false when
// the file is to be copied instead (not a single decodable still, a depth the
// options exclude, or a JPEG that is not small enough).
bool QRun::ReencodeListed(InputScan::QItemData& entry, const std::string& inputPath, int64_t inputSize,
                          bool nonJpeg, const std::string& ext) {
  // A file that does not identify is simply copied.
  Conform::UniInfoRec id;
  try {
    Conform::UniInfo(inputPath, id);
  } catch (...) {
    id = Conform::UniInfoRec{};
  }
  Errors::ClearError();
  const FFBasic::FFStreamInfo& pic = id.picture;
  if (!ConvertRules::JudgeIdentified(inputPath, id, nonJpeg, run_).reencode) return false;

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
  stats_.maxInputPixels =
      static_cast<int32_t>(std::max<int64_t>(stats_.maxInputPixels, static_cast<int64_t>(pic.width) * pic.height));

  ConversionResources res;
  Conform::UniOpen(res.file, id);
  res.fileOpen = true;
  Conform::UniImgLoad(res.file, image_, 1);
  // Without its EXIF block a sideways photo would show sideways: turn the
  // pixels instead, before the size limit sees width and height.
  if (!run_.keepExif && id.formatId == kJpegFormat)
    ImgBasic::ImgOrient(image_, ExifOrientation::FromJpegFile(inputPath));
  const bool grey = FF_JPG::JpgIsGreyImage(image_);
  if (run_.resizeEnabled) ApplySizeLimit();
  // Reduction works in colour; a grey picture goes back to one grey channel
  // (exact, all three channels are equal) so that it is written as grey.
  if (grey && image_.bitsPerPixel != 8) ImgBasic::ImgConvBppEx(image_, image_, 8, ImgBasic::kReduceGrey);
  stats_.maxOutputPixels = static_cast<int32_t>(
      std::max<int64_t>(stats_.maxOutputPixels, static_cast<int64_t>(image_.width) * image_.height));

  FFBasic::QCodecOptions save;
  FFBasic::FFVideoInit(save, kJpegFormat);
  FFBasic::FFVideoSetQuality(save, run_.quality);
  save.dpiX = pic.dpiX;
  save.dpiY = pic.dpiY;
  save.flag = run_.progressive ? FFBasic::kTrue32 : 0;  // the JPEG writer's progressive switch

  const int64_t capacity = EncodeBufferSize(image_.width, image_.height, inputSize);
  Basic::MemAlloc(res.buffer, capacity, 1, "wMain.TfrmMain.Work_ConvertSingleFile.bufP");
  int32_t length = 0;
  {
    FF_JPG::JpgFile writer;
    // The colour profile is colour data and always travels; EXIF, IPTC and
    // XMP only when metadata is kept.
    FF_JPG::JpgCreateMem(writer, res.buffer, capacity, save, id.jpegMetadata,
                         run_.keepExif ? FF_JPG::JpgCarry::Everything : FF_JPG::JpgCarry::ColourProfile);
    try {
      length = FF_JPG::JpgSave(writer, image_);
    } catch (...) {
      FF_JPG::JpgClose(writer);
      throw;
    }
    FF_JPG::JpgClose(writer);
  }
  if (length < 1) WinUtils::RaiseError("Error encoding image data for: " + WinUtils::QuotePath(inputPath));

  if (static_cast<double>(inputSize) * kKeepRatio > static_cast<double>(length)) {
    const std::string& out = stats_.currentOutputPath;
    if (!WinUtils::BinToFile(out, res.buffer, length))
      WinUtils::RaiseError("Error writing disk file: " + WinUtils::QuotePath(out));
    entry.Converted = true;
    entry.OutputSize = length;
    struct stat st {};
    if (::stat(inputPath.c_str(), &st) == 0) WinUtils::SetFilePermissions(out, st.st_mode & 07777);
    if (run_.keepDate) {
      WinUtils::QDiskFileInfo info;
      if (WinUtils::GetDiskFileInfo(inputPath, info))
        WinUtils::SetFileTimes(out, info.createdRaw, info.modifiedRaw, info.accessedRaw);
    }
    stats_.bytesIn += inputSize;
    stats_.bytesOut += length;
    return true;
  }
  // Not small enough: the input is copied; a picture that is not JPEG takes
  // back its own name, a JPEG keeps the lower-cased extension.
  if (nonJpeg) stats_.currentOutputPath = ownName;
  return false;
}

void QRun::ApplySizeLimit() {
  RunOptions::TargetSize target = RunOptions::SizeLimitTarget(image_.width, image_.height, run_);
  if (target.reduce) ImgBasic::ImgResample(image_, image_, target.width, target.height);
}

void QRun::CopyUnchanged(const std::string& inputPath, int64_t inputSize) {
  stats_.copyBaseIn = stats_.bytesIn;
  stats_.copyBaseOut = stats_.bytesOut;
  auto progress = [this](int64_t copied, int64_t /*total*/) {
    stats_.bytesIn = stats_.copyBaseIn + copied;
    stats_.bytesOut = stats_.copyBaseOut + copied;
    ProgressRefresh();
    return !StopNow();
  };
  WinUtils::CopyResult result = WinUtils::CopyFileWithProgress(inputPath, stats_.currentOutputPath, progress);
  if (result.ok) {
    stats_.bytesIn = stats_.copyBaseIn + inputSize;
    stats_.bytesOut = stats_.copyBaseOut + inputSize;
    return;
  }
  // A copy the user stopped is not a failure.
  if (StopNow()) return;
  WinUtils::RaiseError("Error copying input file " + WinUtils::QuotePath(inputPath) + " to output " +
                       WinUtils::QuotePath(stats_.currentOutputPath));
}

}  // namespace Work
