// Bayer raw reader: variant detection from size and trailer, demosaicing,
// monochrome files, the information record, and refusal of damaged files.
// Files are synthesized: a mosaic followed (except for the bare 640 x 480
// case) by a 1,024-byte trailer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Conform.h"
#include "Errors.h"
#include "FFBasic.h"
#include "FF_BAY.h"
#include "FF_CVR.h"
#include "FileFmtDef.h"
#include "ImgBasic.h"
#include "TempDir.h"

using ImgBasic::Qimg;

namespace {

// Holds the fields the tests vary inside the trailer. The defaults give a colour "BAY 2" file from
// maker "ML" whose width and height are 0 unless a test sets them.
struct Trailer {
  std::string maker = "ML";
  std::string signature = "BAY 2";
  uint8_t colourMode = 1;
  uint8_t speedCode = 0;
  int width = 0, height = 0;
};

// The trailer starts zero-filled. The maker goes at offset 0 (at most 2 bytes) and the signature
// at offset 3 (at most 5 bytes); the colour mode goes at 8 and the speed code at 11. Width and
// height are big-endian 16-bit values at 235 and 237. For example, width 4000 (0x0FA0) is written
// as bytes 15 and 160.
std::string TrailerBytes(const Trailer& t) {
  std::string b(FF_BAY::kTrailerBytes, '\0');
  std::memcpy(&b[0], t.maker.data(), std::min<size_t>(2, t.maker.size()));
  std::memcpy(&b[3], t.signature.data(), std::min<size_t>(5, t.signature.size()));
  b[8] = static_cast<char>(t.colourMode);
  b[11] = static_cast<char>(t.speedCode);
  b[235] = static_cast<char>(t.width >> 8);
  b[236] = static_cast<char>(t.width & 255);
  b[237] = static_cast<char>(t.height >> 8);
  b[238] = static_cast<char>(t.height & 255);
  return b;
}

std::string Mosaic(const std::vector<uint8_t>& samples) {
  return std::string(samples.begin(), samples.end());
}

// Loads through the dispatch; false with the error pair when it fails.
bool Load(const std::string& path, Qimg& img, int32_t& group, int32_t& number) {
  Errors::MonQuietNext();
  Conform::ImgLoad(path, img, FFBasic::kUnknownFormat);
  // The error group and number are read straight after the load, so they belong to that load and
  // not to any later call.
  group = Errors::LastErrorGroup();
  number = Errors::LastErrorNumber();
  return Errors::NoError();
}

const uint8_t* Pixel(const Qimg& img, int x, int y) {
  // This offset assumes rows with no padding: (y × width + x) × bytesPerPixel. The y term is
  // widened to 64 bits before the multiply.
  return img.data + (static_cast<int64_t>(y) * img.width + x) * img.bytesPerPixel;
}

// The format tables are restored before each test, and the image the test loaded is freed
// afterwards.
class BayerReader : public ::testing::Test {
 protected:
  void SetUp() override { FileFmtDef::FFRestoreTables(); }
  void TearDown() override { ImgBasic::ImgFree(img); }
  TempDir dir;
  Qimg img;
};

TEST_F(BayerReader, BareVgaMosaicOfOneValueLoadsAsFlatGrey) {
  // A file of exactly kPlainVgaBytes with no trailer loads as 640 × 480. Since every sample is
  // 0x64 (100), demosaicing must give 100 in all 921,600 colour bytes.
  std::string path = dir.Write("cam.bay", std::string(FF_BAY::kPlainVgaBytes, '\x64'));
  int32_t g = 0, n = 0;
  ASSERT_TRUE(Load(path, img, g, n)) << g << ":" << n;
  EXPECT_EQ(img.width, 640);
  EXPECT_EQ(img.height, 480);
  EXPECT_EQ(img.bitsPerPixel, 24u);
  for (int64_t i = 0; i < int64_t{img.width} * img.height * 3; ++i)
    ASSERT_EQ(img.data[i], 100) << "byte " << i;
}

// A single saturated red site of a red-first mosaic: its neighbours get half
// (beside it) or a quarter (diagonal) of it before the saturation boost, which
// then lifts 127 to 161 and 63 to 80 and keeps blue and green at 0.
TEST_F(BayerReader, RedSampleSpreadsToItsNeighbours) {
  std::vector<uint8_t> samples(FF_BAY::kPlainVgaBytes, 0);
  // In a mosaic 640 samples wide, row 2 and column 2 are at index 2 × 640 + 2 = 1282.
  samples[2 * 640 + 2] = 255;  // row 2, column 2: a red site
  std::string path = dir.Write("red.bay", Mosaic(samples));
  int32_t g = 0, n = 0;
  ASSERT_TRUE(Load(path, img, g, n)) << g << ":" << n;
  struct Case {
    int x, y, red;
  } cases[] = {{2, 2, 255}, {3, 2, 161}, {1, 2, 161}, {2, 3, 161}, {2, 1, 161},
               {3, 3, 80},  {1, 1, 80},  {4, 4, 0},   {0, 0, 0}};
  for (const Case& c : cases) {
    const uint8_t* p = Pixel(img, c.x, c.y);
    EXPECT_EQ(p[0], 0) << c.x << "," << c.y;
    EXPECT_EQ(p[1], 0) << c.x << "," << c.y;
    // Bytes 0 and 1 are blue and green and byte 2 is red, so only p[2] may be non-zero.
    EXPECT_EQ(p[2], c.red) << c.x << "," << c.y;
  }
}

TEST_F(BayerReader, HundredKSizesDecideTheHeight) {
  struct Case {
    int64_t mosaicBytes;
    bool loads;
    int height;
  } cases[] = {{512 * 384, true, 384}, {512 * 144, true, 144}, {100000 - 1024, false, 0}};
  Trailer t;
  t.signature = "100K";
  for (const Case& c : cases) {
    std::string path = dir.Write("k.bay", std::string(c.mosaicBytes, '\x40') + TrailerBytes(t));
    int32_t g = 0, n = 0;
    ASSERT_EQ(Load(path, img, g, n), c.loads) << c.mosaicBytes;
    if (c.loads) {
      EXPECT_EQ(img.width, 512);
      EXPECT_EQ(img.height, c.height);
      EXPECT_EQ(img.bitsPerPixel, 24u);
      // The green byte of the last pixel equals the fill value, which shows that the whole mosaic
      // was read and not just its start.
      EXPECT_EQ(Pixel(img, 511, c.height - 1)[1], 0x40);
    } else {
      EXPECT_EQ(g, 7);
      EXPECT_EQ(n, 2);  // "Invalid image format."
    }
  }
}

// "100K" stores each 2 x 2 block as 4 consecutive bytes; a monochrome file
// shows that layout undone sample for sample.
TEST_F(BayerReader, HundredKBlocksAreRewrittenRowByRow) {
  std::vector<uint8_t> blocks(512 * 144);
  // Values run modulo 251. Because that is not a divisor of the 512-byte row, a sample put in the
  // wrong place cannot match by chance.
  for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<uint8_t>(i % 251);
  Trailer t;
  t.signature = "100K";
  t.colourMode = 2;
  std::string path = dir.Write("mono.bay", Mosaic(blocks) + TrailerBytes(t));
  int32_t g = 0, n = 0;
  ASSERT_TRUE(Load(path, img, g, n)) << g << ":" << n;
  ASSERT_EQ(img.bitsPerPixel, 8u);
  for (int pair = 0; pair < 144; pair += 2)
    for (int k = 0; k < 256; ++k) {
      // Each pair of rows takes 1,024 file bytes, and block k starts 4k into it. For example, pair
      // 2 and k = 1 give b = 1028, which fills (2,2), (3,2), (2,3) and (3,3).
      const size_t b = static_cast<size_t>(pair) * 512 + 4 * k;
      ASSERT_EQ(*Pixel(img, 2 * k, pair), blocks[b]);
      ASSERT_EQ(*Pixel(img, 2 * k + 1, pair), blocks[b + 1]);
      ASSERT_EQ(*Pixel(img, 2 * k, pair + 1), blocks[b + 2]);
      ASSERT_EQ(*Pixel(img, 2 * k + 1, pair + 1), blocks[b + 3]);
    }
}

// Maker "EK" with colour mode 2 gives an 8-bit image whose samples are kept exactly as stored; the
// largest sample, 34 × 7 = 238, still fits in a byte.
TEST_F(BayerReader, MonochromeBay2KeepsSamplesWithGreyPalette) {
  std::vector<uint8_t> samples(7 * 5);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7);
  Trailer t;
  t.maker = "EK";
  t.colourMode = 2;
  t.width = 7;
  t.height = 5;
  std::string path = dir.Write("mono.tp2", Mosaic(samples) + TrailerBytes(t));
  int32_t g = 0, n = 0;
  ASSERT_TRUE(Load(path, img, g, n)) << g << ":" << n;
  EXPECT_EQ(img.width, 7);
  EXPECT_EQ(img.height, 5);
  EXPECT_EQ(img.bitsPerPixel, 8u);
  EXPECT_EQ(0, std::memcmp(img.data, samples.data(), samples.size()));
  // Only the green byte of each entry is checked; it must equal the entry's index, i.e. a grey
  // ramp.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(img.palette[3 * i + 1], i);
}

