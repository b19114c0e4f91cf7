// JPEG codec library and FF_JPG: exported interface, write and read back,
// marker copying, the output capacity, corrupt and truncated files, grey and
// CMYK sources, and the binder's behaviour without the library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "Basic.h"
#include "Errors.h"
#include "FFBasic.h"
#include "FF_JPG.h"
#include "FileFmtDef.h"
#include "FormatTestUtil.h"
#include "LibLoader.h"

using ImgBasic::Qimg;

namespace {

class Jpg : public ::testing::Test {
 protected:
  void SetUp() override {
    FileFmtDef::FFRestoreTables();
    FF_JPG::JpgBind();
    ASSERT_TRUE(FF_JPG::JpgLib().bound) << LibLoader::LastLoaderNote();
  }
  void TearDown() override { FileFmtDef::FFRestoreTables(); }
  static inline std::string lastError_;

  // Encodes img into a buffer of the given capacity; returns the stream or
  // "" on failure (the error stays readable through Errors).
  static std::string Encode(Qimg& img, int32_t token, int64_t capacity = -1, uint32_t dpi = 0,
                            int32_t* errorNumber = nullptr) {
    if (capacity < 0) capacity = static_cast<int64_t>(img.width) * img.height * 8 + 65536 * 4;
    std::vector<uint8_t> buffer(static_cast<size_t>(capacity));
    FFBasic::QCodecOptions options;
    FFBasic::FFVideoInit(options, 8);
    FFBasic::FFVideoSetQuality(options, 90);
    options.dpiX = options.dpiY = dpi;
    FF_JPG::JpgFile writer;
    FF_JPG::JpgCreateMem(writer, buffer.data(), capacity, options, token);
    Errors::MonQuietNext();
    int32_t n = FF_JPG::JpgSave(writer, img);
    if (errorNumber) *errorNumber = Errors::LastErrorNumber();
    lastError_ = Errors::LastErrorText();
    FF_JPG::JpgClose(writer);
    if (n <= 0) return {};
    return std::string(reinterpret_cast<char*>(buffer.data()), static_cast<size_t>(n));
  }
};

std::string Corpus(const std::string& rel) {
  std::string dir = CorpusDir();
  return dir.empty() ? std::string() : dir + "/" + rel;
}

TEST_F(Jpg, LibraryExportsExactlyTheSixFunctions) {
  void* lib = dlopen((LibLoader::ProgramFolder() + FF_JPG::kJpgLibraryName).c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const char* name : {"jpg_open_file", "jpg_open_mem", "jpg_info", "jpg_img_load", "jpg_close", "jpg_write_file"})
    EXPECT_NE(dlsym(lib, name), nullptr) << name;
  for (const char* name : {"jpg_encode", "jpg_source_decode", "jpg_error_init", "jpg_source_read_header"})
    EXPECT_EQ(dlsym(lib, name), nullptr) << name;
  dlclose(lib);
}

TEST_F(Jpg, WriteAndReadBack) {
  Qimg img;
  MakeTestPicture(img, 80, 56);
  std::vector<uint8_t> before(img.data, img.data + img.size);
  std::string stream = Encode(img, 0, -1, 300);
  ASSERT_FALSE(stream.empty()) << lastError_;
  EXPECT_EQ(0, std::memcmp(before.data(), img.data, before.size())) << "the caller's image changed";
  EXPECT_LT(stream.size(), static_cast<size_t>(img.size / 4));

  TempDir dir;
  std::string path = dir.Write("out.jpg", stream);
  FF_JPG::JpgFile reader;
  FF_JPG::JpgOpen(reader, path);
  FFBasic::FFInfoRec info;
  FF_JPG::JpgInfo(reader, info);
  EXPECT_EQ(info.picture.width, 80);
  EXPECT_EQ(info.picture.height, 56);
  EXPECT_EQ(info.picture.bitsPerPixel, 24);
  EXPECT_EQ(info.picture.dpiX, 300u);
  EXPECT_EQ(info.picture.fileSize, static_cast<int64_t>(stream.size()));
  EXPECT_EQ(info.picture.codecName, "JFIF 1.02");
  EXPECT_EQ(info.picture.readableFlag, -1);
  EXPECT_EQ(info.jpegMetadata, 0);
  Qimg back;
  FF_JPG::JpgLoad(reader, back);
  FF_JPG::JpgClose(reader);
  ASSERT_EQ(back.bitsPerPixel, 24u);
  // Blue-first in, blue-first out: the channels are not exchanged.
  EXPECT_LT(MeanAbsDiff(back.data, img.data, static_cast<size_t>(img.size)), 6.0);
  EXPECT_EQ(back.dpiY, 300u);
  ImgBasic::ImgFree(back);
  ImgBasic::ImgFree(img);
}

TEST_F(Jpg, HuffmanTablesAreOptimised) {
  Qimg img;
  MakeTestPicture(img, 64, 64);
  std::string stream = Encode(img, 0);
  ImgBasic::ImgFree(img);
  ASSERT_FALSE(stream.empty());
  // The standard luminance DC table (code counts 0 1 5 1 1 1 1 1 1 0 ...)
  // never appears when tables are built for the picture.
  const std::string standardDc("\x00\x00\x01\x05\x01\x01\x01\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00", 17);
  int tables = 0;
  for (auto& [code, payload] : JpegSegments(stream))
    if (code == 0xC4) {
      ++tables;
      EXPECT_NE(payload.substr(0, 17), standardDc);
    }
  EXPECT_GT(tables, 0);
}

TEST_F(Jpg, StreamThatDoesNotFitFailsWithoutWritingPastTheBuffer) {
  Qimg img;
  MakeTestPicture(img, 64, 64);
  for (int64_t capacity : {1, 200, 500}) {
    FFBasic::QCodecOptions options;
    FFBasic::FFVideoInit(options, 8);
    std::vector<uint8_t> buffer(static_cast<size_t>(capacity) + 256, 0xAB);
    FF_JPG::JpgFile writer;
    FF_JPG::JpgCreateMem(writer, buffer.data(), capacity, options, 0);
    Errors::MonQuietNext();
    int32_t n = FF_JPG::JpgSave(writer, img);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(Errors::LastErrorGroup(), 7);
    EXPECT_EQ(Errors::LastErrorNumber(), 11);
    for (size_t i = static_cast<size_t>(capacity); i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xAB) << i;
  }
  ImgBasic::ImgFree(img);
}

TEST_F(Jpg, MarkersOfTheSourceAreCopied) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  for (const char* name : {"jpeg-exif/Canon.jpg", "jpeg-exif/IPTC.jpg", "jpeg-exif/XMP.jpg",
                           "jpeg-exif/ExifTool.jpg", "jpeg-exif/NikonD70.jpg", "jpeg/icc_profile_big.jpg"}) {
    SCOPED_TRACE(name);
    std::string original = ReadBytes(Corpus(name));
    std::vector<std::pair<int, std::string>> kept;
    for (auto& seg : JpegSegments(original))
      if ((seg.first >= 0xE1 && seg.first <= 0xEF && seg.first != 0xEE) || seg.first == 0xFE) kept.push_back(seg);
    ASSERT_FALSE(kept.empty());

    FF_JPG::JpgFile source;
    FF_JPG::JpgOpen(source, Corpus(name));
    ASSERT_NE(source.metadata, 0);
    Qimg img;
    FF_JPG::JpgLoad(source, img);
    std::string with = Encode(img, source.metadata);
    std::string without = Encode(img, 0);
    FF_JPG::JpgClose(source);
    ImgBasic::ImgFree(img);
    ASSERT_FALSE(with.empty()) << lastError_;

    std::vector<std::pair<int, std::string>> copied;
    int app0 = 0, app14 = 0;
    for (auto& seg : JpegSegments(with)) {
      if (seg.first == 0xE0) ++app0;
      if (seg.first == 0xEE) ++app14;
      if ((seg.first >= 0xE1 && seg.first <= 0xEF && seg.first != 0xEE) || seg.first == 0xFE) copied.push_back(seg);
    }
    EXPECT_EQ(app0, 1);
    EXPECT_EQ(app14, 0);
    EXPECT_TRUE(copied == kept) << "markers differ";
    for (auto& seg : JpegSegments(without)) EXPECT_TRUE(seg.first < 0xE1 || seg.first > 0xEF) << seg.first;
  }
}

