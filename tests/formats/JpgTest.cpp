// JPEG codec library and FF_JPG: exported interface, write and read back,
// marker copying, the output capacity, corrupt and truncated files, grey and
// CMYK sources, and the binder's behaviour without the library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "Basic.h"
#include "Errors.h"
#include "FFBasic.h"
#include "FF_JPG.h"
#include "FileFmtDef.h"
#include "FormatTestUtil.h"
#include "JpegFixtures.h"
#include "LibLoader.h"

using ImgBasic::Qimg;

namespace {

// Fixture for every test below: SetUp resets the format tables and binds the JPEG library, and
// stops the test with the loader's note if binding fails. TearDown resets the tables again, so a
// test that rebinds (as the missing-library test does) cannot change the tables later tests see.
class Jpg : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tables are reset before binding, so JpgBind always starts from the same reader and
    // writer rows, whatever the previous test did.
    FileFmtDef::FFRestoreTables();
    FF_JPG::JpgBind();
    ASSERT_TRUE(FF_JPG::JpgLib().bound) << LibLoader::LastLoaderNote();
  }
  void TearDown() override { FileFmtDef::FFRestoreTables(); }
  // Static so that the static Encode can keep the text of the last save's error. Tests print it
  // when an expected stream comes back empty.
  static inline std::string lastError_;

  // Encodes img into a buffer of the given capacity; returns the stream or
  // "" on failure (the error stays readable through Errors).
  static std::string Encode(Qimg& img, int32_t token, int64_t capacity = -1, uint32_t dpi = 0,
                            int32_t* errorNumber = nullptr,
                            FF_JPG::JpgCarry carry = FF_JPG::JpgCarry::Everything, bool progressive = false) {
    // The default capacity is eight bytes a pixel plus 256 KiB for headers and markers. For
    // example, 80 x 56 gives 35840 + 262144 = 297984 bytes, well above any stream these tests
    // produce.
    if (capacity < 0) capacity = static_cast<int64_t>(img.width) * img.height * 8 + 65536 * 4;
    std::vector<uint8_t> buffer(static_cast<size_t>(capacity));
    FFBasic::QCodecOptions options;
    // 8 is the same id that FFFormatOfFile reports for a .jpg path and that FFFindById looks up
    // among the writers in the last test.
    FFBasic::FFVideoInit(options, 8);
    FFBasic::FFVideoSetQuality(options, 90);
    options.dpiX = options.dpiY = dpi;
    // The progressive flag travels in options.flag. It is kTrue32 when set and 0 otherwise, so
    // baseline is the default.
    options.flag = progressive ? FFBasic::kTrue32 : 0;
    FF_JPG::JpgFile writer;
    FF_JPG::JpgCreateMem(writer, buffer.data(), capacity, options, token, carry);
    // The save's error is meant to be read back, not reported, so the next error is silenced.
    Errors::MonQuietNext();
    int32_t n = FF_JPG::JpgSave(writer, img);
    // The error number and text are taken right after JpgSave and before JpgClose, so they
    // describe the save itself.
    if (errorNumber) *errorNumber = Errors::LastErrorNumber();
    lastError_ = Errors::LastErrorText();
    FF_JPG::JpgClose(writer);
    // A non-positive count means the save failed or did not fit. Both give "", and the caller
    // tells them apart through errorNumber or lastError_.
    if (n <= 0) return {};
    // Only the first n bytes are the stream. The rest of the buffer is unused capacity.
    return std::string(reinterpret_cast<char*>(buffer.data()), static_cast<size_t>(n));
  }

  // Opens `stream` as a source, loads it and re-encodes it carrying `carry`.
  static std::string Reencode(const std::string& stream, FF_JPG::JpgCarry carry, uint32_t dpi = 0) {
    // The source's metadata token is handed to Encode while the source is still open. JpgClose
    // comes only after the encode, because a token of a closed source makes the write fail (see
    // TokenOfAClosedSourceFailsTheWrite).
    TempDir dir;
    FF_JPG::JpgFile source;
    FF_JPG::JpgOpen(source, dir.Write("source.jpg", stream));
    Qimg img;
    FF_JPG::JpgLoad(source, img);
    std::string out = Encode(img, source.metadata, -1, dpi, nullptr, carry);
    FF_JPG::JpgClose(source);
    ImgBasic::ImgFree(img);
    return out;
  }
};

constexpr FF_JPG::JpgCarry kEverything = FF_JPG::JpgCarry::Everything;
constexpr FF_JPG::JpgCarry kProfileOnly = FF_JPG::JpgCarry::ColourProfile;

