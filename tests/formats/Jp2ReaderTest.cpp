// JPEG-2000 reader and codec library: corpus files load with the right
// geometry and depth, damaged ones fail cleanly, pixels survive a lossless
// write and read back in the image record's order, and a missing library
// removes the format.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Conform.h"
#include "CorpusManifest.h"
#include "Errors.h"
#include "FFBasic.h"
#include "FF_JP2.h"
#include "FileFmtDef.h"
#include "ImgBasic.h"
#include "LibLoader.h"
#include "TempDir.h"

using ImgBasic::Qimg;

namespace {

// Quiets the error monitor for the next report, loads with the format left unknown so
// identification picks the reader, then copies out the error group and number. It returns true
// only when no error was recorded. The tests tell a refused file (group 7, number 8) from a format
// with no reader (7:2) by these numbers.
bool Load(const std::string& path, Qimg& img, int32_t& group, int32_t& number) {
  Errors::MonQuietNext();
  Conform::ImgLoad(path, img, FFBasic::kUnknownFormat);
  group = Errors::LastErrorGroup();
  number = Errors::LastErrorNumber();
  return Errors::NoError();
}

// Widened to 64 bits before multiplying, so width times height times bytes per pixel cannot
// overflow; a 640 x 480 colour picture gives 921,600.
int64_t Bytes(const Qimg& img) { return int64_t{img.width} * img.height * img.bytesPerPixel; }

class Jp2Reader : public ::testing::Test {
 protected:
  // Resets the library name and tables before checking the binding, because
  // MissingLibraryRemovesTheFormat points the reader at other libraries. Asserting the binding
  // here makes a missing codec fail at once rather than inside each test.
  void SetUp() override {
    FileFmtDef::FFRestoreTables();
    FF_JP2::JP2SetLibraryName(FF_JP2::kJp2LibraryName);
    ASSERT_TRUE(FF_JP2::JP2Lib().bound) << LibLoader::LastLoaderNote();
  }
  // Frees both images and restores the default library and tables, so the next test starts bound
  // whatever this one changed.
  void TearDown() override {
    ImgBasic::ImgFree(img);
    ImgBasic::ImgFree(other);
    FF_JP2::JP2SetLibraryName(FF_JP2::kJp2LibraryName);
    FileFmtDef::FFRestoreTables();
  }
  // Writes pixels through the codec library (blue first, like the image record).
  std::string Write(const std::string& name, const std::vector<uint8_t>& px, int w, int h, int bpp,
                    double quality = 10000) {
    std::string path = dir / name;
    // The codec returns nonzero on success. The extension picks the container: .jp2 gives the JP2
    // file format, while .j2k and .jpc give a bare code stream. Quality 10000 is the lossless
    // setting the round trips rely on; 1000 writes a smaller lossy file.
    EXPECT_NE(FF_JP2::JP2Lib().jp2_write(path.c_str(), px.data(), w, h, bpp, quality), 0) << name;
    return path;
  }
  static std::vector<uint8_t> Pattern(int w, int h, int bpp) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * bpp);
    // The bytes are deterministic but not periodic in three, so a swapped channel order or a
    // shifted row fails the byte comparisons. For example, i = 7 gives 259 + 1 = 260, and 260 &
    // 255 = 4.
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>((i * 37 + i / 7) & 255);
    return px;
  }
  TempDir dir;
  Qimg img, other;
};

// Geometry and bit depth the loader must give, and the codec name the format info reports.
struct Expected {
  int32_t width, height, bits;
  const char* codec;
};

const std::map<std::string, Expected>& ValidFiles() {
  // Keyed by the corpus-relative path. The 16-bit and 9-bit files are expected at 8 bits, so the
  // loader reduces depth. The count check at the end needs exactly one valid corpus row per entry.
  static const std::map<std::string, Expected> files = {
      {"jp2/16bit.cropped.j2k", {64, 64, 8, "JPEG-2000 Code Stream"}},
      {"jp2/16bit.cropped.jp2", {64, 64, 8, "JPEG-2000 JP2 File Format"}},
      {"jp2/9bit.j2k", {128, 128, 8, "JPEG-2000 Code Stream"}},
      {"jp2/comment.jp2", {1, 1, 8, "JPEG-2000 JP2 File Format"}},
      {"jp2/issue_6194.j2k", {8, 8, 8, "JPEG-2000 Code Stream"}},
      {"jp2/rgb_trns_ycbc.j2k", {64, 64, 32, "JPEG-2000 Code Stream"}},
      {"jp2/rgb_trns_ycbc.jp2", {64, 64, 32, "JPEG-2000 JP2 File Format"}},
      {"jp2/test-card-lossless.jp2", {640, 480, 24, "JPEG-2000 JP2 File Format"}},
      {"jp2/test-card-lossy-tiled.jp2", {640, 480, 24, "JPEG-2000 JP2 File Format"}},
  };
  return files;
}