TEST_F(Jpg, TokenOfAClosedSourceFailsTheWrite) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  FF_JPG::JpgFile source;
  FF_JPG::JpgOpen(source, Corpus("jpeg-exif/Canon.jpg"));
  int32_t token = source.metadata;
  Qimg img;
  FF_JPG::JpgLoad(source, img);
  FF_JPG::JpgClose(source);
  int32_t error = 0;
  EXPECT_TRUE(Encode(img, token, -1, 0, &error).empty());
  EXPECT_EQ(error, 11);
  ImgBasic::ImgFree(img);
}

TEST_F(Jpg, CorruptAndTruncatedFilesGiveClearErrors) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  TempDir dir;
  std::string good = ReadBytes(Corpus("jpeg/testorig.jpg"));
  struct Case {
    std::string path;
    int32_t number;  // expected image error
  } cases[] = {
      {Corpus("jpeg/invalid/ultrahdr.jpg"), 9},
      {dir.Write("half.jpg", good.substr(0, good.size() / 2)), 9},
      {dir.Write("header.jpg", good.substr(0, 300)), 8},
      {dir.Write("text.jpg", "this is not a picture"), 8},
      {dir.Write("empty.jpg", ""), 8},
      {Corpus("jpeg/testorig12.jpg"), 8},  // 12-bit samples are not supported
      {dir / "missing.jpg", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Qimg img;
    Errors::MonQuietNext();
    FF_JPG::JpgLoadFile(c.path, img, nullptr);
    EXPECT_EQ(Errors::LastErrorGroup(), 7);
    EXPECT_EQ(Errors::LastErrorNumber(), c.number) << Errors::LastErrorText();
  }
}