// Joins rel onto the corpus folder, or gives "" when CorpusDir() is empty.
std::string Corpus(const std::string& rel) {
  std::string dir = CorpusDir();
  return dir.empty() ? std::string() : dir + "/" + rel;
}

// Checks the library's exported surface: the six public entry points resolve, and four internal
// helper names do not. RTLD_LOCAL keeps the library's symbols out of the global namespace while it
// is inspected.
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
  // A copy of the pixels taken before encoding, to prove below that JpgSave leaves the caller's
  // buffer untouched.
  std::vector<uint8_t> before(img.data, img.data + img.size);
  std::string stream = Encode(img, 0, -1, 300);
  ASSERT_FALSE(stream.empty()) << lastError_;
  EXPECT_EQ(0, std::memcmp(before.data(), img.data, before.size())) << "the caller's image changed";
  // The stream must be under a quarter of the raw pixel bytes, which shows real compression took
  // place.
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
  // The 300 dpi passed to Encode must come back from the file header.
  EXPECT_EQ(info.picture.dpiX, 300u);
  EXPECT_EQ(info.picture.fileSize, static_cast<int64_t>(stream.size()));
  EXPECT_EQ(info.picture.codecName, "JFIF 1.02");
  EXPECT_EQ(info.picture.readableFlag, -1);
  // The written stream was encoded with token 0, and the reader reports 0 in jpegMetadata for it.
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
  // Only DHT segments (0xC4) are checked. The first 17 bytes of each must differ from the standard
  // DC table.
  for (auto& [code, payload] : JpegSegments(stream))
    if (code == 0xC4) {
      ++tables;
      EXPECT_NE(payload.substr(0, 17), standardDc);
    }
  // Guards against a vacuous pass when no DHT segment is found at all.
  EXPECT_GT(tables, 0);
}

// A stream larger than the buffer is no error (the run sizes the buffer to
// what it would keep): JpgSave says kNoRoom and writes nothing past the end.
TEST_F(Jpg, StreamThatDoesNotFitSaysSoWithoutWritingPastTheBuffer) {
  Qimg img;
  MakeTestPicture(img, 64, 64);
  // Capacities from a single byte up to a few hundred, all far below what a 64 x 64 picture needs.
  for (int64_t capacity : {1, 200, 500}) {
    FFBasic::QCodecOptions options;
    FFBasic::FFVideoInit(options, 8);
    // The buffer is 256 bytes longer than the capacity given to the writer. The tail is filled
    // with 0xAB and serves as a guard.
    std::vector<uint8_t> buffer(static_cast<size_t>(capacity) + 256, 0xAB);
    FF_JPG::JpgFile writer;
    FF_JPG::JpgCreateMem(writer, buffer.data(), capacity, options, 0);
    EXPECT_EQ(FF_JPG::JpgSave(writer, img), FF_JPG::kNoRoom);
    // Any byte changed past the capacity means the writer overran its buffer.
    for (size_t i = static_cast<size_t>(capacity); i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xAB) << i;
  }
  ImgBasic::ImgFree(img);
}

// Metadata segments of a stream in order: APP1..APP15 except Adobe, and
// comments; the profile chunks and the multi-picture index are left out.
std::vector<std::pair<int, std::string>> MetadataSegments(const std::string& stream) {
  std::vector<std::pair<int, std::string>> out;
  for (auto& seg : JpegSegments(stream)) {
    // APP1 to APP15 (0xE1 to 0xEF) without APP14 (0xEE). APP0 (0xE0) falls outside the range, so
    // JFIF headers are never compared.
    const bool app = seg.first >= 0xE1 && seg.first <= 0xEF && seg.first != 0xEE;
    // APP2 segments starting with "ICC_PROFILE\0" or "MPF\0" are dropped here. The profile is
    // compared whole through CarriedProfile, and the picture index must be absent from the output.
    const bool chunk = seg.first == 0xE2 && (seg.second.rfind(std::string("ICC_PROFILE\0", 12), 0) == 0 ||
                                             seg.second.rfind(std::string("MPF\0", 4), 0) == 0);
    // Comment segments (0xFE) are kept alongside the listed application segments, in stream order.
    if ((app && !chunk) || seg.first == 0xFE) out.push_back(seg);
  }
  return out;
}

bool IsExif(const std::pair<int, std::string>& seg) {
  // True for an APP1 segment whose payload starts with the five bytes "Exif\0".
  return seg.first == 0xE1 && seg.second.rfind(std::string("Exif\0", 5), 0) == 0;
}