TEST_F(Jp2Reader, CorpusFilesLoadOrFailCleanly) {
  REQUIRE_CORPUS();
  const auto rows = CorpusRows("jp2");
  int valid = 0;
  for (const CorpusRow& row : rows) {
    SCOPED_TRACE(row.path);
    int32_t g = 0, n = 0;
    const bool loaded = Load(row.full, img, g, n);
    // A valid file must load, and the format info for the same path must agree with the loaded
    // image: format 23, the on-disk size, and a readable flag of -1.
    if (row.klass == "valid") {
      ++valid;
      ASSERT_TRUE(loaded) << g << ":" << n;
      auto it = ValidFiles().find(row.path);
      ASSERT_NE(it, ValidFiles().end()) << "no expectation for this file";
      EXPECT_EQ(img.width, it->second.width);
      EXPECT_EQ(img.height, it->second.height);
      EXPECT_EQ(img.bitsPerPixel, static_cast<uint32_t>(it->second.bits));
      FFBasic::FFInfoRec info;
      Conform::FFInfo(row.full, FFBasic::kUnknownFormat, info);
      EXPECT_EQ(info.picture.formatId, 23);
      EXPECT_EQ(info.picture.width, img.width);
      EXPECT_EQ(info.picture.bitsPerPixel, it->second.bits);
      EXPECT_EQ(info.picture.codecName, it->second.codec);
      EXPECT_EQ(info.picture.fileSize, static_cast<int64_t>(std::filesystem::file_size(row.full)));
      EXPECT_EQ(info.picture.readableFlag, -1);
      if (img.bitsPerPixel == 8) {
        // The palette holds three bytes per entry, so index 600 is entry 200's first byte; a grey
        // ramp maps entry 200 to level 200.
        EXPECT_EQ(img.palette[3 * 200], 200);  // grey ramp
      }
    } else if (row.path == "jp2/invalid/00r0_gray_l.jp2") {
      // Crafted, but OpenJPEG decodes it: a clean error or a picture are both fine.
      EXPECT_TRUE(loaded || (g == 7 && n == 8));
    } else {
      // Every other invalid file must be refused with "cannot open" (7:8), and identification
      // alone must refuse it too.
      EXPECT_FALSE(loaded);
      EXPECT_EQ(g, 7);
      EXPECT_EQ(n, 8);  // "Cannot open image file."
      Conform::UniInfoRec uni;
      EXPECT_FALSE(Conform::UniInfo(row.full, uni));
    }
  }
  // With lookups failing on unknown paths, equality here also means no expectation went unused.
  EXPECT_EQ(valid, static_cast<int>(ValidFiles().size()));
}

// The same picture as a JP2 file and as a bare code stream decodes identically;
// the lossy tiled test card stays close to the lossless one.
TEST_F(Jp2Reader, ContainersAndTilingAgree) {
  REQUIRE_CORPUS();
  const std::string c = CorpusDir() + "/jp2/";
  int32_t g = 0, n = 0;
  for (const char* stem : {"rgb_trns_ycbc", "16bit.cropped"}) {
    ASSERT_TRUE(Load(c + stem + ".jp2", img, g, n));
    ASSERT_TRUE(Load(c + stem + ".j2k", other, g, n));
    // The .jp2 and .j2k of a stem hold the same picture, so both the sizes and every byte must
    // match.
    ASSERT_EQ(Bytes(img), Bytes(other));
    EXPECT_EQ(0, std::memcmp(img.data, other.data, static_cast<size_t>(Bytes(img)))) << stem;
  }
  ASSERT_TRUE(Load(c + "test-card-lossless.jp2", img, g, n));
  ASSERT_TRUE(Load(c + "test-card-lossy-tiled.jp2", other, g, n));
  double diff = 0;
  // Mean absolute difference per byte: the tiled lossy card may drift, but by under six levels on
  // average.
  for (int64_t i = 0; i < Bytes(img); ++i) diff += std::abs(img.data[i] - other.data[i]);
  EXPECT_LT(diff / Bytes(img), 6.0);
}

