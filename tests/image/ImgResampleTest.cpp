// Resampling: hand-computed cases, sizes beyond 30000 pixels and long runs,
// and a comparison with a plain, slow transcription of the box-filter rules
// (one channel byte at a time, out of place) over many sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Basic.h"
#include "Errors.h"
#include "ImgBasic.h"
#include "ImgInternal.h"

using namespace ImgBasic;

namespace {

// Fixed-point unit for positions along a line: a run R = n * U / outW measures source pixels in
// units of U, so 10 pixels to 4 gives R = 175000, two and a half pixels; products such as 40000 *
// U need 64 bits.
constexpr int64_t U = 70000;

// Grey 24-bit image from rows of values.
void MakeGrey(Qimg& img, const std::vector<std::vector<int>>& rows) {
  // Rows must be non-empty and of equal length; each pixel is stored as three equal bytes.
  const int h = static_cast<int>(rows.size()), w = static_cast<int>(rows[0].size());
  _imgalloc_(img, w, h, 24, 1, "Test.img");
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) std::memset(img.data + (y * w + x) * 3, rows[y][x], 3);
}

std::vector<std::vector<int>> GreyRows(const Qimg& img) {
  std::vector<std::vector<int>> rows(img.height, std::vector<int>(img.width));
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const uint8_t* p = img.data + (static_cast<int64_t>(y) * img.width + x) * img.bytesPerPixel;
      // Grey input must stay grey: every channel of an output pixel has to agree.
      EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
      rows[y][x] = p[0];
    }
  return rows;
}

using Rows = std::vector<std::vector<int>>;

TEST(ImgResample, HandComputedCases) {
  struct Case {
    const char* what;
    Rows in;
    int w, h;
    Rows out;
  };
  // Horizontally, a pixel whose consumed total lands exactly on the run end still pulls in one
  // more (6 to 4 gives runs 2, 2, 1, 1), while vertically it does not (runs 2, 1, 2, 1).
  const Case cases[] = {
      // Rows first, truncated, then columns: the block (1 1 / 2 4) gives the
      // column means 1 and 2, then (1 + 2) / 2 = 1, not 8 / 4 = 2.
      {"halving 4x4",
       {{1, 1, 0, 10}, {2, 4, 20, 30}, {255, 255, 7, 7}, {254, 254, 8, 9}},
       2, 2,
       {{1, 15}, {254, 7}}},
      {"3 pixels to 2", {{10, 20, 30}}, 2, 1, {{15, 30}}},
      {"10 pixels to 4: runs 3, 2, 3, 2", {{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}}, 4, 1, {{10, 35, 60, 85}}},
      {"3 rows to 1", {{10}, {20}, {40}}, 1, 1, {{23}}},
      {"6 pixels to 4: a first pixel landing on the end takes one more", {{0, 10, 20, 30, 40, 50}}, 4, 1,
       {{5, 25, 40, 50}}},
      {"6 rows to 4: runs 2, 1, 2, 1", {{0}, {10}, {20}, {30}, {40}, {50}}, 1, 4, {{5}, {20}, {35}, {50}}},
      {"2 pixels to 4: one doubling", {{10, 21}}, 4, 1, {{10, 15, 21, 21}}},
      {"2 pixels to 3: fractional step", {{10, 21}}, 3, 1, {{10, 15, 21}}},
      {"2 pixels to 5: doubling, then fractional", {{10, 21}}, 5, 1, {{10, 12, 15, 21, 21}}},
      {"2 rows to 5: bottom-up doubling, then top-down fractional", {{10}, {21}}, 1, 5,
       {{10}, {10}, {10}, {15}, {21}}},
      {"2 rows to 3: bottom-up fractional", {{10}, {21}}, 1, 3, {{10}, {15}, {21}}},
      {"2 rows to 4: one bottom-up doubling", {{10}, {21}}, 1, 4, {{10}, {10}, {15}, {21}}},
  };
  for (const Case& c : cases) {
    Qimg src, dst;
    MakeGrey(src, c.in);
    ImgResample(src, dst, c.w, c.h);
    EXPECT_EQ(dst.width, c.w) << c.what;
    EXPECT_EQ(dst.height, c.h) << c.what;
    EXPECT_EQ(dst.bitsPerPixel, 24u) << c.what;
    EXPECT_EQ(GreyRows(dst), c.out) << c.what;
    ImgFree(src);
    ImgFree(dst);
  }
}

