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
// Memory: work is admitted by its bytes, not by the number of cores. Before a
// file is prepared its peak memory is estimated from its header (the file,
// the decoded picture, a turned copy, the reduced picture, the encoder's
// working set and output), and it starts only while the estimates in flight
// stay within the budget. The entry the run needs next is always admitted,
// so a photo larger than the budget still converts (alone). A finished
// preparation holds only its encoded stream until the run takes it. At most
// `jobs` + 1 entries are in flight, counted from the entry the run needs
// next. When the run stops, the preparations in flight are abandoned and
// their results dropped.
//
// Worker threads hold back the ending signals (SIGINT, SIGTERM, SIGHUP), so
// the handlers run on the run's thread. A thread that cannot be started is
// done without: the run goes on with those it has, or alone.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FFBasic.h"
#include "FileHead.h"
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
  bool noGain = false;        // the stream was not smaller than the input: none kept
  // A file that does not begin like a JPEG is not prepared: the run
  // identifies it from these first bytes (at most a head) without opening it
  // again.
  bool declined = false;
  std::vector<uint8_t> head;
};

// The room the encoder gets: a stream that does not fit is not smaller than
// the input, so it would not be kept anyway (the carried metadata is part of
// the input too).
int64_t EncodeBufferSize(int64_t inputSize);

// The peak bytes preparing a picture of width x height with `components`
// from a file of `fileSize` bytes takes (see the header's first comment).
int64_t PrepareBytes(int32_t width, int32_t height, int32_t components, int64_t fileSize,
                     const RunOptions::QRunOptions& run);
// The same for the file open in `head` (or at `path`) from its JPEG frame
// header; for a file whose header cannot be read, what reading the file takes.
int64_t EstimatePrepareBytes(FileHead::QFileHead& head, const RunOptions::QRunOptions& run);
int64_t EstimatePrepareBytes(const std::string& path, const RunOptions::QRunOptions& run);

// Prepares one file; nullptr when it declines (see above).
std::unique_ptr<QPrepared> PrepareJpeg(const std::string& path, const RunOptions::QRunOptions& run);

// Threads used when the caller asks for 0: one per core.
int DefaultJobs();

class QWorkAhead {
 public:
  // `candidates`: list indexes of the entries worth preparing, ascending.
  // With `jobs` of 1 nothing runs ahead: Take prepares on the caller's thread.
  // `budget`: the bytes the preparations may hold at once (0: the default).
  QWorkAhead(const InputScan::QInputList& items, std::vector<size_t> candidates,
             const RunOptions::QRunOptions& run, int jobs, int64_t budget = 0);
  ~QWorkAhead();  // abandons what is in flight
  QWorkAhead(const QWorkAhead&) = delete;
  QWorkAhead& operator=(const QWorkAhead&) = delete;

  // The preparation of entry `index` (waits for it); nullptr when the entry is
  // no candidate or its preparation failed; `declined` with the file's head
  // when it does not begin like a JPEG. Entries are taken in ascending
  // order; candidates passed over are dropped.
  std::unique_ptr<QPrepared> Take(size_t index);
  // Whether entry `index` is one this read-ahead prepares.
  bool Prepares(size_t index) const { return std::binary_search(candidates_.begin(), candidates_.end(), index); }
  // The largest number of preparations alive at once so far, and the
  // largest sum of their estimated bytes.
  int PeakInFlight() const { return peakInFlight_; }
  int64_t PeakBytes() const { return peakBytes_; }
  // Worker threads running (0: everything on the run's thread).
  size_t Threads() const { return workers_.size(); }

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
  const int64_t budget_;
  int64_t bytes_ = 0;  // estimated bytes held by the preparations alive
  bool estimating_ = false;
  bool stopping_ = false;
  struct Slot_ {
    bool done = false;
    int64_t estimate = -1;  // bytes, once known
    int64_t charged = 0;    // what it counts in bytes_ now
    std::unique_ptr<FileHead::QFileHead> head;  // opened by the estimate, read by the preparation
    std::unique_ptr<QPrepared> result;
  };
  std::vector<Slot_> slots_;  // by candidate position
  int peakInFlight_ = 0;
  int64_t peakBytes_ = 0;
  void Release_(size_t pos);  // with the lock held
  std::vector<std::jthread> workers_;
};

}  // namespace WorkAhead
