// FF_PNG: every PngSuite file loads to the depth and size its name promises
// (the corrupt x*.png files fail cleanly), resolution from pHYs, palettes,
// libpng's own errors and short reads, and the binder without a function.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Basic.h"
#include "Errors.h"
#include "FFBasic.h"
#include "FF_PNG.h"
#include "FileFmtDef.h"
#include "FormatTestUtil.h"
#include "LibLoader.h"
#include "PngDef.h"

using ImgBasic::Qimg;

namespace {

class Png : public ::testing::Test {
 protected:
  void SetUp() override {
    FileFmtDef::FFRestoreTables();
    PngDef::PngBind();
    ASSERT_TRUE(PngDef::PngLib().bound) << LibLoader::LastLoaderNote();
  }
  void TearDown() override { FileFmtDef::FFRestoreTables(); }
};

std::string Corpus(const std::string& rel) { return CorpusDir() + "/" + rel; }

uint32_t BigEndian32(const std::string& s, size_t at) {
  return (uint32_t{static_cast<uint8_t>(s[at])} << 24) | (uint32_t{static_cast<uint8_t>(s[at + 1])} << 16) |
         (uint32_t{static_cast<uint8_t>(s[at + 2])} << 8) | uint32_t{static_cast<uint8_t>(s[at + 3])};
}

// The checksum of a chunk's type and data.
uint32_t ChunkCrc(const std::string& typeAndData) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char c : typeAndData) {
    crc ^= static_cast<uint8_t>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

std::string BigEndianBytes(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
  return s;
}

// A chunk with its length field set to declaredLength, whatever data it holds.
std::string Chunk(const std::string& type, const std::string& data, uint32_t declaredLength) {
  return BigEndianBytes(declaredLength) + type + data + BigEndianBytes(ChunkCrc(type + data));
}

#if defined(__SANITIZE_ADDRESS__)
// The largest single allocation while armed, seen through the sanitizer
// allocator's hooks (the test configuration builds with AddressSanitizer).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
std::atomic<bool> g_watching{false};
std::atomic<size_t> g_largest{0};
void NoteAllocation(const volatile void*, size_t size) {
  if (!g_watching.load(std::memory_order_relaxed)) return;
  size_t seen = g_largest.load(std::memory_order_relaxed);
  while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
  }
}
void NoteFree(const volatile void*) {}
#endif

TEST_F(Png, EveryPngSuiteFileLoadsOrFailsCleanly) {
  REQUIRE_CORPUS();
  int loaded = 0, refused = 0;
  for (auto& entry : std::filesystem::directory_iterator(Corpus("png"))) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".png") continue;
    SCOPED_TRACE(name);
    const std::string bytes = ReadBytes(entry.path().string());
    Qimg img;
    FFBasic::FFInfoRec info;
    Errors::MonQuietNext();
    FF_PNG::PNGLoad(entry.path().string(), img);
    const bool ok = Errors::NoError();
    const std::string error = Errors::LastErrorText();
    if (name[0] == 'x') {
      EXPECT_FALSE(ok);
      EXPECT_FALSE(error.empty());
      ++refused;
      continue;
    }
    ASSERT_TRUE(ok) << error;
    ++loaded;
    EXPECT_EQ(static_cast<uint32_t>(img.width), BigEndian32(bytes, 16));
    EXPECT_EQ(static_cast<uint32_t>(img.height), BigEndian32(bytes, 20));
    const std::string kind = name.substr(4, 2);
    uint32_t expected = kind == "2c" ? 24 : (kind == "4a" || kind == "6a") ? 32 : 8;
    EXPECT_EQ(img.bitsPerPixel, expected);
    FF_PNG::PNGInfo(entry.path().string(), info);
    EXPECT_EQ(info.picture.bitsPerPixel, static_cast<int32_t>(expected));
    EXPECT_EQ(info.picture.width, img.width);
    EXPECT_EQ(info.picture.srcBitsPerPixel,
              static_cast<uint8_t>(bytes[24]) * (kind == "2c" ? 3 : kind == "4a" ? 2 : kind == "6a" ? 4 : 1));
    EXPECT_EQ(info.picture.fileSize, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(info.picture.readableFlag, -1);
    ImgBasic::ImgFree(img);
  }
  EXPECT_EQ(refused, 14);
  EXPECT_GT(loaded, 150);
  EXPECT_EQ(Basic::OpenFileCount(), 0);
}