// A stream that lacks only its end marker holds the whole picture.
TEST_F(Jpg, MissingEndMarkerAloneIsNoDamage) {
  Qimg img;
  MakeTestPicture(img, 96, 64);
  std::string stream = Encode(img, 0);
  ImgBasic::ImgFree(img);
  ASSERT_GT(stream.size(), 2u);
  ASSERT_EQ(stream.substr(stream.size() - 2), "\xFF\xD9");
  TempDir dir;
  Qimg whole, cut;
  FF_JPG::JpgLoadFile(dir.Write("whole.jpg", stream), whole, nullptr);
  Errors::MonQuietNext();
  FF_JPG::JpgLoadFile(dir.Write("no-eoi.jpg", stream.substr(0, stream.size() - 2)), cut, nullptr);
  ASSERT_TRUE(Errors::NoError()) << Errors::LastErrorText();
  ASSERT_EQ(cut.size, whole.size);
  EXPECT_EQ(0, std::memcmp(cut.data, whole.data, static_cast<size_t>(whole.size)));
  ImgBasic::ImgFree(whole);
  ImgBasic::ImgFree(cut);
}

// Sets the height and width of the first SOFn segment.
std::string WithFrameSize(std::string stream, uint16_t width, uint16_t height) {
  for (size_t pos = 2; pos + 9 < stream.size();) {
    const int code = static_cast<uint8_t>(stream[pos + 1]);
    if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) {
      stream[pos + 5] = static_cast<char>(height >> 8);
      stream[pos + 6] = static_cast<char>(height & 0xFF);
      stream[pos + 7] = static_cast<char>(width >> 8);
      stream[pos + 8] = static_cast<char>(width & 0xFF);
      return stream;
    }
    pos += 2 + static_cast<uint8_t>(stream[pos + 2]) * 256u + static_cast<uint8_t>(stream[pos + 3]);
  }
  ADD_FAILURE() << "no frame header";
  return stream;
}

