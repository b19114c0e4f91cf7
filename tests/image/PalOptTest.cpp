// Palette optimisation: histogram cells, low and high palettes, dark colour
// first, remapping modes, damped diffusion and the threshold matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "Basic.h"
#include "Errors.h"
#include "ImgBasic.h"
#include "PalOpt.h"

using namespace ImgBasic;
using namespace PalOpt;

namespace {

struct Rgb { int r, g, b; };

void Fill24(Qimg& img, int w, int h, const std::vector<Rgb>& pixels) {
  _imgalloc_(img, w, h, 24, 1, "Test.img");
  for (int i = 0; i < w * h; ++i) {
    const Rgb& c = pixels[i % pixels.size()];
    img.data[3 * i] = static_cast<uint8_t>(c.b);
    img.data[3 * i + 1] = static_cast<uint8_t>(c.g);
    img.data[3 * i + 2] = static_cast<uint8_t>(c.r);
  }
}

Rgb Entry(const Qimg& img, int index) {
  const uint8_t* e = img.palette + 3 * index;
  return {e[2], e[1], e[0]};
}

TEST(PalOpt, SingleColourGivesOneEntryAndWhiteRest) {
  Qimg img, out;
  Fill24(img, 8, 8, {{201, 102, 50}});
  PalConvTo8(img, out, kRemapNearest);
  Rgb e0 = Entry(out, 0);
  EXPECT_EQ(e0.r, 200);
  EXPECT_EQ(e0.g, 100);
  EXPECT_EQ(e0.b, 48);
  for (int i = 1; i < 256; ++i) {
    Rgb e = Entry(out, i);
    ASSERT_TRUE(e.r == 255 && e.g == 255 && e.b == 255) << i;
  }
  for (int i = 0; i < 64; ++i) ASSERT_EQ(out.data[i], 0);
  EXPECT_EQ(PalWorkArea(), nullptr);  // released after the reduction
  ImgFree(img);
  ImgFree(out);
}

TEST(PalOpt, DarkestColourMovesToEntryZero) {
  // In cell order red (cell 50) comes before the dark blue (cell 8192).
  Qimg img, out;
  Fill24(img, 4, 4, {{200, 0, 0}, {0, 0, 8}});
  PalConvTo8(img, out, kRemapNearest);
  EXPECT_EQ(Entry(out, 0).b, 8);
  EXPECT_EQ(Entry(out, 1).r, 200);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out.data[i], i % 2 == 0 ? 1 : 0);
  ImgFree(img);
  ImgFree(out);
}

TEST(PalOpt, HistogramCountsCellsAsCountMinusOne) {
  Qimg img;
  Fill24(img, 3, 1, {{4, 8, 12}, {5, 9, 13}, {252, 0, 0}});
  PalInit();
  PalHistogram(img);
  const WorkArea* a = PalWorkArea();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->cells[CellOf(4, 8, 12)], 1);   // two pixels in one cell
  EXPECT_EQ(a->cells[CellOf(252, 0, 0)], 0);  // one pixel
  EXPECT_EQ(a->cells[CellOf(0, 0, 0)], -1);
  EXPECT_EQ(CellOf(252, 0, 0), 63);
  EXPECT_EQ(CellOf(0, 0, 255), 63 * 4096);

  // 8-bit images are counted per palette entry.
  Qimg pal;
  _imgalloc_(pal, 5, 1, 8, 1, "Test.pal");
  std::memset(pal.palette, 0, 768);
  pal.palette[3 * 9 + 1] = 200;  // entry 9: green 200
  std::memset(pal.data, 9, 5);
  PalInit();
  PalHistogram(pal);
  EXPECT_EQ(PalWorkArea()->cells[CellOf(0, 200, 0)], 4);
  PalDone();
  EXPECT_EQ(PalWorkArea(), nullptr);
  ImgFree(img);
  ImgFree(pal);
}

