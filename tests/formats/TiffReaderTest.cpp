// TIFF reader: corpus files load with the right geometry and depth or fail
// cleanly; small hand-built files pin palettes, 16-bit conversion, bilevel
// expansion, the whole-image fallback, resolution, refused variants and the
// size checks; a missing libtiff removes the format.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Conform.h"
#include "CorpusManifest.h"
#include "Errors.h"
#include "FFBasic.h"
#include "FF_TIF.h"
#include "FileFmtDef.h"
#include "ImgBasic.h"
#include "LibLoader.h"
#include "TempDir.h"

using ImgBasic::Qimg;

namespace {

// A little-endian TIFF with one image, its data stored right after the header
// as one strip (or as the given tiles).
class TiffBuilder {
 public:
  // Values are the TIFF field type codes written into each directory entry: SHORT is two bytes,
  // LONG four, and RATIONAL a pair of LONGs, so a kRational entry takes its values two at a time
  // as numerator and denominator.
  enum Type : uint16_t { kShort = 3, kLong = 4, kRational = 5 };

  // Sets the baseline tags: 256/257 width and height, 258 one bits-per-sample value per sample,
  // 259 compression 1 (none), 262 photometric interpretation, 277 samples per pixel taken from the
  // length of bits, and 278 rows per strip equal to the height so the whole image is one strip.
  // Tests override any of these with Set or Remove before building.
  TiffBuilder(uint32_t width, uint32_t height, std::vector<uint32_t> bits, uint16_t photometric) {
    Set(256, kLong, {width});
    Set(257, kLong, {height});
    Set(258, kShort, bits);
    Set(259, kShort, {1});
    Set(262, kShort, {photometric});
    Set(277, kShort, {static_cast<uint32_t>(bits.size())});
    Set(278, kLong, {height});
  }
  // Replaces any earlier entry for the tag, so only the last values set are written; returns the
  // builder so calls can be chained.
  TiffBuilder& Set(uint16_t tag, Type type, std::vector<uint32_t> values) {
    tags_[tag] = {type, std::move(values)};
    return *this;
  }
  TiffBuilder& Remove(uint16_t tag) {
    tags_.erase(tag);
    return *this;
  }
  // Whole data as one strip.
  std::string Build(const std::string& data) {
    // Offset 8 is where Assemble places the data, right after the eight-byte header, and 279 holds
    // the whole data length. Because these tags are simply overwritten, building the same builder
    // twice gives the same bytes.
    Set(273, kLong, {8});
    Set(279, kLong, {static_cast<uint32_t>(data.size())});
    return Assemble(data);
  }
  // Whole data as `strips` equal strips (separate planes need one per plane).
  std::string BuildStrips(const std::string& data, uint32_t strips) {
    // Integer division: remainder bytes past strips * bytes stay in the file but no strip count
    // covers them. For example, 6 bytes in 3 strips give offsets 8, 10, 12 and counts of 2.
    const uint32_t bytes = static_cast<uint32_t>(data.size() / strips);
    std::vector<uint32_t> offsets, counts;
    for (uint32_t i = 0; i < strips; ++i) {
      offsets.push_back(8 + i * bytes);
      counts.push_back(bytes);
    }
    Set(273, kLong, offsets);
    Set(279, kLong, counts);
    return Assemble(data);
  }
  // Data made of equal-sized tiles, stored one after another.
  std::string BuildTiled(const std::string& data, uint32_t tileW, uint32_t tileH, uint32_t tiles) {
    // Tiled files carry tile tags 322-325 instead of rows per strip; the tiles lie back to back
    // from offset 8, just as strips do.
    Remove(278);
    Set(322, kLong, {tileW});
    Set(323, kLong, {tileH});
    const uint32_t tileBytes = static_cast<uint32_t>(data.size() / tiles);
    std::vector<uint32_t> offsets, counts;
    for (uint32_t i = 0; i < tiles; ++i) {
      offsets.push_back(8 + i * tileBytes);
      counts.push_back(tileBytes);
    }
    Set(324, kLong, offsets);
    Set(325, kLong, counts);
    return Assemble(data);
  }