TEST_F(Png, InvalidFilesGiveClearErrors) {
  REQUIRE_CORPUS();
  TempDir dir;
  std::string good = ReadBytes(Corpus("png/basn2c08.png"));
  std::string badSig = good;
  badSig[5] = 'X';  // the first 4 bytes still pass; libpng rejects the rest
  struct Case {
    std::string path;
    int32_t group;
  } cases[] = {
      {Corpus("png/invalid/broken.png"), 1},
      {Corpus("png/invalid/broken_data_stream.png"), 1},
      {Corpus("png/invalid/truncated_image.png"), 6},
      {Corpus("png/invalid/truncated_end_chunk.png"), 6},
      {dir.Write("sig.png", badSig), 1},
      {dir.Write("short.png", good.substr(0, 40)), 6},
      {dir.Write("four.png", good.substr(0, 4)), 6},
      {dir.Write("text.png", "not a png at all"), 7},
      {dir / "missing.png", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Qimg img;
    Errors::MonQuietNext();
    FF_PNG::PNGLoad(c.path, img);
    EXPECT_EQ(Errors::LastErrorGroup(), c.group) << Errors::LastErrorText();
    EXPECT_FALSE(Errors::LastErrorText().empty());
  }
  EXPECT_EQ(Basic::OpenFileCount(), 0);
}

TEST_F(Png, PalettesAndSampleDepths) {
  REQUIRE_CORPUS();
  Qimg img;
  // 1-bit grey: index 0 black, 1 white.
  FF_PNG::PNGLoad(Corpus("png/basn0g01.png"), img);
  EXPECT_EQ(img.palette[0], 0);
  EXPECT_EQ(img.palette[3], 255);
  EXPECT_EQ(img.palette[5], 255);
  // 16-bit grey: the ramp covers the cut 8-bit samples.
  FF_PNG::PNGLoad(Corpus("png/basn0g16.png"), img);
  EXPECT_EQ(img.bitsPerPixel, 8u);
  EXPECT_EQ(img.palette[200 * 3], 200);
  // Palette entries come out blue first: compare with the PLTE chunk itself.
  std::string bytes = ReadBytes(Corpus("png/basn3p08.png"));
  size_t plte = bytes.find("PLTE");
  ASSERT_NE(plte, std::string::npos);
  FF_PNG::PNGLoad(Corpus("png/basn3p08.png"), img);
  for (int i : {0, 1, 100}) {
    EXPECT_EQ(img.palette[i * 3 + 0], static_cast<uint8_t>(bytes[plte + 4 + i * 3 + 2]));
    EXPECT_EQ(img.palette[i * 3 + 2], static_cast<uint8_t>(bytes[plte + 4 + i * 3 + 0]));
  }
  // 16-bit RGB is cut to 24 bits; RGB is stored blue first.
  FF_PNG::PNGLoad(Corpus("png/basn2c16.png"), img);
  EXPECT_EQ(img.bitsPerPixel, 24u);
  // Grey with alpha becomes grey in blue, green and red plus the alpha byte.
  Qimg ga;
  FF_PNG::PNGLoad(Corpus("png/basn4a08.png"), ga);
  ASSERT_EQ(ga.bitsPerPixel, 32u);
  for (int i = 0; i < 32 * 32; i += 97) {
    EXPECT_EQ(ga.data[i * 4], ga.data[i * 4 + 1]);
    EXPECT_EQ(ga.data[i * 4], ga.data[i * 4 + 2]);
  }
  ImgBasic::ImgFree(ga);
  ImgBasic::ImgFree(img);
}

// Interlaced files read with interlace handling on: the same pixels as their
// progressive twins, and no warning about the handling left behind.
TEST_F(Png, InterlacedFilesMatchTheirProgressiveTwins) {
  REQUIRE_CORPUS();
  int pairs = 0;
  for (auto& entry : std::filesystem::directory_iterator(Corpus("png"))) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("basi", 0) != 0 || entry.path().extension() != ".png") continue;
    SCOPED_TRACE(name);
    Qimg interlaced, progressive;
    Errors::ClearWarning();
    FF_PNG::PNGLoad(entry.path().string(), interlaced);
    EXPECT_EQ(Errors::LastWarningText().find("nterlace"), std::string::npos) << Errors::LastWarningText();
    FF_PNG::PNGLoad(Corpus("png/basn" + name.substr(4)), progressive);
    ASSERT_EQ(interlaced.size, progressive.size);
    EXPECT_EQ(0, std::memcmp(interlaced.data, progressive.data, static_cast<size_t>(progressive.size)));
    ImgBasic::ImgFree(interlaced);
    ImgBasic::ImgFree(progressive);
    ++pairs;
  }
  EXPECT_GT(pairs, 10);
}