TEST_F(Jpg, MarkersOfTheSourceAreCopied) {
  REQUIRE_CORPUS();
  for (const char* name : {"jpeg-exif/Canon.jpg", "jpeg-exif/IPTC.jpg", "jpeg-exif/XMP.jpg",
                           "jpeg-exif/ExifTool.jpg", "jpeg-exif/NikonD70.jpg", "jpeg/icc_profile_big.jpg",
                           "jpeg/sugarshack.mpo", "jpeg/multiple_exif.jpg"}) {
    SCOPED_TRACE(name);
    std::string original = ReadBytes(Corpus(name));
    // Expected: the same segments in the same order, the first EXIF block moved to the front.
    std::vector<std::pair<int, std::string>> kept = MetadataSegments(original);
    // std::rotate moves only the first EXIF segment to the front and keeps the rest in order. For
    // example, [XMP, COM, EXIF1, EXIF2] becomes [EXIF1, XMP, COM, EXIF2].
    auto exif = std::find_if(kept.begin(), kept.end(), IsExif);
    const bool hasExif = exif != kept.end();
    if (hasExif) std::rotate(kept.begin(), exif, exif + 1);
    // Each corpus file must carry something, either metadata segments or a profile, so the
    // comparison below is not empty.
    ASSERT_TRUE(!kept.empty() || !jpegfix::CarriedProfile(original).empty());

    FF_JPG::JpgFile source;
    FF_JPG::JpgOpen(source, Corpus(name));
    // A file with metadata gets a non-zero token from JpgOpen. The token is used below while the
    // source is still open.
    ASSERT_NE(source.metadata, 0);
    Qimg img;
    FF_JPG::JpgLoad(source, img);
    // The same pixels are encoded twice: once carrying the source's markers, and once with token 0
    // to show nothing is carried without it.
    std::string with = Encode(img, source.metadata);
    std::string without = Encode(img, 0);
    FF_JPG::JpgClose(source);
    ImgBasic::ImgFree(img);
    ASSERT_FALSE(with.empty()) << lastError_;

    int app14 = 0;
    // Counts APP14 (0xEE) segments in the output. Zero are expected even when the source had one.
    for (auto& seg : JpegSegments(with)) app14 += seg.first == 0xEE;
    EXPECT_EQ(app14, 0);
    EXPECT_TRUE(MetadataSegments(with) == kept) << "markers differ";
    if (hasExif) {
      EXPECT_TRUE(IsExif(JpegSegments(with).front()));
    }
    EXPECT_FALSE(jpegfix::HasSegment(with, 0xE2, std::string("MPF\0", 4)));
    EXPECT_EQ(jpegfix::CarriedProfile(with), jpegfix::CarriedProfile(original));
    // Without a token, no APP1 to APP15 segment may appear. APP0 and comments fall outside the
    // checked range.
    for (auto& seg : JpegSegments(without)) EXPECT_TRUE(seg.first < 0xE1 || seg.first > 0xEF) << seg.first;
  }
}

TEST_F(Jpg, TokenOfAClosedSourceFailsTheWrite) {
  REQUIRE_CORPUS();
  FF_JPG::JpgFile source;
  FF_JPG::JpgOpen(source, Corpus("jpeg-exif/Canon.jpg"));
  // The token is read before the source is closed. Once the source is closed, the token no longer
  // refers to an open source.
  int32_t token = source.metadata;
  Qimg img;
  FF_JPG::JpgLoad(source, img);
  FF_JPG::JpgClose(source);
  int32_t error = 0;
  EXPECT_TRUE(Encode(img, token, -1, 0, &error).empty());
  // The same error number 11 that saving through a reader record gives.
  EXPECT_EQ(error, 11);
  ImgBasic::ImgFree(img);
}