 private:
  // One directory entry before encoding; for kRational the values hold numerator, denominator
  // pairs.
  struct Entry {
    Type type;
    std::vector<uint32_t> values;
  };
  static size_t Size(Type t) { return t == kShort ? 2 : t == kLong ? 4 : 8; }
  // TIFF counts values, not bytes: a RATIONAL counts one per numerator/denominator pair, so {100,
  // 1} has count 1.
  static uint32_t Count(const Entry& e) {
    return static_cast<uint32_t>(e.type == kRational ? e.values.size() / 2 : e.values.size());
  }
  // Writes the low `bytes` bytes of v, least significant first, matching the "II" little-endian
  // byte order.
  static void Put(std::string& out, uint32_t v, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 255));
  }
  static std::string Payload(const Entry& e) {
    std::string p;
    // SHORT values take two bytes, and LONG values and rational halves take four, so a single
    // rational already needs 8 bytes.
    for (uint32_t v : e.values) Put(p, v, e.type == kShort ? 2 : 4);
    return p;
  }
  // Lays out the header, the image data, the out-of-line values and then the one directory. The
  // directory offset goes into the header, so every out-of-line payload is sized first. For
  // example, 4 data bytes with three 8-bit samples put the data at 8..11, extraAt at 12, the
  // 6-byte bits-per-sample payload at 12..17 and the directory at 18.
  std::string Assemble(const std::string& data) {
    std::string out = "II";
    // 42 is the TIFF magic number that follows the byte-order mark.
    Put(out, 42, 2);
    std::string extra;
    // The data is padded to an even length so that out-of-line values and the directory start on
    // word boundaries, as TIFF offsets are meant to.
    size_t extraAt = 8 + data.size() + (data.size() & 1);
    std::map<uint16_t, uint32_t> outOfLine;
    for (auto& [tag, e] : tags_) {
      const std::string p = Payload(e);
      // Payloads of four bytes or less are stored inside the entry itself and need no offset.
      if (p.size() <= 4) continue;
      outOfLine[tag] = static_cast<uint32_t>(extraAt + extra.size());
      extra += p;
      // Each payload is padded to an even length for the same word alignment.
      if (extra.size() & 1) extra.push_back('\0');
    }
    const uint32_t ifd = static_cast<uint32_t>(extraAt + extra.size());
    Put(out, ifd, 4);
    out += data;
    if (data.size() & 1) out.push_back('\0');
    out += extra;
    // Entries are written in the map's ascending tag order, the order TIFF requires within a
    // directory. Each entry is 12 bytes: tag, type, count, then the value or its offset.
    Put(out, static_cast<uint32_t>(tags_.size()), 2);
    for (auto& [tag, e] : tags_) {
      Put(out, tag, 2);
      Put(out, e.type, 2);
      Put(out, Count(e), 4);
      std::string p = Payload(e);
      if (p.size() <= 4) {
        // Short payloads are left-justified in the 4-byte field and padded with zeros.
        p.resize(4, '\0');
        out += p;
      } else {
        Put(out, outOfLine[tag], 4);
      }
    }
    // A zero next-directory offset ends the chain, so the file holds exactly one image.
    Put(out, 0, 4);
    return out;
  }
  std::map<uint16_t, Entry> tags_;
};

// Each int is truncated to one byte, so callers pass 0..255.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Little-endian 16-bit samples, to match the builder's "II" header.
std::string Words(const std::vector<uint16_t>& values) {
  std::string s;
  for (uint16_t v : values) {
    s.push_back(static_cast<char>(v & 255));
    s.push_back(static_cast<char>(v >> 8));
  }
  return s;
}

// Returns whether the load left no error. The group and number are read right after the call, so
// they describe this load whether it succeeded or not.
bool Load(const std::string& path, Qimg& img, int32_t& group, int32_t& number) {
  Errors::MonQuietNext();
  Conform::ImgLoad(path, img, FFBasic::kUnknownFormat);
  group = Errors::LastErrorGroup();
  number = Errors::LastErrorNumber();
  return Errors::NoError();
}

bool Info(const std::string& path, FFBasic::FFInfoRec& info) {
  Errors::MonQuietNext();
  Conform::FFInfo(path, FFBasic::kUnknownFormat, info);
  return Errors::NoError();
}

// Indexes rows packed at width * bytesPerPixel. The 64-bit product keeps offsets in a 65536-wide
// picture from overflowing int.
const uint8_t* Pixel(const Qimg& img, int x, int y) {
  return img.data + (static_cast<int64_t>(y) * img.width + x) * img.bytesPerPixel;
}

class TiffReader : public ::testing::Test {
 protected:
  // Restoring the format tables and the default library name undoes what
  // MissingLibraryRemovesTheFormat changes, so each test starts with the TIFF reader registered.
  // The assert stops the test when libtiff cannot be bound, and the loader note says why.
  void SetUp() override {
    FileFmtDef::FFRestoreTables();
    FF_TIF::TIFSetLibraryName(FF_TIF::kTifLibraryName);
    ASSERT_TRUE(FF_TIF::TIFBound()) << LibLoader::LastLoaderNote();
  }
  // Frees both images, then restores the library name and tables again so that no later test
  // inherits an unbound reader.
  void TearDown() override {
    ImgBasic::ImgFree(img);
    ImgBasic::ImgFree(other);
    FF_TIF::TIFSetLibraryName(FF_TIF::kTifLibraryName);
    FileFmtDef::FFRestoreTables();
  }
  // Loads a built file; the test fails when it does not load.
  void LoadBuilt(const std::string& name, const std::string& bytes) {
    // The group and number printed on failure show which error the reader raised.
    int32_t g = 0, n = 0;
    ASSERT_TRUE(Load(dir.Write(name, bytes), img, g, n)) << name << " " << g << ":" << n;
  }
  TempDir dir;
  Qimg img, other;
};

