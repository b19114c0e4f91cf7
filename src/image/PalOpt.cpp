// PalOpt: palette optimisation by variance-driven box splitting, and remapping.
//
// The hardest part is keeping one 262144-cell array doing two jobs: while
// counting, a cell holds its pixel count minus one (-1 = empty, so "empty" and
// "one pixel" differ without a second array); once the palette is built the
// same cells hold palette indices, filled lazily by nearest-colour searches
// during remapping so each distinct 6-bit colour is searched only once.
// Box statistics weight cells by count - 1 for the variance (single pixels add
// nothing) but by the full count for the box colour.
#include "PalOpt.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Basic.h"
#include "Errors.h"
#include "ImgInternal.h"

namespace PalOpt {

using ImgBasic::Qimg;

namespace {

// Saturation ceiling for a cell's stored count minus one. It is one below INT32_MAX, and
// CalcBoxColor widens to 64 bits before adding the 1 back, so a full cell weighs 2147483647 there.
constexpr int32_t kCountLimit = 2147483646;

// Allocated by PalInit and freed by ReleaseArea. Every other entry point reaches it through Area
// or RequireArea, so a block released behind its back is noticed before use.
WorkArea* gArea = nullptr;  // the process-wide working area (tracked block)

// Row-major kMatrixSize x kMatrixSize thresholds, read by RemapDither and returned by
// DitherMatrix.
const uint8_t kMatrix[kMatrixSize * kMatrixSize] = {
#include "DitherMatrix.inc"
};

// The working area, or null. A failing frame may have released the block
// behind our back (it was allocated inside that frame): forget it then.
WorkArea* Area() {
  if (gArea && !Basic::MemAllocated(gArea)) gArea = nullptr;
  return gArea;
}

// Every public step calls this first with location 1. A call made before PalInit or after PalDone
// therefore goes to Errors::SetError with image error 6 instead of reading the area.
WorkArea& RequireArea(int32_t location) {
  WorkArea* a = Area();
  if (!a) Errors::SetError(Errors::kGroupImage, 6, location);
  return *a;
}

// Area() clears gArea when the block was already freed elsewhere, so MemFree runs only on a block
// that is still tracked. gArea is null afterwards either way.
void ReleaseArea() {
  if (Area()) Basic::MemFree(gArea);
  gArea = nullptr;
}

// Packs 6-bit levels 0..63 with red lowest: (r6, g6, b6) = (3, 2, 1) gives 3 + 128 + 4096 = 4227.
// CellOf packs the same way after dropping the two low bits of 8-bit values.
inline int CellIndex(int r6, int g6, int b6) { return r6 + (g6 << 6) + (b6 << 12); }

// Adds in 64 bits and saturates at kCountLimit. An empty cell at -1 given one pixel becomes 0. The
// 8-bit path can add a whole palette entry's total at once, e.g. -1 + 500 = 499.
inline void CountInto(int32_t& cell, int64_t count) {
  int64_t v = static_cast<int64_t>(cell) + count;
  cell = static_cast<int32_t>(std::min<int64_t>(v, kCountLimit));
}

// Rounded quotient, ties to even (n, d >= 0, d > 0).
int64_t RoundHalfEven(int64_t n, int64_t d) {
  int64_t q = n / d, twiceRem = 2 * (n % d);
  if (twiceRem > d || (twiceRem == d && (q & 1))) ++q;
  return q;
}

// Nearest palette index of a colour, cached in the inverse map.
inline int Lookup(WorkArea& a, int r, int g, int b) {
  // A negative cell has no palette index yet. The first lookup stores PalNearest's answer over the
  // first target entries, so later pixels of the same 6-bit cell reuse it. This is only meaningful
  // after PalOptimize, when non-negative cells are indices rather than counts.
  int32_t& cell = a.cells[CellOf(r, g, b)];
  if (cell < 0) cell = PalNearest(r, g, b, a.palette, a.target);
  return cell;
}

inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

WorkArea* PalWorkArea() { return Area(); }

const uint8_t* DitherMatrix() { return kMatrix; }

// An existing area is reused. Either way it is reset to all-empty cells, a palette of 255 bytes
// (white) and a target of 256.
void PalInit() {
  Errors::Monitored("PalOpt.PalInit", [&] {
    if (!Area()) Basic::MemAlloc(gArea, static_cast<int64_t>(sizeof(WorkArea)), 1, "PalOpt.PalInit.mQuantP");
    std::fill(gArea->cells, gArea->cells + kCells, -1);
    gArea->usedCells = 0;
    gArea->boxCount = 0;
    gArea->target = kMaxBoxes;
    std::memset(gArea->palette, 255, sizeof gArea->palette);
  });
}

void PalDone() { ReleaseArea(); }

// Adds onto whatever counts are already present, so several images can be counted into one
// histogram between PalInit and PalOptimize.
void PalHistogram(const Qimg& img) {
  Errors::Monitored("PalOpt.PalHistogram", [&] {
    WorkArea& a = RequireArea(1);
    ImgBasic::detail::RequireImage(img, 2);
    int32_t* cells = a.cells;
    const int64_t n = static_cast<int64_t>(img.width) * img.height;
    const uint8_t* p = img.data;
    switch (img.bitsPerPixel) {
      case 24:
      case 32: {
        // 24- and 32-bit pixels share one loop. Their bytes are blue, green, red, and the step
        // skips the fourth byte of 32-bit pixels.
        const int step = img.bytesPerPixel;
        for (int64_t i = 0; i < n; ++i, p += step) CountInto(cells[CellOf(p[2], p[1], p[0])], 1);
        break;
      }
      case 15:
      case 16: {
        // Each pixel is a little-endian word, 5-6-5 for 16-bit and 5-5-5 for 15-bit. Channels are
        // shifted up to 8-bit scale so CellOf's >> 2 keeps their top bits: w = 0xFFFF in 16-bit
        // gives r 248, g 252, b 248, which is cell levels (62, 63, 62).
        const bool six = img.bitsPerPixel == 16;
        for (int64_t i = 0; i < n; ++i, p += 2) {
          unsigned w = p[0] | (p[1] << 8);
          int r = six ? (w >> 11) << 3 : ((w >> 10) & 31) << 3;
          int g = six ? ((w >> 5) & 63) << 2 : ((w >> 5) & 31) << 3;
          int b = (w & 31) << 3;
          CountInto(cells[CellOf(r, g, b)], 1);
        }
        break;
      }
      case 8: {
        // Counting indices first means each used palette entry touches the cell array once with
        // its full total. Entries that fall into the same cell add up there.
        int64_t counts[256] = {};
        for (int64_t i = 0; i < n; ++i) ++counts[p[i]];
        for (int e = 0; e < 256; ++e) {
          if (counts[e] == 0) continue;
          const uint8_t* c = img.palette + 3 * e;
          CountInto(cells[CellOf(c[2], c[1], c[0])], counts[e]);
        }
        break;
      }
      default:
        // Any other depth goes to image error 1 at location 3, and nothing is counted.
        Errors::SetError(Errors::kGroupImage, 1, 3);
    }
  });
}

void CreateCorrectionMap() {
  Errors::Monitored("PalOpt.CreateCorrectionMap", [&] {
    WorkArea& a = RequireArea(1);
    // Identity except that levels 0..3 become 0. Callers index it with 4 times a 6-bit level or a
    // 4x-scaled mean.
    for (int i = 0; i < 256; ++i) a.correction[i] = i < 4 ? 0 : i;
  });
}

// Each counted cell weighs its full pixel count (stored value + 1). Example: red level 10 with
// count 3 and level 13 with count 1 give sr 43 over sum 4. In 6-bit mode 10.75 rounds to 11; in
// palette mode 4*43/4 = 43, then correction[43] = 43. A box with no counted cell gives black.
void CalcBoxColor(const Box& box, bool paletteMode, int32_t rgb[3]) {
  Errors::Monitored("PalOpt.CalcBoxColor", [&] {
    const WorkArea& a = RequireArea(1);
    int64_t sum = 0, sr = 0, sg = 0, sb = 0;
    for (int b = box.b0; b <= box.b1; ++b)
      for (int g = box.g0; g <= box.g1; ++g)
        for (int r = box.r0; r <= box.r1; ++r) {
          int32_t v = a.cells[CellIndex(r, g, b)];
          if (v < 0) continue;
          int64_t c = static_cast<int64_t>(v) + 1;
          sum += c;
          sr += c * r;
          sg += c * g;
          sb += c * b;
        }
    if (sum == 0) {
      rgb[0] = rgb[1] = rgb[2] = 0;
      return;
    }
    const int64_t s[3] = {sr, sg, sb};
    for (int i = 0; i < 3; ++i)
      rgb[i] = paletteMode ? a.correction[std::min<int64_t>(4 * s[i] / sum, 255)]
                           : static_cast<int32_t>(RoundHalfEven(s[i], sum));
  });
}

void ShrinkBox(Box& box) {
  Errors::Monitored("PalOpt.ShrinkBox", [&] {
    const WorkArea& a = RequireArea(1);
    // Tells whether any counted cell lies in the box's slice at one level of an axis. It reads the
    // current bounds, so blue is scanned within the red and green bounds already narrowed.
    auto planeUsed = [&](int axis, int level) {
      int rl = box.r0, rh = box.r1, gl = box.g0, gh = box.g1, bl = box.b0, bh = box.b1;
      if (axis == 0) rl = rh = level;
      if (axis == 1) gl = gh = level;
      if (axis == 2) bl = bh = level;
      for (int b = bl; b <= bh; ++b)
        for (int g = gl; g <= gh; ++g)
          for (int r = rl; r <= rh; ++r)
            if (a.cells[CellIndex(r, g, b)] >= 0) return true;
      return false;
    };
    int32_t* lo[3] = {&box.r0, &box.g0, &box.b0};
    int32_t* hi[3] = {&box.r1, &box.g1, &box.b1};
    // Each bound moves inward to the first and last occupied plane. If the box holds no counted
    // cell, no plane matches and the bounds stay as they were.
    for (int axis = 0; axis < 3; ++axis) {
      for (int v = *lo[axis]; v <= *hi[axis]; ++v)
        if (planeUsed(axis, v)) { *lo[axis] = v; break; }
      for (int v = *hi[axis]; v >= *lo[axis]; --v)
        if (planeUsed(axis, v)) { *hi[axis] = v; break; }
    }
    box.extentR = box.r1 - box.r0;
    box.extentG = box.g1 - box.g0;
    box.extentB = box.b1 - box.b0;
    // Weighted like the colour distance: a box three levels wide in red only has diagonal 9*900 =
    // 8100. Zero means a single cell, which SplitBoxes never cuts.
    box.diagonal = box.extentR * box.extentR * kWeightR + box.extentG * box.extentG * kWeightG +
                   box.extentB * box.extentB * kWeightB;
    int32_t mean[3];
    // The mean is CalcBoxColor's rounded 6-bit mean, a whole level, and the variances are measured
    // around it.
    CalcBoxColor(box, false, mean);
    double vr = 0, vg = 0, vb = 0;
    for (int b = box.b0; b <= box.b1; ++b)
      for (int g = box.g0; g <= box.g1; ++g)
        for (int r = box.r0; r <= box.r1; ++r) {
          int32_t v = a.cells[CellIndex(r, g, b)];
          if (v <= 0) continue;  // weight is count - 1: single pixels add nothing
          double w = v;
          vr += w * double(mean[0] - r) * double(mean[0] - r) * kWeightR;
          vg += w * double(mean[1] - g) * double(mean[1] - g) * kWeightG;
          vb += w * double(mean[2] - b) * double(mean[2] - b) * kWeightB;
        }
    box.varianceR = vr;
    box.varianceG = vg;
    box.varianceB = vb;
    // Midpoints floor the average: bounds 10..15 give 12, so a cut leaves 10..12 and 13..15. Both
    // halves are non-empty whenever the extent is at least 1.
    box.midR = (box.r0 + box.r1) / 2;
    box.midG = (box.g0 + box.g1) / 2;
    box.midB = (box.b0 + box.b1) / 2;
  });
}

void SplitBoxes() {
  Errors::Monitored("PalOpt.SplitBoxes", [&] {
    WorkArea& a = RequireArea(1);
    // Starts from the full cube, shrunk to the occupied region, and adds one box per pass.
    a.boxCount = 1;
    a.boxes[0] = Box{0, 63, 0, 63, 0, 63};
    ShrinkBox(a.boxes[0]);
    while (a.boxCount < a.target) {
      // The box and axis of largest variance; strictly greater wins, so the
      // first box and the first axis (r, g, b) win ties. An axis without
      // extent cannot be cut, so it is never chosen.
      int chosen = -1, axis = -1;
      double best = -1.0;
      for (int i = 0; i < a.boxCount; ++i) {
        const Box& b = a.boxes[i];
        if (b.diagonal <= 0) continue;
        const double var[3] = {b.varianceR, b.varianceG, b.varianceB};
        const int32_t ext[3] = {b.extentR, b.extentG, b.extentB};
        for (int k = 0; k < 3; ++k)
          if (ext[k] > 0 && var[k] > best) { best = var[k]; chosen = i; axis = k; }
      }
      // Every box is a single cell, so nothing can be cut and the palette keeps fewer entries than
      // target.
      if (chosen < 0) break;
      Box& low = a.boxes[chosen];
      Box& high = a.boxes[a.boxCount++];
      // high copies all of low's fields first, including the midpoints, so both halves are cut at
      // low's old midpoint before each is shrunk and measured again.
      high = low;
      if (axis == 0) { low.r1 = low.midR; high.r0 = low.midR + 1; }
      if (axis == 1) { low.g1 = low.midG; high.g0 = low.midG + 1; }
      if (axis == 2) { low.b1 = low.midB; high.b0 = low.midB + 1; }
      ShrinkBox(low);
      ShrinkBox(high);
    }
  });
}

// Overwrites every cell of the box, counted or empty, with index. Boxes from SplitBoxes are
// disjoint, so no cell is claimed twice, and cells outside all boxes stay -1 for Lookup.
void CreateInverseBoxMap(const Box& box, int32_t index) {
  Errors::Monitored("PalOpt.CreateInverseBoxMap", [&] {
    WorkArea& a = RequireArea(1);
    for (int b = box.b0; b <= box.b1; ++b)
      for (int g = box.g0; g <= box.g1; ++g)
        for (int r = box.r0; r <= box.r1; ++r) a.cells[CellIndex(r, g, b)] = index;
  });
}

void CreateHighPalette() {
  Errors::Monitored("PalOpt.CreateHighPalette", [&] {
    WorkArea& a = RequireArea(1);
    for (int i = 0; i < a.boxCount; ++i) {
      int32_t rgb[3];
      CalcBoxColor(a.boxes[i], true, rgb);  // before the map overwrites the box's counts
      // Entries are stored blue, green, red, the byte order of the pixels. CalcBoxColor returns
      // {r, g, b}, hence the reversal.
      a.palette[3 * i] = static_cast<uint8_t>(rgb[2]);
      a.palette[3 * i + 1] = static_cast<uint8_t>(rgb[1]);
      a.palette[3 * i + 2] = static_cast<uint8_t>(rgb[0]);
      CreateInverseBoxMap(a.boxes[i], i);
    }
  });
}

void CreateLowPalette() {
  Errors::Monitored("PalOpt.CreateLowPalette", [&] {
    WorkArea& a = RequireArea(1);
    int next = 0;
    // Each counted cell gets its own entry in cell-number order, red varying fastest, and empty
    // cells stay -1. PalOptimize takes this path only when target is at least the number of used
    // cells.
    for (int cell = 0; cell < kCells && next < kMaxBoxes; ++cell) {
      if (a.cells[cell] < 0) continue;
      const int r6 = cell & 63, g6 = (cell >> 6) & 63, b6 = cell >> 12;
      // The entry is the corrected 8-bit value of the cell's level: level 0 gives 0, level 1 gives
      // correction[4] = 4, level 63 gives 252.
      a.palette[3 * next] = static_cast<uint8_t>(a.correction[b6 * 4]);
      a.palette[3 * next + 1] = static_cast<uint8_t>(a.correction[g6 * 4]);
      a.palette[3 * next + 2] = static_cast<uint8_t>(a.correction[r6 * 4]);
      a.cells[cell] = next++;
    }
  });
}

void SetDarkColorFirst() {
  Errors::Monitored("PalOpt.SetDarkColorFirst", [&] {
    WorkArea& a = RequireArea(1);
    // The entry closest to black among the first target entries moves to slot 0. Indices 0 and k
    // are swapped in every cell so the inverse map still agrees with the palette. Cells at -1 are
    // left alone.
    const int k = PalNearest(0, 0, 0, a.palette, a.target);
    if (k == 0) return;
    for (int c = 0; c < 3; ++c) std::swap(a.palette[c], a.palette[3 * k + c]);
    for (int32_t& v : a.cells) {
      if (v == 0)
        v = k;
      else if (v == k)
        v = 0;
    }
  });
}

void PalOptimize(int target) {
  Errors::Monitored("PalOpt.PalOptimize", [&] {
    WorkArea& a = RequireArea(1);
    // Entries beyond the ones built, up to target, read as white.
    std::memset(a.palette, 255, sizeof a.palette);
    // A target of 1 becomes 2, and 300 becomes 256.
    a.target = std::clamp(target, 2, kMaxBoxes);
    a.usedCells = static_cast<int32_t>(std::count_if(a.cells, a.cells + kCells, [](int32_t v) { return v >= 0; }));
    a.boxCount = 0;
    CreateCorrectionMap();
    // More used cells than wanted entries: cut boxes. Otherwise every used cell keeps its own
    // corrected colour.
    if (a.target < a.usedCells) {
      SplitBoxes();
      CreateHighPalette();
    } else {
      CreateLowPalette();
    }
    SetDarkColorFirst();
  });
}

int PalNearest(int r, int g, int b, const uint8_t* palette, int count) {
  // With count 0 the loop does not run and index 0 is returned. The strict < keeps the lower index
  // on ties.
  count = std::clamp(count, 0, kMaxBoxes);
  int best = 0;
  int64_t bestDistance = INT64_MAX;
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = palette + 3 * i;
    const int64_t dr = r - e[2], dg = g - e[1], db = b - e[0];
    // Example: red off by 2 alone costs 900*4 = 3600, while green off by 1 alone costs 3481, so
    // the green miss counts as closer.
    const int64_t d = kWeightR * dr * dr + kWeightG * dg * dg + kWeightB * db * db;
    if (d < bestDistance) { bestDistance = d; best = i; }
  }
  return best;
}

int DiffusedError(int error, int weight) {
  const int magnitude = error < 0 ? -error : error;
  int base, shift;
  // Bands restart the base: up to 19 spreads in full, 20..38 is halved from base 1, 39..57 is
  // quartered. With weight 7, error 19 gives 133/16, rounded to 8. Error 20 gives base 1, and 7/16
  // rounds to 0. Error 25 gives base 6, 42/16 rounds to 3, and the shift makes it 1.
  if (magnitude <= 19) { base = magnitude; shift = 0; }
  else if (magnitude <= 38) { base = magnitude - 19; shift = 1; }
  else if (magnitude <= 57) { base = magnitude - 38; shift = 2; }
  else return 0;
  const int amount = static_cast<int>(RoundHalfEven(int64_t{weight} * base, 16)) >> shift;
  // The sign is restored after rounding, so -10 and 10 spread equal amounts.
  return error < 0 ? -amount : amount;
}

namespace {

// Error diffusion over 3- or 4-byte pixels. The adjusted colours of the
// current and the next row live in two small buffers (clamped after every
// addition, as bytes would be), so the source image is never written.
void RemapDiffuse(WorkArea& a, const Qimg& src, Qimg& dst) {
  const int w = src.width, h = src.height, step = src.bytesPerPixel;
  int16_t* rows = nullptr;
  // 6*w values: the current and next row, with blue, green and red for each pixel.
  Basic::MemAlloc(rows, int64_t{6} * w * static_cast<int64_t>(sizeof(int16_t)), 1, "PalOpt.PalRemap.rowBuf");
  int16_t* cur = rows;
  int16_t* next = rows + 3 * static_cast<size_t>(w);
  auto load = [&](int16_t* row, int y) {
    const uint8_t* p = src.data + static_cast<size_t>(y) * w * step;
    for (int x = 0; x < w; ++x, p += step) {
      row[3 * x] = p[0];
      row[3 * x + 1] = p[1];
      row[3 * x + 2] = p[2];
    }
  };
  auto add = [](int16_t& v, int amount) { v = static_cast<int16_t>(Clamp255(v + amount)); };
  load(cur, 0);
  for (int y = 0; y < h; ++y) {
    const bool lastRow = y == h - 1;
    // The next row is loaded before the current one is processed, so errors pushed downward land
    // on its fresh values. On the last row nothing is loaded and downward spreading is skipped.
    if (!lastRow) load(next, y + 1);
    uint8_t* out = dst.data + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      int16_t* px = cur + 3 * x;
      // Buffered values are kept in 0..255 by add, so they are valid 8-bit inputs for Lookup.
      const int index = Lookup(a, px[2], px[1], px[0]);
      out[x] = static_cast<uint8_t>(index);
      if (x == 0 && (y & 1) == 0) continue;  // first pixel of an even row spreads nothing
      const uint8_t* pal = a.palette + 3 * index;
      // Weights 7, 3, 5 and 1 of 16 go right, lower-left, below and lower-right (the
      // Floyd-Steinberg pattern), each damped by DiffusedError. Neighbours outside the row are
      // skipped.
      for (int c = 0; c < 3; ++c) {
        const int e = px[c] - pal[c];
        if (x + 1 < w) add(cur[3 * (x + 1) + c], DiffusedError(e, 7));
        if (lastRow) continue;
        if (x > 0) add(next[3 * (x - 1) + c], DiffusedError(e, 3));
        add(next[3 * x + c], DiffusedError(e, 5));
        if (x + 1 < w) add(next[3 * (x + 1) + c], DiffusedError(e, 1));
      }
    }
    // After the swap the finished row's buffer is the one the next iteration overwrites.
    std::swap(cur, next);
  }
  Basic::MemFree(rows);
}

void RemapDither(WorkArea& a, const Qimg& src, Qimg& dst) {
  const int w = src.width, h = src.height, step = src.bytesPerPixel;
  const uint8_t* p = src.data;
  uint8_t* out = dst.data;
  for (int y = 0; y < h; ++y) {
    // kMatrixSize is a power of two, so & (kMatrixSize - 1) wraps y and x modulo 128.
    const uint8_t* mrow = kMatrix + (y & (kMatrixSize - 1)) * kMatrixSize;
    for (int x = 0; x < w; ++x, p += step) {
      const int nearest = Lookup(a, p[2], p[1], p[0]);
      const uint8_t* pal = a.palette + 3 * nearest;
      // Each channel moves from the nearest palette colour toward the source by t/255 of the gap,
      // truncated. Matrix value 64 gives t 128, so palette 100 with source 110 becomes 100 +
      // 1280/255 = 105. The moved colour is then looked up again.
      const int t = 2 * mrow[x & (kMatrixSize - 1)];
      const int b = Clamp255(pal[0] + t * (p[0] - pal[0]) / 255);
      const int g = Clamp255(pal[1] + t * (p[1] - pal[1]) / 255);
      const int r = Clamp255(pal[2] + t * (p[2] - pal[2]) / 255);
      *out++ = static_cast<uint8_t>(Lookup(a, r, g, b));
    }
  }
}

void RemapNearest(WorkArea& a, const Qimg& src, Qimg& dst) {
  const int64_t n = static_cast<int64_t>(src.width) * src.height;
  const int step = src.bytesPerPixel;
  const uint8_t* p = src.data;
  for (int64_t i = 0; i < n; ++i, p += step) {
    // Every counted cell is mapped; the lookup covers an image that was not
    // counted into this histogram.
    int32_t v = a.cells[CellOf(p[2], p[1], p[0])];
    dst.data[i] = static_cast<uint8_t>(v >= 0 ? v : Lookup(a, p[2], p[1], p[0]));
  }
}

}  // namespace

