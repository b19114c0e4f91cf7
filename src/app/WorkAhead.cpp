// WorkAhead: preparing upcoming JPEG conversions on worker threads (see the
// header for what may run there and why).
#include "WorkAhead.h"

#include <sys/stat.h>

#include <algorithm>
#include <new>

#include "Errors.h"
#include "ExifOrientation.h"
#include "FF_JPG.h"
#include "FileHead.h"
#include "Work.h"

namespace WorkAhead {

namespace {

constexpr int32_t kJpegFormat = 8;
constexpr int kMaxJobs = 64;

bool StatFile_(const std::string& path, int64_t& size, int64_t& modifiedRaw) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = st.st_size;
  modifiedRaw = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

// Closes the source and frees the picture on every way out.
struct Resources_ {
  FF_JPG::JpgFile source;
  ImgBasic::Qimg image;
  ~Resources_() {
    ImgBasic::ImgFree(image);
    try {
      FF_JPG::JpgClose(source);
    } catch (...) {
    }
  }
};

// Prepares one file from `head`, opened on it by the caller. A file that
// does not begin like a JPEG is declined at once.
std::unique_ptr<QPrepared> Prepare_(const std::string& path, const RunOptions::QRunOptions& run,
                                    FileHead::QFileHead& head) {
  auto p = std::make_unique<QPrepared>();
  if (!StatFile_(path, p->fileSize, p->modifiedRaw)) return nullptr;
  if (!head.Open(path) || head.Size() != p->fileSize) return nullptr;
  const uint8_t* b = head.Bytes(2);
  if (head.Loaded() < 2 || b[0] != 0xFF || b[1] != 0xD8) {
    p->declined = true;
    return p;
  }
  Resources_ res;
  FF_JPG::JpgOpenFrom(res.source, path, &head);  // reads the whole file once, from the head's open file
  const FF_JPG::JpgFile& src = res.source;
  if (src.width <= 0 || src.height <= 0 || (src.components != 1 && src.components != 3)) return nullptr;
  int64_t size = 0, modified = 0;
  if (!StatFile_(path, size, modified) || size != p->fileSize || modified != p->modifiedRaw) return nullptr;
  p->width = src.width;
  p->height = src.height;
  p->dpiX = src.dpiX;
  p->dpiY = src.dpiY;

  FF_JPG::JpgLoad(res.source, res.image);
  ShapePicture(res.image, true, path, run);
  p->outWidth = res.image.width;
  p->outHeight = res.image.height;

  const int64_t capacity = Work::EncodeBufferSize(res.image.width, res.image.height, p->fileSize);
  // Not value-initialised: pages the encoder never touches stay unallocated.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(capacity)]);
  if (!buffer) return nullptr;
  FF_JPG::JpgFile writer;
  FF_JPG::JpgCreateMem(writer, buffer.get(), capacity, SaveOptions(run, p->dpiX, p->dpiY), src.metadata,
                       run.keepExif ? FF_JPG::JpgCarry::Everything : FF_JPG::JpgCarry::ColourProfile);
  int32_t length = FF_JPG::JpgSave(writer, res.image);
  FF_JPG::JpgClose(writer);
  if (length < 1) return nullptr;
  p->jpeg.assign(buffer.get(), buffer.get() + length);
  return p;
}

}  // namespace

void ShapePicture(ImgBasic::Qimg& img, bool jpegInput, const std::string& path, const RunOptions::QRunOptions& run) {
  // Without its EXIF block a sideways photo would show sideways: turn the
  // pixels instead, before the size limit sees width and height.
  if (!run.keepExif && jpegInput) ImgBasic::ImgOrient(img, ExifOrientation::FromJpegFile(path));
  const bool grey = FF_JPG::JpgIsGreyImage(img);
  if (run.resizeEnabled) {
    RunOptions::TargetSize target = RunOptions::SizeLimitTarget(img.width, img.height, run);
    if (target.reduce) ImgBasic::ImgResample(img, img, target.width, target.height);
  }
  // Reduction works in colour; a grey picture goes back to one grey channel
  // (exact, all three channels are equal) so that it is written as grey.
  if (grey && img.bitsPerPixel != 8) ImgBasic::ImgConvBppEx(img, img, 8, ImgBasic::kReduceGrey);
}

FFBasic::QCodecOptions SaveOptions(const RunOptions::QRunOptions& run, uint32_t dpiX, uint32_t dpiY) {
  FFBasic::QCodecOptions save;
  FFBasic::FFVideoInit(save, kJpegFormat);
  FFBasic::FFVideoSetQuality(save, run.quality);
  save.dpiX = dpiX;
  save.dpiY = dpiY;
  save.flag = run.progressive ? FFBasic::kTrue32 : 0;  // the JPEG writer's progressive switch
  save.compression = run.plainJpeg ? FF_JPG::kJpgPlainQuantization : FF_JPG::kJpgOurQuantization;
  return save;
}

// A file not prepared goes back to the run with its head (at most
// kHeadBytes), so that the run identifies it without opening it again.
static std::unique_ptr<QPrepared> PrepareOrDecline_(const std::string& path, const RunOptions::QRunOptions& run) {
  FileHead::QFileHead head;
  std::unique_ptr<QPrepared> p;
  try {
    p = Prepare_(path, run, head);
  } catch (...) {
    p.reset();
  }
  Errors::ClearError();
  if (p && !p->declined) return p;
  if (head.Path().empty() || head.Loaded() < std::min<int64_t>(head.Size(), 2)) return nullptr;
  int64_t size = 0, modified = 0;
  if (!p) {
    if (!StatFile_(path, size, modified) || size != head.Size()) return nullptr;
    p = std::make_unique<QPrepared>();
    p->fileSize = size;
    p->modifiedRaw = modified;
  }
  p->declined = true;
  const uint8_t* bytes = head.Bytes(FileHead::kHeadBytes);
  p->head.assign(bytes, bytes + head.Loaded());
  return p;
}

std::unique_ptr<QPrepared> PrepareJpeg(const std::string& path, const RunOptions::QRunOptions& run) {
  std::unique_ptr<QPrepared> p = PrepareOrDecline_(path, run);
  return p && !p->declined ? std::move(p) : nullptr;
}

int DefaultJobs() { return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMaxJobs); }