// ---------------------------------------------------------------------------
// Corpus

struct Expected {
  // Geometry and bits per pixel of the converted picture, not of the file.
  int32_t width, height;
  uint32_t bits;
};

// Valid files libtiff 4.5 decodes, with what the reader makes of them.
const std::map<std::string, Expected>& Decodable() {
  // Sixteen-bit grey, bilevel and palette files all come out at 8 bits. RGB, CMYK, Lab and YCbCr
  // files come out at 24, and a few colour files at 32.
  static const std::map<std::string, Expected> files = {
      {"tiff/16bit.MM.deflate.tif", {64, 64, 8}},
      {"tiff/32bpp-None-jpeg.tiff", {162, 20, 24}},
      {"tiff/32bpp-None.tiff", {162, 20, 32}},
      {"tiff/custom_dir_EXIF_GPS.tiff", {1, 1, 24}},
      {"tiff/deflate-last-strip-extra-data.tiff", {500, 500, 8}},
      {"tiff/g4-multi.tiff", {3307, 4677, 8}},
      {"tiff/hopper.Lab.tif", {128, 128, 24}},
      {"tiff/hopper.iccprofile.tif", {128, 128, 24}},
      {"tiff/hopper_bigtiff.tif", {128, 128, 24}},
      {"tiff/hopper_g4.tif", {128, 128, 8}},
      {"tiff/hopper_jpg.tif", {128, 128, 24}},
      {"tiff/hopper_lzw.tif", {128, 128, 24}},
      {"tiff/minisblack-1c-16b.tiff", {157, 151, 8}},
      {"tiff/minisblack-1c-8b.tiff", {157, 151, 8}},
      {"tiff/minisblack-2c-8b-alpha.tiff", {64, 64, 8}},
      {"tiff/miniswhite-1c-1b.tiff", {157, 151, 8}},
      {"tiff/multipage.tiff", {10, 10, 8}},
      {"tiff/palette-1c-1b.tiff", {157, 151, 8}},
      {"tiff/palette-1c-8b.tiff", {157, 151, 8}},
      {"tiff/quad-lzw-compat.tiff", {512, 384, 24}},
      {"tiff/quad-tile.jpg.tiff", {512, 384, 24}},
      {"tiff/rgb-3c-16b.tiff", {157, 151, 24}},
      {"tiff/rgb-3c-8b.tiff", {157, 151, 24}},
      {"tiff/test_two_ifds.tif", {1, 1, 8}},
      {"tiff/testfax4.tiff", {2453, 3369, 8}},
      {"tiff/tiff_16bit_RGBa.tiff", {100, 40, 32}},
      {"tiff/tiff_adobe_deflate.tif", {278, 374, 24}},
      {"tiff/tiff_strip_cmyk_jpeg.tif", {100, 100, 24}},
      {"tiff/tiff_tiled_planar_lzw.tiff", {278, 374, 24}},
      {"tiff/tiff_tiled_ycbcr_jpeg_2x2_sampling.tif", {480, 360, 24}},
      {"tiff/tiff_with_subifd_chain.tif", {1024, 512, 8}},  // tiled grey
  };
  return files;
}

// Valid files the reader leaves to the optimizer's plain copy: 4- and 12-bit
// samples, floating point, bilevel LZW, old-style JPEG, LogLuv and WebP.
const std::vector<std::string>& NotConvertible() {
  static const std::vector<std::string> files = {
      "tiff/12bit.cropped.tif",
      "tiff/logluv-3c-16b.tiff",
      "tiff/lzw-single-strip.tiff",
      "tiff/ojpeg_chewey_subsamp21_multi_strip.tiff",
      "tiff/ojpeg_single_strip_no_rowsperstrip.tiff",
      "tiff/ojpeg_zackthecat_subsamp22_single_strip.tiff",
      "tiff/palette-1c-4b.tiff",
      "tiff/test_float64_predictor2_be_lzw.tif",
      "tiff/test_float64_predictor2_le_lzw.tif",
      "tiff/webp_lossless_rgba_alpha_fully_opaque.tif",
  };
  return files;
}

bool Contains(const std::vector<std::string>& list, const std::string& s) {
  for (const std::string& e : list)
    if (e == s) return true;
  return false;
}