TEST_F(Jpg, CorruptAndTruncatedFilesGiveClearErrors) {
  REQUIRE_CORPUS();
  TempDir dir;
  std::string good = ReadBytes(Corpus("jpeg/testorig.jpg"));
  // Each case pairs a file with the image error number its load must report. Truncated, empty,
  // foreign, unsupported and missing inputs are all covered.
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
    // Every case is expected to fail, so the report is silenced.
    Errors::MonQuietNext();
    FF_JPG::JpgLoadFile(c.path, img, nullptr);
    // Every case reports group 7. The cases differ only in the number.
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
  // The stream must end in the two-byte EOI marker, so cutting two bytes removes exactly that
  // marker and nothing of the scan.
  ASSERT_EQ(stream.substr(stream.size() - 2), "\xFF\xD9");
  TempDir dir;
  Qimg whole, cut;
  FF_JPG::JpgLoadFile(dir.Write("whole.jpg", stream), whole, nullptr);
  Errors::MonQuietNext();
  FF_JPG::JpgLoadFile(dir.Write("no-eoi.jpg", stream.substr(0, stream.size() - 2)), cut, nullptr);
  // The cut stream must load without any error, not just yield pixels.
  ASSERT_TRUE(Errors::NoError()) << Errors::LastErrorText();
  ASSERT_EQ(cut.size, whole.size);
  // Byte-for-byte equal pixels show the missing EOI lost nothing.
  EXPECT_EQ(0, std::memcmp(cut.data, whole.data, static_cast<size_t>(whole.size)));
  ImgBasic::ImgFree(whole);
  ImgBasic::ImgFree(cut);
}

// Sets the height and width of the first SOFn segment.
std::string WithFrameSize(std::string stream, uint16_t width, uint16_t height) {
  // Walks the segments starting after the two SOI bytes. Each step reads the marker code at pos+1
  // and the big-endian length at pos+2 and pos+3. The bound pos+9 < size keeps the writes up to
  // pos+8 inside the string.
  for (size_t pos = 2; pos + 9 < stream.size();) {
    const int code = static_cast<uint8_t>(stream[pos + 1]);
    // SOF codes are 0xC0 to 0xCF, except DHT (0xC4), 0xC8 and DAC (0xCC), which share that range.
    if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) {
      // In an SOF segment, byte pos+4 is the sample precision, pos+5 and pos+6 the height, and
      // pos+7 and pos+8 the width, all big-endian.
      stream[pos + 5] = static_cast<char>(height >> 8);
      stream[pos + 6] = static_cast<char>(height & 0xFF);
      stream[pos + 7] = static_cast<char>(width >> 8);
      stream[pos + 8] = static_cast<char>(width & 0xFF);
      return stream;
    }
    // The segment length counts its own two bytes but not the marker. For example, length bytes
    // 0x00 0x11 advance pos by 2 + 17 = 19.
    pos += 2 + static_cast<uint8_t>(stream[pos + 2]) * 256u + static_cast<uint8_t>(stream[pos + 3]);
  }
  // Reaching here means no SOF segment was found, so the test fails instead of using an unchanged
  // stream.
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
    // The allocation count is taken after JpgOpen and just before JpgLoad, so only the load's own
    // requests are compared.
    const int64_t before = Basic::MemAllocRequests();
    Qimg out;
    Errors::MonQuietNext();
    FF_JPG::JpgLoad(file, out);
    EXPECT_EQ(Errors::LastErrorGroup(), 7);
    EXPECT_EQ(Errors::LastErrorNumber(), c.number) << Errors::LastErrorText();
    // Only the huge claim must refuse before allocating. The plausible claims may allocate and
    // then fail when the data ends.
    if (c.number == 3) {
      EXPECT_EQ(Basic::MemAllocRequests(), before) << "pixels were allocated";
    }
    ImgBasic::ImgFree(out);
    FF_JPG::JpgClose(file);
  }
}

TEST_F(Jpg, DamagedButDecodableFilesLoad) {
  REQUIRE_CORPUS();
  std::vector<std::string> paths;
  // Every file in the malformed folder is expected to load despite its damage.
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
    // The image is freed only after a successful load, since a failed load is not assumed to have
    // filled img.
    if (Errors::NoError()) ImgBasic::ImgFree(img);
  }
}

TEST_F(Jpg, GreyAndCmykSources) {
  REQUIRE_CORPUS();
  Qimg img;
  FF_JPG::JpgLoadFile(Corpus("jpeg/hopper_gray.jpg"), img, nullptr);
  EXPECT_EQ(img.bitsPerPixel, 8u);
  for (int i : {0, 1, 128, 255}) {
    // The grey file loads as 8 bits with a grey-ramp palette. Entry i holds i in its first and
    // third bytes.
    EXPECT_EQ(img.palette[i * 3], i);
    EXPECT_EQ(img.palette[i * 3 + 2], i);
  }
  ImgBasic::ImgFree(img);

  // CMYK is described as 4 bytes a pixel but not offered as a picture: the
  // run copies print files instead of shifting their colours.
  FFBasic::FFInfoRec info;
  FF_JPG::JpgInfoFile(Corpus("jpeg/pil_sample_cmyk.jpg"), info);
  // The CMYK file is described as 32 bits a pixel, with streamFlag -1 but readableFlag 0.
  EXPECT_EQ(info.picture.bitsPerPixel, 32);
  EXPECT_EQ(info.picture.streamFlag, -1);
  EXPECT_EQ(info.picture.readableFlag, 0);
}