TEST(PalOpt, ManyColoursGiveAFullPaletteOfCloseColours) {
  // 4096 distinct cells of two pixels each: the boxes must split down to 256
  // entries. (Cells of one pixel carry no weight in the variance.)
  Qimg img, out;
  std::vector<Rgb> pixels;
  for (int r = 0; r < 64; ++r)
    for (int g = 0; g < 64; ++g) pixels.push_back({r * 4 + 1, g * 4 + 2, (r * g) % 256});
  Fill24(img, 128, 64, pixels);
  PalInit();
  PalHistogram(img);
  PalOptimize(256);
  EXPECT_EQ(PalWorkArea()->boxCount, 256);
  PalRemap(img, out, kRemapNearest);
  PalDone();
  std::map<int, int> used;
  int64_t worst = 0;
  for (int i = 0; i < 8192; ++i) {
    ++used[out.data[i]];
    Rgb e = Entry(out, out.data[i]);
    const Rgb& c = pixels[i % 4096];
    worst = std::max<int64_t>(worst, 900 * (c.r - e.r) * (c.r - e.r) + 3481 * (c.g - e.g) * (c.g - e.g) +
                                         121 * (c.b - e.b) * (c.b - e.b));
  }
  EXPECT_GT(used.size(), 200u);
  EXPECT_LT(worst, 3481 * 40 * 40);  // no pixel far from its entry
  Rgb first = Entry(out, 0);
  EXPECT_LT(first.r + first.g + first.b, 40);  // a dark entry first
  ImgFree(img);
  ImgFree(out);
}

TEST(PalOpt, SmallImagesAreRemappedByNearestColour) {
  std::vector<Rgb> pixels;
  for (int i = 0; i < 300; ++i) pixels.push_back({i % 256, (i * 7) % 256, (i * 13) % 256});
  Qimg img, nearest, other;
  Fill24(img, 3, 100, pixels);
  PalConvTo8(img, nearest, kRemapNearest);
  for (int mode : {kRemapDither, kRemapDiffuse}) {
    PalConvTo8(img, other, mode);
    EXPECT_EQ(std::memcmp(nearest.data, other.data, 300), 0) << mode;
  }
  ImgFree(img);
  ImgFree(nearest);
  ImgFree(other);
}