// Only whole 2 x 2 blocks are demosaiced; an odd last column and row repeat
// their neighbours instead of staying undefined.
TEST_F(BayerReader, OddSizedColourMosaicFillsLastColumnAndRow) {
  const int w = 5, h = 3;
  std::vector<uint8_t> samples(w * h);
  // The samples run from 30 to 30 + 11 × 14 = 184.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(30 + 11 * i);
  Trailer t;
  t.width = w;
  t.height = h;
  std::string path = dir.Write("odd.bay", Mosaic(samples) + TrailerBytes(t));
  int32_t g = 0, n = 0;
  ASSERT_TRUE(Load(path, img, g, n)) << g << ":" << n;
  for (int y = 0; y < h; ++y)
    EXPECT_EQ(0, std::memcmp(Pixel(img, w - 1, y), Pixel(img, w - 2, y), 3)) << y;
  // Row 2 copies row 1 in full, which is 5 × 3 = 15 bytes.
  EXPECT_EQ(0, std::memcmp(Pixel(img, 0, h - 1), Pixel(img, 0, h - 2), w * 3));
}

TEST_F(BayerReader, DamagedFilesAreRefused) {
  Trailer good;
  good.width = 4;
  good.height = 4;
  Trailer badSig = good;
  badSig.signature = "BAY 3";
  // A 4000 × 4000 mosaic needs 16,000,000 bytes, while the file holds only 16 bytes before the
  // trailer.
  Trailer tooBig = good;
  tooBig.width = 4000;
  tooBig.height = 4000;
  Trailer thin = good;
  thin.width = 1;
  Trailer empty = good;
  empty.height = 0;
  Trailer oddMode = good;
  oddMode.colourMode = 7;
  struct Case {
    const char* name;
    std::string bytes;
    int32_t number;  // image error
  } cases[] = {
      {"short", std::string(100, '\x10'), 2},
      {"signature", std::string(16, '\x10') + TrailerBytes(badSig), 2},
      {"beyond the file", std::string(16, '\x10') + TrailerBytes(tooBig), 2},
      {"narrower than a block", std::string(16, '\x10') + TrailerBytes(thin), 2},
      {"no rows", std::string(16, '\x10') + TrailerBytes(empty), 2},
      {"unknown colour mode", std::string(16, '\x10') + TrailerBytes(oddMode), 1},
  };
  for (const Case& c : cases) {
    std::string path = dir.Write("bad.bay", c.bytes);
    int32_t g = 0, n = 0;
    EXPECT_FALSE(Load(path, img, g, n)) << c.name;
    EXPECT_EQ(g, 7) << c.name;
    EXPECT_EQ(n, c.number) << c.name;
  }
}

