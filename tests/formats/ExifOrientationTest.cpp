// ExifOrientation: IFD0's orientation in either byte order, and nothing but
// "as stored" from damaged, truncated or hostile blocks.
#include "ExifOrientation.h"

#include <gtest/gtest.h>

#include "JpegFixtures.h"
#include "TempDir.h"

namespace {

// The string's own terminating null is not counted in the length passed.
int32_t Parse(const std::string& payload) {
  return ExifOrientation::FromExif(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
}

TEST(ExifOrientation, ReadsEveryValueInBothByteOrders) {
  // Each of the eight orientation values is built into a block in little (II) and big (MM) byte
  // order and read back unchanged.
  for (bool bigEndian : {false, true})
    for (int orientation = 1; orientation <= 8; ++orientation)
      EXPECT_EQ(Parse(jpegfix::ExifPayload(orientation, bigEndian)), orientation)
          << orientation << (bigEndian ? " MM" : " II");
}

TEST(ExifOrientation, MissingOrInvalidValuesMeanAsStored) {
  // A value of 0 leaves out the entry; 9 and 0xFFFF fall outside 1 to 8; empty input, an XMP
  // identifier and a null pointer with a non-zero length all give 1 as well.
  EXPECT_EQ(Parse(jpegfix::ExifPayload(0, false)), 1);  // no orientation entry
  EXPECT_EQ(Parse(jpegfix::ExifPayload(9, true)), 1);
  EXPECT_EQ(Parse(jpegfix::ExifPayload(0xFFFF, false)), 1);
  EXPECT_EQ(Parse(""), 1);
  EXPECT_EQ(Parse("http://ns.adobe.com/xap/1.0/"), 1);
  EXPECT_EQ(ExifOrientation::FromExif(nullptr, 100), 1);

  std::string wrongType = jpegfix::ExifPayload(6, false);
  // Finds the little-endian orientation tag; the two bytes after the tag hold the entry's type.
  size_t entry = wrongType.find(std::string("\x12\x01", 2));
  ASSERT_NE(entry, std::string::npos);
  wrongType[entry + 2] = 4;  // LONG instead of SHORT
  EXPECT_EQ(Parse(wrongType), 1);

  std::string badMagic = jpegfix::ExifPayload(6, false);
  // Byte 8 is the first byte of the TIFF magic number 42, which follows the six-byte Exif prefix
  // and the two byte-order bytes.
  badMagic[8] = 43;
  EXPECT_EQ(Parse(badMagic), 1);
}

TEST(ExifOrientation, EveryTruncationIsReadSafely) {
  // Under AddressSanitizer a read past the block fails the test. The cut
  // block is copied so that the bytes after it really are outside it.
  for (bool bigEndian : {false, true}) {
    const std::string whole = jpegfix::ExifPayload(6, bigEndian);
    // Every prefix of the block, from empty to whole, gives either 1 or the full value 6, never
    // anything else.
    for (size_t n = 0; n <= whole.size(); ++n) {
      std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(n));
      int32_t value = ExifOrientation::FromExif(cut.data(), cut.size());
      EXPECT_TRUE(value == 1 || value == 6) << n;
    }
  }
}

TEST(ExifOrientation, HostileOffsetsAndCountsStayInside) {
  const std::string whole = jpegfix::ExifPayload(3, false);
  struct Case {
    size_t at;
    std::string bytes;
  } cases[] = {
      {10, std::string("\xFF\xFF\xFF\x7F", 4)},  // IFD0 far outside
      {10, std::string("\xFA\xFF\xFF\xFF", 4)},  // offset that wraps when added to
      {14, std::string("\xFF\xFF", 2)},          // 65535 entries
  };
  for (const Case& c : cases) {
    std::string bad = whole;
    // Positions count from the start of the payload, including its Exif prefix; each patch keeps
    // the block's length.
    bad.replace(c.at, c.bytes.size(), c.bytes);
    std::vector<uint8_t> copy(bad.begin(), bad.end());
    int32_t value = ExifOrientation::FromExif(copy.data(), copy.size());
    // Whatever the patch, the result is either 1 or the stored value 3.
    EXPECT_TRUE(value == 1 || value == 3) << c.at;
  }
}

TEST(ExifOrientation, FoundInAJpegFileAfterOtherSegments) {
  TempDir dir;
  const std::string jpeg = jpegfix::Encode(jpegfix::Gradient(16, 8, 3), 16, 8, 3, JCS_YCbCr);
  const std::string xmp = jpegfix::Segment(0xE1, "http://ns.adobe.com/xap/1.0/\0<x/>");
  const std::string profile = jpegfix::ProfileSegments(jpegfix::Profile("RGB ", 3000), 1000);
  // The Exif segment is found after an XMP APP1 segment and the profile segments; a file cut to 30
  // bytes, text content and a missing file all give 1.
  EXPECT_EQ(ExifOrientation::FromJpegFile(dir.Write(
                "a.jpg", jpegfix::WithSegments(jpeg, xmp + profile + jpegfix::Segment(0xE1, jpegfix::ExifPayload(8, true))))),
            8);
  EXPECT_EQ(ExifOrientation::FromJpegFile(dir.Write("plain.jpg", jpeg)), 1);
  EXPECT_EQ(ExifOrientation::FromJpegFile(dir.Write("cut.jpg", jpegfix::WithSegments(jpeg, jpegfix::Segment(0xE1, jpegfix::ExifPayload(6, false))).substr(0, 30))), 1);
  EXPECT_EQ(ExifOrientation::FromJpegFile(dir.Write("text.jpg", "not a picture")), 1);
  EXPECT_EQ(ExifOrientation::FromJpegFile(dir / "missing.jpg"), 1);
}

}  // namespace