QWorkAhead::QWorkAhead(const InputScan::QInputList& items, std::vector<size_t> candidates,
                       const RunOptions::QRunOptions& run, int jobs)
    : items_(items),
      candidates_(std::move(candidates)),
      run_(run),
      window_(static_cast<size_t>(std::clamp(jobs < 1 ? DefaultJobs() : jobs, 1, kMaxJobs)) + 1),
      slots_(candidates_.size()) {
  const size_t threads = std::min(window_ - 1, candidates_.size());
  if (threads < 2) return;  // one job: everything on the run's thread
  for (size_t t = 0; t < threads; ++t) workers_.emplace_back([this] { Worker_(); });
}

QWorkAhead::~QWorkAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  workers_.clear();  // joins; a preparation in progress finishes and is dropped
}

void QWorkAhead::Worker_() {
  for (;;) {
    size_t pos;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || next_ >= candidates_.size() || alive_ < window_; });
      if (stopping_ || next_ >= candidates_.size()) return;
      pos = next_++;
      ++alive_;
      peakInFlight_ = std::max(peakInFlight_, static_cast<int>(alive_));
    }
    std::unique_ptr<QPrepared> result = PrepareOrDecline_(items_[candidates_[pos]].FullPath(), run_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (pos >= base_) {
        slots_[pos].done = true;
        slots_[pos].result = std::move(result);
      } else {
        --alive_;  // passed over by the run while it was prepared
      }
    }
    changed_.notify_all();
  }
}

std::unique_ptr<QPrepared> QWorkAhead::Take(size_t index) {
  const size_t pos =
      static_cast<size_t>(std::lower_bound(candidates_.begin(), candidates_.end(), index) - candidates_.begin());
  const bool candidate = pos < candidates_.size() && candidates_[pos] == index;
  if (workers_.empty()) {
    if (!candidate) return nullptr;
    base_ = pos + 1;
    peakInFlight_ = std::max(peakInFlight_, 1);
    return PrepareOrDecline_(items_[index].FullPath(), run_);
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // Candidates the run passed over: drop what they prepared.
  for (size_t p = base_; p < pos && p < candidates_.size(); ++p) {
    if (slots_[p].done) {
      slots_[p].result.reset();
      slots_[p].done = false;
      --alive_;
    }
  }
  base_ = std::max(base_, pos);
  changed_.notify_all();
  if (!candidate) return nullptr;
  changed_.wait(lock, [&] { return slots_[pos].done; });
  std::unique_ptr<QPrepared> result = std::move(slots_[pos].result);
  slots_[pos].done = false;
  --alive_;
  base_ = pos + 1;
  changed_.notify_all();
  return result;
}

}  // namespace WorkAhead
