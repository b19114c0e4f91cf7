// The TGA, PCX and BMP readers: their run-length decoders and bit
// expansions on byte buffers, small built files for each rule, and the
// shared corpus (variants of one picture must decode to the same pixels).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "Basic.h"
#include "ClassicTestUtil.h"
#include "Conform.h"
#include "CorpusManifest.h"
#include "FF_BMP.h"
#include "FF_PCX.h"
#include "FF_TGA.h"
#include "FileFmtDef.h"
#include "FormatTestUtil.h"
#include "TempDir.h"

using ImgBasic::Qimg;

namespace {

// Builds a byte vector from ints, each narrowed to 8 bits, so that test data can be written as
// plain numbers.
std::vector<uint8_t> V(std::initializer_list<int> v) { return std::vector<uint8_t>(v.begin(), v.end()); }

class ClassicReaders : public ::testing::Test {
 protected:
  void SetUp() override { FileFmtDef::FFRestoreTables(); }
  void TearDown() override { ImgBasic::ImgFree(img); }
  TempDir dir;
  // The image is value-initialised, so TearDown can free it even in a test that never loaded
  // anything.
  Qimg img{};
};

// ---------------------------------------------------------------------------
// Decoders on buffers

TEST(ClassicDecoders, TgaRunLengthPackets) {
  // A packet byte with its high bit set repeats one pixel (low 7 bits + 1) times; otherwise, that
  // many raw pixels follow. So 129 gives two 7s, 130 with 2-byte pixels gives three copies of (1,
  // 2), and 255 would give 128 but stops at the buffer's 3 bytes.
  struct Case {
    const char* what;
    std::vector<uint8_t> in;
    int bpp;
    size_t outSize;
    std::vector<uint8_t> expected;
  } cases[] = {
      {"raw then run", V({1, 10, 11, 129, 7}), 1, 4, V({10, 11, 7, 7})},
      {"run of 2-byte pixels", V({130, 1, 2}), 2, 6, V({1, 2, 1, 2, 1, 2})},
      {"run cut at the image end", V({255, 9}), 1, 3, V({9, 9, 9})},
      {"raw packet cut at the image end", V({3, 1, 2, 3, 4}), 1, 2, V({1, 2})},
      {"input ends inside a raw packet", V({3, 1, 2}), 1, 4, V({1, 2})},
      {"run without its pixel", V({0, 5, 129}), 1, 4, V({5})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The buffer is filled with 0xEE beforehand, so only the n bytes the decoder reports are
    // compared.
    std::vector<uint8_t> out(c.outSize, 0xEE);
    // The return value is the number of bytes written. It can be smaller than outSize when the
    // input ends inside a packet, or when a run has no pixel after it.
    int64_t n = Conform::TGAUnpackRLE_(c.in.data(), c.in.size(), out.data(), c.outSize, c.bpp);
    ASSERT_EQ(n, static_cast<int64_t>(c.expected.size()));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n), c.expected);
  }
}

TEST(ClassicDecoders, PcxRunLength) {
  // A byte of 0xC0 or more is a count in its low six bits, and the next byte is repeated that many
  // times. 0xC3 gives three 9s and 0xC0 gives none. 191 (0xBF) is below the threshold and is
  // copied as it is. 0xFF would give 63 but stops at 3.
  struct Case {
    const char* what;
    std::vector<uint8_t> in;
    size_t outSize;
    std::vector<uint8_t> expected;
  } cases[] = {
      {"literals and a run", V({1, 0xC3, 9, 191}), 5, V({1, 9, 9, 9, 191})},
      {"run of zero", V({0xC0, 9, 4}), 1, V({4})},
      {"run cut at the end", V({0xFF, 2}), 3, V({2, 2, 2})},
      {"run byte without value", V({5, 0xC2}), 3, V({5})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> out(c.outSize, 0xEE);
    int64_t n = Conform::PCXUnpackRLE_(c.in.data(), c.in.size(), out.data(), c.outSize);
    ASSERT_EQ(n, static_cast<int64_t>(c.expected.size()));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n), c.expected);
  }
}

