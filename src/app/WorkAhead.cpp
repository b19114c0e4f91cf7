// WorkAhead: preparing upcoming JPEG conversions on worker threads (see the
// header for what may run there and why).
#include "WorkAhead.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <system_error>

#include "Errors.h"
#include "ExifOrientation.h"
#include "FF_JPG.h"
#include "FileHead.h"
#include "FileWrite.h"
#include "Work.h"

namespace WorkAhead {

namespace {

constexpr int32_t kJpegFormat = 8;
constexpr int kMaxJobs = 64;
constexpr int64_t kPrepareOverhead = int64_t{1} << 20;  // codec state, row buffers

// Width, height and components from a JPEG's frame header, walking the
// segments from the start of the file; false when there is none to be read.
bool ReadFrameHeader_(FileHead::QFileHead& head, int32_t& width, int32_t& height, int32_t& components) {
  unsigned char b[10];
  if (head.ReadAt(0, b, 2) != 2 || b[0] != 0xFF || b[1] != 0xD8) return false;
  int64_t pos = 2;
  for (int segments = 0; segments < 1000; ++segments) {
    if (head.ReadAt(pos, b, 4) != 4 || b[0] != 0xFF) return false;
    const unsigned marker = b[1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    const unsigned length = (b[2] << 8) | b[3];
    if (length < 2) return false;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (head.ReadAt(pos + 4, b, 6) != 6) return false;
      height = (b[1] << 8) | b[2];
      width = (b[3] << 8) | b[4];
      components = b[5];
      return width > 0 && height > 0 && components > 0;
    }
    if (marker == 0xD9 || marker == 0xDA) return false;  // no frame before the data
    pos += 2 + static_cast<int64_t>(length);
  }
  return false;
}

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

// Prepares one file from `head`, opened on it here unless the estimate
// opened it already. Size and time are the open file's, so they belong to the
// bytes read. A file that does not begin like a JPEG is declined at once.
std::unique_ptr<QPrepared> Prepare_(const std::string& path, const RunOptions::QRunOptions& run,
                                    FileHead::QFileHead& head) {
  if (head.Path() != path && !head.Open(path)) return nullptr;
  auto p = std::make_unique<QPrepared>();
  p->fileSize = head.Size();
  p->modifiedRaw = head.ModifiedNs();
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

  const int64_t capacity = EncodeBufferSize(p->fileSize);
  // Not value-initialised: pages the encoder never touches stay unallocated.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(capacity)]);
  if (!buffer) return nullptr;
  FF_JPG::JpgFile writer;
  FF_JPG::JpgCreateMem(writer, buffer.get(), capacity, SaveOptions(run, p->dpiX, p->dpiY), src.metadata,
                       run.keepExif ? FF_JPG::JpgCarry::Everything : FF_JPG::JpgCarry::ColourProfile);
  int32_t length = FF_JPG::JpgSave(writer, res.image);
  FF_JPG::JpgClose(writer);
  if (length == FF_JPG::kNoRoom) {
    p->noGain = true;
    return p;
  }
  if (length < 1) return nullptr;
  p->jpeg.assign(buffer.get(), buffer.get() + length);
  return p;
}

}  // namespace

int64_t EncodeBufferSize(int64_t inputSize) { return std::max<int64_t>(inputSize, 1); }

int64_t PrepareBytes(int32_t width, int32_t height, int32_t components, int64_t fileSize,
                     const RunOptions::QRunOptions& run) {
  const int64_t channels = components == 1 ? 1 : 3;
  const int64_t decoded = static_cast<int64_t>(width) * height * channels;
  const RunOptions::TargetSize target = RunOptions::SizeLimitTarget(width, height, run);
  const int64_t out = static_cast<int64_t>(target.width) * target.height * 3;
  int64_t bytes = fileSize + decoded + kPrepareOverhead;
  if (!run.keepExif) bytes += decoded;   // a turned copy
  if (target.reduce) bytes += out;       // the reduced picture beside the source
  bytes += out;                          // the encoder's blue-first rows
  bytes += out;                          // its coefficients (optimised Huffman tables)
  bytes += EncodeBufferSize(fileSize);   // its output
  return bytes;
}

int64_t EstimatePrepareBytes(FileHead::QFileHead& head, const RunOptions::QRunOptions& run) {
  int32_t width = 0, height = 0, components = 0;
  if (!ReadFrameHeader_(head, width, height, components)) return head.Size() + kPrepareOverhead;
  return PrepareBytes(width, height, components, head.Size(), run);
}

int64_t EstimatePrepareBytes(const std::string& path, const RunOptions::QRunOptions& run) {
  FileHead::QFileHead head;
  if (!head.Open(path)) return kPrepareOverhead;
  return EstimatePrepareBytes(head, run);
}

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
// `opened`: the head the estimate opened on the file, if any.
static std::unique_ptr<QPrepared> PrepareOrDecline_(const std::string& path, const RunOptions::QRunOptions& run,
                                                    std::unique_ptr<FileHead::QFileHead> opened = nullptr) {
  if (!opened) opened = std::make_unique<FileHead::QFileHead>();
  FileHead::QFileHead& head = *opened;
  std::unique_ptr<QPrepared> p;
  try {
    p = Prepare_(path, run, head);
  } catch (...) {
    p.reset();
  }
  Errors::ClearError();
  if (p && !p->declined) return p;
  if (head.Path().empty() || head.Loaded() < std::min<int64_t>(head.Size(), 2)) return nullptr;
  if (!p) {
    p = std::make_unique<QPrepared>();
    p->fileSize = head.Size();
    p->modifiedRaw = head.ModifiedNs();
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
                       const RunOptions::QRunOptions& run, int jobs, int64_t budget)
    : items_(items),
      candidates_(std::move(candidates)),
      run_(run),
      window_(static_cast<size_t>(std::clamp(jobs < 1 ? DefaultJobs() : jobs, 1, kMaxJobs)) + 1),
      budget_(budget > 0 ? budget : RunOptions::DefaultMemoryBudget()),
      slots_(candidates_.size()) {
  const size_t threads = std::min(window_ - 1, candidates_.size());
  if (threads < 2) return;  // one job: everything on the run's thread
  // Threads inherit the signal mask: they start with the ending signals held.
  WinUtils::EndingSignalsHeld held;
  for (size_t t = 0; t < threads; ++t) {
    try {
      workers_.emplace_back([this] { Worker_(); });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: go on with those running
    }
  }
}

QWorkAhead::~QWorkAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  workers_.clear();  // joins; a preparation in progress finishes and is dropped
}

void QWorkAhead::Release_(size_t pos) {
  bytes_ -= slots_[pos].charged;
  slots_[pos].charged = 0;
  --alive_;
}

void QWorkAhead::Worker_() {
  for (;;) {
    size_t pos;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      for (;;) {
        if (stopping_) return;
        next_ = std::max(next_, base_);  // candidates the run passed over are not started
        if (next_ >= candidates_.size()) return;
        Slot_& slot = slots_[next_];
        if (alive_ < window_ && slot.estimate < 0 && !estimating_) {
          // Read the header outside the lock; one worker at a time.
          estimating_ = true;
          const size_t at = next_;
          lock.unlock();
          // The head opened for the estimate is the one the preparation reads.
          auto head = std::make_unique<FileHead::QFileHead>();
          const bool opened = head->Open(items_[candidates_[at]].FullPath());
          const int64_t estimate = opened ? EstimatePrepareBytes(*head, run_) : kPrepareOverhead;
          if (!opened) head.reset();
          lock.lock();
          slots_[at].estimate = estimate;
          slots_[at].head = std::move(head);
          estimating_ = false;
          changed_.notify_all();
          continue;
        }
        // The entry the run needs next always starts; others while they fit.
        if (alive_ < window_ && slot.estimate >= 0 && (next_ == base_ || bytes_ + slot.estimate <= budget_)) break;
        changed_.wait(lock);
      }
      pos = next_++;
      ++alive_;
      slots_[pos].charged = slots_[pos].estimate;
      bytes_ += slots_[pos].charged;
      peakInFlight_ = std::max(peakInFlight_, static_cast<int>(alive_));
      peakBytes_ = std::max(peakBytes_, bytes_);
    }
    std::unique_ptr<FileHead::QFileHead> head;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      head = std::move(slots_[pos].head);
    }
    std::unique_ptr<QPrepared> result = PrepareOrDecline_(items_[candidates_[pos]].FullPath(), run_, std::move(head));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // What waits for the run is only the encoded stream.
      const int64_t held = result ? static_cast<int64_t>(result->jpeg.capacity()) : 0;
      bytes_ += held - slots_[pos].charged;
      slots_[pos].charged = held;
      if (pos >= base_) {
        slots_[pos].done = true;
        slots_[pos].result = std::move(result);
      } else {
        Release_(pos);  // passed over by the run while it was prepared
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
    slots_[p].head.reset();  // estimated, never started
    if (slots_[p].done) {
      slots_[p].result.reset();
      slots_[p].done = false;
      Release_(p);
    }
  }
  base_ = std::max(base_, pos);
  changed_.notify_all();
  if (!candidate) return nullptr;
  changed_.wait(lock, [&] { return slots_[pos].done; });
  std::unique_ptr<QPrepared> result = std::move(slots_[pos].result);
  slots_[pos].done = false;
  Release_(pos);
  base_ = pos + 1;
  changed_.notify_all();
  return result;
}

}  // namespace WorkAhead