TEST_F(Jpg, SavingOtherDepthsEqualsSavingTheConversion) {
  Qimg img, grey;
  MakeTestPicture(img, 32, 32);
  // grey is the 8-bit conversion of the test picture, and grey24 is that grey widened back to 24
  // bits.
  ImgBasic::ImgConvBpp(img, grey, 8);
  Qimg grey24;
  ImgBasic::ImgConvBpp(grey, grey24, 24);
  std::string a = Encode(grey, 0), b = Encode(grey24, 0);
  EXPECT_FALSE(a.empty());
  // Encoding the 8-bit image must give exactly the bytes of encoding its 24-bit conversion.
  EXPECT_EQ(a, b);
  // Saving must not convert the caller's 8-bit image in place.
  EXPECT_EQ(grey.bitsPerPixel, 8u);
  ImgBasic::ImgFree(grey24);
  ImgBasic::ImgFree(grey);
  ImgBasic::ImgFree(img);
}

TEST_F(Jpg, ReaderRecordCannotBeSaved) {
  REQUIRE_CORPUS();
  std::string before = ReadBytes(Corpus("jpeg/hopper.jpg"));
  FF_JPG::JpgFile reader;
  FF_JPG::JpgOpen(reader, Corpus("jpeg/hopper.jpg"));
  Qimg img;
  FF_JPG::JpgLoad(reader, img);
  Errors::MonQuietNext();
  // A record opened for reading cannot be saved: JpgSave returns 0 with error 11.
  EXPECT_EQ(FF_JPG::JpgSave(reader, img), 0);
  EXPECT_EQ(Errors::LastErrorNumber(), 11);
  FF_JPG::JpgClose(reader);
  // The source file on disk must be byte-for-byte unchanged after the refused save.
  EXPECT_EQ(ReadBytes(Corpus("jpeg/hopper.jpg")), before);
  ImgBasic::ImgFree(img);
}

TEST_F(Jpg, InMemoryPicture) {
  REQUIRE_CORPUS();
  std::string jpeg = ReadBytes(Corpus("jpeg/hopper.jpg"));
  std::vector<uint8_t> bin(sizeof(FFBasic::QBinHeader) + jpeg.size());
  // The fourth field is the length of the JPEG data and the last one selects the codec. The
  // leading 1s are overwritten by ImgFromBin, as the reads below show.
  FFBasic::QBinHeader header{1, 1, 1, static_cast<int32_t>(jpeg.size()), 0, 8};
  std::memcpy(bin.data(), &header, sizeof header);
  std::memcpy(bin.data() + sizeof header, jpeg.data(), jpeg.size());
  Qimg img;
  ASSERT_TRUE(FFBasic::ImgFromBin(bin.data(), static_cast<int64_t>(bin.size()), img)) << Errors::LastErrorText();
  // The header is copied back out of the buffer, because ImgFromBin stores the decoded size and
  // depth there.
  std::memcpy(&header, bin.data(), sizeof header);
  EXPECT_EQ(header.width, 128);
  EXPECT_EQ(header.height, 128);
  EXPECT_EQ(header.bitsPerPixel, 24);
  EXPECT_EQ(img.width, 128);

  // The same picture from the file is blue first; the in-memory one keeps red first.
  Qimg file;
  FF_JPG::JpgLoadFile(Corpus("jpeg/hopper.jpg"), file, nullptr);
  // The first pixel's bytes 0 and 2 are swapped between the two loads, which is the red-first
  // versus blue-first order.
  EXPECT_EQ(img.data[0], file.data[2]);
  EXPECT_EQ(img.data[2], file.data[0]);
  ImgBasic::ImgFree(file);
  ImgBasic::ImgFree(img);

  // A header that claims more data than there is, and a foreign codec.
  header = FFBasic::QBinHeader{0, 0, 0, static_cast<int32_t>(jpeg.size()) + 1, 0, 8};
  std::memcpy(bin.data(), &header, sizeof header);
  EXPECT_FALSE(FFBasic::ImgFromBin(bin.data(), static_cast<int64_t>(bin.size()), img));
  // Codec 7 instead of 8 must be refused as not JPEG.
  header = FFBasic::QBinHeader{0, 0, 0, static_cast<int32_t>(jpeg.size()), 0, 7};
  std::memcpy(bin.data(), &header, sizeof header);
  EXPECT_FALSE(FFBasic::ImgFromBin(bin.data(), static_cast<int64_t>(bin.size()), img));
}