// Headers that claim far more picture than the data behind them are refused
// before the pixels are allocated (a huge claim) or as soon as the data ends
// (a plausible claim), never decoded to the end as grey rows.
TEST_F(Jpg, HostileSizesFailFast) {
  Qimg img;
  MakeTestPicture(img, 16, 16);
  const std::string tiny = Encode(img, 0);
  ImgBasic::ImgFree(img);
  MakeTestPicture(img, 256, 256);
  const std::string medium = Encode(img, 0);
  ImgBasic::ImgFree(img);
  TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    int32_t number;
  } cases[] = {
      {"huge claim, few bytes", WithFrameSize(tiny, 30000, 30000), 3},
      {"1024 x 1024 on a 256 x 256 stream", WithFrameSize(medium, 1024, 1024), 9},
      {"256 x 256 cut in the middle", medium.substr(0, medium.size() / 2), 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("hostile.jpg", c.bytes);
    FF_JPG::JpgFile file;
    FF_JPG::JpgOpen(file, path);
    const int64_t before = Basic::MemAllocRequests();
    Qimg out;
    Errors::MonQuietNext();
    FF_JPG::JpgLoad(file, out);
    EXPECT_EQ(Errors::LastErrorGroup(), 7);
    EXPECT_EQ(Errors::LastErrorNumber(), c.number) << Errors::LastErrorText();
    if (c.number == 3) EXPECT_EQ(Basic::MemAllocRequests(), before) << "pixels were allocated";
    ImgBasic::ImgFree(out);
    FF_JPG::JpgClose(file);
  }
}

TEST_F(Jpg, DamagedButDecodableFilesLoad) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  std::vector<std::string> paths;
  for (auto& entry : std::filesystem::directory_iterator(Corpus("jpeg/malformed"))) paths.push_back(entry.path());
  // A progressive stream whose last scan is complete but whose end marker
  // lacks its second byte.
  paths.push_back(Corpus("jpeg/invalid/truncated_jpeg.jpg"));
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    Qimg img;
    Errors::MonQuietNext();
    FF_JPG::JpgLoadFile(path, img, nullptr);
    EXPECT_TRUE(Errors::NoError()) << Errors::LastErrorText();
    EXPECT_GT(img.width, 0);
    if (Errors::NoError()) ImgBasic::ImgFree(img);
  }
}

TEST_F(Jpg, GreyAndCmykSources) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  Qimg img;
  FF_JPG::JpgLoadFile(Corpus("jpeg/hopper_gray.jpg"), img, nullptr);
  EXPECT_EQ(img.bitsPerPixel, 8u);
  for (int i : {0, 1, 128, 255}) {
    EXPECT_EQ(img.palette[i * 3], i);
    EXPECT_EQ(img.palette[i * 3 + 2], i);
  }
  ImgBasic::ImgFree(img);

  // CMYK is converted to colour, not handed out as 4 bytes a pixel.
  FF_JPG::JpgLoadFile(Corpus("jpeg/pil_sample_cmyk.jpg"), img, nullptr);
  EXPECT_EQ(img.bitsPerPixel, 24u);
  Qimg rgb;
  FF_JPG::JpgLoadFile(Corpus("jpeg/pil_sample_rgb.jpg"), rgb, nullptr);
  ASSERT_EQ(rgb.width, img.width);
  ASSERT_EQ(rgb.height, img.height);
  EXPECT_LT(MeanAbsDiff(img.data, rgb.data, static_cast<size_t>(img.size)), 20.0);
  ImgBasic::ImgFree(rgb);
  ImgBasic::ImgFree(img);
}

TEST_F(Jpg, SavingOtherDepthsEqualsSavingTheConversion) {
  Qimg img, grey;
  MakeTestPicture(img, 32, 32);
  bool converted = true;
  try {
    ImgBasic::ImgConvBpp(img, grey, 8);
  } catch (const Errors::EMon&) {
    converted = false;
  }
  if (!converted) {
    ImgBasic::ImgFree(img);
    GTEST_SKIP() << "depth conversion is not built yet";
  }
  Qimg grey24;
  ImgBasic::ImgConvBpp(grey, grey24, 24);
  std::string a = Encode(grey, 0), b = Encode(grey24, 0);
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  EXPECT_EQ(grey.bitsPerPixel, 8u);
  ImgBasic::ImgFree(grey24);
  ImgBasic::ImgFree(grey);
  ImgBasic::ImgFree(img);
}