// Every corpus file falls into one of five cases. Listed as decodable: it must load with the
// listed geometry and a matching info record. Listed as not convertible: it is refused with 7:1
// but still described. Another valid file: only the known fax files, which may fail with 7:3.
// Tolerated: it must load. Anything else: it must fail with group 1 or 7:3.
TEST_F(TiffReader, CorpusFilesLoadOrFailCleanly) {
  REQUIRE_CORPUS();
  const auto rows = CorpusRows("tiff");
  for (const CorpusRow& row : rows) {
    SCOPED_TRACE(row.path);
    int32_t g = 0, n = 0;
    const bool loaded = Load(row.full, img, g, n);
    FFBasic::FFInfoRec info;
    const bool described = Info(row.full, info);
    auto it = Decodable().find(row.path);
    if (it != Decodable().end()) {
      ASSERT_TRUE(loaded) << g << ":" << n << " " << Errors::LastWarningText();
      EXPECT_EQ(img.width, it->second.width);
      EXPECT_EQ(img.height, it->second.height);
      EXPECT_EQ(img.bitsPerPixel, it->second.bits);
      ASSERT_TRUE(described);
      EXPECT_EQ(info.picture.formatId, 10);
      EXPECT_EQ(info.picture.width, img.width);
      EXPECT_EQ(info.picture.height, img.height);
      EXPECT_EQ(info.picture.bitsPerPixel, static_cast<int32_t>(img.bitsPerPixel));
      // Readable files report -1 here; the refused files below report 0.
      EXPECT_EQ(info.picture.readableFlag, -1);
      EXPECT_EQ(info.description, "TIFF, Tagged Image File Format");
    } else if (Contains(NotConvertible(), row.path)) {
      EXPECT_FALSE(loaded);
      EXPECT_EQ(g, 7);
      EXPECT_EQ(n, 1);  // "Image format not supported."
      ASSERT_TRUE(described);
      EXPECT_EQ(info.picture.readableFlag, 0);
      EXPECT_GE(info.picture.bitsPerPixel, 8);
    } else if (row.klass == "valid") {
      // The fax regression files that libtiff 4.5 cannot decode yet.
      EXPECT_TRUE(row.path.find("testfax3_bug") != std::string::npos) << "unexpected file";
      EXPECT_TRUE(loaded || (g == 7 && n == 3)) << g << ":" << n;
    } else if (row.klass == "tolerated") {
      EXPECT_TRUE(loaded) << g << ":" << n;  // looping IFD chains: the first page reads
    } else {
      EXPECT_FALSE(loaded);
      EXPECT_TRUE(g == 1 || (g == 7 && n == 3)) << g << ":" << n;
    }
  }
}

// Different codings and layouts of one picture give identical pixels.
TEST_F(TiffReader, CodingsOfOnePictureAgree) {
  REQUIRE_CORPUS();
  const std::string c = CorpusDir() + "/tiff/";
  struct Pair {
    const char* a;
    const char* b;
  } pairs[] = {
      {"hopper_lzw.tif", "hopper_bigtiff.tif"},           // LZW + predictor, BigTIFF
      {"hopper_lzw.tif", "hopper.iccprofile.tif"},
      {"tiff_adobe_deflate.tif", "tiff_tiled_planar_lzw.tiff"},  // rows / separate planes
  };
  for (const Pair& p : pairs) {
    int32_t g = 0, n = 0;
    ASSERT_TRUE(Load(c + p.a, img, g, n)) << p.a;
    ASSERT_TRUE(Load(c + p.b, other, g, n)) << p.b;
    // Equal sizes mean equal geometry and depth before the raw bytes are compared.
    ASSERT_EQ(img.size, other.size);
    // Only width * height * bytesPerPixel bytes take part in the comparison.
    const int64_t bytes = int64_t{img.width} * img.height * img.bytesPerPixel;
    EXPECT_EQ(0, std::memcmp(img.data, other.data, static_cast<size_t>(bytes))) << p.a << " " << p.b;
  }
}

TEST_F(TiffReader, LibraryMessagesAreKeptAsWarnings) {
  REQUIRE_CORPUS();
  int32_t g = 0, n = 0;
  ASSERT_TRUE(Load(CorpusDir() + "/tiff/quad-lzw-compat.tiff", img, g, n));
  // The file loads, yet the library's LZW message survives as a group 1 warning instead of
  // becoming an error.
  EXPECT_EQ(Errors::LastWarningGroup(), 1);
  EXPECT_NE(Errors::LastWarningText().find("LZW"), std::string::npos) << Errors::LastWarningText();
}

// ---------------------------------------------------------------------------
// Built files