// ---------------------------------------------------------------------------
// What a re-encoded picture keeps: profile, EXIF position, components.

TEST_F(Jpg, ProfileInTwoChunksIsCarriedWholeWithAndWithoutMetadata) {
  // 70000 bytes exceed the payload one APP2 segment can hold (at most 65533). Chunks of 40000
  // therefore give two segments.
  const std::string profile = jpegfix::Profile("RGB ", 70000);  // too big for one segment
  const std::string chunks = jpegfix::ProfileSegments(profile, 40000);
  const std::string exif = jpegfix::Segment(0xE1, jpegfix::ExifPayload(1, false));
  const std::string source = jpegfix::WithSegments(
      jpegfix::Encode(jpegfix::Gradient(48, 32, 3), 48, 32, 3, JCS_YCbCr), exif + chunks);
  ASSERT_EQ(jpegfix::CarriedProfile(source), profile);
  for (FF_JPG::JpgCarry carry : {kEverything, kProfileOnly}) {
    SCOPED_TRACE(carry == kEverything ? "everything" : "profile only");
    std::string out = Reencode(source, carry);
    ASSERT_FALSE(out.empty()) << lastError_;
    EXPECT_EQ(jpegfix::CarriedProfile(out), profile);
    // EXIF is carried only with kEverything, while the profile is carried in both modes.
    EXPECT_EQ(jpegfix::HasSegment(out, 0xE1, "Exif"), carry == kEverything);
  }
}

TEST_F(Jpg, ProfileOfAnotherColourSpaceIsDropped) {
  struct Case {
    const char* space;
    int components;  // of the source and so of the output
    bool carried;
  } cases[] = {
      {"RGB ", 3, true}, {"GRAY", 1, true}, {"CMYK", 3, false}, {"GRAY", 3, false}, {"RGB ", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.space << " profile, " << c.components << " components");
    const std::string profile = jpegfix::Profile(c.space, 600);
    const std::string source = jpegfix::WithSegments(
        jpegfix::Encode(jpegfix::Gradient(16, 16, c.components), 16, 16, c.components,
                        c.components == 1 ? JCS_GRAYSCALE : JCS_YCbCr),
        jpegfix::ProfileSegments(profile, 60000));
    std::string out = Reencode(source, kProfileOnly);
    ASSERT_FALSE(out.empty()) << lastError_;
    // The output keeps the source's component count, even when the profile is dropped.
    EXPECT_EQ(jpegfix::FrameComponents(out), c.components);
    EXPECT_EQ(jpegfix::CarriedProfile(out), c.carried ? profile : std::string());
  }
}

TEST_F(Jpg, DamagedProfileChunksAreNotCarried) {
  // The second of two chunks is missing: half a profile would misdescribe the colours.
  const std::string profile = jpegfix::Profile("RGB ", 2000);
  std::string chunks = jpegfix::ProfileSegments(profile, 1000);
  // Halving the bytes keeps the first chunk, which is about 1000 bytes of profile plus its header,
  // and loses the second.
  chunks.resize(chunks.size() / 2);
  const std::string source = jpegfix::WithSegments(
      jpegfix::Encode(jpegfix::Gradient(16, 16, 3), 16, 16, 3, JCS_YCbCr), chunks);
  std::string out = Reencode(source, kEverything);
  ASSERT_FALSE(out.empty()) << lastError_;
  // No ICC_PROFILE segment at all may appear, not even the surviving first chunk.
  EXPECT_FALSE(jpegfix::HasSegment(out, 0xE2, std::string("ICC_PROFILE\0", 12)));
}

TEST_F(Jpg, PictureIndexIsNeverCarried) {
  const std::string source = jpegfix::WithSegments(
      jpegfix::Encode(jpegfix::Gradient(16, 16, 3), 16, 16, 3, JCS_YCbCr),
      jpegfix::Segment(0xE1, jpegfix::ExifPayload(1, true)) + jpegfix::PictureIndexSegment());
  std::string out = Reencode(source, kEverything);
  ASSERT_FALSE(out.empty()) << lastError_;
  EXPECT_TRUE(jpegfix::HasSegment(out, 0xE1, "Exif"));
  EXPECT_FALSE(jpegfix::HasSegment(out, 0xE2, "MPF"));
}