TEST_F(Jpg, ReaderRecordCannotBeSaved) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  std::string before = ReadBytes(Corpus("jpeg/hopper.jpg"));
  FF_JPG::JpgFile reader;
  FF_JPG::JpgOpen(reader, Corpus("jpeg/hopper.jpg"));
  Qimg img;
  FF_JPG::JpgLoad(reader, img);
  Errors::MonQuietNext();
  EXPECT_EQ(FF_JPG::JpgSave(reader, img), 0);
  EXPECT_EQ(Errors::LastErrorNumber(), 11);
  FF_JPG::JpgClose(reader);
  EXPECT_EQ(ReadBytes(Corpus("jpeg/hopper.jpg")), before);
  ImgBasic::ImgFree(img);
}

TEST_F(Jpg, InMemoryPicture) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  std::string jpeg = ReadBytes(Corpus("jpeg/hopper.jpg"));
  std::vector<uint8_t> bin(sizeof(FFBasic::QBinHeader) + jpeg.size());
  FFBasic::QBinHeader header{1, 1, 1, static_cast<int32_t>(jpeg.size()), 0, 8};
  std::memcpy(bin.data(), &header, sizeof header);
  std::memcpy(bin.data() + sizeof header, jpeg.data(), jpeg.size());
  Qimg img;
  ASSERT_TRUE(FFBasic::ImgFromBin(bin.data(), static_cast<int64_t>(bin.size()), img)) << Errors::LastErrorText();
  std::memcpy(&header, bin.data(), sizeof header);
  EXPECT_EQ(header.width, 128);
  EXPECT_EQ(header.height, 128);
  EXPECT_EQ(header.bitsPerPixel, 24);
  EXPECT_EQ(img.width, 128);

  // The same picture from the file is blue first; the in-memory one keeps red first.
  Qimg file;
  FF_JPG::JpgLoadFile(Corpus("jpeg/hopper.jpg"), file, nullptr);
  EXPECT_EQ(img.data[0], file.data[2]);
  EXPECT_EQ(img.data[2], file.data[0]);
  ImgBasic::ImgFree(file);
  ImgBasic::ImgFree(img);

  // A header that claims more data than there is, and a foreign codec.
  header = FFBasic::QBinHeader{0, 0, 0, static_cast<int32_t>(jpeg.size()) + 1, 0, 8};
  std::memcpy(bin.data(), &header, sizeof header);
  EXPECT_FALSE(FFBasic::ImgFromBin(bin.data(), static_cast<int64_t>(bin.size()), img));
  header = FFBasic::QBinHeader{0, 0, 0, static_cast<int32_t>(jpeg.size()), 0, 7};
  std::memcpy(bin.data(), &header, sizeof header);
  EXPECT_FALSE(FFBasic::ImgFromBin(bin.data(), static_cast<int64_t>(bin.size()), img));
}

TEST_F(Jpg, WithoutTheLibraryJpegLeavesBothTables) {
  FF_JPG::JpgSetLibraryName("libjpg-0.0.0-missing.so");
  FF_JPG::JpgBind();
  EXPECT_FALSE(FF_JPG::JpgLib().bound);
  EXPECT_EQ(LibLoader::LastLoaderNote().rfind("LoadLibrary for libjpg-0.0.0-missing.so failed - Error: ", 0), 0u);
  EXPECT_EQ(FFBasic::FFFormatOfFile("/p/photo.jpg", FFBasic::kReaders), FFBasic::kUnknownFormat);
  FileFmtDef::FileFmtEntry row;
  EXPECT_FALSE(FFBasic::FFFindById(FFBasic::kWriters, 8, row));
  // A direct call fails cleanly instead of calling a missing function.
  FF_JPG::JpgFile f;
  Errors::MonQuietNext();
  FF_JPG::JpgOpen(f, "/nonexistent.jpg");
  EXPECT_EQ(Errors::LastErrorNumber(), 1);

  FF_JPG::JpgSetLibraryName(FF_JPG::kJpgLibraryName);
  FileFmtDef::FFRestoreTables();
  FF_JPG::JpgBind();
  EXPECT_TRUE(FF_JPG::JpgLib().bound);
  EXPECT_EQ(FFBasic::FFFormatOfFile("/p/photo.jpg", FFBasic::kReaders), 8);
}

}  // namespace