TEST_F(TiffReader, PaletteUsesEightOrSixteenBitMapValues) {
  struct Case {
    const char* name;
    uint32_t scale;  // 1: values written as 8-bit, 257: as 16-bit
  } cases[] = {{"pal8.tif", 1}, {"pal16.tif", 257}};
  for (const Case& c : cases) {
    // The colour map holds all 256 reds, then all greens, then all blues.
    std::vector<uint32_t> map(3 * 256, 0);
    for (uint32_t i = 0; i < 256; ++i) {
      map[i] = (255 - i) * c.scale;    // red
      map[256 + i] = i * c.scale;      // green
      map[512 + i] = (i / 2) * c.scale;  // blue
    }
    TiffBuilder b(4, 1, {8}, 3);
    b.Set(320, TiffBuilder::kShort, map);
    // Pixel indices pass through unchanged; only the map is converted.
    LoadBuilt(c.name, b.Build(Bytes({0, 1, 200, 255})));
    ASSERT_EQ(img.bitsPerPixel, 8u);
    EXPECT_EQ(0, std::memcmp(img.data, "\x00\x01\xC8\xFF", 4));
    // The reader's palette is stored blue, green, red. With scale 257, entry 200 has red 55 * 257
    // = 14135, which is above 255, so the map is read as 16-bit and 14135 >> 8 = 55 is kept. With
    // scale 1 every value is at most 255 and is kept as is.
    for (int i : {0, 7, 200, 255}) {
      EXPECT_EQ(img.palette[3 * i], i / 2) << c.name << " blue " << i;
      EXPECT_EQ(img.palette[3 * i + 1], i) << c.name << " green " << i;
      EXPECT_EQ(img.palette[3 * i + 2], 255 - i) << c.name << " red " << i;
    }
  }
}

TEST_F(TiffReader, SixteenBitGreyIsStretchedToItsRange) {
  // The minimum 1000 and maximum 2000 map to 0 and 255. 1500 gives 500 * 255 / 1000 = 127.5, and
  // 1004 gives 1.02, which becomes 1.
  LoadBuilt("g16.tif", TiffBuilder(4, 1, {16, }, 1).Build(Words({1000, 2000, 1500, 1004})));
  ASSERT_EQ(img.bitsPerPixel, 8u);
  EXPECT_EQ(img.data[0], 0);
  EXPECT_EQ(img.data[1], 255);
  EXPECT_EQ(img.data[2], 128);  // 127.5 rounds to even
  EXPECT_EQ(img.data[3], 1);
  // The picture gets a grey palette in which entry i is i.
  EXPECT_EQ(img.palette[3 * 9], 9);  // grey ramp
}

// One value everywhere has no range to stretch: the picture keeps that
// value's brightness instead of dividing by zero.
TEST_F(TiffReader, FlatSixteenBitGreyStaysFlat) {
  LoadBuilt("flat.tif", TiffBuilder(3, 2, {16}, 1).Build(Words({0x8123, 0x8123, 0x8123, 0x8123, 0x8123, 0x8123})));
  // 0x8123 keeps its high byte, 0x81.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(img.data[i], 0x81) << i;
}

TEST_F(TiffReader, SixteenBitColourKeepsHighBytesBlueFirst) {
  // Photometric 2 is RGB.
  LoadBuilt("rgb16.tif", TiffBuilder(2, 1, {16, 16, 16}, 2)
                             .Build(Words({0x1122, 0x3344, 0x5566, 0xAA00, 0xBB00, 0xCCFF})));
  ASSERT_EQ(img.bitsPerPixel, 24u);
  // Pixel 0 has R 0x1122, G 0x3344 and B 0x5566. Their high bytes, stored blue first, are 55 33
  // 11, and pixel 1 likewise gives CC BB AA; the low bytes are ignored.
  EXPECT_EQ(0, std::memcmp(img.data, "\x55\x33\x11\xCC\xBB\xAA", 6));
}

TEST_F(TiffReader, SixteenBitGreyAlphaAndRgbaKeepTheirColour) {
  // Grey+alpha: the grey samples are stretched, the alpha dropped.
  LoadBuilt("ga16.tif", TiffBuilder(3, 1, {16, 16}, 1)
                            .Set(338, TiffBuilder::kShort, {2})
                            .Build(Words({100, 65535, 300, 0, 200, 7})));
  ASSERT_EQ(img.bitsPerPixel, 8u);
  // The grey samples 100, 300 and 200 stretch over 100..300 to 0, 255 and 127.5, which is rounded
  // to 128. The alphas 65535, 0 and 7 play no part.
  EXPECT_EQ(0, std::memcmp(img.data, "\x00\xFF\x80", 3));
  // RGBA: high bytes, alpha kept.
  LoadBuilt("rgba16.tif", TiffBuilder(1, 1, {16, 16, 16, 16}, 2)
                              .Set(338, TiffBuilder::kShort, {2})
                              .Build(Words({0x1000, 0x2000, 0x3000, 0x4000})));
  ASSERT_EQ(img.bitsPerPixel, 32u);
  // The high bytes of blue, green and red, then alpha's high byte 0x40 last.
  EXPECT_EQ(0, std::memcmp(img.data, "\x30\x20\x10\x40", 4));
}