TEST_F(Png, ResolutionFromPhys) {
  REQUIRE_CORPUS();
  TempDir dir;
  // Patch the pHYs chunk of cdun2c08 (1000 pixels per metre) to 2835, with a
  // fresh chunk checksum, and to an aspect-only unit.
  std::string bytes = ReadBytes(Corpus("png/cdun2c08.png"));
  size_t phys = bytes.find("pHYs");
  ASSERT_NE(phys, std::string::npos);
  struct Case {
    uint32_t x, y;
    uint8_t unit;
    uint32_t dpiX, dpiY;
  } cases[] = {{1000, 1000, 1, 25, 25}, {2835, 2835, 1, 72, 72}, {11811, 3937, 1, 300, 100}, {2835, 2835, 0, 0, 0}};
  for (const Case& c : cases) {
    std::string patched = bytes;
    auto put32 = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) patched[at + static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
    };
    put32(phys + 4, c.x);
    put32(phys + 8, c.y);
    patched[phys + 12] = static_cast<char>(c.unit);
    put32(phys + 13, ChunkCrc(patched.substr(phys, 13)));
    std::string path = dir.Write("phys.png", patched);
    FFBasic::FFInfoRec info;
    FF_PNG::PNGInfo(path, info);
    EXPECT_EQ(info.picture.dpiX, c.dpiX) << c.x;
    EXPECT_EQ(info.picture.dpiY, c.dpiY) << c.y;
    Qimg img;
    FF_PNG::PNGLoad(path, img);
    EXPECT_EQ(img.dpiX, c.dpiX);
    ImgBasic::ImgFree(img);
  }
  FFBasic::FFInfoRec info;
  FF_PNG::PNGInfo(Corpus("png/basn2c08.png"), info);  // no pHYs chunk
  EXPECT_EQ(info.picture.dpiX, 0u);
  EXPECT_EQ(info.picture.codecName, "Deflate compression (modified LZ77)");
}

TEST_F(Png, MissingFunctionRemovesPngFromBothTables) {
  PngDef::PngUnbind();
  PngDef::PngFunctionNames()[27] = "png_set_pHYs_missing";
  PngDef::PngBind();
  EXPECT_FALSE(PngDef::PngLib().bound);
  EXPECT_NE(LibLoader::LastLoaderNote().find("png_set_pHYs_missing"), std::string::npos);
  EXPECT_EQ(FFBasic::FFFormatOfFile("/p/a.png", FFBasic::kReaders), FFBasic::kUnknownFormat);
  EXPECT_EQ(FFBasic::FFFormatOfFile("/p/a.png", FFBasic::kWriters), FFBasic::kUnknownFormat);

  PngDef::PngRestoreNames();
  PngDef::PngLibraryName() = "libpng-missing.so.99";
  FileFmtDef::FFRestoreTables();
  PngDef::PngBind();
  EXPECT_FALSE(PngDef::PngLib().bound);
  EXPECT_EQ(FFBasic::FFFormatOfFile("/p/a.png", FFBasic::kReaders), FFBasic::kUnknownFormat);

  PngDef::PngRestoreNames();
  FileFmtDef::FFRestoreTables();
  PngDef::PngBind();
  EXPECT_TRUE(PngDef::PngLib().bound);
}

}  // namespace

namespace {

// A file of 100-odd bytes whose comment chunk declares half a gigabyte must
// not make the reader allocate it: identifying or loading costs memory in
// proportion to the picture, never to a length field.
TEST_F(Png, AHugeDeclaredTextChunkIsNotAllocated) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "allocations are watched through the AddressSanitizer allocator; this build has none";
#else
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(NoteAllocation, NoteFree) != 0;
  ASSERT_TRUE(installed);
  const std::string signature("\x89PNG\r\n\x1a\n", 8);
  const std::string ihdr = BigEndianBytes(64) + BigEndianBytes(48) + std::string("\x08\x02\x00\x00\x00", 5);
  const std::string text = std::string("Comment\0\0\0\0\0", 12) + "a comment that is much shorter than it claims";
  TempDir dir;
  for (const char* type : {"iTXt", "zTXt", "tEXt", "iCCP"}) {
    SCOPED_TRACE(type);
    const std::string path = dir.Write(std::string("huge-") + type + ".png",
                                       signature + Chunk("IHDR", ihdr, 13) + Chunk(type, text, 0x20000000u));
    g_largest = 0;
    g_watching = true;
    FFBasic::FFInfoRec info;
    Errors::MonQuietNext();
    FF_PNG::PNGInfo(path, info);
    Qimg img;
    Errors::MonQuietNext();
    FF_PNG::PNGLoad(path, img);
    g_watching = false;
    EXPECT_FALSE(Errors::NoError());  // the chunk runs past the end of the file
    EXPECT_FALSE(Errors::LastErrorText().empty());
    EXPECT_LT(g_largest.load(), size_t{16} << 20);
    ImgBasic::ImgFree(img);
  }
#endif
}

}  // namespace
