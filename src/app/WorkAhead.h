// WorkAhead: the heavy part of upcoming JPEG conversions (read, decode,
// orient, reduce, encode) done on worker threads while the run handles the
// files before them.
//
// The run stays the single place where anything observable happens: it takes
// the prepared result of entry i when it reaches entry i, in list order, and
// then names, writes, counts and reports exactly as without preparation. A
// preparation writes nothing and touches no shared state: the tracked memory
// and the monitored errors it uses are the worker's own (per thread), the
// JPEG codec library guards its handle table, and only files that open as
// JPEG with one or three components are prepared at all, since the other
// readers keep process-wide state. Whenever a preparation meets anything
// unusual (a decode error, a file changed while it was read, no memory) it
// declines, and the run converts that file itself, so failures carry the
// very messages of the plain path.
//
// Each prepared file is read once: the codec reads it whole, describes it
// from the header of those bytes and decodes the same bytes.
//
// Memory: at most `jobs` + 1 entries are being prepared or wait for the run,
// counted from the entry the run needs next. When the run stops, the
// preparations in flight are abandoned and their results dropped.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FFBasic.h"
#include "ImgBasic.h"
#include "InputScan.h"
#include "RunOptions.h"

namespace WorkAhead {

// The steps between loading and encoding, shared with the run's own path so
// that both give the same bytes: a JPEG without its kept EXIF block is turned
// upright, the size limit applies, and a grey picture returns to one grey
// channel after the reduction (which works in colour).
void ShapePicture(ImgBasic::Qimg& img, bool jpegInput, const std::string& path, const RunOptions::QRunOptions& run);
// The encoder's options for the run: its quality, progressive or not, plain
// libjpeg-turbo quantization or ours, and the input's resolution.
FFBasic::QCodecOptions SaveOptions(const RunOptions::QRunOptions& run, uint32_t dpiX, uint32_t dpiY);

// A JPEG re-encoded in memory, with what the run reports about it.
struct QPrepared {
  int64_t fileSize = 0;      // the input as it was read: size and
  int64_t modifiedRaw = 0;   // last-write time (ns since 1970)
  int32_t width = 0, height = 0;  // as identified
  uint32_t dpiX = 0, dpiY = 0;
  int32_t outWidth = 0, outHeight = 0;  // after orientation and the size limit
  std::vector<uint8_t> jpeg;  // the encoded stream
  // A file that does not begin like a JPEG is not prepared: the run
  // identifies it from these first bytes (at most a head) without opening it
  // again.
  bool declined = false;
  std::vector<uint8_t> head;
};

// Prepares one file; nullptr when it declines (see above).
std::unique_ptr<QPrepared> PrepareJpeg(const std::string& path, const RunOptions::QRunOptions& run);

// Threads used when the caller asks for 0: one per core.
int DefaultJobs();

class QWorkAhead {
 public:
  // `candidates`: list indexes of the entries worth preparing, ascending.
  // With `jobs` of 1 nothing runs ahead: Take prepares on the caller's thread.
  QWorkAhead(const InputScan::QInputList& items, std::vector<size_t> candidates,
             const RunOptions::QRunOptions& run, int jobs);
  ~QWorkAhead();  // abandons what is in flight
  QWorkAhead(const QWorkAhead&) = delete;
  QWorkAhead& operator=(const QWorkAhead&) = delete;

  // The preparation of entry `index` (waits for it); nullptr when the entry is
  // no candidate or its preparation failed; `declined` with the file's head
  // when it does not begin like a JPEG. Entries are taken in ascending
  // order; candidates passed over are dropped.
  std::unique_ptr<QPrepared> Take(size_t index);
  // The largest number of preparations alive at once so far.
  int PeakInFlight() const { return peakInFlight_; }

 private:
  void Worker_();

  const InputScan::QInputList& items_;
  const std::vector<size_t> candidates_;
  const RunOptions::QRunOptions run_;
  const size_t window_;  // preparations alive at most

  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_ = 0;   // next candidate position a worker takes
  size_t base_ = 0;   // first candidate position the run may still take
  size_t alive_ = 0;  // preparations in progress or waiting for the run
  bool stopping_ = false;
  struct Slot_ {
    bool done = false;
    std::unique_ptr<QPrepared> result;
  };
  std::vector<Slot_> slots_;  // by candidate position
  int peakInFlight_ = 0;
  std::vector<std::jthread> workers_;
};

}  // namespace WorkAhead