TEST_F(BayerReader, InfoReportsGeometrySpeedAndCameraName) {
  struct Case {
    std::string maker;
    uint8_t mode, speedCode;
    double speed;
    const char* codec;
    int32_t bits, type;
  } cases[] = {
      {"ML", 1, 3, 125.0, "HG (color)", 24, 3},
      {"EK", 2, 2, 500.0, "HR (monochrome)", 8, 4},
      {"EK", 1, 4, 0.0, "HRC (color)", 24, 3},
      {"RO", 1, 1, 250.0, "RO (color)", 24, 3},
      {"XY", 2, 1, 0.0, "XY (monochrome)", 8, 4},
  };
  for (const Case& c : cases) {
    Trailer t;
    t.maker = c.maker;
    t.colourMode = c.mode;
    t.speedCode = c.speedCode;
    t.width = 6;
    t.height = 4;
    // The 24 bytes before the trailer are exactly the 6 × 4 mosaic.
    std::string path = dir.Write("info.bay", std::string(24, '\x20') + TrailerBytes(t));
    FFBasic::FFInfoRec info;
    Errors::MonQuietNext();
    Conform::FFInfo(path, FFBasic::kUnknownFormat, info);
    ASSERT_TRUE(Errors::NoError()) << c.maker;
    const FFBasic::FFStreamInfo& pic = info.picture;
    EXPECT_EQ(pic.formatId, 16);
    EXPECT_EQ(pic.fileSize, 24 + FF_BAY::kTrailerBytes);
    EXPECT_EQ(pic.width, 6);
    EXPECT_EQ(pic.height, 4);
    EXPECT_EQ(pic.bitsPerPixel, c.bits);
    EXPECT_EQ(pic.srcBitsPerPixel, c.bits);
    EXPECT_EQ(pic.imageCount, 1);
    double speed = -1;
    // The speed is a double stored in the timing array starting at element 4, so it is copied out
    // with memcpy rather than read through a cast pointer.
    std::memcpy(&speed, &pic.timing[4], sizeof speed);
    EXPECT_EQ(speed, c.speed) << c.maker;
    // In these cases, element 6 is 3 for colour files and 4 for monochrome ones.
    EXPECT_EQ(pic.timing[6], c.type);
    // The codec name comes from maker and mode. "ML" gives "HG"; "EK" gives "HR" when monochrome
    // and "HRC" in colour; any other maker code, such as "RO" or "XY", is used as it stands. A
    // suffix is added after it for colour or monochrome.
    EXPECT_EQ(pic.codecName, c.codec);
    EXPECT_EQ(pic.readableFlag, -1);
    EXPECT_EQ(info.description, "BAY, Bayer Image");
  }
}