TEST_F(Jp2Reader, LosslessRoundTripKeepsPixelsAndOrder) {
  struct Case {
    const char* name;
    int bpp;
    uint32_t bits;
    const char* codec;
  } cases[] = {{"grey.j2k", 1, 8, "JPEG-2000 Code Stream"},
               {"colour.jp2", 3, 24, "JPEG-2000 JP2 File Format"},
               {"alpha.jpc", 4, 32, "JPEG-2000 Code Stream"}};
  for (const Case& c : cases) {
    // Odd sizes that divide neither into blocks nor into tiles.
    const int w = 37, h = 23;
    const std::vector<uint8_t> px = Pattern(w, h, c.bpp);
    const std::string path = Write(c.name, px, w, h, c.bpp);
    int32_t g = 0, n = 0;
    ASSERT_TRUE(Load(path, img, g, n)) << c.name << " " << g << ":" << n;
    EXPECT_EQ(img.width, w);
    EXPECT_EQ(img.height, h);
    EXPECT_EQ(img.bitsPerPixel, c.bits);
    // Lossless and in the written order: the loader keeps blue first, exactly as passed to the
    // codec.
    EXPECT_EQ(0, std::memcmp(img.data, px.data(), px.size())) << c.name;
    FFBasic::FFInfoRec info;
    Conform::FFInfo(path, FFBasic::kUnknownFormat, info);
    EXPECT_EQ(info.picture.codecName, c.codec);
  }
}

TEST_F(Jp2Reader, GreyWithAlphaLoadsAsGrey) {
  const int w = 9, h = 5;
  const std::vector<uint8_t> px = Pattern(w, h, 2);
  const std::string path = Write("ga.jp2", px, w, h, 2);
  int32_t g = 0, n = 0;
  ASSERT_TRUE(Load(path, img, g, n)) << g << ":" << n;
  ASSERT_EQ(img.bitsPerPixel, 8u);
  // The grey sample is every second input byte; the alpha byte is dropped and the image is 8-bit
  // grey.
  for (int i = 0; i < w * h; ++i) ASSERT_EQ(img.data[i], px[2 * i]) << i;
}

TEST_F(Jp2Reader, LossyWriteStaysCloseAndSmaller) {
  const int w = 64, h = 48;
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) px[(y * w + x) * 3 + c] = static_cast<uint8_t>(x * 3 + y * 2 + c * 40);
  const std::string lossless = Write("a.jp2", px, w, h, 3);
  const std::string lossy = Write("b.jp2", px, w, h, 3, 1000);
  // Quality 1000 must compress better than lossless on the same gradient.
  EXPECT_LT(std::filesystem::file_size(lossy), std::filesystem::file_size(lossless));
  int32_t g = 0, n = 0;
  ASSERT_TRUE(Load(lossy, img, g, n));
  double diff = 0;
  for (size_t i = 0; i < px.size(); ++i) diff += std::abs(img.data[i] - px[i]);
  // Allows a mean error of up to ten levels per byte.
  EXPECT_LT(diff / px.size(), 10.0);
}