// An 8-bit source is expanded through its palette to 24 bits even when the size is unchanged, with
// the dpi kept.
TEST(ImgResample, SameSizeCopiesAndEightBitBecomesTrueColour) {
  Qimg img;
  _imgalloc_(img, 3, 2, 8, 1, "Test.img");
  for (int i = 0; i < 6; ++i) img.data[i] = static_cast<uint8_t>(i);
  for (int e = 0; e < 256; ++e) {
    img.palette[3 * e] = static_cast<uint8_t>(e);
    img.palette[3 * e + 1] = static_cast<uint8_t>(2 * e);
    img.palette[3 * e + 2] = static_cast<uint8_t>(255 - e);
  }
  img.dpiX = 300;
  img.dpiY = 200;
  ImgResample(img, img, 3, 2);  // one record for both, as the optimizer calls it
  ASSERT_EQ(img.bitsPerPixel, 24u);
  EXPECT_EQ(img.dpiX, 300u);
  EXPECT_EQ(img.dpiY, 200u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(img.data[3 * i], i);
    EXPECT_EQ(img.data[3 * i + 1], 2 * i);
    EXPECT_EQ(img.data[3 * i + 2], 255 - i);
  }
  ImgFree(img);
}

TEST(ImgResample, ThirtyTwoBitsKeepsAlphaAveraged) {
  Qimg img;
  _imgalloc_(img, 2, 1, 32, 1, "Test.img");
  // Every channel, alpha included, is averaged and truncated: (100 + 201) / 2 = 150 and (10 + 11)
  // / 2 = 10.
  const uint8_t px[] = {10, 20, 30, 100, 11, 21, 31, 201};
  std::memcpy(img.data, px, 8);
  ImgResample(img, img, 1, 1);
  ASSERT_EQ(img.bitsPerPixel, 32u);
  EXPECT_EQ(std::vector<int>(img.data, img.data + 4), (std::vector<int>{10, 20, 30, 150}));
  ImgFree(img);
}

TEST(ImgResample, ReductionBeyondTwoHundredFiftyFiveRows) {
  // Factor 300: each output row is the mean of 300 rows. The sums pass the
  // 16-bit range (300 * 255), so narrow accumulators would wrap.
  Qimg src, dst;
  _imgalloc_(src, 3, 600, 24, 1, "Test.src");
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 3; ++x) {
      uint8_t* p = src.data + (y * 3 + x) * 3;
      p[0] = 255;                                  // constant 255
      p[1] = (y & 1) ? 255 : 0;                     // alternating: 150 * 255 / 300
      p[2] = static_cast<uint8_t>(y < 300 ? 1 : 2);  // each half
    }
  ImgResample(src, dst, 3, 2);
  ASSERT_EQ(dst.height, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const uint8_t* p = dst.data + (y * 3 + x) * 3;
      EXPECT_EQ(p[0], 255);
      // 150 * 255 / 300 = 127.5, truncated to 127.
      EXPECT_EQ(p[1], 127);
      EXPECT_EQ(p[2], y + 1);
    }
  // The same along a row: 1200 pixels to 4, runs of 300.
  Qimg wide, out;
  _imgalloc_(wide, 1200, 1, 24, 1, "Test.wide");
  for (int x = 0; x < 1200; ++x) std::memset(wide.data + 3 * x, 255, 3);
  // 1200 / 4 gives runs of exactly 300 pixels, whose sum of 76500 also passes 16 bits.
  ImgResample(wide, out, 4, 1);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out.data[i], 255);
  ImgFree(src);
  ImgFree(dst);
  ImgFree(wide);
  ImgFree(out);
}

// ---------------------------------------------------------------------------
// The reference: the rules written out plainly, channel byte by channel byte.

struct RefImg {
  // The reference keeps sizes in 64 bits so that size * U cannot overflow for the wide cases
  // below.
  int64_t w = 0, h = 0;
  int B = 3;
  std::vector<uint8_t> px;  // rows of w * B bytes
  uint8_t& at(int64_t x, int64_t y, int k) { return px[(y * w + x) * B + k]; }
};

