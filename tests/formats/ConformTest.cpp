// Conform: identification and source kinds, loading through the uni layer,
// the alpha image, the fallback to other readers, numbered sequences and the
// end-to-end metadata carry-over of a JPEG conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Basic.h"
#include "Conform.h"
#include "Errors.h"
#include "FF_JPG.h"
#include "FileFmtDef.h"
#include "FormatTestUtil.h"

using ImgBasic::Qimg;

namespace {

// Every test starts and ends by restoring the format tables, so changes one test makes to them do
// not carry into the next; the libraries are bound only after the restore.
class ConformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FileFmtDef::FFRestoreTables();
    Conform::BindLibraries();
  }
  void TearDown() override { FileFmtDef::FFRestoreTables(); }
};

// Tests that read corpus files call REQUIRE_CORPUS first.
std::string Corpus(const std::string& rel) { return CorpusDir() + "/" + rel; }

// Each row is (format id, image count, expected kind), so the kind depends on both values: id 9
// gives 1 for one image and 2 for two, id 8 gives 3 for one image and 2 for three, while id 4
// gives 3 for both 1 and 9 images.
TEST_F(ConformTest, KindsFollowFormatAndImageCount) {
  struct Case {
    int32_t id, count, kind;
  } cases[] = {{0, 1, 0}, {0, 5, 0}, {9, 1, 1}, {9, 2, 2}, {23, 0, 1}, {8, 1, 3}, {8, 3, 2},
               {15, 1, 1}, {15, 2, 3}, {4, 1, 3}, {4, 9, 3}, {27, 1, 3}, {28, 1, 0}};
  // The streamed id/count pair names the failing row.
  for (const Case& c : cases) EXPECT_EQ(Conform::UniKindOf(c.id, c.count), c.kind) << c.id << "/" << c.count;
}

TEST_F(ConformTest, IdentifiesJpegAndPng) {
  REQUIRE_CORPUS();
  Conform::UniInfoRec info;
  // The same info record is reused for the PNG below, so the second call has to overwrite every
  // field that is checked there.
  ASSERT_TRUE(Conform::UniInfo(Corpus("jpeg/testorig.jpg"), info));
  EXPECT_EQ(info.formatId, 8);
  EXPECT_EQ(info.kind, Conform::kKindMulti);
  EXPECT_EQ(info.picture.width, 227);
  EXPECT_EQ(info.picture.height, 149);
  EXPECT_EQ(info.description, "JPEG, Joint Photographic Experts Group");
  EXPECT_EQ(info.picture.imageCount, 1);

  ASSERT_TRUE(Conform::UniInfo(Corpus("png/basn6a08.png"), info));
  EXPECT_EQ(info.formatId, 9);
  EXPECT_EQ(info.kind, Conform::kKindSingle);
  EXPECT_EQ(info.picture.bitsPerPixel, 32);
  // A still picture still reports a sound codec name.
  EXPECT_EQ(info.sound.codecName, "PCM, uncompressed");
}

// Text content under picture, movie and unknown extensions is not identified: UniInfo returns
// false without raising an error, leaves warning 6:9 and keeps no file open.
TEST_F(ConformTest, UnreadableFilesAreNotIdentified) {
  TempDir dir;
  for (const char* name : {"notes.xyz", "photo.jpg", "picture.png", "clip.avi"}) {
    SCOPED_TRACE(name);
    Conform::UniInfoRec info;
    EXPECT_FALSE(Conform::UniInfo(dir.Write(name, "plain text, no picture in here"), info));
    EXPECT_TRUE(Errors::NoError());
    EXPECT_EQ(Errors::LastWarningGroup(), 6);
    EXPECT_EQ(Errors::LastWarningNumber(), 9);
  }
  EXPECT_EQ(Basic::OpenFileCount(), 0);
}

// Identification goes by content: a PNG stored under a .jpg name is reported as format 9, single
// kind, and then opens and loads normally.
TEST_F(ConformTest, MisnamedPictureIsFoundByOtherReaders) {
  REQUIRE_CORPUS();
  TempDir dir;
  std::string path = dir.Write("really-a-png.jpg", ReadBytes(Corpus("png/basn2c08.png")));
  Conform::UniInfoRec info;
  ASSERT_TRUE(Conform::UniInfo(path, info));
  EXPECT_EQ(info.formatId, 9);
  EXPECT_EQ(info.kind, Conform::kKindSingle);
  Conform::UniFile uf;
  Conform::UniOpen(uf, info);
  Qimg img;
  Conform::UniImgLoad(uf, img, 1);
  EXPECT_EQ(img.width, 32);
  Conform::UniClose(uf);
  ImgBasic::ImgFree(img);
}