// Width 10 is 2 bytes per row: the 6 padding bits never reach the next row.
TEST_F(TiffReader, BilevelRowsExpandWithoutPaddingBits) {
  // Photometric 0 is white-is-zero. 0xA5 is 10100101, which gives the first eight pixels, and the
  // top two bits of 0xFF give pixels 8 and 9. In row two, 0x40 puts its one set bit at pixel 9.
  LoadBuilt("bw.tif", TiffBuilder(10, 2, {1}, 0).Build(Bytes({0xA5, 0xFF, 0x00, 0x40})));
  ASSERT_EQ(img.bitsPerPixel, 8u);
  EXPECT_EQ(0, std::memcmp(img.data, "\1\0\1\0\0\1\0\1\1\1" "\0\0\0\0\0\0\0\0\0\1", 20));
  // Entry 0 is white and entry 1 black, so the pixel values stay the raw bits.
  EXPECT_EQ(0, std::memcmp(img.palette, "\xFF\xFF\xFF\0\0\0", 6));  // white is zero
}

// A bilevel page's buffer grows with the decoded rows; growing keeps every row.
TEST_F(TiffReader, TallBilevelPagesKeepEveryRowWhileTheBufferGrows) {
  // Each row is 65536 / 8 = 8192 bytes.
  const int w = 65536, h = 40;  // 16 rows fit the first buffer
  std::string data;
  for (int y = 0; y < h; ++y) {
    // Odd rows are all ones, so the last pixel of each row tells odd rows from even ones.
    std::string row(w / 8, (y & 1) ? '\xFF' : '\0');
    // The first byte carries y in its bits. Reading the first eight pixels most significant first
    // rebuilds the row number, which proves that rows are neither lost nor reordered when the
    // buffer grows.
    row[0] = static_cast<char>(y);
    data += row;
  }
  LoadBuilt("tall.tif", TiffBuilder(w, h, {1}, 1).Build(data));
  ASSERT_EQ(img.height, h);
  for (int y = 0; y < h; ++y) {
    int value = 0;
    for (int x = 0; x < 8; ++x) value = value * 2 + *Pixel(img, x, y);
    ASSERT_EQ(value, y);
    ASSERT_EQ(*Pixel(img, w - 1, y), y & 1) << y;
  }
}

TEST_F(TiffReader, GreyWithAlphaKeepsTheGreySample) {
  // The alpha samples are dropped, leaving 10, 20, 30.
  LoadBuilt("ga8.tif", TiffBuilder(3, 1, {8, 8}, 1).Set(338, TiffBuilder::kShort, {2}).Build(Bytes({10, 255, 20, 0, 30, 128})));
  ASSERT_EQ(img.bitsPerPixel, 8u);
  EXPECT_EQ(0, std::memcmp(img.data, "\x0A\x14\x1E", 3));
}

TEST_F(TiffReader, MinIsWhiteGreyUsesTheInvertedRamp) {
  LoadBuilt("w8.tif", TiffBuilder(2, 1, {8}, 0).Build(Bytes({0, 200})));
  // Under white-is-zero, sample 0 is white (255) and sample 200 is 255 - 200 = 55.
  EXPECT_EQ(img.palette[0], 255);
  EXPECT_EQ(img.palette[3 * 200], 55);
}

// A tiled RGB file cannot be read row by row: the whole-image decoder takes
// over and the picture still ends top row first, blue first.
TEST_F(TiffReader, TiledColourGoesThroughWholeImageDecoding) {
  const int w = 16, h = 16;
  std::string data;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) data += Bytes({x * 16, y * 16, 7});
  LoadBuilt("tiled.tif", TiffBuilder(w, h, {8, 8, 8}, 2).BuildTiled(data, 16, 16, 1));
  ASSERT_EQ(img.bitsPerPixel, 24u);
  EXPECT_EQ(0, std::memcmp(Pixel(img, 0, 0), "\x07\x00\x00", 3));
  // Pixel (3, 1) has red 48 = 0x30 and green 16 = 0x10, stored blue first.
  EXPECT_EQ(0, std::memcmp(Pixel(img, 3, 1), "\x07\x10\x30", 3));
  EXPECT_EQ(0, std::memcmp(Pixel(img, 15, 15), "\x07\xF0\xF0", 3));
}

