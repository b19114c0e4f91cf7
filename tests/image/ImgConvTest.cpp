// Pixel-depth conversion: the values of the conversion table, round trips,
// grey reduction, palette reduction, in place and into another record.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Basic.h"
#include "Errors.h"
#include "ImgBasic.h"

using namespace ImgBasic;

namespace {

// One-pixel image of the given depth holding the given bytes.
void OnePixel(Qimg& img, uint32_t bits, std::vector<uint8_t> bytes) {
  // Allocates a 1 x 1 record of the given depth and copies the bytes in; bytes should hold exactly
  // one pixel, as Bytes reads back bytesPerPixel of them.
  _imgalloc_(img, 1, 1, bits, 1, "Test.img");
  std::memcpy(img.data, bytes.data(), bytes.size());
}

// Widens the bytes to int so that failing comparisons print numbers rather than characters.
std::vector<int> Bytes(const Qimg& img) { return std::vector<int>(img.data, img.data + img.bytesPerPixel); }

TEST(ImgConv, ConversionTableValues) {
  struct Case {
    const char* what;
    uint32_t from;
    std::vector<uint8_t> in;
    uint32_t to;
    std::vector<int> out;
  };
  // Pixels are stored blue, green, red, with 15- and 16-bit words little-endian. Example: 24-bit
  // {7, 128, 255} to 15 bits gives 7 >> 3 = 0, 128 >> 3 = 16 and 255 >> 3 = 31, so (31 << 10) |
  // (16 << 5) = 0x7E00, stored as 0x00, 0x7E. In 15 to 16, the word 0x0421 (all fields 1) becomes
  // 0x0841: red moves up one bit and green becomes 2.
  const Case cases[] = {
      {"15 white is 248, not 255", 15, {0xFF, 0x7F}, 24, {248, 248, 248}},
      {"16 green 63 is 252", 16, {0xE0, 0x07}, 24, {0, 252, 0}},
      {"16 to 32: fields on top, alpha 255", 16, {0x1F, 0xF8}, 32, {248, 0, 248, 255}},
      {"15 to 32", 15, {0x21, 0x04}, 32, {8, 8, 8, 255}},
      {"15 to 16: red and green move up", 15, {0x21, 0x04}, 16, {0x41, 0x08}},
      {"16 to 15: green loses its low bit", 16, {0x61, 0x08}, 15, {0x21, 0x04}},
      {"24 to 15", 24, {7, 128, 255}, 15, {0x00, 0x7E}},
      {"24 to 16", 24, {7, 128, 255}, 16, {0x00, 0xFC}},
      {"32 to 15 reads 4-byte pixels", 32, {255, 0, 0, 9}, 15, {0x1F, 0x00}},
      {"32 to 16", 32, {0, 255, 0, 9}, 16, {0xE0, 0x07}},
      {"24 to 32: alpha 255", 24, {1, 2, 3}, 32, {1, 2, 3, 255}},
      {"32 to 24: alpha dropped", 32, {1, 2, 3, 4}, 24, {1, 2, 3}},
  };
  // Each case allocates both records, so each iteration frees both to keep the handle count steady
  // across cases.
  for (const Case& c : cases) {
    Qimg src, dst;
    OnePixel(src, c.from, c.in);
    ImgConvBpp(src, dst, c.to);
    EXPECT_EQ(dst.bitsPerPixel, c.to) << c.what;
    EXPECT_EQ(Bytes(dst), c.out) << c.what;
    ImgFree(src);
    ImgFree(dst);
  }
}

TEST(ImgConv, FromPalette) {
  Qimg src;
  _imgalloc_(src, 2, 1, 8, 1, "Test.src");
  src.data[0] = 0;
  src.data[1] = 7;
  // The palette holds three bytes per entry; it is zeroed so that entry 0, used by the first
  // pixel, is black in every target depth.
  std::memset(src.palette, 0, sizeof src.palette);
  const uint8_t e7[] = {16, 200, 255};  // blue, green, red
  std::memcpy(src.palette + 21, e7, 3);
  struct Case { uint32_t to; std::vector<int> first, second; };
  const Case cases[] = {{15, {0, 0}, {0x22, 0x7F}},  // (31 << 10) | (25 << 5) | 2
                        {16, {0, 0}, {0x42, 0xFE}},  // (31 << 11) | (50 << 5) | 2
                        {24, {0, 0, 0}, {16, 200, 255}},
                        {32, {0, 0, 0, 255}, {16, 200, 255, 255}}};
  for (const Case& c : cases) {
    Qimg dst;
    // The source is not converted in place, so the same 8-bit record serves every case.
    ImgConvBpp(src, dst, c.to);
    const int bpp = dst.bytesPerPixel;
    EXPECT_EQ(std::vector<int>(dst.data + bpp, dst.data + 2 * bpp), c.second) << c.to;
    EXPECT_EQ(std::vector<int>(dst.data, dst.data + bpp), c.first) << c.to;
    ImgFree(dst);
  }
  ImgFree(src);
}

TEST(ImgConv, RoundTrips) {
  Qimg a, b;
  _imgalloc_(a, 16, 16, 24, 1, "Test.a");
  // Fills the bytes with i * 7 + 3, which wraps at 256, so neighbouring channels differ.
  for (int i = 0; i < a.size; ++i) a.data[i] = static_cast<uint8_t>(i * 7 + 3);
  ImgCopy(a, b);
  // Both conversions run in place on b, while a keeps the original bytes for the comparison.
  ImgConvBpp(b, b, 32);
  ImgConvBpp(b, b, 24);
  EXPECT_EQ(std::memcmp(a.data, b.data, a.size), 0);  // 24 -> 32 -> 24 is lossless

  // 32 -> 24 -> 32 sets alpha to 255 everywhere.
  ImgConvBpp(a, a, 32);
  // Gives every pixel a different alpha, so a surviving value would show that 24 bits did not drop
  // the alpha byte.
  for (int i = 0; i < 256; ++i) a.data[4 * i + 3] = static_cast<uint8_t>(i);
  ImgConvBpp(a, a, 24);
  ImgConvBpp(a, a, 32);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(a.data[4 * i + 3], 255);

  // Every 15- and 16-bit word survives widening and narrowing again.
  for (uint32_t bits : {15u, 16u}) {
    Qimg w, t;
    // 256 x 256 pixels give exactly 65536 words, one for each 16-bit value; for 15 bits the top
    // bit is masked off, so each 15-bit value appears twice.
    _imgalloc_(w, 256, 256, bits, 1, "Test.w");
    for (int i = 0; i < 65536; ++i) {
      unsigned v = bits == 15 ? (i & 0x7FFF) : i;
      w.data[2 * i] = static_cast<uint8_t>(v);
      w.data[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    for (uint32_t via : {24u, 32u}) {
      ImgConvBpp(w, t, via);
      // Narrowing back runs in place on t, which was allocated by the widening call.
      ImgConvBpp(t, t, bits);
      ASSERT_EQ(std::memcmp(w.data, t.data, w.size), 0) << bits << " via " << via;
    }
    ImgFree(w);
    ImgFree(t);
  }
  ImgFree(a);
  ImgFree(b);
}

TEST(ImgConv, GreyReduction) {
  struct Case { uint32_t from; std::vector<uint8_t> in; int index; };
  // Example for the 24-bit case {10, 20, 40}: 10 + 20 + 40 = 70 and 70 / 3 = 23 is the expected
  // index.
  const Case cases[] = {
      {24, {1, 1, 1}, 1},
      {24, {10, 20, 40}, 23},
      {32, {255, 255, 255, 0}, 255},
      {15, {0x01, 0x00}, 0},   // blue 1: sum 8 gives 0
      {15, {0x21, 0x04}, 8},   // all fields 1: sum 24
      {16, {0x20, 0x00}, 0},   // green6 1: sum 4
      {16, {0xFF, 0xFF}, 249}, // (248 + 252 + 248) / 3
  };
  for (const Case& c : cases) {
    Qimg img;
    OnePixel(img, c.from, c.in);
    ImgConvBppEx(img, img, 8, kReduceGrey);
    EXPECT_EQ(img.bitsPerPixel, 8u);
    EXPECT_EQ(img.data[0], c.index) << c.from;
    // Entry 200's green byte is 200, so the palette written is a grey ramp whatever the source
    // depth.
    EXPECT_EQ(img.palette[3 * 200 + 1], 200);  // the grey ramp
    ImgFree(img);
  }
}

TEST(ImgConv, NothingToConvert) {
  Qimg a, b;
  _imgalloc_(a, 3, 3, 24, 1, "Test.a");
  for (int i = 0; i < a.size; ++i) a.data[i] = static_cast<uint8_t>(i);
  a.dpiX = 72;
  uint8_t* before = a.data;
  const int handles = Basic::MemHandleCount();
  // 24 is the image's own depth; 12, 0 and 64 are depths the converter does not produce. In each
  // case nothing is converted.
  for (uint32_t target : {24u, 12u, 0u, 64u}) {
    ImgConvBpp(a, a, target);  // in place: unchanged
    EXPECT_EQ(a.data, before);
    EXPECT_EQ(a.bitsPerPixel, 24u);
    // An unchanged handle count and data pointer show that the in-place call neither reallocated
    // nor freed.
    EXPECT_EQ(Basic::MemHandleCount(), handles);
    ImgConvBpp(a, b, target);  // another record: an unchanged copy
    EXPECT_EQ(b.bitsPerPixel, 24u);
    EXPECT_EQ(b.dpiX, 72u);
    EXPECT_EQ(std::memcmp(a.data, b.data, a.size), 0);
    ImgFree(b);
  }
  ImgFree(a);
}

TEST(ImgConv, KeepsResolutionAndReleasesTheOldPixels) {
  Qimg img;
  _imgalloc_(img, 4, 4, 24, 1, "Test.img");
  std::memset(img.data, 9, img.size);
  img.dpiX = 300;
  img.dpiY = 150;
  const int handles = Basic::MemHandleCount();
  ImgConvBpp(img, img, 16);
  EXPECT_EQ(img.bitsPerPixel, 16u);
  // 4 x 4 pixels at two bytes each give 32 bytes.
  EXPECT_EQ(img.size, 32);
  EXPECT_EQ(img.dpiX, 300u);
  EXPECT_EQ(img.dpiY, 150u);
  // The count matches the one taken before the conversion, so the old 24-bit buffer was freed when
  // the new one was allocated. MemAllocated then confirms the new pointer is a tracked allocation.
  EXPECT_EQ(Basic::MemHandleCount(), handles);
  EXPECT_TRUE(Basic::MemAllocated(img.data));
  ImgFree(img);
}

TEST(ImgConv, PaletteReductionOfFewColoursIsExact) {
  // At most 256 distinct 6-bit cells: one entry per cell, channels cut to a
  // multiple of 4, white becoming 252.
  const uint8_t colours[][3] = {{255, 255, 255}, {0, 0, 0}, {12, 100, 200}, {13, 101, 201}, {64, 0, 255}};
  for (int mode : {kReduceNearest, kReduceDiffuse, kReduceDither}) {
    Qimg img;
    _imgalloc_(img, 10, 10, 24, 1, "Test.img");
    // Pixel i takes colour i % 5, so all five colours appear 20 times each.
    for (int i = 0; i < 100; ++i) std::memcpy(img.data + 3 * i, colours[i % 5], 3);
    Qimg src;
    ImgCopy(img, src);
    ImgConvBppEx(img, img, 8, mode);
    ASSERT_EQ(img.bitsPerPixel, 8u);
    for (int i = 0; i < 100; ++i) {
      const uint8_t* e = img.palette + 3 * img.data[i];
      // Each pixel's palette entry must equal its colour with the low two bits cleared, in all
      // three reduction modes.
      for (int k = 0; k < 3; ++k) ASSERT_EQ(e[k], colours[i % 5][k] & ~3) << "mode " << mode << " pixel " << i;
    }
    EXPECT_EQ(img.palette[0] + img.palette[1] + img.palette[2], 0);  // darkest first
    ImgFree(img);
    ImgFree(src);
  }
}

TEST(ImgConv, ReductionIntoAnotherRecordLeavesTheSourceAlone) {
  Qimg src, dst;
  _imgalloc_(src, 64, 64, 24, 1, "Test.src");
  for (int i = 0; i < src.size; ++i) src.data[i] = static_cast<uint8_t>((i * 37) ^ (i >> 5));
  std::vector<uint8_t> before(src.data, src.data + src.size);
  // dst is reused for each mode, and each reduction replaces it. The saved copy shows that no mode
  // writes back into src.
  for (int mode : {kReduceNearest, kReduceDiffuse, kReduceDither, kReduceGrey}) {
    ImgConvBppEx(src, dst, 8, mode);
    EXPECT_EQ(dst.bitsPerPixel, 8u);
    EXPECT_EQ(std::memcmp(before.data(), src.data, before.size()), 0) << mode;
  }
  ImgFree(src);
  ImgFree(dst);
}

TEST(ImgConv, RejectsAnUnknownReductionMode) {
  Qimg img;
  _imgalloc_(img, 2, 2, 24, 1, "Test.img");
  const int handles = Basic::MemHandleCount();
  // 7 is not a known reduction mode; MonitoredQuiet catches the raised error, and the image keeps
  // its depth without leaking a handle.
  Errors::MonitoredQuiet("Test", [&] { ImgConvBppEx(img, img, 8, 7); });
  EXPECT_EQ(Errors::LastErrorText(), "Cannot initialize image function.");
  EXPECT_EQ(img.bitsPerPixel, 24u);
  EXPECT_EQ(Basic::MemHandleCount(), handles);
  ImgFree(img);
}

}  // namespace