// Resamples one row of n pixels to outW, one channel byte at a time, by the run R compared with U:
// reduction, plain copy, or enlargement.
std::vector<uint8_t> RefRow(const std::vector<uint8_t>& in, int64_t n, int64_t outW, int B) {
  std::vector<uint8_t> out(outW * B);
  const int64_t R = n * U / outW;
  for (int k = 0; k < B; ++k) {
    auto p = [&](int64_t i) -> int { return in[i * B + k]; };
    // Each output starts with one pixel and adds more until consumed reaches end; for 10 to 4,
    // output 0 takes pixels 0-2 (mean 10) and output 1 takes 3-4 (mean 35).
    if (R > U) {
      int64_t end = 0, consumed = 0, i = 0;
      for (int64_t j = 0; j < outW; ++j) {
        int64_t sum = p(i++), count = 1;
        end += R;
        consumed += U;
        if (consumed <= end) {
          while (i < n) {
            sum += p(i++);
            ++count;
            consumed += U;
            if (consumed >= end) break;
          }
        }
        out[j * B + k] = static_cast<uint8_t>(sum / count);
      }
    } else if (R == U) {
      // Equal sizes copy the pixels unchanged.
      for (int64_t j = 0; j < outW; ++j) out[j * B + k] = static_cast<uint8_t>(p(j));
    } else {
      // Enlargement doubles while outW / n is at least 2, each pixel followed by the truncated
      // mean with its right neighbour, the last pairing with itself.
      std::vector<int> cur(n);
      for (int64_t i = 0; i < n; ++i) cur[i] = p(i);
      int64_t factor = outW / n;
      while (factor >= 2) {
        std::vector<int> d(cur.size() * 2);
        for (size_t i = 0; i < cur.size(); ++i) {
          d[2 * i] = cur[i];
          d[2 * i + 1] = (cur[i] + cur[i + 1 < cur.size() ? i + 1 : i]) >> 1;
        }
        cur = d;
        factor /= 2;
      }
      std::vector<int> res;
      if (static_cast<int64_t>(cur.size()) == outW) {
        res = cur;
      } else {
        // A fractional step follows when doubling did not hit outW exactly; with ratio below U, a
        // mean is inserted after a pixel whenever position still lags consumed.
        const int64_t ratio = static_cast<int64_t>(cur.size()) * U / outW;
        int64_t consumed = 0, position = 0;
        for (size_t i = 0; static_cast<int64_t>(res.size()) < outW; ++i) {
          res.push_back(cur[i]);
          consumed += U;
          position += ratio;
          // For 2 to 5, doubling gives 10, 15, 21, 21; ratio 56000 lags after pixel 0 only,
          // inserting (10 + 15) >> 1 = 12.
          if (position < consumed && static_cast<int64_t>(res.size()) < outW) {
            res.push_back((cur[i] + cur[i + 1 < cur.size() ? i + 1 : i]) >> 1);
            position += ratio;
          }
        }
      }
      for (int64_t j = 0; j < outW; ++j) out[j * B + k] = static_cast<uint8_t>(res[j]);
    }
  }
  return out;
}

using RowList = std::vector<std::vector<uint8_t>>;

std::vector<uint8_t> MeanOf(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<uint8_t> m(a.size());
  for (size_t i = 0; i < a.size(); ++i) m[i] = static_cast<uint8_t>((a[i] + b[i]) >> 1);
  return m;
}