TEST_F(Jpg, ExifFollowsStartOfImageDirectly) {
  // The source has JFIF, XMP and a comment before its EXIF block.
  const std::string exif = jpegfix::Segment(0xE1, jpegfix::ExifPayload(1, false));
  const std::string xmp = jpegfix::Segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 42));
  const std::string source = jpegfix::WithSegments(
      jpegfix::Encode(jpegfix::Gradient(16, 16, 3), 16, 16, 3, JCS_YCbCr), xmp + jpegfix::Segment(0xFE, "note") + exif);
  for (uint32_t dpi : {0u, 300u}) {
    SCOPED_TRACE(dpi);
    std::string out = Reencode(source, kEverything, dpi);
    ASSERT_FALSE(out.empty()) << lastError_;
    auto segments = jpegfix::Segments(out);
    ASSERT_GE(segments.size(), 4u);
    // SOI is followed directly by APP1, ahead of any JFIF header.
    EXPECT_EQ(out.substr(0, 4), "\xFF\xD8\xFF\xE1");
    // Segments returns payloads without the marker and length, hence the four bytes skipped from
    // exif.
    EXPECT_EQ(segments[0].second, exif.substr(4));
    // A resolution still travels in a JFIF header, after the EXIF block.
    EXPECT_EQ(segments[1].first == 0xE0, dpi != 0);
    FF_JPG::JpgFile back;
    TempDir dir;
    FF_JPG::JpgOpen(back, dir.Write("out.jpg", out));
    // Reading the output back must report the requested dpi, including 0.
    EXPECT_EQ(back.dpiX, dpi);
    FF_JPG::JpgClose(back);
  }
  // Without metadata the stream starts with its JFIF header as usual.
  std::string plain = Reencode(source, kProfileOnly);
  // With kProfileOnly the stream has no APP1 or comment segment, and its first segment is the JFIF
  // APP0.
  EXPECT_EQ(jpegfix::Segments(plain).at(0).first, 0xE0);
  EXPECT_FALSE(jpegfix::HasSegment(plain, 0xE1, ""));
  EXPECT_FALSE(jpegfix::HasSegment(plain, 0xFE, ""));
}

TEST_F(Jpg, CmykAndYcckAreDescribedButNotReadable) {
  for (J_COLOR_SPACE space : {JCS_CMYK, JCS_YCCK}) {
    SCOPED_TRACE(space);
    TempDir dir;
    // Each pass writes a four-component 24 x 16 stream in the given colour space.
    std::string path = dir.Write("print.jpg", jpegfix::Encode(jpegfix::Gradient(24, 16, 4), 24, 16, 4, space));
    FFBasic::FFInfoRec info;
    FF_JPG::JpgInfoFile(path, info);
    EXPECT_EQ(info.picture.width, 24);
    EXPECT_EQ(info.picture.bytesPerPixel, 4);
    // Both spaces are reported the same way: 4 bytes a pixel, streamFlag -1 and readableFlag 0.
    EXPECT_EQ(info.picture.streamFlag, -1);
    EXPECT_EQ(info.picture.readableFlag, 0);
    // Loading still works and gives the stored channels, never a conversion.
    Qimg img;
    FF_JPG::JpgLoadFile(path, img, nullptr);
    EXPECT_EQ(img.bitsPerPixel, 32u);
    ImgBasic::ImgFree(img);
  }
}

TEST_F(Jpg, GreyStaysOneComponentWithItsProfile) {
  const std::string profile = jpegfix::Profile("GRAY", 500);
  const std::vector<uint8_t> levels = jpegfix::Gradient(40, 24, 1);
  // The grey source is encoded at quality 98 so that little of the later error comes from the
  // source itself.
  const std::string source = jpegfix::WithSegments(jpegfix::Encode(levels, 40, 24, 1, JCS_GRAYSCALE, 98),
                                                   jpegfix::ProfileSegments(profile, 60000));
  for (FF_JPG::JpgCarry carry : {kEverything, kProfileOnly}) {
    std::string out = Reencode(source, carry);
    ASSERT_FALSE(out.empty()) << lastError_;
    // A grey source stays a single component in every carry mode, and keeps its GRAY profile.
    EXPECT_EQ(jpegfix::FrameComponents(out), 1);
    EXPECT_EQ(jpegfix::CarriedProfile(out), profile);
    jpegfix::Decoded d = jpegfix::Decode(out);
    // The decoded levels must stay within a mean of 3 of the original gradient after two lossy
    // encodes.
    EXPECT_LT(jpegfix::MeanDiff(d.pixels, levels), 3.0);
  }
}

