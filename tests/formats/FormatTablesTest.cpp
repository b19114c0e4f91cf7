// Format tables: extension matching, lookups by id and row, writer depths,
// removal of a format, writer preparation and codec option texts.
#include <gtest/gtest.h>

#include <cstring>

#include "Errors.h"
#include "FFBasic.h"
#include "FileFmtDef.h"
#include "ImgBasic.h"

using namespace FFBasic;
using FileFmtDef::FileFmtEntry;

namespace {

class FormatTables : public ::testing::Test {
 protected:
  // Restoring the tables both before and after each test matters because RemovedFormatDisappears
  // changes the shared tables, and later tests expect the full rows.
  void SetUp() override { FileFmtDef::FFRestoreTables(); }
  void TearDown() override { FileFmtDef::FFRestoreTables(); }
};

// Each case is a path, a table and the id the lookup should give. "/p/photo.JPG" gives 8, so
// extensions match without regard to case. A name with no extension or with a trailing dot gives
// kUnknownFormat, and so does a dot that only appears in a directory name. ".rle" and ".pgm" are
// found among readers but not writers.
TEST_F(FormatTables, ExtensionsFindTheFirstMatchingRow) {
  struct Case {
    const char* path;
    FFTable table;
    int32_t id;
  } cases[] = {
      {"/p/photo.JPG", kReaders, 8},      {"/p/photo.jpe", kReaders, 8},
      {"/p/photo.J", kReaders, kUnknownFormat},  // the ".J" entry never matches
      {"/p/photo", kReaders, kUnknownFormat},    {"/p/photo.", kReaders, kUnknownFormat},
      {"/p/clip.ogg", kReaders, 27},      {"/p/picture.rle", kReaders, 3},
      {"/p/picture.rle", kWriters, kUnknownFormat}, {"/p/a.tif", kReaders, 10},
      {"/p/a.tiff", kWriters, 10},        {"/p/a.ti", kReaders, kUnknownFormat},
      {"/p.jpg/noext", kReaders, kUnknownFormat}, {"/p/x.pgm", kReaders, 15},
      {"/p/x.pgm", kWriters, kUnknownFormat},     {"/p/x.JP2", kReaders, 23},
  };
  // Streaming the path into the failure message shows which case failed.
  for (const Case& c : cases) EXPECT_EQ(FFFormatOfFile(c.path, c.table), c.id) << c.path;
  // FFFindByExt returns the whole matching row, so its description can be checked and not only its
  // id.
  FileFmtEntry row = FFFindByExt("/p/x.png", kReaders);
  EXPECT_EQ(row.description, "PNG, Portable Network Graphics");
}

TEST_F(FormatTables, RowsByIdAndIndex) {
  FileFmtEntry row;
  // FFFindById fills the out row and reports with its result whether a row with that id exists in
  // the given table.
  ASSERT_TRUE(FFFindById(kWriters, 18, row));
  EXPECT_EQ(row.description, "MP2, MPEG Audio Layer II");
  EXPECT_FALSE(FFFindById(kReaders, 7, row));  // the omitted video container
  // FFRow goes by position, not by id: reader row 24 holds id 26 and writer row 5 holds id 0. Rows
  // 25 and 23 are one past the ends of the reader and writer tables, and a negative index is
  // refused too.
  ASSERT_TRUE(FFRow(kReaders, 0, row));
  EXPECT_EQ(row.formatId, 0);
  ASSERT_TRUE(FFRow(kReaders, 24, row));
  EXPECT_EQ(row.formatId, 26);
  EXPECT_FALSE(FFRow(kReaders, 25, row));
  ASSERT_TRUE(FFRow(kWriters, 5, row));
  EXPECT_EQ(row.formatId, 0);
  ASSERT_TRUE(FFRow(kWriters, 22, row));
  EXPECT_EQ(row.formatId, 17);
  EXPECT_FALSE(FFRow(kWriters, 23, row));
  EXPECT_FALSE(FFRow(kWriters, -1, row));
  // FFExtensions joins the row's extensions, each with its leading dot, in table order. An unknown
  // id gives an empty string.
  EXPECT_EQ(FFExtensions(8, kReaders), ".jpg.jpeg.jif.jfif.J.jpe");
  EXPECT_EQ(FFExtensions(kUnknownFormat, kReaders), "");
}

// The first argument filters rows: 4 gives exactly the nine extensions listed, and 1 keeps ".jpg"
// but drops ".wav" and ".flc". 0 applies no filter, since its list starts with the first row's
// extensions and still holds ".wma".
TEST_F(FormatTables, ExtensionListsFollowFlags) {
  EXPECT_EQ(FFExtensionList(4, kReaders), ".wav.mp3.mp2.m2a.mpa.ac3.ogg.oga.wma");
  std::string still = FFExtensionList(1, kReaders);
  EXPECT_NE(still.find(".jpg"), std::string::npos);
  EXPECT_EQ(still.find(".wav"), std::string::npos);
  EXPECT_EQ(still.find(".flc"), std::string::npos);
  std::string all = FFExtensionList(0, kReaders);
  EXPECT_EQ(all.substr(0, 9), ".gif.giff");
  EXPECT_NE(all.find(".wma"), std::string::npos);
}

TEST_F(FormatTables, RemovedFormatDisappears) {
  // A mask of both tables removes id 8 from each of them. Lookup by extension, lookup by id and
  // the combined extension list all miss it afterwards.
  FFRemoveFormat(8, kReaders | kWriters);
  EXPECT_EQ(FFFormatOfFile("/p/photo.jpg", kReaders), kUnknownFormat);
  FileFmtEntry row;
  EXPECT_FALSE(FFFindById(kWriters, 8, row));
  EXPECT_EQ(FFExtensionList(0, kReaders).find(".jpg"), std::string::npos);
  // Only the writer row of GIF goes.
  FFRemoveFormat(4, kWriters);
  EXPECT_EQ(FFFormatOfFile("/p/a.gif", kReaders), 4);
  EXPECT_EQ(FFFormatOfFile("/p/a.gif", kWriters), kUnknownFormat);
  // Called here directly, FFRestoreTables brings back the rows removed earlier in this test.
  FileFmtDef::FFRestoreTables();
  EXPECT_EQ(FFFormatOfFile("/p/photo.jpg", kReaders), 8);
}

TEST_F(FormatTables, WriterDepths) {
  // FFWriterDepth gives the depth the writer will take for a requested depth. For 8, both 32 and 8
  // become 24. For 9, 32 and 8 are kept but 16 becomes 24. For 3, 15 is kept and 4 falls to 24. Id
  // 12 gives 0, and ids with no writer row give kUnknownFormat.
  EXPECT_EQ(FFWriterDepth(8, 32), 24);
  EXPECT_EQ(FFWriterDepth(8, 8), 24);
  EXPECT_EQ(FFWriterDepth(9, 32), 32);
  EXPECT_EQ(FFWriterDepth(9, 16), 24);
  EXPECT_EQ(FFWriterDepth(9, 8), 8);
  EXPECT_EQ(FFWriterDepth(3, 15), 15);
  EXPECT_EQ(FFWriterDepth(3, 4), 24);  // "other" depths
  EXPECT_EQ(FFWriterDepth(12, 24), 0);
  EXPECT_EQ(FFWriterDepth(7, 24), kUnknownFormat);
  EXPECT_EQ(FFWriterDepth(16, 24), kUnknownFormat);  // Bayer has no writer
}

// One options record is reused across all cases, so each FFVideoInit must fully replace the
// previous format's settings. The text comes back both from FFVideoGetCodecName and in
// o.codecName.
TEST_F(FormatTables, CodecOptionTexts) {
  QCodecOptions o;
  struct Case {
    int32_t id;
    const char* text;
  } cases[] = {
      {8, "JPEG Quality: 85%"},
      {9, "PNG Compression Level: 7 of 9"},
      {10, "Variable-Length-Code LZW"},
      {23, "JPEG-2000 Rate: 1,000 of 10,000"},
      {1, "Run Length Encoding (RLE)"},
      {3, "Uncompressed, full frames"},
      {15, "Binary encoded"},
      {2, "Run Length Encoding (RLE)"},
      {4, "LZW compression"},
      {17, "Uncompressed, full frames"},
      {12, "N/A"},
  };
  for (const Case& c : cases) {
    FFVideoInit(o, c.id);
    EXPECT_EQ(FFVideoGetCodecName(o), c.text) << c.id;
    EXPECT_EQ(o.codecName, c.text) << c.id;
  }
  FFVideoInit(o, 8);
  // The quality is cut, not rounded: 80.9 shows as 80%.
  FFVideoSetQuality(o, 80.9);
  EXPECT_EQ(FFVideoGetCodecName(o), "JPEG Quality: 80%");
  FFVideoInit(o, 10);
  // Setting the compression field directly changes the text, so the name is built from the
  // record's fields at the time of the call.
  o.compression = 32946;
  EXPECT_EQ(FFVideoGetCodecName(o), "Deflate compression (ZIP)");
  FFVideoFree(o);
  // FFVideoFree leaves the record with formatId 0.
  EXPECT_EQ(o.formatId, 0);
}

TEST_F(FormatTables, FFInitPadsToTheNearestBlockAndConverts) {
  ImgBasic::Qimg img;
  // The bytes are filled with i * 7 so that rows differ, and a copy taken with the wrong stride
  // would fail the memcmp below.
  ImgBasic::_imgalloc_(img, 100, 100, 24, 1, "test.img");
  for (int32_t i = 0; i < img.size; ++i) img.data[i] = static_cast<uint8_t>(i * 7);
  FFInitRec prep;
  Errors::MonQuietNext();
  // With block size 16, the 100 x 100 image goes to a separate temporary of 96 x 96. 96 is 6 * 16,
  // the multiple of 16 nearest to 100, since 112 lies 12 away.
  FFInit(8, prep, &img, 16);
  ASSERT_TRUE(Errors::NoError()) << Errors::LastErrorText();
  ASSERT_NE(prep.image, nullptr);
  EXPECT_NE(prep.image, &img);
  EXPECT_EQ(prep.image->width, 96);
  EXPECT_EQ(prep.image->height, 96);
  // The temporary holds the image's top-left part.
  EXPECT_EQ(0, std::memcmp(prep.image->data + 95 * 96 * 3, img.data + 95 * 100 * 3, 96 * 3));
  FFFree(prep);
  // FFFree releases the temporary and sets the pointer back to null.
  EXPECT_EQ(prep.image, nullptr);

  // With block size 1 and a 24-bit image nothing needs changing, so prep.image points at the
  // caller's image itself.
  FFInit(8, prep, &img, 1);  // already 24-bit: used as it stands
  EXPECT_EQ(prep.image, &img);
  FFFree(prep);
  ImgBasic::ImgFree(img);
}

TEST_F(FormatTables, FFInitRefusesWhatCannotBeWritten) {
  ImgBasic::Qimg empty;
  FFInitRec prep;
  Errors::MonQuietNext();
  // An image that was never allocated is refused with group 14, number 1.
  FFInit(8, prep, &empty, 1);
  EXPECT_EQ(Errors::LastErrorGroup(), 14);
  EXPECT_EQ(Errors::LastErrorNumber(), 1);
  ImgBasic::Qimg img;
  ImgBasic::_imgalloc_(img, 4, 4, 24, 1, "test.img");
  Errors::MonQuietNext();
  // Id 16 has no writer row, and that refusal also reports number 1.
  FFInit(16, prep, &img, 1);  // no writer row
  EXPECT_EQ(Errors::LastErrorNumber(), 1);
  FFFree(prep);
  ImgBasic::ImgFree(img);
}

}  // namespace