TEST(PalOpt, DampedDiffusionAmounts) {
  struct Case { int error, weight, amount; };
  const Case cases[] = {
      {19, 7, 8},    // round(133 / 16 = 8.31)
      {20, 7, 0},    // round(7 / 16) div 2
      {-19, 7, -8},
      {8, 1, 0},     // 0.5 rounds to even 0
      {24, 1, 0},    // 5 / 16
      {24, 16, 2},   // 5 div 2
      {3, 8, 2},     // 1.5 rounds to even 2
      {5, 8, 2},     // 2.5 rounds to even 2
      {38, 16, 9},   // 19 div 2
      {39, 16, 0},   // 1 div 4
      {57, 16, 4},   // 19 div 4
      {58, 16, 0},
      {0, 7, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DiffusedError(c.error, c.weight), c.amount) << c.error << " w" << c.weight;
}

TEST(PalOpt, DiffusionSpreadsErrorsToTheRight) {
  // A palette of black and grey 32 (counted from another image): a field of
  // grey 12 diffuses into a mix of both, while nearest colour picks black.
  Qimg img, out;
  std::vector<Rgb> pixels(64, Rgb{12, 12, 12});
  Fill24(img, 8, 8, pixels);
  PalInit();
  Qimg two;
  Fill24(two, 2, 1, {{0, 0, 0}, {32, 32, 32}});
  PalHistogram(two);
  PalOptimize(256);
  std::vector<uint8_t> before(img.data, img.data + img.size);
  PalRemap(img, out, kRemapDiffuse);
  int grey = 0;
  for (int i = 0; i < 64; ++i) grey += out.data[i] == 1;
  EXPECT_GT(grey, 10);
  EXPECT_LT(grey, 54);
  EXPECT_EQ(std::memcmp(before.data(), img.data, before.size()), 0);  // source untouched
  PalRemap(img, out, kRemapNearest);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(out.data[i], 0);  // 100 is nearer to black
  PalDone();
  ImgFree(img);
  ImgFree(out);
  ImgFree(two);
}

TEST(PalOpt, DitherOfAPaletteColourIsThatColour) {
  Qimg img, out;
  Fill24(img, 16, 16, {{0, 0, 0}, {128, 64, 32}, {252, 252, 252}});
  for (int mode : {kRemapDither, kRemapDiffuse}) {
    PalConvTo8(img, out, mode);
    for (int i = 0; i < 256; ++i) {
      Rgb e = Entry(out, out.data[i]);
      const int k = i % 3;
      const Rgb want = k == 0 ? Rgb{0, 0, 0} : k == 1 ? Rgb{128, 64, 32} : Rgb{252, 252, 252};
      ASSERT_TRUE(e.r == want.r && e.g == want.g && e.b == want.b) << "mode " << mode << " pixel " << i;
    }
  }
  ImgFree(img);
  ImgFree(out);
}

TEST(PalOpt, ReindexesEightBitImages) {
  Qimg img, out;
  _imgalloc_(img, 4, 4, 8, 1, "Test.img");
  std::memset(img.palette, 0, 768);
  const uint8_t green[] = {0, 255, 0}, red[] = {0, 0, 255};
  std::memcpy(img.palette + 3 * 10, green, 3);
  std::memcpy(img.palette + 3 * 20, red, 3);
  std::memcpy(img.palette + 3 * 30, green, 3);  // a duplicate of entry 10
  const uint8_t idx[] = {10, 20, 30};
  for (int i = 0; i < 16; ++i) img.data[i] = idx[i % 3];
  PalConvTo8(img, out, kRemapNearest);
  for (int i = 0; i < 16; ++i) {
    Rgb e = Entry(out, out.data[i]);
    Rgb want = idx[i % 3] == 20 ? Rgb{252, 0, 0} : Rgb{0, 252, 0};
    ASSERT_TRUE(e.r == want.r && e.g == want.g && e.b == want.b) << i;
  }
  EXPECT_EQ(out.data[0], out.data[2]);  // duplicates share an entry
  ImgFree(img);
  ImgFree(out);
}

TEST(PalOpt, NearestPrefersLowerIndexOnTies) {
  const uint8_t pal[] = {10, 10, 10, 30, 30, 30, 10, 10, 10};
  EXPECT_EQ(PalNearest(20, 20, 20, pal, 3), 0);
  EXPECT_EQ(PalNearest(30, 30, 30, pal, 3), 1);
  EXPECT_EQ(PalNearest(30, 30, 30, pal, 1), 0);
  EXPECT_EQ(PalNearest(30, 30, 30, pal, 0), 0);
}

TEST(PalOpt, ThresholdMatrix) {
  const uint8_t* m = DitherMatrix();
  const int row0[] = {0, 166, 93, 20, 69, 158, 28, 61, 251, 93, 162, 206, 125, 190, 36, 130};
  const int row1[] = {121, 231, 146, 219, 190, 138, 210, 109};
  for (int x = 0; x < 16; ++x) EXPECT_EQ(m[x], row0[x]) << x;
  for (int x = 0; x < 8; ++x) EXPECT_EQ(m[128 + x], row1[x]) << x;

  // 64 levels round(k * 255 / 63), each exactly 256 times.
  std::map<int, int> count;
  for (int i = 0; i < 128 * 128; ++i) ++count[m[i]];
  ASSERT_EQ(count.size(), 64u);
  int k = 0;
  for (auto [value, n] : count) {
    EXPECT_EQ(value, (k * 255 + 31) / 63) << k;
    EXPECT_EQ(n, 256) << value;
    ++k;
  }
  // Dispersed: for every threshold, each 16 x 16 tile holds close to its share
  // of cells below it, and no cell repeats its right or lower neighbour.
  for (int level = 1; level < 64; ++level) {
    const int threshold = (level * 255 + 31) / 63;
    for (int ty = 0; ty < 128; ty += 16)
      for (int tx = 0; tx < 128; tx += 16) {
        int below = 0;
        for (int y = ty; y < ty + 16; ++y)
          for (int x = tx; x < tx + 16; ++x) below += m[y * 128 + x] < threshold;
        ASSERT_NEAR(below, 4 * level, 8) << "level " << level << " tile " << tx << "," << ty;
      }
  }
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      ASSERT_NE(m[y * 128 + x], m[y * 128 + (x + 1) % 128]) << x << "," << y;
      ASSERT_NE(m[y * 128 + x], m[((y + 1) % 128) * 128 + x]) << x << "," << y;
    }
}

TEST(PalOpt, StepsNeedAWorkingArea) {
  PalDone();
  Errors::MonitoredQuiet("Test", [&] { PalOptimize(256); });
  EXPECT_EQ(Errors::LastErrorText(), "Cannot initialize image function.");
}

}  // namespace
