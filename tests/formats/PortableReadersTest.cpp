// The PNM, SGI, Sun raster and XPM readers: built files for each rule,
// their run-length decoders on byte buffers, and the shared corpus (the same
// picture in several of these formats must decode to the same pixels).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ClassicTestUtil.h"
#include "Conform.h"
#include "CorpusManifest.h"
#include "FF_PNM.h"
#include "FF_RAS.h"
#include "FF_SGI.h"
#include "FF_XPM.h"
#include "FileFmtDef.h"
#include "TempDir.h"

using ImgBasic::Qimg;

namespace {

// Each int is narrowed to uint8_t, so the tables below can list bytes as plain literals.
std::vector<uint8_t> V(std::initializer_list<int> v) { return std::vector<uint8_t>(v.begin(), v.end()); }
// Copies only the first n bytes of the decoded image, so a test compares just the pixels it built.
std::vector<uint8_t> Data(const Qimg& img, size_t n) { return std::vector<uint8_t>(img.data, img.data + n); }

// SetUp restores the format tables before each test; TearDown frees the one img that a test reuses
// across several loads.
class PortableReaders : public ::testing::Test {
 protected:
  void SetUp() override { FileFmtDef::FFRestoreTables(); }
  void TearDown() override { ImgBasic::ImgFree(img); }
  // Passes 2147483647, the largest int32 value, as FFInfo's second argument and returns the filled
  // record by value.
  FFBasic::FFInfoRec Info(const std::string& path) {
    FFBasic::FFInfoRec info;
    Conform::FFInfo(path, 2147483647, info);
    return info;
  }
  TempDir dir;
  // Value-initialised, so TearDown's ImgFree gets zeroed fields when a test never loads anything.
  Qimg img{};
};

// ---------------------------------------------------------------------------
// PNM

TEST_F(PortableReaders, PnmValueShiftBringsSamplesToEightBits) {
  // The shift brings the declared maximum up to 8 bits: 15 << 4 = 240, 3 << 6 = 192, 1 << 7 = 128,
  // and 255 needs none.
  EXPECT_EQ(FF_PNM::PnmValueShift(255), 0);
  EXPECT_EQ(FF_PNM::PnmValueShift(15), 4);
  EXPECT_EQ(FF_PNM::PnmValueShift(3), 6);
  EXPECT_EQ(FF_PNM::PnmValueShift(1), 7);
  // The cases trace the scaling: maximum 15 turns samples 15 and 1 into 240 and 16; maximum 1
  // turns 1 into 128; 16-bit samples 0x1234 and 0xFFFF keep their high bytes 0x12 and 0xFF;
  // maximum 1023 turns 1023 and 512 into 255 and 128.
  struct Case {
    const char* what;
    std::string file;
    std::vector<uint8_t> pixels;
  } cases[] = {
      {"binary, maximum 15", std::string("P5 2 1 15\n\x0F\x01", 12), V({240, 16})},
      {"ASCII, maximum 255", "P2\n3 1\n255\n0 128 255\n", V({0, 128, 255})},
      {"bilevel grey", "P2 2 1 1 0 1", V({0, 128})},
      {"two-byte samples", std::string("P5 2 1 65535\n\x12\x34\xFF\xFF", 17), V({0x12, 0xFF})},
      {"ASCII, maximum 1023", "P2 2 1 1023 1023 512", V({255, 128})},
      {"comments anywhere", "P2 # a comment\n2 # width\n# height next\n1 255\n7 # seven\n9", V({7, 9})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // LoadOutcome yields "" on success and "group:number" on failure, as the XPM test confirms
    // against LastErrorGroup and LastErrorNumber.
    ASSERT_EQ(LoadOutcome(dir.Write("v.pgm", c.file), img), "");
    ASSERT_EQ(img.bitsPerPixel, 8u);
    EXPECT_EQ(Data(img, c.pixels.size()), c.pixels);
    // Green component of palette entry 77: grey files get a ramp in which entry i holds i.
    EXPECT_EQ(img.palette[3 * 77 + 1], 77) << "grey palette";
  }
}

TEST_F(PortableReaders, PnmColourIsRedFirstInTheFile) {
  // The file stores red, green, blue as 10 20 30, and Bgr reports blue first, so the order
  // reverses.
  ASSERT_EQ(LoadOutcome(dir.Write("c.ppm", "P3 1 1 255 10 20 30"), img), "");
  EXPECT_EQ(Bgr(img, 0, 0), std::vector<int>({30, 20, 10}));
}

TEST_F(PortableReaders, PnmSeveralImagesPerFile) {
  // Two complete 1 x 1 P6 images back to back in one file.
  std::string two = std::string("P6 1 1 255\n\x01\x02\x03") + "P6 1 1 255\n\x04\x05\x06";
  std::string path = dir.Write("two.ppm", two);
  FF_PNM::PnmFile pf;
  FF_PNM::PnmOpen(pf, path);
  EXPECT_EQ(pf.imageCount, 2);
  // Asking for image 5 of 2 gives the last one, whose file bytes 4 5 6 read back blue first as 6 5
  // 4.
  FF_PNM::PnmLoad(pf, img, 5);  // clamped to the last image
  EXPECT_EQ(Bgr(img, 0, 0), std::vector<int>({6, 5, 4}));
  FF_PNM::PnmLoad(pf, img, 0);
  EXPECT_EQ(Bgr(img, 0, 0), std::vector<int>({3, 2, 1}));
  FF_PNM::PnmClose(pf);
  // Through the uni layer: several images make a multi-frame source.
  Conform::UniInfoRec info;
  ASSERT_TRUE(Conform::UniInfo(path, info));
  EXPECT_EQ(info.kind, Conform::kKindMulti);
  EXPECT_EQ(info.picture.imageCount, 2);
  Conform::UniFile uf;
  Conform::UniOpen(uf, info);
  // Index 2 yields the second image's pixels here.
  Conform::UniImgLoad(uf, img, 2);
  EXPECT_EQ(Bgr(img, 0, 0), std::vector<int>({6, 5, 4}));
  Conform::UniClose(uf);
  // The scan ends quietly at trailing bytes and at an image of another size.
  for (const std::string& tail : {std::string("\n\n"), std::string("garbage"), std::string("P6 2 1 255\n123456")}) {
    FF_PNM::PnmOpen(pf, dir.Write("tail.ppm", std::string("P6 1 1 255\n\x01\x02\x03") + tail));
    EXPECT_EQ(pf.imageCount, 1) << tail;
    FF_PNM::PnmClose(pf);
  }
}

// Each refusal must produce its exact outcome and leave the TrackedBaseline snapshot taken before
// the load unchanged.
TEST_F(PortableReaders, PnmRefusals) {
  struct Case {
    const char* what;
    std::string file;
    std::string outcome;
  } cases[] = {
      {"no magic", "X5 1 1 255\n\x01", "7:2"},
      {"empty file", "", "7:2"},
      {"bitmap P4", "P4 8 1\n\xFF", "7:1"},
      {"bitmap P1", "P1 2 1 0 1", "7:1"},
      {"word for a size", "P5 wide 1 255\n\x01", "3:2147483647"},
      {"negative size", "P5 -3 1 255\n\x01", "7:4"},
      {"maximum 0", "P5 1 1 0\n\x01", "7:4"},
      {"binary data missing", "P6 200 200 255\n\x01\x02", "6:3"},
      {"ASCII data missing", "P2 3 1 255 1 2", "6:3"},
      {"ASCII data not a number", "P2 2 1 255 1 x", "3:2147483647"},
  };
  // Worked sizes: 200 x 200 RGB needs 120000 data bytes but gets 2, and the ASCII case needs 3
  // samples but gets 2; both end as group 6, number 3.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrackedBaseline before;
    EXPECT_EQ(LoadOutcome(dir.Write("bad.pgm", c.file), img), c.outcome);
    EXPECT_TRUE(before.Unchanged());
  }
  LoadOutcome(dir.Write("bad.pgm", "P5 wide 1 255\n\x01"), img);
  // The error text quotes the token that failed to parse.
  EXPECT_EQ(Errors::LastErrorText(), "'wide' is not a valid integer value");
}

TEST_F(PortableReaders, PnmInformation) {
  // Only ASCII files report codec "Ascii encoded"; timing[6] is 0 here and 1 for the binary file
  // below.
  FFBasic::FFInfoRec a = Info(dir.Write("a.ppm", "P3 2 1 255 1 2 3 4 5 6"));
  EXPECT_EQ(a.picture.formatId, 15);
  EXPECT_EQ(a.picture.bitsPerPixel, 24);
  EXPECT_EQ(a.picture.codecName, "Ascii encoded");
  EXPECT_EQ(a.picture.timing[6], 0);
  FFBasic::FFInfoRec b = Info(dir.Write("b.pgm", std::string("P5 2 1 255\n\x01\x02", 13)));
  EXPECT_EQ(b.picture.bytesPerPixel, 1);
  EXPECT_EQ(b.picture.codecName, "Binary encoded");
  EXPECT_EQ(b.picture.timing[6], 1);
  EXPECT_EQ(b.picture.readableFlag, -1);
}

// ---------------------------------------------------------------------------
// SGI

Bytes SgiHeader(int storage, int bpc, int dimension, int x, int y, int z, uint32_t colourMap = 0) {
  // Header layout: magic 474, storage, bytes per channel, dimension, x, y, z, three 32-bit words,
  // 80 zero bytes, colour-map word and 404 zero bytes, making 512 bytes in all, so pixel data and
  // row tables start at offset 512.
  Bytes b;
  b.be16(474).u8(storage).u8(bpc).be16(dimension).be16(x).be16(y).be16(z).be32(0).be32(255).be32(0);
  b.fill(80, 0).be32(colourMap).fill(404, 0);
  return b;
}

// A count byte with its high bit set copies that many values, a count without it repeats the next
// value, and a zero count ends the row; terminated is set only when the zero comes before the row
// is full.
TEST(SgiDecoder, RunLengthRows) {
  struct Case {
    const char* what;
    std::vector<uint8_t> in;
    int bpc;
    int64_t count;
    bool terminated;
    std::vector<uint8_t> out;
  } cases[] = {
      {"copy and repeat", V({0x82, 1, 2, 0x03, 9, 0}), 1, 5, false, V({1, 2, 9, 9, 9})},
      {"ends early at zero", V({0x01, 7, 0}), 1, 3, true, V({7, 0, 0})},
      {"repeat cut at the row end", V({0x05, 4, 0}), 1, 3, false, V({4, 4, 4})},
      {"two-byte values keep the high byte", V({0, 0x82, 1, 2, 3, 4, 0, 0x02, 9, 8, 0, 0}), 2, 4, false,
       V({1, 3, 9, 9})},
      {"data runs out", V({0x84, 1, 2}), 1, 4, false, V({1, 2, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts at zero, so the bytes a short input never writes show up as 0 in "data runs out".
    std::vector<uint8_t> out(c.count, 0);
    bool terminated = false;
    FF_SGI::SGIUnpackRow_(c.in.data(), c.in.size(), out.data(), c.count, c.bpc, terminated);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(terminated, c.terminated);
  }
}

TEST_F(PortableReaders, SgiChannelsAndRowOrder) {
  // Dimension 2: one channel, 2 x 2, first stored row at the bottom.
  ASSERT_EQ(LoadOutcome(dir.Write("g.sgi", SgiHeader(0, 1, 2, 2, 2, 1).raw(V({1, 2, 3, 4})).get()), img), "");
  EXPECT_EQ(Data(img, 4), V({3, 4, 1, 2}));
  EXPECT_EQ(img.palette[3 * 9], 9);
  // Four channels (planes red, green, blue, alpha) to blue, green, red, alpha.
  ASSERT_EQ(LoadOutcome(dir.Write("c.sgi", SgiHeader(0, 1, 3, 1, 1, 4).raw(V({10, 20, 30, 40})).get()), img), "");
  EXPECT_EQ(Data(img, 4), V({30, 20, 10, 40}));
  // Two bytes per value: the high byte.
  ASSERT_EQ(LoadOutcome(dir.Write("w.sgi", SgiHeader(0, 2, 3, 1, 1, 3).raw(V({1, 9, 2, 9, 3, 9})).get()), img), "");
  EXPECT_EQ(Data(img, 3), V({3, 2, 1}));
  // Two channels: grey, the second dropped.
  ASSERT_EQ(LoadOutcome(dir.Write("ga.sgi", SgiHeader(0, 1, 3, 2, 1, 2).raw(V({5, 6, 200, 200})).get()), img), "");
  EXPECT_EQ(img.bitsPerPixel, 8u);
  EXPECT_EQ(Data(img, 2), V({5, 6}));
}

TEST_F(PortableReaders, SgiRunLengthWithRowTables) {
  // 3 x 2, one channel: row 0 at offset 528 "repeat 7 three times", row 1
  // shares row 0's data (the tables may point anywhere).
  Bytes b = SgiHeader(1, 1, 2, 3, 2, 1);
  // After the 512-byte header, the start table (two 4-byte entries, both 528) and the length table
  // (both 3) take 16 bytes, so the shared row data lands exactly at 528.
  b.be32(528).be32(528).be32(3).be32(3).raw(V({0x03, 7, 0}));
  ASSERT_EQ(LoadOutcome(dir.Write("r.sgi", b.get()), img), "");
  EXPECT_EQ(Data(img, 6), V({7, 7, 7, 7, 7, 7}));
  FFBasic::FFInfoRec info = Info(dir / "r.sgi");
  EXPECT_EQ(info.picture.codecName, "Run Length Encoding (RLE)");
  EXPECT_EQ(info.picture.timing[6], 1);
}

TEST_F(PortableReaders, SgiRefusals) {
  // Storage 1 with one row: its start-table entry 100000 lies past the end of the file, giving
  // outcome 7:3.
  Bytes rowsOutside = SgiHeader(1, 1, 2, 3, 1, 1);
  rowsOutside.be32(100000).be32(3);
  struct Case {
    const char* what;
    std::string file;
    std::string outcome;
  } cases[] = {
      {"wrong magic", Bytes().be16(475).fill(600, 0).get(), "7:2"},
      {"short header", Bytes().be16(474).fill(50, 0).get(), "6:3"},
      {"colour-mapped", SgiHeader(0, 1, 2, 1, 1, 1, 1).u8(0).get(), "7:1"},
      {"storage 2", SgiHeader(2, 1, 2, 1, 1, 1).u8(0).get(), "7:1"},
      {"five channels", SgiHeader(0, 1, 3, 1, 1, 5).fill(5, 0).get(), "7:1"},
      {"zero width", SgiHeader(0, 1, 2, 0, 1, 1).get(), "7:4"},
      {"rows missing", SgiHeader(0, 1, 3, 300, 300, 3).fill(10, 0).get(), "6:3"},
      {"row tables missing", SgiHeader(1, 1, 3, 300, 300, 3).fill(10, 0).get(), "6:3"},
      {"row outside the file", rowsOutside.get(), "7:3"},
  };
  // Sizes behind the 6:3 cases: 300 x 300 x 3 planes of raw data, or 900 row-table entries,
  // against 10 bytes present.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrackedBaseline before;
    EXPECT_EQ(LoadOutcome(dir.Write("bad.sgi", c.file), img), c.outcome);
    EXPECT_TRUE(before.Unchanged());
  }
}

// ---------------------------------------------------------------------------
// Sun raster

Bytes RasHeader(int w, int h, int depth, int type, int mapType = 0, int mapLength = 0, int length = 0) {
  // Eight big-endian 32-bit words make a 32-byte header: magic, width, height, depth, length,
  // type, map type and map length.
  Bytes b;
  return b.be32(0x59A66A95).be32(w).be32(h).be32(depth).be32(length).be32(type).be32(mapType).be32(mapLength);
}

TEST(RasDecoder, RunLengthStreamOfPaddedRows) {
  // Rows of 3 bytes padded to 4: 128 0 is a single 128; 128 n v is n + 1 copies.
  std::vector<uint8_t> in = V({1, 128, 0, 2, 0, 128, 2, 5, 0});
  std::vector<uint8_t> out(6, 0xEE);
  // Tokens 1, "128 0", 2, pad 0, "128 2 5" and pad 0 decode to 8 bytes, two padded rows of 4, and
  // the pads are dropped from out.
  EXPECT_EQ(FF_RAS::RASUnpackRLE_(in.data(), in.size(), out.data(), 3, 4, 2), 8);
  EXPECT_EQ(out, V({1, 128, 2, 5, 5, 5}));
}

TEST_F(PortableReaders, RasRowsPixelOrderAndFillBytes) {
  // Odd width, run-length: each row's padding byte stays out of the next row.
  Bytes rle = RasHeader(3, 2, 8, 2).raw(V({1, 2, 3, 0, 128, 3, 4}));
  ASSERT_EQ(LoadOutcome(dir.Write("rle.ras", rle.get()), img), "");
  EXPECT_EQ(Data(img, 6), V({1, 2, 3, 4, 4, 4}));
  EXPECT_EQ(img.palette[3 * 50], 50) << "no colour map: grey ramp";
  // 24 bits: type 1 as stored, type 3 (red first) exchanged.
  ASSERT_EQ(LoadOutcome(dir.Write("t1.ras", RasHeader(1, 1, 24, 1).raw(V({1, 2, 3, 0})).get()), img), "");
  EXPECT_EQ(Bgr(img, 0, 0), std::vector<int>({1, 2, 3}));
  ASSERT_EQ(LoadOutcome(dir.Write("t3.ras", RasHeader(1, 1, 24, 3).raw(V({1, 2, 3, 0})).get()), img), "");
  EXPECT_EQ(Bgr(img, 0, 0), std::vector<int>({3, 2, 1}));
  // 32 bits: the fill byte comes first in the file and last in the image.
  ASSERT_EQ(LoadOutcome(dir.Write("t32.ras", RasHeader(1, 1, 32, 1).raw(V({9, 1, 2, 3})).get()), img), "");
  EXPECT_EQ(Data(img, 4), V({1, 2, 3, 9}));
  ASSERT_EQ(LoadOutcome(dir.Write("t32r.ras", RasHeader(1, 1, 32, 3).raw(V({9, 1, 2, 3})).get()), img), "");
  EXPECT_EQ(Data(img, 4), V({3, 2, 1, 9}));
  // Stored rows without padding when the file is too short for padded ones.
  ASSERT_EQ(LoadOutcome(dir.Write("np.ras", RasHeader(1, 2, 8, 1).raw(V({5, 6})).get()), img), "");
  EXPECT_EQ(Data(img, 2), V({5, 6}));
}

TEST_F(PortableReaders, RasColourMapPlanes) {
  // Two entries: reds 10 11, greens 20 21, blues 30 31.
  Bytes b = RasHeader(2, 1, 8, 1, 1, 6).raw(V({10, 11, 20, 21, 30, 31})).raw(V({1, 0}));
  ASSERT_EQ(LoadOutcome(dir.Write("map.ras", b.get()), img), "");
  EXPECT_EQ(Bgr(img, 0, 0), std::vector<int>({31, 21, 11}));
  EXPECT_EQ(Bgr(img, 1, 0), std::vector<int>({30, 20, 10}));
  // A map of another type is skipped by its length as well.
  Bytes raw = RasHeader(1, 1, 24, 1, 2, 3).raw(V({7, 7, 7})).raw(V({1, 2, 3, 0}));
  ASSERT_EQ(LoadOutcome(dir.Write("raw.ras", raw.get()), img), "");
  EXPECT_EQ(Bgr(img, 0, 0), std::vector<int>({1, 2, 3}));
}

TEST_F(PortableReaders, RasRefusalsAndInformation) {
  struct Case {
    const char* what;
    std::string file;
    std::string outcome;
  } cases[] = {
      {"wrong magic", Bytes().be32(0x59A66A96).fill(40, 0).get(), "7:2"},
      {"1-bit", RasHeader(8, 1, 1, 1).u8(0xFF).u8(0).get(), "7:1"},
      {"type 5", RasHeader(1, 1, 8, 5).u8(0).get(), "7:1"},
      {"run-length ends early", RasHeader(4, 4, 8, 2).raw(V({128, 5, 1})).get(), "7:3"},
      {"rows missing", RasHeader(40, 40, 24, 1).fill(100, 0).get(), "6:3"},
      {"colour map longer than the file", RasHeader(1, 1, 8, 1, 1, 3000).fill(10, 0).get(), "6:3"},
      {"too large for the record", RasHeader(60000, 60000, 32, 1).get(), "7:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrackedBaseline before;
    EXPECT_EQ(LoadOutcome(dir.Write("bad.ras", c.file), img), c.outcome);
    EXPECT_TRUE(before.Unchanged());
  }
  // The run-length file reports timing[6] as 2, while the SGI run-length file above reports 1.
  FFBasic::FFInfoRec info = Info(dir.Write("i.ras", RasHeader(3, 2, 8, 2).raw(V({1, 2, 3, 0, 4, 5, 6, 0})).get()));
  EXPECT_EQ(info.picture.formatId, 14);
  EXPECT_EQ(info.picture.width, 3);
  EXPECT_EQ(info.picture.bitsPerPixel, 8);
  EXPECT_EQ(info.picture.timing[6], 2);
  EXPECT_EQ(info.picture.codecName, "Run Length Encoding (RLE)");
}

// ---------------------------------------------------------------------------
// XPM

int FakeXpm(const char* path, FF_XPM::XpmDecodeRec* rec) {
  // Sets the size on every call but copies pixels only when given a buffer; a path containing
  // "fail" returns 1.
  if (std::string(path).find("fail") != std::string::npos) return 1;
  rec->width = 2;
  rec->height = 1;
  if (rec->pixels) std::memcpy(rec->pixels, "\x01\x02\x03\x04\x05\x06", 6);
  return 0;
}

// Succeeds while no pixel buffer is passed and returns 2 once one is, so the load fails after the
// size is known.
int SecondCallFails(const char*, FF_XPM::XpmDecodeRec* rec) {
  rec->width = rec->height = 4;
  return rec->pixels ? 2 : 0;
}

// Reports 60000 x 60000, which the load refuses with 7:1.
int HugeXpm(const char*, FF_XPM::XpmDecodeRec* rec) {
  rec->width = rec->height = 60000;
  return 0;
}

TEST_F(PortableReaders, XpmNeedsItsDecodingFunction) {
  std::string path = dir.Write("p.xpm", "/* XPM */\nstatic char *x[] = {\"1 1 1 1\", \"a c #FF0000\", \"a\"};\n");
  // With no decoder set, loading, FFInfo and UniInfo all fail with group 7, number 8.
  EXPECT_EQ(LoadOutcome(path, img), "7:8");
  FFBasic::FFInfoRec info;
  Errors::MonQuietNext();
  Conform::FFInfo(path, 2147483647, info);
  EXPECT_EQ(Errors::LastErrorGroup(), 7);
  EXPECT_EQ(Errors::LastErrorNumber(), 8);
  Conform::UniInfoRec uni;
  EXPECT_FALSE(Conform::UniInfo(path, uni));

  FF_XPM::XPMSetDecoder(FakeXpm);
  ASSERT_EQ(LoadOutcome(path, img), "");
  // The fake decoder's 2 x 1 size and 6 bytes give 3 bytes, 24 bits, per pixel.
  EXPECT_EQ(img.bitsPerPixel, 24u);
  EXPECT_EQ(Data(img, 6), V({1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Info(path).picture.width, 2);
  EXPECT_EQ(LoadOutcome(dir.Write("fail.xpm", "x"), img), "7:8");
  FF_XPM::XPMSetDecoder(SecondCallFails);
  TrackedBaseline before;
  EXPECT_EQ(LoadOutcome(path, img), "7:8");
  EXPECT_TRUE(before.Unchanged());
  FF_XPM::XPMSetDecoder(HugeXpm);
  EXPECT_EQ(LoadOutcome(path, img), "7:1");
  // Clears the decoder, because XPMSetDecoder's setting lasts beyond this test.
  FF_XPM::XPMSetDecoder(nullptr);
}

// ---------------------------------------------------------------------------
// The shared corpus

class PortableCorpus : public PortableReaders {
 protected:
  void SetUp() override {
    PortableReaders::SetUp();
    // Checks for the corpus only after the base SetUp has restored the tables.
    REQUIRE_CORPUS();
  }
  // Loads into a local image, so the fixture's img stays untouched, and returns an empty vector
  // when the load fails.
  std::vector<uint8_t> Pixels(const std::string& rel) {
    Qimg one{};
    std::string outcome = LoadOutcome(CorpusDir() + "/" + rel, one);
    EXPECT_EQ(outcome, "") << rel;
    std::vector<uint8_t> px = outcome.empty() ? AllBgr(one) : std::vector<uint8_t>();
    ImgBasic::ImgFree(one);
    return px;
  }
};

TEST_F(PortableCorpus, OnePictureInManyFormsDecodesAlike) {
  // The SGI files (16-bit samples too) and the raster file were written from
  // the same pixels as the pixmaps they are grouped with; 16-bit grey maps
  // hold the 8-bit values times 257.
  const std::vector<std::vector<std::string>> groups = {
      {"ppm/hopper.ppm", "sgi/hopper.rgb", "sgi/hopper.sgi", "sgi/hopper16.rgb"},
      {"ppm/hopper_8bit.ppm", "ppm/hopper_8bit_plain.ppm", "ras/hopper.ras"},
      {"ppm/hopper_8bit.pgm", "ppm/hopper_8bit_plain.pgm", "ppm/hopper_16bit.pgm", "ppm/hopper_16bit_plain.pgm"},
  };
  for (const auto& group : groups) {
    std::vector<uint8_t> first = Pixels(group[0]);
    // Without this check, two failed loads would compare equal as empty vectors.
    ASSERT_FALSE(first.empty()) << group[0];
    for (size_t i = 1; i < group.size(); ++i) EXPECT_EQ(Pixels(group[i]), first) << group[i] << " vs " << group[0];
  }
  // The same picture, re-exported: one sample differs by one.
  std::vector<uint8_t> a = Pixels("ppm/hopper.ppm"), b = Pixels("ppm/hopper.pnm");
  ASSERT_EQ(a.size(), b.size());
  // Compares sample by sample, allowing a difference of one.
  for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1);
}

TEST_F(PortableCorpus, EveryFileLoadsOrFailsCleanly) {
  for (const std::string folder : {"ppm", "sgi", "ras", "xpm"}) {
    for (const CorpusRow& row : CorpusRows(folder)) {
      SCOPED_TRACE(row.path);
      TrackedBaseline before;
      std::string outcome = LoadOutcome(row.full, img);
      // XPM has no decoder set here, and .pbm bitmaps are refused like P1 and P4, so these files
      // must fail.
      bool unsupported = folder == "xpm" || row.path.find(".pbm") != std::string::npos ||
                         row.path == "ras/sunraster.im1";
      if (unsupported) {
        EXPECT_NE(outcome, "");
      } else if (row.klass == "valid") {
        EXPECT_EQ(outcome, "");
      }
      if (!outcome.empty()) {
        EXPECT_TRUE(before.Unchanged());
      }
    }
  }
  // Pins the exact outcomes of the two files that the loop checks only loosely.
  EXPECT_EQ(LoadOutcome(CorpusDir() + "/ras/sunraster.im1", img), "7:1");
  EXPECT_EQ(LoadOutcome(CorpusDir() + "/ppm/invalid/negative_size.ppm", img), "3:2147483647");
}

}  // namespace