TEST_F(TiffReader, SeparatePlanesAndCmykDecodeToColour) {
  // Two pixels, red plane then green plane then blue plane.
  LoadBuilt("planar.tif", TiffBuilder(2, 1, {8, 8, 8}, 2)
                              .Set(284, TiffBuilder::kShort, {2})
                              .BuildStrips(Bytes({200, 10, 100, 20, 50, 30}), 3));
  ASSERT_EQ(img.bitsPerPixel, 24u);
  // Pixel 0 is red 200, green 100, blue 50, stored as 0x32 0x64 0xC8; pixel 1 is 10, 20, 30,
  // reversed the same way.
  EXPECT_EQ(0, std::memcmp(img.data, "\x32\x64\xC8\x1E\x14\x0A", 6));
  // Pure cyan ink and pure black ink.
  LoadBuilt("cmyk.tif", TiffBuilder(2, 1, {8, 8, 8, 8}, 5).Build(Bytes({255, 0, 0, 0, 0, 0, 0, 255})));
  ASSERT_EQ(img.bitsPerPixel, 24u);
  // Full cyan leaves red at 0 and green and blue at 255, stored blue first as FF FF 00; full black
  // gives zeros.
  EXPECT_EQ(0, std::memcmp(img.data, "\xFF\xFF\x00\x00\x00\x00", 6));
  FFBasic::FFInfoRec info;
  ASSERT_TRUE(Info(dir / "cmyk.tif", info));
  EXPECT_EQ(info.picture.bitsPerPixel, 24);
  // The info record reports the file's 32 source bits as well as the 24 bits the picture gets.
  EXPECT_EQ(info.picture.srcBitsPerPixel, 32);
}

TEST_F(TiffReader, InfoReportsResolutionCompressionAndDepths) {
  TiffBuilder b(10, 2, {1}, 1);
  // Resolution unit 3 is centimetres. 100 per cm times 2.54 is 254 dpi, and 300/2 = 150 per cm
  // gives 381 dpi.
  b.Set(296, TiffBuilder::kShort, {3}).Set(282, TiffBuilder::kRational, {100, 1}).Set(283, TiffBuilder::kRational, {300, 2});
  const std::string path = dir.Write("res.tif", b.Build(std::string(4, '\0')));
  FFBasic::FFInfoRec info;
  ASSERT_TRUE(Info(path, info));
  const FFBasic::FFStreamInfo& pic = info.picture;
  EXPECT_EQ(pic.formatId, 10);
  EXPECT_EQ(pic.width, 10);
  EXPECT_EQ(pic.height, 2);
  EXPECT_EQ(pic.dpiX, 254u);
  EXPECT_EQ(pic.dpiY, 381u);
  EXPECT_EQ(pic.srcBitsPerPixel, 1);
  EXPECT_EQ(pic.bitsPerPixel, 8);
  EXPECT_EQ(pic.bytesPerPixel, 1);
  EXPECT_EQ(pic.imageCount, 1);
  EXPECT_EQ(pic.timing[6], 1);
  EXPECT_EQ(pic.codecName, "Uncompressed");
  // Rebuilding yields the same bytes because Build only overwrites the same strip tags, so this
  // size is the written file's size.
  EXPECT_EQ(pic.fileSize, static_cast<int64_t>(b.Build(std::string(4, '\0')).size()));
  int32_t g = 0, n = 0;
  // The loaded image carries the same resolution as the info record.
  ASSERT_TRUE(Load(path, img, g, n));
  EXPECT_EQ(img.dpiX, 254u);
  EXPECT_EQ(img.dpiY, 381u);
}

TEST_F(TiffReader, CompressionNames) {
  EXPECT_EQ(FF_TIF::TifCompressionName_(5), "Variable-Length-Code LZW (Lempel-Ziv & Welch)");
  EXPECT_EQ(FF_TIF::TifCompressionName_(32773), "Macintosh RLE (PackBits)");
  EXPECT_EQ(FF_TIF::TifCompressionName_(34677), "SGI Log 24-bit packed");
  // An unknown compression code gives an empty name.
  EXPECT_EQ(FF_TIF::TifCompressionName_(50001), "");
}

TEST_F(TiffReader, CheckpalTellsSixteenFromEightBitMaps) {
  const uint16_t low[2] = {0, 255}, high[2] = {0, 256};
  // The result is 16 when any of the first n entries in any of the three maps exceeds 255, and 8
  // otherwise. The single 256 in the green map of the second call is enough.
  EXPECT_EQ(FF_TIF::checkpal_(2, low, low, low), 8);
  EXPECT_EQ(FF_TIF::checkpal_(2, low, high, low), 16);
  EXPECT_EQ(FF_TIF::checkpal_(1, high, high, high), 8);  // only the first entries count
}