TEST_F(ConformTest, JpegFramesThroughTheUniLayer) {
  REQUIRE_CORPUS();
  Conform::UniInfoRec info;
  ASSERT_TRUE(Conform::UniInfo(Corpus("jpeg/hopper.jpg"), info));
  Conform::UniFile uf;
  Conform::UniOpen(uf, info);
  Qimg img;
  Conform::UniImgLoad(uf, img, 1);
  // After loading frame 1, the source records loaded as -1 and currentFrame as 1.
  EXPECT_EQ(uf.loaded, -1);
  EXPECT_EQ(uf.currentFrame, 1);
  EXPECT_EQ(img.width, 128);
  Errors::MonQuietNext();
  // A one-frame JPEG has no frame 2, so this load raises 12:7; MonQuietNext comes right before the
  // call that is expected to fail.
  Conform::UniImgLoad(uf, img, 2);
  EXPECT_EQ(Errors::LastErrorGroup(), 12);
  EXPECT_EQ(Errors::LastErrorNumber(), 7);
  EXPECT_EQ(Errors::LastErrorText(), "End of movie reached.");
  Conform::UniClose(uf);
  // Closing resets the source's kind to 0.
  EXPECT_EQ(uf.kind, 0);
  ImgBasic::ImgFree(img);
}

TEST_F(ConformTest, AlphaImage) {
  REQUIRE_CORPUS();
  Qimg img, alpha;
  Conform::ImgLoad(Corpus("jpeg/hopper.jpg"), img, FFBasic::kUnknownFormat, &alpha);
  // A JPEG has no alpha channel, so the alpha image is 8-bit, as wide as the picture and fully
  // opaque, and its palette is a grey ramp where entry 77 holds 77.
  ASSERT_EQ(alpha.bitsPerPixel, 8u);
  ASSERT_EQ(alpha.width, img.width);
  for (int32_t i = 0; i < alpha.size && i < alpha.width * alpha.height; ++i) ASSERT_EQ(alpha.data[i], 255);
  EXPECT_EQ(alpha.palette[77 * 3], 77);

  Conform::ImgLoad(Corpus("png/basn6a08.png"), img, FFBasic::kUnknownFormat, &alpha);
  ASSERT_EQ(img.bitsPerPixel, 32u);
  // For a 32-bit PNG each alpha byte equals the fourth byte of the matching pixel; img and alpha
  // are reused across both loads and freed once.
  for (int32_t i = 0; i < img.width * img.height; ++i) ASSERT_EQ(alpha.data[i], img.data[i * 4 + 3]) << i;
  ImgBasic::ImgFree(alpha);
  ImgBasic::ImgFree(img);
}

TEST_F(ConformTest, LoadDispatchErrors) {
  TempDir dir;
  Qimg img;
  Errors::MonQuietNext();
  // One-byte files: an unknown extension gives 7:2, and a sound extension also gives number 2.
  Conform::ImgLoad(dir.Write("a.xyz", "x"), img, FFBasic::kUnknownFormat);
  EXPECT_EQ(Errors::LastErrorGroup(), 7);
  EXPECT_EQ(Errors::LastErrorNumber(), 2);
  Errors::MonQuietNext();
  Conform::ImgLoad(dir.Write("a.wav", "x"), img, FFBasic::kUnknownFormat);
  EXPECT_EQ(Errors::LastErrorNumber(), 2);
  Conform::UniFile uf;
  Conform::UniInfoRec info;
  // Kind 7 is not a source kind UniOpen accepts, so it raises an error in group 16.
  info.kind = 7;
  Errors::MonQuietNext();
  Conform::UniOpen(uf, info);
  EXPECT_EQ(Errors::LastErrorGroup(), 16);
}