TEST(ClassicDecoders, BmpRunLength8) {
  // Pairs are count and value. An escape 0 is followed by 0 (end of line), 1 (end of bitmap), 2
  // with dx and dy (a move), or n ≥ 3 literal bytes padded to an even length. For example, 0, 3,
  // 1, 2, 3, 0 writes 1, 2, 3 and skips the pad byte.
  struct Case {
    const char* what;
    std::vector<uint8_t> in;
    bool complete;
    std::vector<uint8_t> rows;  // 3 x 2, stored order, starting cleared to 0
  } cases[] = {
      {"rows ended by end-of-line", V({3, 5, 0, 0, 2, 6, 1, 7, 0, 0}), true, V({5, 5, 5, 6, 6, 7})},
      {"end of bitmap leaves the rest", V({2, 4, 0, 1, 9, 9}), true, V({4, 4, 0, 0, 0, 0})},
      {"delta moves right and down", V({0, 2, 1, 1, 1, 8, 0, 1}), true, V({0, 0, 0, 0, 8, 0})},
      {"absolute run padded to even", V({0, 3, 1, 2, 3, 0, 0, 0, 1, 4, 0, 1}), true, V({1, 2, 3, 4, 0, 0})},
      {"over-long run is cut at the row end", V({9, 3, 0, 0, 1, 4, 0, 1}), true, V({3, 3, 3, 4, 0, 0})},
      {"last row filled without end code", V({3, 1, 0, 0, 3, 2}), true, V({1, 1, 1, 2, 2, 2})},
      {"data runs out", V({3, 1, 0, 0, 1, 2}), false, V({1, 1, 1, 2, 0, 0})},
      {"absolute run runs out", V({0, 4, 1, 2}), false, V({0, 0, 0, 0, 0, 0})},
      {"delta past the last row ends it", V({1, 1, 0, 2, 0, 9, 5, 5}), true, V({1, 0, 0, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> out(6, 0);
    // The result is true when an end code is read or every row has been filled, and false when the
    // data runs out first. Rows not reached keep the zeros put there beforehand.
    EXPECT_EQ(Conform::DIBUnpackRLE8_(c.in.data(), c.in.size(), out.data(), 3, 2), c.complete);
    EXPECT_EQ(out, c.rows);
  }
}

TEST(ClassicDecoders, BmpBitAndNibbleExpansion) {
  // 4 bits, 3 pixels per row: 2 bytes per row; high nibble first.
  std::vector<uint8_t> nib = {0x12, 0x30, 0x45, 0x60, 0, 0};
  // Expands in place from packed rows of 2 bytes to 3 bytes per row. The buffer must already have
  // room for the 6 output bytes.
  Conform::DIBExpand4_(nib.data(), 3, 2);
  EXPECT_EQ(nib, V({1, 2, 3, 4, 5, 6}));
  // 1 bit, 10 pixels per row: 2 bytes per row; most significant bit first.
  std::vector<uint8_t> bits(20, 0);
  bits[0] = 0x80;
  bits[1] = 0x40;
  bits[2] = 0x01;
  bits[3] = 0xC0;
  // Row 0 comes from 0x80 and 0x40, which set pixels 0 and 9. Row 1 comes from 0x01 and 0xC0,
  // which set pixels 7, 8 and 9.
  Conform::DIBExpand1_(bits.data(), 10, 2);
  EXPECT_EQ(bits, V({1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}));
}

TEST(ClassicDecoders, BmpBitFieldsScaleToEightBits) {
  const uint32_t m565[4] = {0xF800, 0x07E0, 0x001F, 0};
  std::vector<uint8_t> px = {0xFF, 0xFF, 0x00, 0x00, 0x1F, 0x00, 0, 0, 0, 0, 0, 0};
  // Converts 2-byte masked pixels into 4 bytes each, in blue, green, red, alpha order. With no
  // alpha mask, alpha becomes 255. The full 5-bit blue of 0x001F scales to 255.
  Conform::DIBUnpackMasks_(px.data(), 3, 2, 4, m565);
  EXPECT_EQ(px, V({255, 255, 255, 255, 0, 0, 0, 255, 255, 0, 0, 255}));
  const uint32_t m4444[4] = {0x0F00, 0x00F0, 0x000F, 0xF000};
  std::vector<uint8_t> px2 = {0x48, 0x7F, 0, 0};
  // 0x7F48 has 4-bit fields: blue 8, green 4, red 15 and alpha 7. Each is scaled by 255 / 15 = 17,
  // giving 136, 68, 255 and 119.
  Conform::DIBUnpackMasks_(px2.data(), 1, 2, 4, m4444);
  EXPECT_EQ(px2, V({136, 68, 255, 119}));
}

// ---------------------------------------------------------------------------
// TGA files

Bytes TgaHeader(int type, int w, int h, int depth, int descriptor, int cmapType = 0, int cmapFirst = 0,
                int cmapLength = 0, int cmapBits = 0, int idLength = 0) {
  // Builds the 18-byte header: id length, map type, image type, map first index, map length and
  // entry bits, a zero origin, width, height, depth and descriptor. It then appends idLength 'i'
  // bytes.
  Bytes b;
  b.u8(idLength).u8(cmapType).u8(type).le16(cmapFirst).le16(cmapLength).u8(cmapBits);
  b.le16(0).le16(0).le16(w).le16(h).u8(depth).u8(descriptor);
  b.fill(idLength, 'i');
  return b;
}

TEST_F(ClassicReaders, TgaOrientationFollowsDescriptorBit5) {
  // Rows stored: first (10, 20, 30) (11, 21, 31), second (40, 50, 60) (41, 51, 61).
  auto file = [](int descriptor) {
    return TgaHeader(2, 2, 2, 24, descriptor).raw(V({10, 20, 30, 11, 21, 31, 40, 50, 60, 41, 51, 61})).get();
  };
  // Descriptor 32 sets bit 5, so the first stored row is the top one. With 0, the rows are stored
  // bottom-up and the first stored row ends up at the bottom.
  ASSERT_EQ(LoadOutcome(dir.Write("top.tga", file(32)), img), "");
  EXPECT_EQ(Bgr(img, 0, 0), std::vector<int>({10, 20, 30}));
  ASSERT_EQ(LoadOutcome(dir.Write("bottom.tga", file(0)), img), "");
  EXPECT_EQ(Bgr(img, 0, 0), std::vector<int>({40, 50, 60}));
  EXPECT_EQ(Bgr(img, 1, 1), std::vector<int>({11, 21, 31}));
}

TEST_F(ClassicReaders, TgaRunLengthFillsImageAndStopsAtOverrun) {
  // Type 10, 2 x 2 top-down: a run of 3 and a run announcing 5 more.
  std::string f = TgaHeader(10, 2, 2, 24, 32).raw(V({130, 1, 2, 3, 132, 4, 5, 6})).get();
  // Packet 130 writes (1, 2, 3) three times, which fills (0,0), (1,0) and (0,1). Packet 132
  // announces five pixels, but only (1,1) is left; the other four are dropped, and the load still
  // succeeds.
  ASSERT_EQ(LoadOutcome(dir.Write("over.tga", f), img), "");
  EXPECT_EQ(Bgr(img, 0, 1), std::vector<int>({1, 2, 3}));
  EXPECT_EQ(Bgr(img, 1, 1), std::vector<int>({4, 5, 6}));
  // Bottom-up run-length data is flipped after decoding.
  f = TgaHeader(10, 1, 2, 24, 0).raw(V({0, 1, 2, 3, 0, 4, 5, 6})).get();
  // Two raw one-pixel packets are stored bottom-up, so the second stored pixel becomes row 0.
  ASSERT_EQ(LoadOutcome(dir.Write("flip.tga", f), img), "");
  EXPECT_EQ(Bgr(img, 0, 0), std::vector<int>({4, 5, 6}));
}

TEST_F(ClassicReaders, TgaColourMapStartsAtFirstIndexAndDropsPastEnd) {
  // 8-bit colour-mapped, map of 10 entries of 24 bits from index 250.
  Bytes b = TgaHeader(1, 2, 1, 8, 32, 1, 250, 10, 24);
  // The ten map entries cover indices 250 to 259. Only 250 to 255 exist in a 256-entry palette, so
  // entries 6 to 9 are dropped. Index 255 gets the sixth entry, (5, 105, 205).
  for (int i = 0; i < 10; ++i) b.u8(i).u8(100 + i).u8(200 + i);
  b.u8(250).u8(255);
  ASSERT_EQ(LoadOutcome(dir.Write("map.tga", b.get()), img), "");
  EXPECT_EQ(img.bitsPerPixel, 8u);
  EXPECT_EQ(Bgr(img, 0, 0), std::vector<int>({0, 100, 200}));
  EXPECT_EQ(Bgr(img, 1, 0), std::vector<int>({5, 105, 205}));
  // Offset 30 is the blue byte of palette index 10.
  EXPECT_EQ(img.palette[3 * 10], 0) << "entries below the first index stay clear";
}

TEST_F(ClassicReaders, Tga16BitPixelsLoseTheirAttributeBit) {
  // The pixel 0xFC00 loses its top attribute bit and becomes 0x7C00. The image is reported as 15
  // bits.
  std::string f = TgaHeader(2, 1, 1, 16, 32).le16(0xFC00).get();
  ASSERT_EQ(LoadOutcome(dir.Write("a16.tga", f), img), "");
  EXPECT_EQ(img.bitsPerPixel, 15u);
  EXPECT_EQ(img.data[0] | (img.data[1] << 8), 0x7C00);
}

TEST_F(ClassicReaders, TgaRefusals) {
  struct Case {
    const char* what;
    std::string file;
    std::string outcome;
    int allocations;  // header sizes are refused before the image is allocated
  } cases[] = {
      {"grey-scale type", TgaHeader(3, 1, 1, 8, 0).u8(1).get(), "7:2", 0},
      {"unknown type", TgaHeader(7, 1, 1, 24, 0).fill(3, 0).get(), "7:2", 0},
      {"colour-mapped without a map", TgaHeader(1, 1, 1, 8, 0).u8(0).get(), "7:1", 0},
      {"colour-mapped 16-bit indices", TgaHeader(1, 1, 1, 16, 0, 1, 0, 1, 24).fill(5, 0).get(), "7:1", 0},
      {"depth 12", TgaHeader(2, 1, 1, 12, 0).fill(2, 0).get(), "7:1", 0},
      {"zero width", TgaHeader(2, 0, 1, 24, 0).get(), "7:4", 0},
      {"truncated header", std::string("\0\0\2\0", 4), "6:3", 0},
      {"stored rows missing", TgaHeader(2, 20000, 20000, 24, 0).fill(100, 0).get(), "6:3", 0},
      {"packed data far too short", TgaHeader(10, 20000, 20000, 24, 0).fill(100, 0).get(), "7:3", 1},
      {"packed data ends early", TgaHeader(10, 4, 4, 24, 0).raw(V({129, 1, 2, 3})).get(), "7:3", 2},
      {"image too large for the record", TgaHeader(2, 65535, 65535, 32, 0).get(), "7:1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // TrackedBaseline together with the allocation counter checks that a refused file leaves
    // memory as it found it. The counter also shows whether the image was allocated before the
    // refusal came.
    TrackedBaseline before;
    int64_t requests = Basic::MemAllocRequests();
    EXPECT_EQ(LoadOutcome(dir.Write("bad.tga", c.file), img), c.outcome);
    EXPECT_TRUE(before.Unchanged());
    // For example, 20,000 × 20,000 × 3 bytes is 1.2 GB of stored rows against 100 bytes of data,
    // so that case is refused with no allocation at all.
    EXPECT_EQ(Basic::MemAllocRequests() - requests, c.allocations);
  }
}

// ---------------------------------------------------------------------------
// PCX files

Bytes PcxHeader(int w, int h, int planes, int bytesPerLine, int bitsPerPlane = 8, int encoding = 1) {
  // Builds the 128-byte header: marker 10, version 5, encoding, bits per plane, a window that ends
  // at w − 1 and h − 1, 300 × 150 dpi, a 48-byte palette, a reserved byte, planes, bytes per line,
  // palette info 1, and 58 bytes of filler.
  Bytes b;
  b.u8(10).u8(5).u8(encoding).u8(bitsPerPlane).le16(0).le16(0).le16(w - 1).le16(h - 1);
  b.le16(300).le16(150).fill(48, 0).u8(0).u8(planes).le16(bytesPerLine).le16(1).fill(58, 0);
  return b;
}

Bytes WithPalette(Bytes b) {
  // 12 marks the trailing palette, and entry i is red i, green 255 − i, blue i / 2.
  b.u8(12);
  for (int i = 0; i < 256; ++i) b.u8(i).u8(255 - i).u8(i / 2);
  return b;
}

TEST_F(ClassicReaders, PcxOnePlaneDropsLinePadding) {
  // 5 x 2, lines of 6 bytes.
  Bytes b = PcxHeader(5, 2, 1, 6).raw(V({1, 2, 3, 4, 5, 99, 6, 7, 8, 9, 10, 99}));
  ASSERT_EQ(LoadOutcome(dir.Write("p.pcx", WithPalette(b).get()), img), "");
  ASSERT_EQ(img.width, 5);
  ASSERT_EQ(img.height, 2);
  EXPECT_EQ(std::vector<uint8_t>(img.data, img.data + 10), V({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // Pixel (0,0) has index 1. Its entry is red 1, green 254, blue 0, so it is read back in
  // blue-green-red order.
  EXPECT_EQ(Bgr(img, 0, 0), std::vector<int>({0, 254, 1})) << "palette is red first in the file";
  EXPECT_EQ(img.dpiX, 300u);
  EXPECT_EQ(img.dpiY, 150u);
}

TEST_F(ClassicReaders, PcxThreePlanesInterleaveRedGreenBlue) {
  // 3 x 1, lines of 4 bytes: red, green, blue planes.
  Bytes b = PcxHeader(3, 1, 3, 4).raw(V({1, 2, 3, 0, 11, 12, 13, 0, 0xC3, 21, 0}));
  ASSERT_EQ(LoadOutcome(dir.Write("rgb.pcx", b.get()), img), "");
  ASSERT_EQ(img.bitsPerPixel, 24u);
  EXPECT_EQ(Bgr(img, 0, 0), std::vector<int>({21, 11, 1}));
  EXPECT_EQ(Bgr(img, 2, 0), std::vector<int>({21, 13, 3}));
}

TEST_F(ClassicReaders, PcxLinesPaddedBeyondEvenFollowBytesPerLine) {
  // The line is 8 bytes wide for 3 pixels; the runs 0xC5, 0 supply the five padding bytes.
  Bytes b = PcxHeader(3, 2, 1, 8).raw(V({1, 2, 3, 0xC5, 0, 4, 5, 6, 0xC5, 0}));
  ASSERT_EQ(LoadOutcome(dir.Write("wide.pcx", WithPalette(b).get()), img), "");
  EXPECT_EQ(std::vector<uint8_t>(img.data, img.data + 6), V({1, 2, 3, 4, 5, 6}));
}

TEST_F(ClassicReaders, PcxRefusals) {
  struct Case {
    const char* what;
    std::string file;
    std::string outcome;
  } cases[] = {
      {"wrong first byte", Bytes().u8(11).fill(200, 0).get(), "7:2"},
      {"1-bit planes", PcxHeader(8, 1, 1, 2, 1).fill(800, 0).get(), "7:1"},
      {"two planes", PcxHeader(2, 1, 2, 2).fill(800, 0).get(), "7:1"},
      {"other encoding", PcxHeader(2, 1, 1, 2, 8, 0).fill(800, 0).get(), "7:1"},
      {"packed data ends early", WithPalette(PcxHeader(4, 4, 1, 4).raw(V({0xC4, 1}))).get(), "7:3"},
      {"no room for data and palette", PcxHeader(4, 4, 1, 4).fill(100, 0).get(), "7:3"},
      {"far too large for its data", WithPalette(PcxHeader(20000, 20000, 1, 20000).fill(10, 0)).get(), "7:3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrackedBaseline before;
    EXPECT_EQ(LoadOutcome(dir.Write("bad.pcx", c.file), img), c.outcome);
    EXPECT_TRUE(before.Unchanged());
  }
}

// ---------------------------------------------------------------------------
// BMP files

Bytes Bmp(int w, int h, int bits, int compression, const std::vector<uint8_t>& palette,
          const std::vector<uint8_t>& pixels, uint32_t ppm = 2835) {
  Bytes b;
  // The pixel offset is 14 + 40 + the palette size. The default 2,835 pixels per metre is about 72
  // dpi (2,835 × 0.0254 = 72.0).
  uint32_t offset = 14 + 40 + static_cast<uint32_t>(palette.size());
  b.str("BM").le32(offset + static_cast<uint32_t>(pixels.size())).le32(0).le32(offset);
  b.le32(40).le32(static_cast<uint32_t>(w)).le32(static_cast<uint32_t>(h)).le16(1).le16(bits);
  b.le32(compression).le32(static_cast<uint32_t>(pixels.size())).le32(ppm).le32(ppm).le32(0).le32(0);
  return b.raw(palette).raw(pixels);
}

std::vector<uint8_t> GreyPalette(int entries) {
  std::vector<uint8_t> p;
  // Entries are blue, green, red and a zero byte. Grey i × 10 reaches 150 for the 16 entries used
  // here.
  for (int i = 0; i < entries; ++i) p.insert(p.end(), {uint8_t(i * 10), uint8_t(i * 10), uint8_t(i * 10), 0});
  return p;
}

TEST_F(ClassicReaders, BmpFourBitRowsExpandHighNibbleFirst) {
  // 3 x 1 at 4 bits: 2 bytes per row, padded to 4 in the file.
  ASSERT_EQ(LoadOutcome(dir.Write("n.bmp", Bmp(3, 1, 4, 0, GreyPalette(16), V({0x12, 0x30, 0, 0})).get()), img), "");
  ASSERT_EQ(img.bitsPerPixel, 8u);
  EXPECT_EQ(std::vector<uint8_t>(img.data, img.data + 3), V({1, 2, 3}));
  EXPECT_EQ(Bgr(img, 1, 0), std::vector<int>({20, 20, 20}));
  EXPECT_EQ(img.dpiX, 72u);
}

TEST_F(ClassicReaders, BmpRowOrderFollowsHeightSign) {
  std::vector<uint8_t> rows = {1, 2, 3, 0, 4, 5, 6, 0};  // two rows of one 24-bit pixel
  // A positive height stores rows bottom-up, so the first stored pixel (1, 2, 3) ends up in the
  // bottom row. A negative height keeps the stored order. Each 3-byte row is padded to 4 bytes.
  ASSERT_EQ(LoadOutcome(dir.Write("up.bmp", Bmp(1, 2, 24, 0, {}, rows).get()), img), "");
  EXPECT_EQ(Bgr(img, 0, 0), std::vector<int>({4, 5, 6}));
  ASSERT_EQ(LoadOutcome(dir.Write("down.bmp", Bmp(1, -2, 24, 0, {}, rows).get()), img), "");
  EXPECT_EQ(Bgr(img, 0, 0), std::vector<int>({1, 2, 3}));
}

TEST_F(ClassicReaders, BmpRunLengthRowsAndEarlyEnd) {
  // 2 x 3, bottom-up: stored rows 0 and 1, then end of bitmap.
  std::vector<uint8_t> rle = {2, 7, 0, 0, 1, 8, 1, 9, 0, 0, 0, 1};
  // Stored row 0 is the image's bottom row and gets 7, 7. Stored row 1 gets 8, 9. The end of
  // bitmap then leaves the top row at 0, giving 0, 0, 8, 9, 7, 7.
  ASSERT_EQ(LoadOutcome(dir.Write("rle.bmp", Bmp(2, 3, 8, 1, GreyPalette(16), rle).get()), img), "");
  EXPECT_EQ(std::vector<uint8_t>(img.data, img.data + 6), V({0, 0, 8, 9, 7, 7}));
  // 4-bit run-length data is not read as anything else.
  EXPECT_EQ(LoadOutcome(dir.Write("rle4.bmp", Bmp(2, 3, 4, 2, GreyPalette(16), rle).get()), img), "7:1");
}

TEST_F(ClassicReaders, BmpBitFieldLayouts) {
  auto fields = [](int bits, uint32_t r, uint32_t g, uint32_t b, const std::vector<uint8_t>& px) {
    std::vector<uint8_t> masks;
    for (uint32_t m : {r, g, b})
      for (int k = 0; k < 4; ++k) masks.push_back(static_cast<uint8_t>(m >> (8 * k)));
    return Bmp(1, 1, bits, 3, masks, px).get();
  };
  // 5-6-5 stays a 16-bit image.
  ASSERT_EQ(LoadOutcome(dir.Write("565.bmp", fields(16, 0xF800, 0x07E0, 0x001F, V({0xE0, 0x07, 0, 0}))), img), "");
  EXPECT_EQ(img.bitsPerPixel, 16u);
  // The bytes 0xE0 and 0x07 make 0x07E0, which is kept as stored.
  EXPECT_EQ(img.data[0] | (img.data[1] << 8), 0x07E0);
  // Other masks are unpacked: 32-bit red in the low byte.
  ASSERT_EQ(LoadOutcome(dir.Write("xbgr.bmp", fields(32, 0xFF, 0xFF00, 0xFF0000, V({9, 8, 7, 0}))), img), "");
  EXPECT_EQ(img.bitsPerPixel, 32u);
  // With red in the low byte, the bytes 9, 8, 7 read back as blue 7, green 8, red 9. Alpha is 255
  // because there is no alpha mask.
  EXPECT_EQ(Bgr(img, 0, 0), std::vector<int>({7, 8, 9}));
  EXPECT_EQ(img.data[3], 255);
}

TEST_F(ClassicReaders, BmpOs2CoreHeaderUsesThreeBytePalette) {
  Bytes b;
  // A 12-byte core header holds 16-bit width 2 and height 1, one plane, and 1 bit per pixel. The
  // pixel data starts at 14 + 12 + 6 = 32.
  b.str("BM").le32(0).le32(0).le32(14 + 12 + 6).le32(12).le16(2).le16(1).le16(1).le16(1);
  // The palette has two 3-byte entries. The pixel byte 0x40 (01000000) gives index 0 and then
  // index 1.
  b.raw(V({1, 2, 3, 4, 5, 6})).raw(V({0x40, 0, 0, 0}));
  ASSERT_EQ(LoadOutcome(dir.Write("os2.bmp", b.get()), img), "");
  EXPECT_EQ(Bgr(img, 0, 0), std::vector<int>({1, 2, 3}));
  EXPECT_EQ(Bgr(img, 1, 0), std::vector<int>({4, 5, 6}));
}

TEST_F(ClassicReaders, BmpRefusals) {
  auto withHeaderSize = [](uint32_t size) {
    Bytes b;
    // The header size is the only field that varies here; 66 matches no header version.
    b.str("BM").le32(0).le32(0).le32(200).le32(size).fill(200, 1);
    return b.get();
  };
  struct Case {
    const char* what;
    std::string file;
    std::string outcome;
  } cases[] = {
      {"wrong signature", Bytes().str("BA").fill(60, 0).get(), "7:2"},
      {"header size of no version", withHeaderSize(66), "7:2"},
      {"bit count 7", Bmp(1, 1, 7, 0, {}, V({0, 0, 0, 0})).get(), "7:1"},
      {"embedded PNG", Bmp(1, 1, 24, 5, {}, V({0, 0, 0, 0})).get(), "7:1"},
      {"run-length with 4 bits", Bmp(2, 1, 4, 1, GreyPalette(16), V({0, 1})).get(), "7:1"},
      {"negative width", Bmp(-4, 1, 24, 0, {}, V({0, 0, 0, 0})).get(), "7:4"},
      {"rows missing", Bmp(4, 4, 24, 0, {}, V({0, 0, 0, 0})).get(), "6:3"},
      {"run-length data ends early", Bmp(4, 4, 8, 1, GreyPalette(4), V({4, 1, 0, 0})).get(), "7:3"},
      {"far too large for its data", Bmp(40000, 40000, 8, 1, GreyPalette(4), V({0, 1})).get(), "7:3"},
      {"too large for the record", Bmp(60000, 60000, 32, 0, {}, V({0})).get(), "7:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrackedBaseline before;
    EXPECT_EQ(LoadOutcome(dir.Write("bad.bmp", c.file), img), c.outcome);
    EXPECT_TRUE(before.Unchanged());
  }
}

TEST_F(ClassicReaders, InformationRecords) {
  struct Case {
    std::string name, file;
    int32_t id, width, height, bytes, bits, srcBits;
    std::string codec;
    int32_t compressed, readable;
  } cases[] = {
      {"i.tga", TgaHeader(10, 3, 2, 16, 0).fill(10, 0).get(), 1, 3, 2, 2, 15, 15, "Run Length Encoding (RLE)", 1, -1},
      {"i2.tga", TgaHeader(3, 3, 2, 8, 0).get(), 0, 0, 0, 0, 0, 0, "", 0, 0},
      {"i.pcx", PcxHeader(7, 5, 3, 8).get(), 2, 7, 5, 3, 24, 24, "Run Length Encoding (RLE)", 0, -1},
      {"i.bmp", Bmp(5, -3, 4, 0, GreyPalette(16), V({0, 0, 0, 0})).get(), 3, 5, 3, 1, 8, 4,
       "Uncompressed, full frames", 0, -1},
      {"i2.bmp", Bmp(5, 3, 8, 1, GreyPalette(16), V({0, 1})).get(), 3, 5, 3, 1, 8, 8, "Run Length Encoding (RLE)", 1,
       -1},
      {"i3.bmp", Bmp(5, 3, 4, 2, GreyPalette(16), V({0, 1})).get(), 3, 5, 3, 1, 8, 4, "Uncompressed, full frames", 0,
       0},
  };
  // A case with id 0 must fail; the other cases check each field of the picture record.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FFBasic::FFInfoRec info;
    Errors::MonQuietNext();
    Conform::FFInfo(dir.Write(c.name, c.file), 2147483647, info);
    if (c.id == 0) {
      EXPECT_FALSE(Errors::NoError());
      continue;
    }
    ASSERT_TRUE(Errors::NoError());
    EXPECT_EQ(info.picture.formatId, c.id);
    EXPECT_EQ(info.picture.width, c.width);
    EXPECT_EQ(info.picture.height, c.height);
    EXPECT_EQ(info.picture.bytesPerPixel, c.bytes);
    EXPECT_EQ(info.picture.bitsPerPixel, c.bits);
    EXPECT_EQ(info.picture.srcBitsPerPixel, c.srcBits);
    EXPECT_EQ(info.picture.imageCount, 1);
    EXPECT_EQ(info.picture.codecName, c.codec);
    EXPECT_EQ(info.picture.timing[6], c.compressed);
    EXPECT_EQ(info.picture.streamFlag, -1);
    EXPECT_EQ(info.picture.readableFlag, c.readable);
  }
  FFBasic::FFInfoRec info;
  // 3,780 pixels per metre × 0.0254 is 96.01, which is reported as 96 dpi.
  Conform::FFInfo(dir.Write("dpi.bmp", Bmp(1, 1, 24, 0, {}, V({0, 0, 0, 0}), 3780).get()), 2147483647, info);
  EXPECT_EQ(info.picture.dpiX, 96u);
}

// ---------------------------------------------------------------------------
// The shared corpus

class ClassicCorpus : public ClassicReaders {
 protected:
  void SetUp() override {
    ClassicReaders::SetUp();
    REQUIRE_CORPUS();
  }
  // Pixels (blue, green, red) of a corpus file, or empty when it fails.
  std::vector<uint8_t> Pixels(const std::string& rel) {
    Qimg one{};
    std::string outcome = LoadOutcome(CorpusDir() + "/" + rel, one);
    // Only a load that succeeds gives pixels, and the image is freed either way. The EXPECT then
    // reports which corpus file failed.
    std::vector<uint8_t> px = outcome.empty() ? AllBgr(one) : std::vector<uint8_t>();
    ImgBasic::ImgFree(one);
    EXPECT_EQ(outcome, "") << rel;
    return px;
  }
};

TEST_F(ClassicCorpus, BmpVariantsOfOnePictureDecodeAlike) {
  // Every file in a group is a different encoding of the first file's picture, so each one must
  // decode to the same blue-green-red bytes.
  const std::vector<std::vector<std::string>> groups = {
      {"bmp/g/pal8.bmp", "bmp/g/pal8-0.bmp", "bmp/g/pal8rle.bmp", "bmp/g/pal8topdown.bmp", "bmp/g/pal8os2.bmp",
       "bmp/g/pal8v4.bmp", "bmp/g/pal8v5.bmp", "bmp/q/pal8os2v2.bmp", "bmp/q/pal8os2v2-16.bmp", "bmp/q/pal8offs.bmp"},
      {"bmp/g/rgb24.bmp", "bmp/g/rgb32.bmp", "bmp/g/rgb32bf.bmp", "bmp/g/rgb24pal.bmp", "bmp/q/rgb32bf-xbgr.bmp",
       "bmp/q/rgb32h52.bmp"},
      {"bmp/g/pal4.bmp", "bmp/q/pal4rletrns.bmp"},
      {"bmp/g/pal1.bmp", "bmp/g/pal1wb.bmp"},
  };
  for (const auto& group : groups) {
    std::vector<uint8_t> first = Pixels(group[0]);
    ASSERT_FALSE(first.empty()) << group[0];
    for (size_t i = 1; i < group.size(); ++i) {
      if (group[i] == "bmp/q/pal4rletrns.bmp") continue;  // 4-bit run-length: refused, see below
      EXPECT_EQ(Pixels(group[i]), first) << group[i] << " differs from " << group[0];
    }
  }
  // Bit fields of fewer bits per channel hold the same picture at lower
  // precision (quantized by rounding, widened by shifting).
  const std::vector<uint8_t> full = Pixels("bmp/g/rgb24.bmp");
  for (const char* rel : {"bmp/g/rgb16-565.bmp", "bmp/g/rgb16.bmp", "bmp/g/rgb16-565pal.bmp", "bmp/q/rgb32-111110.bmp"}) {
    std::vector<uint8_t> low = Pixels(rel);
    ASSERT_EQ(full.size(), low.size()) << rel;
    // A 5-bit channel loses up to 7 steps. For example, 255 becomes 31, and 31 shifted back up is
    // 248, a difference of 7; a tolerance of 10 covers this.
    for (size_t i = 0; i < full.size(); ++i) ASSERT_NEAR(full[i], low[i], 10) << rel << " byte " << i;
  }
}

TEST_F(ClassicCorpus, BmpSuiteFilesLoadOrFailCleanly) {
  // bmp/b: some must be refused; lenient readers decode the others.
  const std::map<std::string, std::string> refused = {
      {"bmp/b/badbitcount.bmp", "7:1"}, {"bmp/b/badheadersize.bmp", "7:2"}, {"bmp/b/badwidth.bmp", "7:4"},
      {"bmp/b/reallybig.bmp", "7:1"},   {"bmp/b/shortfile.bmp", "6:3"},     {"bmp/q/pal4rletrns.bmp", "7:1"},
      {"bmp/g/pal4rle.bmp", "7:1"},     {"bmp/q/rgb24jpeg.bmp", "7:1"},     {"bmp/q/rgb24png.bmp", "7:1"},
      {"bmp/q/pal2.bmp", "7:1"},
  };
  // A row whose class is neither "valid" nor "tolerated", and that is not in the refused list, is
  // only loaded, with no outcome checked.
  for (const CorpusRow& row : CorpusRows("bmp")) {
    SCOPED_TRACE(row.path);
    std::string outcome = LoadOutcome(row.full, img);
    auto it = refused.find(row.path);
    if (it != refused.end()) {
      EXPECT_EQ(outcome, it->second);
    } else if (row.klass == "valid" || row.klass == "tolerated") {
      EXPECT_EQ(outcome, "");
    }
  }
}

TEST_F(ClassicCorpus, TgaVariantsDecodeAlikeAndGreyIsRefused) {
  const std::vector<std::vector<std::string>> groups = {
      {"tga/200x32_rgb_bl_raw.tga", "tga/200x32_rgb_bl_rle.tga", "tga/200x32_rgb_tl_raw.tga",
       "tga/200x32_rgb_tl_rle.tga"},
      {"tga/200x32_rgba_bl_raw.tga", "tga/200x32_rgba_bl_rle.tga"},
      {"tga/200x32_p_bl_raw.tga", "tga/200x32_p_bl_rle.tga", "tga/200x32_p_bl_raw_origin.tga"},
  };
  for (const auto& group : groups) {
    std::vector<uint8_t> first = Pixels(group[0]);
    ASSERT_FALSE(first.empty());
    for (size_t i = 1; i < group.size(); ++i) EXPECT_EQ(Pixels(group[i]), first) << group[i];
  }
  // The RGB and palette exports hold the same picture.
  EXPECT_EQ(Pixels("tga/200x32_p_bl_raw.tga").size(), Pixels("tga/200x32_rgb_bl_raw.tga").size());
  for (const CorpusRow& row : CorpusRows("tga")) {
    SCOPED_TRACE(row.path);
    std::string outcome = LoadOutcome(row.full, img);
    const std::string bytes = ReadBytes(row.full);
    // Byte 2 is the TGA image type, and the grey types 3 and 11 must be refused with "7:2".
    const bool grey = bytes.size() > 2 && (bytes[2] == 3 || bytes[2] == 11);
    if (grey) {
      EXPECT_EQ(outcome, "7:2");
    } else if (row.klass == "invalid") {
      EXPECT_NE(outcome, "");
    } else {
      EXPECT_EQ(outcome, "");
    }
  }
}

TEST_F(ClassicCorpus, PcxFiles) {
  // The file with an odd stride still loads, at 371 × 150.
  ASSERT_EQ(LoadOutcome(CorpusDir() + "/pcx/malformed/odd_stride.pcx", img), "");
  EXPECT_EQ(img.width, 371);
  EXPECT_EQ(img.height, 150);
  for (const CorpusRow& row : CorpusRows("pcx")) {
    SCOPED_TRACE(row.path);
    std::string outcome = LoadOutcome(row.full, img);
    // Only files classed "invalid" are checked; they must fail.
    if (row.klass == "invalid") {
      EXPECT_NE(outcome, "");
    }
  }
  // 1-bit planes are not read.
  EXPECT_EQ(LoadOutcome(CorpusDir() + "/pcx/pil184.pcx", img), "7:1");
  EXPECT_EQ(LoadOutcome(CorpusDir() + "/pcx/p_4_planes.pcx", img), "7:1");
}

}  // namespace