void PalRemap(Qimg& src, Qimg& dst, int mode) {
  Errors::Monitored("PalOpt.PalRemap", [&] {
    WorkArea& a = RequireArea(1);
    ImgBasic::detail::RequireImage(src, 2);
    const uint32_t bits = src.bitsPerPixel;
    // The same image as both arguments, an unsupported depth, or a mode outside 0..2 goes to image
    // error 6 at location 3.
    if (&src == &dst || (bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32) || mode < 0 || mode > 2)
      Errors::SetError(Errors::kGroupImage, 6, 3);
    // Images smaller than 4 in either dimension use nearest-colour mapping whatever mode was
    // asked.
    if (src.width < 4 || src.height < 4) mode = kRemapNearest;
    ImgBasic::detail::OutputGuard guard(dst);
    ImgBasic::_imgalloc_(dst, src.width, src.height, 8, 4, "PalOpt.PalRemap.imgOut");
    // The whole working palette is copied, including any white entries past the ones built.
    std::memcpy(dst.palette, a.palette, sizeof a.palette);
    dst.dpiX = src.dpiX;
    dst.dpiY = src.dpiY;

    if (bits == 8) {
      // Each of the 256 source entries is resolved once, then every pixel is a table lookup. The
      // mode plays no part on this path.
      uint8_t newIndex[256];
      for (int e = 0; e < 256; ++e) {
        const uint8_t* c = src.palette + 3 * e;
        int32_t v = a.cells[CellOf(c[2], c[1], c[0])];
        newIndex[e] = static_cast<uint8_t>(v >= 0 ? v : Lookup(a, c[2], c[1], c[0]));
      }
      const int64_t n = static_cast<int64_t>(src.width) * src.height;
      for (int64_t i = 0; i < n; ++i) dst.data[i] = newIndex[src.data[i]];
      return;
    }

    // 15- and 16-bit pixels are expanded to 24 bits first.
    Qimg temp24;
    const Qimg* in = &src;
    if (bits == 15 || bits == 16) {
      ImgBasic::_imgalloc_(temp24, src.width, src.height, 24, 5, "PalOpt.PalRemap.imgTemp24");
      const int64_t n = static_cast<int64_t>(src.width) * src.height;
      for (int64_t i = 0; i < n; ++i) {
        // Expanded bytes are written blue, green, red, the 24-bit layout the remappers read with
        // step 3.
        unsigned w = src.data[2 * i] | (src.data[2 * i + 1] << 8);
        uint8_t* o = temp24.data + 3 * i;
        o[0] = ImgBasic::detail::Expand5(w);
        o[1] = bits == 16 ? ImgBasic::detail::Expand6(w >> 5) : ImgBasic::detail::Expand5(w >> 5);
        o[2] = ImgBasic::detail::Expand5(bits == 16 ? w >> 11 : w >> 10);
      }
      in = &temp24;
    }
    switch (mode) {
      case kRemapDiffuse: RemapDiffuse(a, *in, dst); break;
      case kRemapDither: RemapDither(a, *in, dst); break;
      default: RemapNearest(a, *in, dst); break;
    }
    ImgBasic::ImgFree(temp24);
  });
}

// Builds a fresh histogram from src alone and a palette of up to 256 entries, then remaps.
void PalConvTo8(Qimg& src, Qimg& dst, int remapMode) {
  Errors::Monitored("PalOpt.PalConvTo8", [&] {
    try {
      PalInit();
      PalHistogram(src);
      PalOptimize(kMaxBoxes);
      // PalRemap rejects the same image as source and output, so the result goes to a temporary.
      // The temporary is exchanged into src, and the old pixels are freed with it.
      if (&src == &dst) {
        Qimg out;
        PalRemap(src, out, remapMode);
        ImgBasic::ImgXchg(src, out);
        ImgBasic::ImgFree(out);
      } else {
        PalRemap(src, dst, remapMode);
      }
    } catch (...) {
      // The area is released on both paths, so PalWorkArea returns null after PalConvTo8.
      ReleaseArea();
      throw;
    }
    ReleaseArea();
  });
}

}  // namespace PalOpt
