// The GIF reader: its LZW decoder on byte buffers, the frame index and its
// timing, frame composition (disposal, partial and interlaced frames,
// transparency, local palettes, alpha), the cache, hostile headers, and the
// shared corpus checked against giflib's own decoder.
#include <dlfcn.h>
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "Basic.h"
#include "ClassicTestUtil.h"
#include "Conform.h"
#include "CorpusManifest.h"
#include "FF_GIF.h"
#include "FileFmtDef.h"
#include "GifLzw.h"
#include "GifTestUtil.h"
#include "TempDir.h"

using ImgBasic::Qimg;

namespace {

// Decode runs GIFUnpackLZW_ into exactly `pixels` bytes, all first set to 0xEE, so bytes the
// decoder never wrote stay 0xEE. The caller's table has kLzwCodes entries. The decoder's count,
// which is -1 for a refused code size, goes back through `written`.
std::vector<uint8_t> Decode(const std::string& data, size_t pixels, int64_t* written = nullptr) {
  std::vector<FF_GIF::LzwEntry> table(FF_GIF::kLzwCodes);
  std::vector<uint8_t> out(pixels, 0xEE);
  int64_t n = FF_GIF::GIFUnpackLZW_(reinterpret_cast<const uint8_t*>(data.data()), data.size(), out.data(),
                                     pixels, table.data());
  if (written) *written = n;
  return out;
}

// For code sizes 2, 4 and 8, and for encoders that either clear a full table or keep coding with
// it full, the whole input must come back exactly. The count must equal the number of pixels.
TEST(GifLzw, RoundTripsAcrossCodeSizesAndFullTables) {
  std::mt19937 rng(7);
  for (int minCode : {2, 4, 8}) {
    for (bool clearWhenFull : {true, false}) {
      SCOPED_TRACE(testing::Message() << "min code " << minCode << " clear " << clearWhenFull);
      // Noise fills the table; long runs exercise the code-not-yet-in-table case.
      std::vector<uint8_t> px;
      // Taking rng() modulo 1 << minCode keeps each pixel inside the code size's alphabet, for
      // example 0 to 3 for size 2.
      for (int i = 0; i < 60000; ++i) px.push_back(static_cast<uint8_t>(rng() % (1 << minCode)));
      px.insert(px.end(), 5000, 1);
      int64_t n = 0;
      EXPECT_EQ(Decode(GifLzwEncode(px, minCode, clearWhenFull), px.size(), &n), px);
      EXPECT_EQ(n, static_cast<int64_t>(px.size()));
    }
  }
}

TEST(GifLzw, StopsAtFramePixelsEndOfDataAndBadCodeSizes) {
  std::vector<uint8_t> px(100, 3);
  std::string data = GifLzwEncode(px, 2);
  int64_t n = 0;
  // String bytes beyond the frame are dropped.
  EXPECT_EQ(Decode(data, 40, &n), std::vector<uint8_t>(40, 3));
  EXPECT_EQ(n, 40);
  // Without the end code and cut short: the pixels that were there.
  std::string cut = GifLzwEncode(px, 2, true, false);
  cut.resize(cut.size() / 2);
  Decode(cut, 100, &n);
  EXPECT_LT(n, 100);
  EXPECT_GT(n, 0);
  // A minimum code size of 12 leaves no room for the table; 11 is read.
  std::string big = data;
  // Byte 0 holds the minimum code size. At 12 the clear code alone would be 4096, with no room
  // left in a 12-bit table, so the decoder returns -1.
  big[0] = 12;
  Decode(big, 100, &n);
  EXPECT_EQ(n, -1);
  std::vector<uint8_t> wide(300, 2);
  // At size 11 the clear code is 2048 and the first codes are 12 bits wide, which the decoder
  // still reads.
  EXPECT_EQ(Decode(GifLzwEncode(wide, 11), 300), wide);
  // A first code that is not a single byte ends the stream.
  EXPECT_EQ(Decode(std::string("\x02\x01\x06\x00", 4), 10, &n), std::vector<uint8_t>(10, 0xEE));
  EXPECT_EQ(n, 0);
}

TEST(GifLzw, InterlacedRowsComeBackInDisplayOrder) {
  // Stream rows of a 1 x 10 frame are display rows 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
  std::vector<uint8_t> stream = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}, display(10);
  // GIFunInterlace_ takes the stream-order buffer first and writes display order into the second
  // buffer. The frame here is 1 wide and 10 high.
  FF_GIF::GIFunInterlace_(stream.data(), display.data(), 1, 10);
  EXPECT_EQ(display, std::vector<uint8_t>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// SetUp drops the GIF index cache so that no earlier test's index is reused. TearDown closes and
// frees everything, so tests may leave the file and images open.
class GifReader : public ::testing::Test {
 protected:
  void SetUp() override {
    FileFmtDef::FFRestoreTables();
    FF_GIF::GIFDropCache();
  }
  void TearDown() override {
    FF_GIF::GIFClose(gif);
    ImgBasic::ImgFree(img);
    ImgBasic::ImgFree(alpha);
  }
  std::string Write(const std::string& bytes, const std::string& name = "t.gif") { return dir.Write(name, bytes); }
  // Outcome returns "" when f succeeds and "group:number" of the last error when it throws EMon.
  // The expected outcome strings in these tests take that form.
  std::string Outcome(const std::function<void()>& f) {
    try {
      f();
      return "";
    } catch (const Errors::EMon&) {
      return std::to_string(Errors::LastErrorGroup()) + ":" + std::to_string(Errors::LastErrorNumber());
    }
  }
  TempDir dir;
  FF_GIF::GifFile gif;
  Qimg img{}, alpha{};
};

// Frame builds a recipe at the origin filled with one index and with no extensions.
GifFrameRecipe Frame(int w, int h, uint8_t value) {
  GifFrameRecipe f;
  f.width = w;
  f.height = h;
  f.pixels.assign(static_cast<size_t>(w) * h, value);
  return f;
}

TEST_F(GifReader, SignatureAndVersion) {
  // The "88a" version is refused with 7:2, while "87a" opens.
  EXPECT_EQ(Outcome([&] { FF_GIF::GIFOpen(gif, Write(GifFile(2, 2, GifRamp(4), 0, {Frame(2, 2, 1)}, "88a")), true); }),
            "7:2");
  EXPECT_EQ(Outcome([&] { FF_GIF::GIFOpen(gif, Write(GifFile(2, 2, GifRamp(4), 0, {Frame(2, 2, 1)}, "87a")), true); }),
            "");
}

TEST_F(GifReader, TimingFollowsTheShortestDelay) {
  auto timed = [](int delay, uint8_t value = 1) {
    GifFrameRecipe f = Frame(2, 2, value);
    f.control = true;
    f.delay = delay;
    return f;
  };
  FFBasic::FFInfoRec info;
  // The frame rate is stored as a double in the bytes of timing starting at element 4, so it is
  // copied out with memcpy. A still picture reports 0.
  FF_GIF::GIFInfo(Write(GifFile(2, 2, GifRamp(4), 0, {Frame(2, 2, 1)}), "still.gif"), info, true);
  EXPECT_EQ(info.picture.imageCount, 1);
  double rate = -1;
  std::memcpy(&rate, &info.picture.timing[4], sizeof rate);
  EXPECT_EQ(rate, 0.0);
  EXPECT_EQ(info.picture.codecName, "Variable-Length-Code LZW (Lempel-Ziv & Welch)");

  // The delays are 10, 20 and 0. The shortest non-zero delay, 10, gives a rate of 100 / 10 = 10.
  // Counted in ticks of that length, the delays become 1, 2 and 1, so a zero delay still lasts one
  // tick, and the total is 4.
  std::string path = Write(GifFile(2, 2, GifRamp(4), 0, {timed(10, 1), timed(20, 2), timed(0, 3)}), "timed.gif");
  FF_GIF::GIFOpen(gif, path, false);
  EXPECT_EQ(gif.frameCount, 3);
  EXPECT_EQ(gif.frameRate, 10.0);
  EXPECT_EQ(gif.totalTicks, 4);
  EXPECT_EQ(gif.frames[0].delay, 1);
  EXPECT_EQ(gif.frames[1].delay, 2);
  EXPECT_EQ(gif.frames[2].delay, 1);
  // Ticks: frame 2 is delivered twice, then frame 3, then the end.
  for (int tick = 1; tick <= 4; ++tick) FF_GIF::GIFLoadNext(gif, img, nullptr);
  EXPECT_EQ(gif.ticksDone, 4);
  // A fifth GIFLoadNext fails with 12:7, and asking GIFLoad for tick 5 of 4 fails with 12:1.
  EXPECT_EQ(Outcome([&] { FF_GIF::GIFLoadNext(gif, img, nullptr); }), "12:7");
  EXPECT_EQ(Outcome([&] { FF_GIF::GIFLoad(gif, img, 5, nullptr); }), "12:1");
  // Full frames: a tick is reached directly, forwards or backwards.
  EXPECT_TRUE(gif.simple);
  for (int tick : {3, 1, 4, 2}) {
    FF_GIF::GIFLoad(gif, img, tick, nullptr);
    EXPECT_EQ(img.data[0], tick == 1 ? 1 : tick == 4 ? 3 : 2) << tick;
    EXPECT_EQ(gif.ticksDone, tick);
  }
  // Quick mode indexes one frame; its rate is 100 div its delay.
  FF_GIF::GIFClose(gif);
  // A true third argument opens in quick mode: only the first frame is indexed, and its delay of
  // 10 still gives a rate of 10.
  FF_GIF::GIFOpen(gif, path, true);
  EXPECT_EQ(gif.frameCount, 1);
  EXPECT_EQ(gif.totalTicks, 1);
  EXPECT_EQ(gif.frameRate, 10.0);
}

TEST_F(GifReader, TransparencyOnlyWithItsFlag) {
  GifFrameRecipe f = Frame(2, 1, 5);
  f.pixels = {5, 6};
  f.control = true;
  f.transparentByte = 5;  // flag clear: no transparent index
  FF_GIF::GIFOpen(gif, Write(GifFile(2, 1, GifRamp(8), 0, {f})), true);
  FF_GIF::GIFLoadNext(gif, img, &alpha);
  // A transparent index is taken only when the control flag is set, so alpha stays 255 everywhere.
  EXPECT_EQ(gif.transparent, -1);
  EXPECT_EQ(std::vector<uint8_t>(alpha.data, alpha.data + 2), std::vector<uint8_t>({255, 255}));
  FF_GIF::GIFClose(gif);
  f.transparent = 5;
  FF_GIF::GIFOpen(gif, Write(GifFile(2, 1, GifRamp(8), 0, {f}), "t2.gif"), true);
  FF_GIF::GIFLoadNext(gif, img, &alpha);
  // The image keeps the transparent pixel's own index 5. Transparency appears only in alpha, as 0.
  EXPECT_EQ(std::vector<uint8_t>(img.data, img.data + 2), std::vector<uint8_t>({5, 6}));
  EXPECT_EQ(std::vector<uint8_t>(alpha.data, alpha.data + 2), std::vector<uint8_t>({0, 255}));
  EXPECT_EQ(alpha.palette[3 * 200], 200) << "grey palette";
}

TEST_F(GifReader, DisposalRestoresBackgroundOrPreviousArea) {
  // 4 x 1 screen, background index 7. Frame 1 full of 1; frame 2 draws 2 at
  // x = 1..2 with a disposal method; frame 3 draws 3 at x = 3.
  auto file = [](int disposal) {
    // The three cases expect the following for frame 3. Disposal 1 leaves frame 2's pixels.
    // Disposal 2 puts background 7 back where frame 2 was. Disposal 3 puts back the 1s that were
    // there before frame 2.
    GifFrameRecipe a = Frame(4, 1, 1), b = Frame(2, 1, 2), c = Frame(1, 1, 3);
    b.left = 1;
    b.control = true;
    b.disposal = disposal;
    c.left = 3;
    return GifFile(4, 1, GifRamp(8), 7, {a, b, c});
  };
  struct Case {
    int disposal;
    std::vector<uint8_t> third;
  } cases[] = {{1, {1, 2, 2, 3}}, {2, {1, 7, 7, 3}}, {3, {1, 1, 1, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disposal);
    // Each case starts with no open file and an empty cache, so the new file is indexed afresh.
    FF_GIF::GIFClose(gif);
    FF_GIF::GIFDropCache();
    FF_GIF::GIFOpen(gif, Write(file(c.disposal), "d" + std::to_string(c.disposal) + ".gif"), false);
    EXPECT_FALSE(gif.simple);  // partial frames are composed by replaying
    FF_GIF::GIFLoadNext(gif, img, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(img.data, img.data + 4), std::vector<uint8_t>({1, 1, 1, 1}));
    FF_GIF::GIFLoadNext(gif, img, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(img.data, img.data + 4), std::vector<uint8_t>({1, 2, 2, 1}));
    FF_GIF::GIFLoadNext(gif, img, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(img.data, img.data + 4), c.third);
    // Going back replays from the start.
    FF_GIF::GIFLoad(gif, img, 2, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(img.data, img.data + 4), std::vector<uint8_t>({1, 2, 2, 1}));
  }
}

TEST_F(GifReader, PartialFramesAreClippedAndKeyedOnTransparency) {
  // 3 x 3 screen cleared to background 4; a 2 x 2 frame at (2, 2) overhangs
  // the screen; its index 9 is transparent.
  GifFrameRecipe f = Frame(2, 2, 0);
  f.left = 2;
  f.top = 2;
  f.pixels = {9, 5, 6, 7};
  f.control = true;
  f.transparent = 9;
  FF_GIF::GIFOpen(gif, Write(GifFile(3, 3, GifRamp(16), 4, {f})), true);
  FF_GIF::GIFLoadNext(gif, img, nullptr);
  // At (2, 2) only the frame's top-left pixel lands on the screen, and it is the transparent 9, so
  // the screen keeps background 4.
  EXPECT_EQ(std::vector<uint8_t>(img.data, img.data + 9), std::vector<uint8_t>({4, 4, 4, 4, 4, 4, 4, 4, 4}));
  f.left = 1;
  f.top = 1;
  FF_GIF::GIFClose(gif);
  FF_GIF::GIFOpen(gif, Write(GifFile(3, 3, GifRamp(16), 4, {f}), "p2.gif"), true);
  FF_GIF::GIFLoadNext(gif, img, nullptr);
  // At (1, 1) the 9 leaves 4 in place, while 5, 6 and 7 land on screen indices 5, 7 and 8.
  EXPECT_EQ(std::vector<uint8_t>(img.data, img.data + 9), std::vector<uint8_t>({4, 4, 4, 4, 4, 5, 4, 6, 7}));
}

TEST_F(GifReader, LaterFullFramesKeepTheCanvasUnderTransparentPixels) {
  GifFrameRecipe a = Frame(2, 1, 1), b = Frame(2, 1, 0);
  b.pixels = {0, 2};
  b.control = true;
  b.transparent = 0;
  FF_GIF::GIFOpen(gif, Write(GifFile(2, 1, GifRamp(4), 0, {a, b})), false);
  FF_GIF::GIFLoadNext(gif, img, nullptr);
  FF_GIF::GIFLoadNext(gif, img, &alpha);
  // Frame 2 covers the whole screen, yet its transparent pixel 0 keeps frame 1's value of 1
  // underneath.
  EXPECT_EQ(std::vector<uint8_t>(img.data, img.data + 2), std::vector<uint8_t>({1, 2}));
}

TEST_F(GifReader, InterlacedFramesAndLocalPalettes) {
  GifFrameRecipe f = Frame(3, 10, 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 3; ++x) f.pixels[y * 3 + x] = static_cast<uint8_t>(y * 3 + x);
  f.interlaced = true;
  f.localTable = GifRamp(32);
  // The local table overrides the two-entry global one. Entry 4, (4, 8, 12) in red-first order,
  // gets red 200.
  f.localTable[3 * 4] = 200;  // entry 4 red
  FF_GIF::GIFOpen(gif, Write(GifFile(3, 10, GifRamp(2), 0, {f})), true);
  FF_GIF::GIFLoadNext(gif, img, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(img.data, img.data + 30), f.pixels);
  EXPECT_TRUE(gif.paletteChanged);
  // Bgr reads blue, green, red: pixel (1, 1) holds index 4 and gives {12, 8, 200}, and index 5
  // gives {15, 10, 5}. So the palette is stored blue first.
  EXPECT_EQ(Bgr(img, 1, 1), std::vector<int>({12, 8, 200}));
  EXPECT_EQ(Bgr(img, 2, 1), std::vector<int>({15, 10, 5}));
}

TEST_F(GifReader, ExtensionsAreSkippedByTheirSubBlocks) {
  // An application extension whose data holds zero bytes and image separators.
  std::string app = Bytes().u8(0x21).u8(0xFF).u8(11).str("ICCRGBG1012").u8(6).raw({0, ',', 0, 0, ',', 0}).u8(0).get();
  GifFrameRecipe a = Frame(2, 1, 1), b = Frame(2, 1, 2);
  a.before = app + Bytes().u8(0x21).u8(0xFE).u8(3).str("hi!").u8(0).get();
  b.before = app;
  FF_GIF::GIFOpen(gif, Write(GifFile(2, 1, GifRamp(4), 0, {a, b})), false);
  EXPECT_EQ(gif.frameCount, 2);
  FF_GIF::GIFLoadNext(gif, img, nullptr);
  EXPECT_EQ(img.data[0], 1);
}

TEST_F(GifReader, TruncatedAndHostileFiles) {
  std::string good = GifFile(8, 8, GifRamp(4), 0, {Frame(8, 8, 1), Frame(8, 8, 2)});
  // Cut inside the second frame's data: its header is complete, so it is indexed.
  std::string cut = good.substr(0, good.size() - 6);
  FF_GIF::GIFOpen(gif, Write(cut, "cut.gif"), false);
  EXPECT_EQ(gif.frameCount, 2);
  FF_GIF::GIFLoadNext(gif, img, nullptr);
  EXPECT_EQ(Outcome([&] { FF_GIF::GIFLoadNext(gif, img, nullptr); }), "7:3");
  FF_GIF::GIFClose(gif);

  auto descriptorOnly = [](int sw, int sh, int fw, int fh) {
    // descriptorOnly writes a screen with no global table and one descriptor with no local table,
    // and nothing after it. Most cases append the same short LZW block after it.
    return Bytes().str("GIF89a").le16(sw).le16(sh).u8(0).u8(0).u8(0).u8(',').le16(0).le16(0).le16(fw).le16(fh).u8(0).get();
  };
  struct Case {
    const char* what;
    std::string file;
    std::string outcome;
  } cases[] = {
      {"no image data", descriptorOnly(32, 32, 32, 32), "7:9"},
      {"screen of zero width", descriptorOnly(0, 32, 1, 1) + "\x02\x02\x4C\x01\x00", "7:4"},
      {"frame far larger than its data", descriptorOnly(600, 600, 1200, 1200) + "\x02\x02\x4C\x01\x00", "7:3"},
      {"frame far larger than the screen", descriptorOnly(32, 32, 20000, 20000) + "\x02\x02\x4C\x01\x00", "7:4"},
      {"frame far larger than the screen, no data", descriptorOnly(32, 32, 65535, 1321), "7:4"},
      {"screen far larger than the file", descriptorOnly(30000, 30000, 1, 1) + "\x02\x02\x4C\x01\x00", "7:3"},
      {"screen too large for the record", descriptorOnly(65535, 65535, 1, 1) + "\x02\x02\x4C\x01\x00", "7:1"},
      {"no frame at all", Bytes().str("GIF89a").le16(1).le16(1).u8(0).u8(0).u8(0).u8(';').get(), "12:7"},
      {"code size 12", descriptorOnly(2, 2, 2, 2) + "\x0C\x02\x4C\x01\x00", "7:3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // TrackedBaseline checks that a failed load leaves no tracked memory or file behind.
    TrackedBaseline before;
    EXPECT_EQ(LoadOutcome(Write(c.file, "bad.gif"), img, &alpha), c.outcome);
    EXPECT_TRUE(before.Unchanged());
  }
}

// A frame rectangle far larger than the screen is refused before anything is
// allocated, however much data follows it.
TEST_F(GifReader, HugeFrameOnASmallScreenAllocatesNothing) {
  // This is an 8192 x 8192 frame on a 16 x 16 screen with code size 8, followed by 4000 full
  // sub-blocks of data.
  std::string file = Bytes().str("GIF89a").le16(16).le16(16).u8(0).u8(0).u8(0).u8(',').le16(0).le16(0).le16(8192)
                         .le16(8192).u8(0).get();
  file += "\x08";
  for (int i = 0; i < 4000; ++i) file += std::string("\xFF") + std::string(255, '\x55');
  file += std::string(1, '\0') + ";";
  FF_GIF::GIFOpen(gif, Write(file, "huge.gif"), true);
  // MemAllocRequests is unchanged across the failing load, so the refusal comes before any
  // allocation.
  const int64_t requests = Basic::MemAllocRequests();
  EXPECT_EQ(Outcome([&] { FF_GIF::GIFLoadNext(gif, img, nullptr); }), "7:4");
  EXPECT_EQ(Basic::MemAllocRequests(), requests);
}

// Rows below the screen are never decoded: a frame taller than the screen
// whose data ends at the screen's bottom loads.
TEST_F(GifReader, RowsBelowTheScreenAreNotDecoded) {
  GifFrameRecipe f = Frame(4, 6, 0);
  // The frame is 4 x 6 on a 4 x 2 screen, and its 8 pixels of data still load in full.
  f.pixels = {1, 2, 3, 4, 5, 6, 7, 8};  // the two rows on the screen only
  FF_GIF::GIFOpen(gif, Write(GifFile(4, 2, GifRamp(16), 0, {f})), true);
  EXPECT_EQ(Outcome([&] { FF_GIF::GIFLoadNext(gif, img, nullptr); }), "");
  EXPECT_EQ(std::vector<uint8_t>(img.data, img.data + 8), f.pixels);
}

TEST_F(GifReader, CacheIsKeyedByNameSizeAndDate) {
  GifFrameRecipe t = Frame(2, 2, 1);
  t.control = true;
  t.delay = 5;
  std::string path = Write(GifFile(2, 2, GifRamp(4), 0, {t, t, t}));
  FF_GIF::GIFOpen(gif, path, false);
  EXPECT_EQ(gif.frameCount, 3);
  FF_GIF::GIFClose(gif);
  // The same file again: the cached index, with a file of its own.
  FF_GIF::GIFOpen(gif, path, false);
  EXPECT_EQ(gif.frameCount, 3);
  FF_GIF::GIFLoad(gif, img, 3, nullptr);
  FF_GIF::GIFClose(gif);
  // A changed file is indexed again.
  Write(GifFile(2, 2, GifRamp(4), 0, {t, t}));
  FF_GIF::GIFOpen(gif, path, false);
  EXPECT_EQ(gif.frameCount, 2);
}

TEST_F(GifReader, UniLayerReadsStillsAndAnimations) {
  GifFrameRecipe t = Frame(2, 2, 1);
  t.control = true;
  t.delay = 10;
  Conform::UniInfoRec info;
  // UniInfo reports format 4 as a multi-image kind with 3 images. UniImgLoad then takes an image
  // number.
  ASSERT_TRUE(Conform::UniInfo(Write(GifFile(2, 2, GifRamp(4), 0, {t, t, t}), "anim.gif"), info));
  EXPECT_EQ(info.formatId, 4);
  EXPECT_EQ(info.kind, Conform::kKindMulti);
  EXPECT_EQ(info.picture.imageCount, 3);
  Conform::UniFile uf;
  Conform::UniOpen(uf, info);
  Conform::UniImgLoad(uf, img, 3);
  EXPECT_EQ(img.width, 2);
  Conform::UniClose(uf);
}

// giflib as the reference decoder --------------------------------------------

struct GifLib {
  // giflib is loaded at run time. Each pointer is null if the library or the symbol is missing,
  // and the test then skips. The destructor closes the handle.
  void* handle = dlopen("libgif.so.7", RTLD_NOW);
  decltype(&DGifOpenFileName) open = handle ? reinterpret_cast<decltype(&DGifOpenFileName)>(dlsym(handle, "DGifOpenFileName")) : nullptr;
  decltype(&DGifSlurp) slurp = handle ? reinterpret_cast<decltype(&DGifSlurp)>(dlsym(handle, "DGifSlurp")) : nullptr;
  decltype(&DGifCloseFile) close = handle ? reinterpret_cast<decltype(&DGifCloseFile)>(dlsym(handle, "DGifCloseFile")) : nullptr;
  ~GifLib() {
    if (handle) dlclose(handle);
  }
};

// For every invalid corpus file, loading must fail. Every other file must load, and its first
// frame must match giflib's first image pixel for pixel, skipping the transparent index. The
// palette must match too. More than 10 files must be compared.
TEST_F(GifReader, CorpusFirstFramesMatchGiflib) {
  REQUIRE_CORPUS();
  GifLib lib;
  if (!lib.open || !lib.slurp || !lib.close) GTEST_SKIP() << "giflib not available";
  int compared = 0;
  for (const CorpusRow& row : CorpusRows("gif")) {
    SCOPED_TRACE(row.path);
    std::string outcome = LoadOutcome(row.full, img, &alpha);
    if (row.klass == "invalid") {
      EXPECT_NE(outcome, "");
      continue;
    }
    ASSERT_EQ(outcome, "");
    int err = 0;
    GifFileType* ref = lib.open(row.full.c_str(), &err);
    if (!ref) continue;
    if (lib.slurp(ref) == GIF_OK && ref->ImageCount > 0) {
      const SavedImage& s = ref->SavedImages[0];
      const GifImageDesc& d = s.ImageDesc;
      int transparent = -1;
      // In the graphic control block, bit 0 of byte 0 is the transparency flag and byte 3 holds
      // the index.
      for (int e = 0; e < s.ExtensionBlockCount; ++e)
        if (s.ExtensionBlocks[e].Function == GRAPHICS_EXT_FUNC_CODE && (s.ExtensionBlocks[e].Bytes[0] & 1))
          transparent = static_cast<uint8_t>(s.ExtensionBlocks[e].Bytes[3]);
      // The comparison stops at the image's edges, since a frame may overhang the screen.
      for (int y = 0; y < d.Height && d.Top + y < img.height; ++y)
        for (int x = 0; x < d.Width && d.Left + x < img.width; ++x) {
          uint8_t want = s.RasterBits[y * d.Width + x];
          if (want == transparent) continue;
          ASSERT_EQ(img.data[(d.Top + y) * img.width + d.Left + x], want) << x << "," << y;
        }
      // The frame's local map is used if it has one, otherwise the global map. Red sits at 3i + 2
      // and blue at 3i here.
      const ColorMapObject* map = d.ColorMap ? d.ColorMap : ref->SColorMap;
      for (int i = 0; map && i < map->ColorCount; ++i) {
        ASSERT_EQ(img.palette[3 * i + 2], map->Colors[i].Red);
        ASSERT_EQ(img.palette[3 * i], map->Colors[i].Blue);
      }
      ++compared;
    }
    lib.close(ref, &err);
  }
  EXPECT_GT(compared, 10);
}

TEST_F(GifReader, CorpusAnimationsPlayToTheEnd) {
  REQUIRE_CORPUS();
  for (const CorpusRow& row : CorpusRows("gif")) {
    if (row.klass == "invalid") continue;
    SCOPED_TRACE(row.path);
    FF_GIF::GIFOpen(gif, row.full, false);
    // Every valid corpus file, indexed in full, must load each of its totalTicks ticks without
    // error.
    for (int t = 0; t < gif.totalTicks; ++t) ASSERT_EQ(Outcome([&] { FF_GIF::GIFLoadNext(gif, img, &alpha); }), "");
    FF_GIF::GIFClose(gif);
  }
}

}  // namespace