// Variants that would give meaningless pixels are refused, so the optimizer
// copies them unchanged.
TEST_F(TiffReader, UnconvertibleVariantsAreRefused) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"float16.tif", TiffBuilder(2, 1, {16}, 1).Set(339, TiffBuilder::kShort, {3}).Build(Words({1, 2}))},
      {"signed.tif", TiffBuilder(2, 1, {8}, 1).Set(339, TiffBuilder::kShort, {2}).Build(Bytes({1, 2}))},
      {"bilevel-rgb.tif", TiffBuilder(8, 1, {1, 1, 1}, 2).Build(Bytes({1, 2, 3}))},
      {"pal16.tif", TiffBuilder(1, 1, {16}, 3).Set(320, TiffBuilder::kShort, std::vector<uint32_t>(3 * 65536, 0)).Build(Words({0}))},
      {"mask.tif", TiffBuilder(2, 1, {8}, 4).Build(Bytes({1, 2}))},
      {"grey4.tif", TiffBuilder(2, 1, {4}, 1).Build(Bytes({0x12}))},
      {"five.tif", TiffBuilder(1, 1, {8, 8, 8, 8, 8}, 2).Build(Bytes({1, 2, 3, 4, 5}))},
  };
  // Each case breaks a different rule: floating-point samples (339 = 3), signed samples (339 = 2),
  // 1-bit RGB, a 16-bit palette, photometric 4, 4-bit grey and five samples.
  for (const Case& c : cases) {
    const std::string path = dir.Write(c.name, c.bytes);
    int32_t g = 0, n = 0;
    EXPECT_FALSE(Load(path, img, g, n)) << c.name;
    EXPECT_EQ(g, 7) << c.name;
    EXPECT_EQ(n, 1) << c.name;
    FFBasic::FFInfoRec info;
    // Info may itself fail on these files. When it succeeds, it must report readableFlag 0, as it
    // does for the refused corpus files.
    if (Info(path, info)) {
      EXPECT_EQ(info.picture.readableFlag, 0) << c.name;
    }
  }
}

// Headers that promise more than the file or the image record can hold fail
// before any large buffer exists.
TEST_F(TiffReader, OversizedAndTruncatedFilesFailCleanly) {
  struct Case {
    const char* name;
    std::string bytes;
    int32_t number;
  } cases[] = {
      {"huge.tif", TiffBuilder(60000, 60000, {8, 8, 8}, 2).Build(Bytes({1, 2, 3})), 1},
      {"wide.tif", TiffBuilder(1u << 21, 1, {8}, 1).Build(Bytes({1})), 1},
      {"short-raw.tif", TiffBuilder(4000, 4000, {8}, 1).Build(std::string(100, '\x01')), 3},
      {"short-lzw.tif", TiffBuilder(20000, 20000, {8}, 1).Set(259, TiffBuilder::kShort, {5}).Build(std::string(64, '\x80')), 3},
      {"short-fax.tif", TiffBuilder(20000, 20000, {1}, 0).Set(259, TiffBuilder::kShort, {4}).Build(std::string(16, '\x00')), 3},
  };
  // The first two cases promise 60000 * 60000 * 3 bytes and a 2^21-pixel row and fail with 7:1.
  // The truncated ones promise 16 MB or 400 MB of pixels with only a few bytes present, and they
  // fail with 7:3.
  for (const Case& c : cases) {
    const std::string path = dir.Write(c.name, c.bytes);
    int32_t g = 0, n = 0;
    EXPECT_FALSE(Load(path, img, g, n)) << c.name;
    EXPECT_EQ(g, 7) << c.name;
    EXPECT_EQ(n, c.number) << c.name;
  }
}

TEST_F(TiffReader, UnreadableFilesRaiseTheLibraryText) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {{"empty.tif", ""}, {"text.tif", "plain words, no TIFF"}, {"header.tif", "II*\0\xFF\xFF\xFF\x7F"}};
  // Each input fails in group 1 with the library's text kept, and UniInfo refuses the file as
  // well.
  for (const Case& c : cases) {
    const std::string path = dir.Write(c.name, c.bytes);
    int32_t g = 0, n = 0;
    EXPECT_FALSE(Load(path, img, g, n)) << c.name;
    EXPECT_EQ(g, 1) << c.name;
    EXPECT_FALSE(Errors::LastErrorText().empty());
    Conform::UniInfoRec uni;
    EXPECT_FALSE(Conform::UniInfo(path, uni)) << c.name;
  }
}

TEST_F(TiffReader, MissingLibraryRemovesTheFormat) {
  // Neither name must yield a bound libtiff, as the check after TIFBind requires.
  for (const char* library : {"libtiff-absent.so.6", "libjp2-1.0.1.so"}) {
    FileFmtDef::FFRestoreTables();
    FF_TIF::TIFSetLibraryName(library);
    FF_TIF::TIFBind();
    EXPECT_FALSE(FF_TIF::TIFBound()) << library;
    // With the reader unbound, neither .tif nor .tiff maps to a reader or a writer.
    EXPECT_EQ(FFBasic::FFFormatOfFile("/p/x.tif", FFBasic::kReaders), FFBasic::kUnknownFormat);
    EXPECT_EQ(FFBasic::FFFormatOfFile("/p/x.tiff", FFBasic::kWriters), FFBasic::kUnknownFormat);
    const std::string path = dir.Write("x.tif", TiffBuilder(1, 1, {8}, 1).Build(Bytes({1})));
    int32_t g = 0, n = 0;
    EXPECT_FALSE(Load(path, img, g, n));
    EXPECT_EQ(g, 7);
    // The load of a valid file is refused with 7:2, unlike the 7:1 given to refused variants.
    EXPECT_EQ(n, 2);
  }
}

}  // namespace