TEST_F(ConformTest, SequenceNames) {
  Conform::SeqDesc seq;
  seq.prefix = "/a/img";
  seq.digits = 4;
  seq.firstNumber = 7;
  seq.suffix = ".jpg";
  // Names number from firstNumber for index 1, zero-padded to digits: 7 + 2 - 1 = 8 gives "0008".
  EXPECT_EQ(Conform::SeqName(seq, 2), "/a/img0008.jpg");

  struct Case {
    const char* path;
    int32_t options;
    const char* prefix;
    const char* suffix;
    int32_t digits, first;
  } cases[] = {
      {"/a/img0007.jpg", 0, "/a/img", ".jpg", 4, 7},
      {"/a/img0007_final.jpg", 0, "/a/img", "_final.jpg", 4, 7},
      {"/a/shot1234567.png", 0, "/a/shot1", ".png", 6, 234567},
      {"/a/img-0005.jpg", 2048, "/a/img", ".jpg", 4, -5},
      {"/a/img-0005.jpg", 0, "/a/img-", ".jpg", 4, 5},
      {"/a/photo.jpg", 0, "/a/photo", ".jpg", 0, 0},
      {"/a/12.jpg", 2, "/a/12", ".jpg", 0, 0},  // digits before the minimum position
  };
  // seq is reused, so each split must overwrite all four fields, including digits 0 and first 0
  // when the name has no usable number.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Option 2048 reads a minus before the digits as a sign (first -5), and without it the minus
    // stays in the prefix; a run longer than six digits leaves its leading digits in the prefix.
    Conform::SeqSplit(seq, c.path, c.options);
    EXPECT_EQ(seq.prefix, c.prefix);
    EXPECT_EQ(seq.suffix, c.suffix);
    EXPECT_EQ(seq.digits, c.digits);
    EXPECT_EQ(seq.firstNumber, c.first);
  }
  Conform::SeqSplit(seq, "/a/img-0005.jpg", 2048);
  EXPECT_EQ(Conform::SeqName(seq, 1), "/a/img-0005.jpg");
  // With first -5, index 6 gives -5 + 6 - 1 = 0, printed without the sign, while index 1 keeps the
  // sign and gives "-0005".
  EXPECT_EQ(Conform::SeqName(seq, 6), "/a/img0000.jpg");
}

TEST_F(ConformTest, NumberedJpegsFormASequence) {
  REQUIRE_CORPUS();
  TempDir dir;
  std::string jpeg = ReadBytes(Corpus("jpeg/hopper.jpg"));
  for (const char* name : {"f0001.jpg", "f0002.jpg", "f0003.jpg"}) dir.Write(name, jpeg);
  Conform::UniInfoRec info;
  // With option 1024, three numbered copies form one sequence whose image count is 3 and whose
  // file size is the sum of the three file sizes.
  ASSERT_TRUE(Conform::UniInfo(dir / "f0001.jpg", info, 1024));
  EXPECT_EQ(info.kind, Conform::kKindSequence);
  EXPECT_EQ(info.picture.imageCount, 3);
  EXPECT_EQ(info.fileSize, static_cast<int64_t>(jpeg.size() * 3));
  // Without sequence options the file is a single JPEG source.
  ASSERT_TRUE(Conform::UniInfo(dir / "f0001.jpg", info, 0));
  EXPECT_EQ(info.kind, Conform::kKindMulti);
}

// The conversion's road: identify, open (which refreshes the token), load,
// encode with the token while the source is open, close.
TEST_F(ConformTest, ConversionCarriesTheSourceMarkers) {
  REQUIRE_CORPUS();
  Conform::UniInfoRec info;
  ASSERT_TRUE(Conform::UniInfo(Corpus("jpeg-exif/GPS.jpg"), info));
  // The token from identification is kept so it can be compared after opening.
  const int32_t staleToken = info.jpegMetadata;
  Conform::UniFile uf;
  // Opening replaces the token with a new non-zero one, so the stale value must not be passed to
  // the writer.
  Conform::UniOpen(uf, info);
  EXPECT_NE(info.jpegMetadata, 0);
  EXPECT_NE(info.jpegMetadata, staleToken);
  Qimg img;
  Conform::UniImgLoad(uf, img, 1);

  FFBasic::QCodecOptions options;
  FFBasic::FFVideoInit(options, 8);
  options.dpiX = info.picture.dpiX;
  options.dpiY = info.picture.dpiY;
  // The buffer is far larger than raw 24-bit pixels; for 128 x 128 it is 128 * 128 * 8 + 200000 =
  // 331072 bytes.
  const int64_t capacity = static_cast<int64_t>(img.width) * img.height * 8 + 200000;
  std::vector<uint8_t> buffer(static_cast<size_t>(capacity));
  FF_JPG::JpgFile writer;
  // The writer gets the refreshed token while the source is still open, and the writer is closed
  // before UniClose.
  FF_JPG::JpgCreateMem(writer, buffer.data(), capacity, options, info.jpegMetadata);
  int32_t n = FF_JPG::JpgSave(writer, img);
  FF_JPG::JpgClose(writer);
  Conform::UniClose(uf);
  ImgBasic::ImgFree(img);
  // n is the number of bytes written; it is checked only after the cleanup, so a failed assert
  // leaks nothing.
  ASSERT_GT(n, 0);

  std::string out(reinterpret_cast<char*>(buffer.data()), static_cast<size_t>(n));
  bool exif = false;
  for (auto& [code, payload] : JpegSegments(out))
    if (code == 0xE1 && payload.rfind(std::string("Exif\0\0", 6), 0) == 0) exif = true;
  EXPECT_TRUE(exif);
}

}  // namespace