TEST_F(Jpg, GreyPaletteImageIsWrittenAsGrey) {
  // A grey picture made by depth conversion is one component; a colour
  // palette picture is still written as its 24-bit conversion.
  Qimg colour, grey;
  MakeTestPicture(colour, 32, 32);
  // kReduceGrey gives an 8-bit image with a grey palette, which JpgIsGreyImage accepts.
  ImgBasic::ImgConvBppEx(colour, grey, 8, ImgBasic::kReduceGrey);
  ASSERT_TRUE(FF_JPG::JpgIsGreyImage(grey));
  EXPECT_FALSE(FF_JPG::JpgIsGreyImage(colour));
  std::string out = Encode(grey, 0);
  EXPECT_EQ(jpegfix::FrameComponents(out), 1);
  // Byte 600 is the first byte of palette entry 200. Setting it to 7 breaks the ramp, so the image
  // counts as colour and is written with 3 components.
  grey.palette[3 * 200] = 7;  // no longer the grey ramp
  EXPECT_FALSE(FF_JPG::JpgIsGreyImage(grey));
  EXPECT_EQ(jpegfix::FrameComponents(Encode(grey, 0)), 3);
  ImgBasic::ImgFree(grey);
  ImgBasic::ImgFree(colour);
}

TEST_F(Jpg, ProgressiveDecodesToTheSamePixelsAsBaseline) {
  for (bool isGrey : {false, true}) {
    SCOPED_TRACE(isGrey ? "grey" : "colour");
    Qimg img;
    MakeTestPicture(img, 96, 64);
    // The conversion writes back into img, so the grey pass encodes the 8-bit grey version.
    if (isGrey) ImgBasic::ImgConvBppEx(img, img, 8, ImgBasic::kReduceGrey);
    std::string baseline = Encode(img, 0, -1, 0, nullptr, kEverything, false);
    std::string progressive = Encode(img, 0, -1, 0, nullptr, kEverything, true);
    ImgBasic::ImgFree(img);
    ASSERT_FALSE(progressive.empty()) << lastError_;
    jpegfix::Decoded a = jpegfix::Decode(baseline), b = jpegfix::Decode(progressive);
    EXPECT_FALSE(a.progressive);
    EXPECT_TRUE(b.progressive);
    EXPECT_EQ(a.components, b.components);
    // Both streams decode to identical pixels, with only the scan layout differing.
    EXPECT_EQ(a.pixels, b.pixels);
  }
}

TEST_F(Jpg, WithoutTheLibraryJpegLeavesBothTables) {
  // A library name that cannot be loaded, so JpgBind leaves the library unbound.
  FF_JPG::JpgSetLibraryName("libjpg-0.0.0-missing.so");
  FF_JPG::JpgBind();
  EXPECT_FALSE(FF_JPG::JpgLib().bound);
  // The loader note must start with the load failure for the given name.
  EXPECT_EQ(LibLoader::LastLoaderNote().rfind("LoadLibrary for libjpg-0.0.0-missing.so failed - Error: ", 0), 0u);
  // With no library, a .jpg path is unknown to the readers and no writer with id 8 is listed.
  EXPECT_EQ(FFBasic::FFFormatOfFile("/p/photo.jpg", FFBasic::kReaders), FFBasic::kUnknownFormat);
  FileFmtDef::FileFmtEntry row;
  EXPECT_FALSE(FFBasic::FFFindById(FFBasic::kWriters, 8, row));
  // A direct call fails cleanly instead of calling a missing function.
  FF_JPG::JpgFile f;
  Errors::MonQuietNext();
  // Opening any file now fails with error 1 rather than calling into an unloaded library.
  FF_JPG::JpgOpen(f, "/nonexistent.jpg");
  EXPECT_EQ(Errors::LastErrorNumber(), 1);

  // TearDown resets only the tables, so the real library name is put back here. The tables are
  // then reset and the library bound again, in that order, to leave JPEG registered for later
  // tests.
  FF_JPG::JpgSetLibraryName(FF_JPG::kJpgLibraryName);
  FileFmtDef::FFRestoreTables();
  FF_JPG::JpgBind();
  EXPECT_TRUE(FF_JPG::JpgLib().bound);
  EXPECT_EQ(FFBasic::FFFormatOfFile("/p/photo.jpg", FFBasic::kReaders), 8);
}

}  // namespace
