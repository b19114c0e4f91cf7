// ImgBasic.ImgResample: integer box-filter resampling, rows first.
//
// Reduction: every output pixel is the truncated mean of the run of source
// pixels that falls into it. Positions are fixed point with 70000 units per
// source pixel; the step R = source size * 70000 / output size is truncated,
// and the running totals are 64-bit, so any image that fits a Qimg works (a
// 60000-pixel row times 70000 no longer wraps). The run rules differ per axis
// and are kept exactly: along a row, a first pixel that lands exactly on
// `end` still takes one more pixel; down a column, a run grows only while
// `end > consumed`. Vertical means are truncated before the horizontal pass
// sees them.
//
// Speed: the run lengths are the same for every row and channel, so they are
// worked out once, each with a reciprocal so that no division is left in the
// pixel loops; runs of two to four pixels (reductions up to 4x, the usual
// photo case) have fixed-length paths. Vertical runs add rows into
// accumulators just wide enough for the longest run (16 bits up to 256 rows,
// so the compiler uses 16-bit vector adds), a cache-sized chunk of the line
// at a time; a run of two rows is averaged directly. Each reduced line goes
// straight through the horizontal pass: no intermediate image. All row
// buffers come from one block allocated before the loops.
//
// Enlargement doubles (rows or pixels, with the mean of neighbours between)
// while the factor is 2 or more, then inserts means at fractional steps.
// Vertical passes work inside the destination, alternating direction so that
// no pass overwrites a row it still has to read; the fractional step reads
// from a copy of the current rows because its write position can catch up
// with its read position near the last rows.
#include <algorithm>
#include <cstring>
#include <new>

#include "Basic.h"
#include "Errors.h"
#include "ImgBasic.h"
#include "ImgInternal.h"