// Reduces rows first, at full width, then resamples each row, then enlarges rows; the order
// matters because every step truncates.
RefImg RefResample(const RefImg& src, int64_t outW, int64_t outH) {
  const int B = src.B;
  const int64_t line = src.w * B;
  RowList rows;
  for (int64_t y = 0; y < src.h; ++y)
    rows.emplace_back(src.px.begin() + y * line, src.px.begin() + (y + 1) * line);
  if (outH < src.h) {  // vertical reduction
    RowList reduced;
    // For 3 rows to 1, R = 210000 and the run takes all three rows: 70 / 3 = 23; the loop
    // continues only while end strictly exceeds consumed.
    const int64_t R = src.h * U / outH;
    int64_t end = 0, consumed = 0, i = 0;
    while (i < src.h) {
      std::vector<int64_t> acc(rows[i].begin(), rows[i].end());
      int64_t count = 1;
      end += R;
      consumed += U;
      if (end > consumed) {
        do {
          ++i;
          if (i < src.h) {
            for (int64_t k = 0; k < line; ++k) acc[k] += rows[i][k];
            ++count;
          }
          consumed += U;
        } while (consumed < end);
      }
      std::vector<uint8_t> r(line);
      for (int64_t k = 0; k < line; ++k) r[k] = static_cast<uint8_t>(acc[k] / count);
      reduced.push_back(r);
      ++i;
    }
    // The vertical runs must produce exactly outH rows; otherwise the comparison below is
    // meaningless.
    EXPECT_EQ(static_cast<int64_t>(reduced.size()), outH);
    rows = reduced;
  }
  for (auto& r : rows) r = RefRow(r, src.w, outW, B);
  if (outH > static_cast<int64_t>(rows.size())) {  // vertical enlargement
    int64_t factor = outH / src.h;
    // Doubling alternates direction: bottom-up places each row after its mean with the row above,
    // top-down before its mean with the row below.
    bool bottomUp = true;
    while (factor >= 2) {
      RowList d(rows.size() * 2);
      for (size_t i = 0; i < rows.size(); ++i) {
        if (bottomUp) {
          d[2 * i + 1] = rows[i];
          d[2 * i] = MeanOf(rows[i], rows[i > 0 ? i - 1 : 0]);
        } else {
          d[2 * i] = rows[i];
          d[2 * i + 1] = MeanOf(rows[i], rows[i + 1 < rows.size() ? i + 1 : i]);
        }
      }
      rows = d;
      bottomUp = !bottomUp;
      factor /= 2;
    }
    // The fractional step runs in the direction the alternation has reached: bottom-up when no
    // doubling happened, top-down after one.
    const int64_t cur = static_cast<int64_t>(rows.size());
    const int64_t ratio = cur * U / outH;
    if (ratio < U) {
      RowList out;  // in writing order
      int64_t consumed = 0, position = 0;
      for (int64_t s = 0; static_cast<int64_t>(out.size()) < outH; ++s) {
        // For 2 rows to 3, bottom-up with ratio 46666: row 21 is written, then mean 15, then row
        // 10, reversed to 10, 15, 21.
        const int64_t j = bottomUp ? cur - 1 - s : s;
        const int64_t next = bottomUp ? (j > 0 ? j - 1 : j) : (j + 1 < cur ? j + 1 : j);
        out.push_back(rows[j]);
        consumed += U;
        position += ratio;
        if (position < consumed && static_cast<int64_t>(out.size()) < outH) {
          out.push_back(MeanOf(rows[j], rows[next]));
          position += ratio;
        }
      }
      if (bottomUp) std::reverse(out.begin(), out.end());
      rows = out;
    }
  }
  RefImg out;
  out.w = outW;
  out.h = outH;
  out.B = B;
  for (auto& r : rows) out.px.insert(out.px.end(), r.begin(), r.end());
  return out;
}

void ExpectMatchesReference(int w, int h, int outW, int outH, int bits, uint32_t seed) {
  // Source and reference receive the same random bytes, so any difference comes from the
  // resampling alone.
  std::mt19937 rng(seed);
  Qimg src, dst;
  _imgalloc_(src, w, h, static_cast<uint32_t>(bits), 1, "Test.src");
  RefImg ref;
  ref.w = w;
  ref.h = h;
  ref.B = bits / 8;
  ref.px.resize(src.size);
  for (int i = 0; i < src.size; ++i) ref.px[i] = src.data[i] = static_cast<uint8_t>(rng());
  ImgResample(src, dst, outW, outH);
  RefImg expect = RefResample(ref, outW, outH);
  ASSERT_EQ(dst.size, static_cast<int64_t>(expect.px.size()));
  for (size_t i = 0; i < expect.px.size(); ++i)
    ASSERT_EQ(dst.data[i], expect.px[i]) << w << "x" << h << " -> " << outW << "x" << outH << " byte " << i;
  ImgFree(src);
  ImgFree(dst);
}