// The reader is told the buffer's size and refuses any other; a failed write
// leaves nothing behind and never removes a file it did not make.
TEST_F(Jp2Reader, CodecGuardsItsBuffersAndFiles) {
  const auto& lib = FF_JP2::JP2Lib();
  const std::vector<uint8_t> px = Pattern(8, 8, 3);
  const std::string path = Write("p.jp2", px, 8, 8, 3);
  std::vector<uint8_t> buf(8 * 8 * 3 + 1);
  // The read succeeds only when the buffer size equals width x height x 3, here 192; 191 and 193
  // are both refused.
  EXPECT_EQ(lib.jp2_read(path.c_str(), buf.data(), 8 * 8 * 3 - 1), 0);
  EXPECT_EQ(lib.jp2_read(path.c_str(), buf.data(), 8 * 8 * 3 + 1), 0);
  EXPECT_NE(lib.jp2_read(path.c_str(), buf.data(), 8 * 8 * 3), 0);
  // A depth of 5 bytes per pixel is refused, and the earlier file at the same path must still
  // exist.
  EXPECT_EQ(lib.jp2_write(path.c_str(), px.data(), 8, 8, 5, 10000), 0);
  EXPECT_TRUE(std::filesystem::exists(path));
  const std::string nowhere = dir / "missing/p.jp2";
  // A write into a directory that does not exist fails rather than creating it.
  EXPECT_EQ(lib.jp2_write(nowhere.c_str(), px.data(), 8, 8, 3, 10000), 0);
  EXPECT_EQ(lib.jp2_info(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(Jp2Reader, ForeignAndTruncatedDataIsRefused) {
  // Reads a freshly written code stream back as bytes, so cut copies can be made from it.
  const std::string stream = [&] {
    std::string p = Write("t.j2k", Pattern(40, 30, 3), 40, 30, 3);
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {{"empty.jp2", ""},
               {"text.jp2", "not a picture at all"},
               {"head.j2k", stream.substr(0, 60)},
               {"half.j2k", stream.substr(0, stream.size() / 2)}};
  for (const Case& c : cases) {
    const std::string path = dir.Write(c.name, c.bytes);
    int32_t g = 0, n = 0;
    EXPECT_FALSE(Load(path, img, g, n)) << c.name;
    EXPECT_EQ(g, 7) << c.name;
    EXPECT_EQ(n, 8) << c.name;
  }
}

// A header declaring tens of thousands of tiles is refused before OpenJPEG
// sets up a structure for each (it took gigabytes and half a minute); a
// tiling of ordinary size still loads.
TEST_F(Jp2Reader, HeaderWithTooManyTilesIsRefused) {
  const std::string stream = [&] {
    std::string p = Write("t.j2k", Pattern(40, 30, 3), 40, 30, 3);
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  // The stream must start with the code stream start and size markers, so fixed offsets land in
  // the size segment. Offsets 8 and 12 hold the image width and height; 24 and 28 hold the tile
  // width and height.
  ASSERT_EQ(stream.substr(0, 4), std::string("\xFF\x4F\xFF\x51", 4));
  auto put32 = [](std::string& s, size_t at, uint32_t v) {
    // Big-endian: 4000 is written as the bytes 00 00 0F A0.
    for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
  };
  // 4000 x 3000 in tiles of 16 x 16: 47,000 tiles of three components.
  std::string many = stream;
  // With tiles of 16 x 16, the grid is ceil(4000/16) = 250 by ceil(3000/16) = 188, which is 47,000
  // tiles. Both the info query and the load must refuse this.
  put32(many, 8, 4000);
  put32(many, 12, 3000);
  put32(many, 24, 16);
  put32(many, 28, 16);
  const std::string path = dir.Write("many-tiles.j2k", many);
  int32_t w = 0, h = 0, bpp = 0;
  const char* codec = nullptr;
  EXPECT_EQ(FF_JP2::JP2Lib().jp2_info(path.c_str(), &w, &h, &bpp, &codec), 0);
  int32_t g = 0, n = 0;
  EXPECT_FALSE(Load(path, img, g, n));

  // The picture as written, in tiles of 8 x 8: 20 tiles.
  std::string few = stream;
  // With tiles of 8 x 8, the 40 x 30 picture makes ceil(40/8) = 5 by ceil(30/8) = 4, which is 20
  // tiles. This is accepted and keeps the width of 40.
  put32(few, 24, 8);
  put32(few, 28, 8);
  const std::string fewPath = dir.Write("few-tiles.j2k", few);
  EXPECT_NE(FF_JP2::JP2Lib().jp2_info(fewPath.c_str(), &w, &h, &bpp, &codec), 0);
  EXPECT_EQ(w, 40);
}

TEST_F(Jp2Reader, MissingLibraryRemovesTheFormat) {
  struct Case {
    const char* library;
    const char* noteMentions;
  } cases[] = {{"libjp2-0.0.0-absent.so", "libjp2-0.0.0-absent.so"},
               {"libjpg-1.2.0.so", "Failed to load DLL function: jp2_"}};  // lacks them
  for (const Case& c : cases) {
    // Tables are restored on each pass, since a failed bind removes the format from them.
    FileFmtDef::FFRestoreTables();
    FF_JP2::JP2SetLibraryName(c.library);
    FF_JP2::JP2Bind();
    EXPECT_FALSE(FF_JP2::JP2Lib().bound);
    EXPECT_NE(LibLoader::LastLoaderNote().find(c.noteMentions), std::string::npos)
        << LibLoader::LastLoaderNote();
    // With no binding, neither a reader nor a writer is found by extension, and loading reports an
    // invalid format rather than an unreadable file.
    EXPECT_EQ(FFBasic::FFFormatOfFile("/p/x.jp2", FFBasic::kReaders), FFBasic::kUnknownFormat);
    EXPECT_EQ(FFBasic::FFFormatOfFile("/p/x.jpc", FFBasic::kWriters), FFBasic::kUnknownFormat);
    const std::string path = dir.Write("x.jp2", "whatever");
    int32_t g = 0, n = 0;
    EXPECT_FALSE(Load(path, img, g, n));
    EXPECT_EQ(g, 7);
    EXPECT_EQ(n, 2);  // no reader row: "Invalid image format."
  }
}

}  // namespace