namespace ImgBasic {

namespace {

using detail::RunDivider;
constexpr int64_t U = kResampleUnit;

// floor((a + b) / 2) without leaving 8 bits, so the loop vectorises as bytes.
inline uint8_t Mean(uint8_t a, uint8_t b) { return static_cast<uint8_t>((a & b) + ((a ^ b) >> 1)); }

void MeanRow(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n) {
  for (size_t k = 0; k < n; ++k) out[k] = Mean(a[k], b[k]);
}

// ---------------------------------------------------------------------------
// Run tables

// Horizontal runs: the first pixel always joins; more join while
// consumed <= end after it, stopping as soon as consumed >= end.
int64_t HorizontalRuns(int64_t srcW, int64_t outW, uint32_t* counts) {
  const int64_t step = srcW * U / outW;
  int64_t end = 0, consumed = 0, next = 0, longest = 1;
  for (int64_t j = 0; j < outW; ++j) {
    int64_t count = 1;
    if (next < srcW) ++next;  // (the row never runs short; guarded anyway)
    end += step;
    consumed += U;
    if (consumed <= end) {
      while (next < srcW) {
        ++next;
        ++count;
        consumed += U;
        if (consumed >= end) break;
      }
    }
    counts[j] = static_cast<uint32_t>(count);
    longest = std::max(longest, count);
  }
  return longest;
}

// Vertical runs: more rows join only while end > consumed.
int64_t VerticalRuns(int64_t srcH, int64_t outH, uint32_t* counts) {
  const int64_t step = srcH * U / outH;
  int64_t end = 0, consumed = 0, next = 0, longest = 1;
  for (int64_t j = 0; j < outH; ++j) {
    int64_t count = 1;
    end += step;
    consumed += U;
    if (end > consumed) {
      do {
        ++next;
        if (next < srcH) ++count;
        consumed += U;
      } while (consumed < end);
    }
    ++next;
    counts[j] = static_cast<uint32_t>(count);
    longest = std::max(longest, count);
  }
  return longest;
}

// ---------------------------------------------------------------------------
// Horizontal pass

// Mean of a run of C pixels with C known at compile time: the division by a
// constant becomes a multiply.
template <int B, int C>
inline void MeanOfRun(const uint8_t* in, uint8_t* out) {
  for (int k = 0; k < B; ++k) {
    unsigned sum = 0;
    for (int i = 0; i < C; ++i) sum += in[i * B + k];
    out[k] = static_cast<uint8_t>(sum / C);
  }
}

// One row reduced by the run table; B bytes per pixel, unrolled per channel.
// Runs of up to four pixels (reductions by up to 4, the usual photo case)
// take fixed-length paths; longer runs sum and multiply by the run's
// reciprocal.
template <int B>
void ReduceRow(const uint8_t* in, int64_t srcW, uint8_t* out, int64_t outW, const uint32_t* counts,
               const RunDivider* dividers) {
  const uint8_t* last = in + (srcW - 1) * B;
  for (int64_t j = 0; j < outW; ++j, out += B) {
    const uint32_t c = counts[j];
    switch (c) {
      case 1: {
        const uint8_t* p = in <= last ? in : last;
        for (int k = 0; k < B; ++k) out[k] = p[k];
        break;
      }
      case 2: MeanOfRun<B, 2>(in, out); break;
      case 3: MeanOfRun<B, 3>(in, out); break;
      case 4: MeanOfRun<B, 4>(in, out); break;
      default: {
        uint64_t sum[B] = {};
        const uint8_t* p = in;
        for (uint32_t i = 0; i < c; ++i, p += B)
          for (int k = 0; k < B; ++k) sum[k] += p[k];
        const RunDivider& d = dividers[j];
        for (int k = 0; k < B; ++k) out[k] = static_cast<uint8_t>(d(sum[k]));
      }
    }
    in += static_cast<int64_t>(c) * B;
  }
}

// Doubling: pixel i gives pixels 2i (itself) and 2i+1 (mean with i+1; the
// last pixel is its own neighbour).
void DoubleRow(const uint8_t* in, int64_t n, int B, uint8_t* out) {
  for (int64_t i = 0; i < n; ++i) {
    const uint8_t* p = in + i * B;
    const uint8_t* q = i + 1 < n ? p + B : p;
    uint8_t* o = out + 2 * i * B;
    for (int k = 0; k < B; ++k) {
      o[k] = p[k];
      o[B + k] = Mean(p[k], q[k]);
    }
  }
}

// Fractional enlargement: each pixel once, plus the mean with the next one
// whenever the output position falls behind the consumed total.
void StretchRow(const uint8_t* in, int64_t n, int B, uint8_t* out, int64_t outW) {
  const int64_t ratio = n * U / outW;
  int64_t consumed = 0, position = 0, written = 0;
  for (int64_t i = 0; written < outW; ++i) {
    const uint8_t* p = in + std::min(i, n - 1) * B;  // past the end: repeat the last pixel
    const uint8_t* q = i + 1 < n ? p + B : p;
    std::memcpy(out + written++ * B, p, static_cast<size_t>(B));
    consumed += U;
    position += ratio;
    if (position < consumed && written < outW) {
      uint8_t* o = out + written++ * B;
      for (int k = 0; k < B; ++k) o[k] = Mean(p[k], q[k]);
      position += ratio;
    }
  }
}

// ---------------------------------------------------------------------------
// Vertical reduction: rows of a run are added into accumulators of type Acc.

template <class Acc>
void AddRows(const uint8_t* first, int64_t stride, uint32_t count, int64_t n, Acc* acc) {
  for (int64_t k = 0; k < n; ++k) acc[k] = first[k];
  for (uint32_t r = 1; r < count; ++r) {
    const uint8_t* row = first + r * stride;
    for (int64_t k = 0; k < n; ++k) acc[k] = static_cast<Acc>(acc[k] + row[k]);
  }
}

template <class Acc>
void DivideRow(const Acc* acc, int64_t n, uint32_t count, uint8_t* out) {
  if ((count & (count - 1)) == 0) {
    const int shift = __builtin_ctz(count);
    for (int64_t k = 0; k < n; ++k) out[k] = static_cast<uint8_t>(acc[k] >> shift);
  } else if (count <= 256) {
    // 32-bit reciprocal: m = ceil(2^24 / c) is exact for sums up to 255 * c
    // when c <= 256, and the product stays below 2^32 (vector friendly).
    const uint32_t m = ((1u << 24) + count - 1) / count;
    for (int64_t k = 0; k < n; ++k) out[k] = static_cast<uint8_t>((static_cast<uint32_t>(acc[k]) * m) >> 24);
  } else {
    const RunDivider d(count);
    for (int64_t k = 0; k < n; ++k) out[k] = static_cast<uint8_t>(d(acc[k]));
  }
}

// The parts of the one working block.
struct Buffers {
  uint8_t* line = nullptr;        // one vertically reduced line (source width)
  void* acc = nullptr;            // accumulators for that line
  uint32_t* hCounts = nullptr;    // horizontal run lengths
  RunDivider* hDividers = nullptr;
  uint32_t* vCounts = nullptr;    // vertical run lengths
  uint8_t* rowA = nullptr;        // enlargement rows (output width)
  uint8_t* rowB = nullptr;
};

struct Plan {
  int B = 3;
  int64_t srcW = 0, srcH = 0, outW = 0, outH = 0;
  int64_t srcLine = 0, outLine = 0;
  bool reduceH = false, enlargeH = false, reduceV = false;
  int64_t longestH = 1, longestV = 1;
  int accBytes = 0;  // 2, 4 or 8
};

int AccumulatorBytes(int64_t longest) {
  if (longest <= 256) return 2;  // 255 * 256 < 2^16
  if (longest <= 16843009) return 4;  // 255 * 16843009 < 2^32
  return 8;
}

void HorizontalPass(const Plan& p, const Buffers& buf, const uint8_t* in, uint8_t* out) {
  if (p.reduceH) {
    if (p.B == 4)
      ReduceRow<4>(in, p.srcW, out, p.outW, buf.hCounts, buf.hDividers);
    else
      ReduceRow<3>(in, p.srcW, out, p.outW, buf.hCounts, buf.hDividers);
    return;
  }
  if (!p.enlargeH) {
    std::memcpy(out, in, static_cast<size_t>(p.outLine));
    return;
  }
  int64_t factor = p.outW / p.srcW, len = p.srcW;
  const uint8_t* cur = in;
  uint8_t* spare[2] = {buf.rowA, buf.rowB};
  for (int which = 0; factor >= 2; which ^= 1) {
    DoubleRow(cur, len, p.B, spare[which]);
    cur = spare[which];
    len *= 2;
    factor /= 2;
  }
  if (len == p.outW)
    std::memcpy(out, cur, static_cast<size_t>(p.outLine));
  else
    StretchRow(cur, len, p.B, out, p.outW);
}

// The line is reduced in chunks so that the accumulators stay in the first
// level cache while the run's rows stream past them.
constexpr int64_t kChunk = 4096;

template <class Acc>
void ReduceRun(const uint8_t* first, int64_t stride, uint32_t count, int64_t n, Acc* acc, uint8_t* out) {
  if (count == 2) {  // the common halving: one pass, no accumulators
    MeanRow(out, first, first + stride, static_cast<size_t>(n));
    return;
  }
  for (int64_t at = 0; at < n; at += kChunk) {
    const int64_t len = std::min(kChunk, n - at);
    AddRows(first + at, stride, count, len, acc);
    DivideRow(acc, len, count, out + at);
  }
}

template <class Acc>
void ReduceVertically(const Plan& p, const Buffers& buf, const Qimg& s, Qimg& d) {
  Acc* acc = static_cast<Acc*>(buf.acc);
  int64_t y = 0;  // first source row of the run
  for (int64_t j = 0; j < p.outH; ++j) {
    const uint32_t c = buf.vCounts[j];
    // (Runs never pass the last row; should one start there, it repeats it.)
    const uint8_t* first = s.data + std::min(y, p.srcH - 1) * p.srcLine;
    const uint8_t* line = first;
    if (c > 1 && y + c <= p.srcH) {
      ReduceRun(first, p.srcLine, c, p.srcLine, acc, buf.line);
      line = buf.line;
    }
    HorizontalPass(p, buf, line, d.data + j * p.outLine);
    y += c;
  }
}

// Vertical enlargement inside the destination, whose first srcH rows hold the
// horizontally resampled rows.
void EnlargeVertically(const Plan& p, Qimg& d) {
  const int64_t line = p.outLine, outH = p.outH;
  uint8_t* base = d.data;
  auto row = [&](int64_t i) { return base + i * line; };
  int64_t factor = p.outH / p.srcH, cur = p.srcH;
  bool atTop = true;  // the current rows stand at the top (else at the bottom)
  while (factor >= 2) {
    if (atTop) {
      // Bottom-up: row i becomes 2i+1 and 2i is its mean with row i-1,
      // written from the end of the destination; the writes stay below the
      // rows still to be read.
      const int64_t at = outH - 2 * cur;
      for (int64_t i = cur - 1; i >= 0; --i) {
        uint8_t* upper = row(at + 2 * i);
        std::memcpy(row(at + 2 * i + 1), row(i), static_cast<size_t>(line));
        MeanRow(upper, row(i), row(i > 0 ? i - 1 : 0), static_cast<size_t>(line));
      }
    } else {
      // Top-down from the bottom block: row k becomes 2k and 2k+1 is its
      // mean with row k+1; the writes stay above the rows still to be read.
      const int64_t from = outH - cur;
      for (int64_t k = 0; k < cur; ++k) {
        const uint8_t* a = row(from + k);
        const uint8_t* b = row(from + std::min(k + 1, cur - 1));
        MeanRow(row(2 * k + 1), a, b, static_cast<size_t>(line));
        std::memcpy(row(2 * k), a, static_cast<size_t>(line));
      }
    }
    atTop = !atTop;
    cur *= 2;
    factor /= 2;
  }
  const int64_t ratio = cur * U / outH;
  if (ratio >= U) {  // no fractional step; the rows must end at the top
    if (!atTop) std::memmove(row(0), row(outH - cur), static_cast<size_t>(cur * line));
    return;
  }
  // Fractional step from a copy of the current rows.
  uint8_t* copy = nullptr;
  Basic::MemAlloc(copy, cur * line, 3, "ImgBasic.ImgResample.tmpbuf2");
  std::memcpy(copy, row(atTop ? 0 : outH - cur), static_cast<size_t>(cur * line));
  auto saved = [&](int64_t i) { return copy + std::clamp<int64_t>(i, 0, cur - 1) * line; };
  int64_t consumed = 0, position = 0;
  if (atTop) {
    // Bottom-up: from the last row upwards; inserted rows go above.
    int64_t w = outH, j = cur - 1;
    while (w > 0) {
      const uint8_t* r = saved(j);
      std::memcpy(row(--w), r, static_cast<size_t>(line));
      consumed += U;
      position += ratio;
      if (position < consumed && w > 0) {
        MeanRow(row(--w), r, saved(j > 0 ? j - 1 : j), static_cast<size_t>(line));
        position += ratio;
      }
      --j;
    }
  } else {
    // Top-down: from the first row downwards; inserted rows go below.
    int64_t w = 0, j = 0;
    while (w < outH) {
      const uint8_t* r = saved(j);
      std::memcpy(row(w++), r, static_cast<size_t>(line));
      consumed += U;
      position += ratio;
      if (position < consumed && w < outH) {
        MeanRow(row(w++), r, saved(j + 1 < cur ? j + 1 : j), static_cast<size_t>(line));
        position += ratio;
      }
      ++j;
    }
  }
  Basic::MemFree(copy);
}

int64_t Align16(int64_t n) { return (n + 15) & ~int64_t{15}; }

}  // namespace

void ImgResample(Qimg& src, Qimg& dst, int32_t outWidth, int32_t outHeight) {
  Errors::Monitored("ImgBasic.ImgResample", [&] {
    detail::RequireImage(src, 1);
    if (outWidth <= 0 || outHeight <= 0) Errors::SetError(Errors::kGroupImage, 2, 2);
    if (ImgByteSize(outWidth, outHeight, src.bitsPerPixel == 32 ? 32 : 24) < 0)
      Errors::SetError(Errors::kGroupImage, 1, 3);
    detail::OutputGuard guard(dst);

    ImgOpInfo info;
    ImgInfo(info, kOpResample);
    ImgOpFrame frame;
    ImgInitEx(info, frame, src, &dst, outWidth, outHeight);
    const Qimg& s = *frame.src;
    Qimg& d = *frame.dest;

    Plan p;
    p.B = s.bytesPerPixel;
    p.srcW = s.width;
    p.srcH = s.height;
    p.outW = outWidth;
    p.outH = outHeight;
    p.srcLine = p.srcW * p.B;
    p.outLine = p.outW * p.B;
    const int64_t stepH = p.srcW * U / p.outW;
    p.reduceH = stepH > U;
    p.enlargeH = stepH < U;
    p.reduceV = p.outH < p.srcH;

    if (p.srcW == p.outW && p.srcH == p.outH) {  // same size: a copy
      std::memcpy(d.data, s.data, static_cast<size_t>(p.srcLine * p.srcH));
      ImgDone(frame);
      return;
    }

    // One block for every row buffer and table, allocated before the loops.
    int64_t offLine = 0, offAcc = 0, offHC = 0, offHD = 0, offVC = 0, offA = 0, offB = 0, total = 0;
    auto reserve = [&](int64_t& off, int64_t bytes) { off = total; total += Align16(bytes); };
    if (p.reduceV) {
      reserve(offVC, p.outH * int64_t{sizeof(uint32_t)});
      reserve(offLine, p.srcLine);
      reserve(offAcc, std::min(p.srcLine, kChunk) * int64_t{sizeof(uint64_t)});  // widest accumulators
    }
    if (p.reduceH) {
      reserve(offHC, p.outW * int64_t{sizeof(uint32_t)});
      reserve(offHD, p.outW * int64_t{sizeof(RunDivider)});
    }
    if (p.enlargeH) {
      reserve(offA, p.outLine);
      reserve(offB, p.outLine);
    }
    uint8_t* block = nullptr;
    Buffers buf;
    if (total > 0) {
      Basic::MemAlloc(block, total, 4, "ImgBasic.ImgResample.tmpbuf1");
      if (p.reduceV) {
        buf.vCounts = reinterpret_cast<uint32_t*>(block + offVC);
        buf.line = block + offLine;
        buf.acc = block + offAcc;
        p.longestV = VerticalRuns(p.srcH, p.outH, buf.vCounts);
        p.accBytes = AccumulatorBytes(p.longestV);
      }
      if (p.reduceH) {
        buf.hCounts = reinterpret_cast<uint32_t*>(block + offHC);
        buf.hDividers = reinterpret_cast<RunDivider*>(block + offHD);
        p.longestH = HorizontalRuns(p.srcW, p.outW, buf.hCounts);
        for (int64_t j = 0; j < p.outW; ++j) new (&buf.hDividers[j]) RunDivider(buf.hCounts[j]);
      }
      if (p.enlargeH) {
        buf.rowA = block + offA;
        buf.rowB = block + offB;
      }
    }
    if (p.reduceV) {
      // Rows first: each run of rows becomes one line, which goes straight
      // through the horizontal pass into the destination.
      switch (p.accBytes) {
        case 2: ReduceVertically<uint16_t>(p, buf, s, d); break;
        case 4: ReduceVertically<uint32_t>(p, buf, s, d); break;
        default: ReduceVertically<uint64_t>(p, buf, s, d); break;
      }
    } else {
      for (int64_t y = 0; y < p.srcH; ++y) HorizontalPass(p, buf, s.data + y * p.srcLine, d.data + y * p.outLine);
      if (p.outH > p.srcH) EnlargeVertically(p, d);
    }

    if (block) Basic::MemFree(block);
    ImgSetGeometry(d, outWidth, outHeight, s.bitsPerPixel);
    ImgDone(frame);
  });
}

}  // namespace ImgBasic