TEST(ImgResample, MatchesTheRulesOverManySizes) {
  std::mt19937 rng(7);
  // 400 random pairs of sizes, input up to 40 and output up to 90 per side, alternating 24 and 32
  // bits.
  for (int t = 0; t < 400; ++t) {
    const int w = 1 + static_cast<int>(rng() % 40), h = 1 + static_cast<int>(rng() % 40);
    const int outW = 1 + static_cast<int>(rng() % 90), outH = 1 + static_cast<int>(rng() % 90);
    ExpectMatchesReference(w, h, outW, outH, (t & 1) ? 32 : 24, rng());
    // Stops at the first mismatch rather than flooding the log with the rest.
    if (HasFatalFailure()) return;
  }
}

TEST(ImgResample, FractionalRowInsertionCatchingUpWithItsInput) {
  // Near-equal heights: the write position of the fractional step overtakes
  // the rows it still has to read; the result must still follow the rules.
  const int sizes[][2] = {{390, 391}, {408, 409}, {287, 288}, {600, 1199}, {300, 599}, {25, 98}};
  for (auto [h, outH] : sizes) {
    // Each size pair is checked vertically and horizontally, since the two directions follow
    // different rules.
    ExpectMatchesReference(2, h, 2, outH, 24, static_cast<uint32_t>(h));
    ExpectMatchesReference(h, 1, outH, 1, 24, static_cast<uint32_t>(outH));
  }
}

TEST(ImgResample, SizesBeyondThirtyThousandPixels) {
  ExpectMatchesReference(40000, 2, 20000, 1, 24, 1);   // 40000 * 70000 passes 32 bits
  ExpectMatchesReference(40000, 2, 13331, 2, 24, 2);
  ExpectMatchesReference(60001, 1, 7, 1, 24, 3);
  // Enlarging from 20000 to 45000 pixels needs one doubling to 40000, then a fractional step.
  ExpectMatchesReference(20000, 1, 45000, 1, 24, 4);  // enlargement to a wide row
  ExpectMatchesReference(1, 40000, 1, 9, 24, 5);
  // 31000 rows to 70001 doubles once, with the fractional step then running top-down.
  ExpectMatchesReference(1, 31000, 1, 70001, 24, 6);
}

TEST(ImgResample, RunDividerIsExact) {
  for (uint64_t c = 1; c <= 300; ++c) {
    detail::RunDivider d(c);
    // The divider must match plain division for every numerator up to 255 * c, the largest sum of
    // c bytes.
    for (uint64_t a = 0; a <= 255 * c; ++a) ASSERT_EQ(d(a), a / c) << a << "/" << c;
  }
  std::mt19937_64 rng(3);
  for (int t = 0; t < 20000; ++t) {
    const uint64_t c = 1 + rng() % 70000;
    detail::RunDivider d(c);
    const uint64_t q = rng() % 256;
    // For q = 0 the value 1 replaces 0; 255 * c is the top of the range.
    for (uint64_t a : {q * c, q * c + c - 1, q * c + (q ? 0 : 1), 255 * c})
      if (a <= 255 * c) {
        ASSERT_EQ(d(a), a / c) << a << "/" << c;
      }
  }
}

TEST(ImgResample, RefusesBadArgumentsAndLeavesNothingBehind) {
  Qimg src, dst;
  MakeGrey(src, {{1, 2}, {3, 4}});
  const int handles = Basic::MemHandleCount();
  struct Case { int w, h; const char* error; };
  const Case cases[] = {{0, 5, "Invalid image format."},
                        {5, -1, "Invalid image format."},
                        {50000, 50000, "Image format not supported."}};
  for (const Case& c : cases) {
    Errors::MonitoredQuiet("Test", [&] { ImgResample(src, dst, c.w, c.h); });
    EXPECT_EQ(Errors::LastErrorText(), c.error);
    // A refused call must leave dst unassigned and no new tracked block.
    EXPECT_FALSE(ImgAssigned(dst));
    EXPECT_EQ(Basic::MemHandleCount(), handles);
  }
  Qimg empty;
  Errors::MonitoredQuiet("Test", [&] { ImgResample(empty, dst, 1, 1); });
  EXPECT_EQ(Errors::LastErrorText(), "Cannot initialize image function.");
  ImgFree(src);
}

}  // namespace