TEST_F(BayerReader, SpeedTableCoversBothMakerFamilies) {
  // The speed comes from the maker and the code. "ML" reaches code 12 (100,000), and code 13 falls
  // outside the table and gives 0, as "EK" does with code 0.
  EXPECT_EQ(FF_BAY::BaySpeed_("HG", 1), 30.0);
  EXPECT_EQ(FF_BAY::BaySpeed_("ML", 12), 100000.0);
  EXPECT_EQ(FF_BAY::BaySpeed_("ML", 13), 0.0);
  EXPECT_EQ(FF_BAY::BaySpeed_("RO", 3), 1000.0);
  EXPECT_EQ(FF_BAY::BaySpeed_("EK", 0), 0.0);
}

// Every mosaic layout, the recorder ones included, keeps a flat field flat.
TEST_F(BayerReader, EveryLayoutKeepsAFlatFieldFlat) {
  const int w = 6, h = 4;
  std::vector<uint8_t> flat(w * h, 77);
  // A fresh 24-bit image is allocated for each layout type before BayColor_ fills it. A uniform
  // field of 77 must come out as 77 in every byte.
  for (int32_t type : {1, 2, 3, 5, 6}) {
    ImgBasic::_imgalloc_(img, w, h, 24, 0, "BayerReaderTest.img");
    FF_BAY::BayColor_(flat.data(), w, h, type, img);
    for (int i = 0; i < w * h * 3; ++i) ASSERT_EQ(img.data[i], 77) << "type " << type;
  }
}

TEST_F(BayerReader, UniInfoSeesASingleStillPicture) {
  std::string path = dir.Write("cam.bay", std::string(FF_BAY::kPlainVgaBytes, '\x10'));
  Conform::UniInfoRec info;
  // The plain 640 × 480 mosaic is detected by its size alone, and is seen as a single still
  // picture in format 16.
  ASSERT_TRUE(Conform::UniInfo(path, info));
  EXPECT_EQ(info.formatId, 16);
  EXPECT_EQ(info.kind, Conform::kKindSingle);
  EXPECT_EQ(info.picture.width, 640);
  EXPECT_EQ(info.picture.codecName, " (color)");  // the bare mosaic has no maker code
}

TEST_F(BayerReader, CineRecordingsFailCleanly) {
  // A .cine file of 4,096 bytes is refused at every entry point: loading (group 12), FFInfo,
  // UniInfo and CvrOpen (number 5).
  std::string path = dir.Write("clip.cine", std::string(4096, '\x01'));
  int32_t g = 0, n = 0;
  EXPECT_FALSE(Load(path, img, g, n));
  EXPECT_EQ(g, 12);
  EXPECT_EQ(n, 5);  // "Movie format not supported."
  FFBasic::FFInfoRec info;
  Errors::MonQuietNext();
  Conform::FFInfo(path, FFBasic::kUnknownFormat, info);
  EXPECT_FALSE(Errors::NoError());
  Conform::UniInfoRec uni;
  EXPECT_FALSE(Conform::UniInfo(path, uni));
  FF_CVR::CvrFile cvr;
  Errors::MonQuietNext();
  FF_CVR::CvrOpen(cvr, path);
  EXPECT_EQ(Errors::LastErrorNumber(), 5);
}

}  // namespace
