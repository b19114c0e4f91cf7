// ImgOrient: each EXIF orientation turns the stored pixels into the picture
// as it is meant to be seen, at every whole-byte depth.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Errors.h"
#include "ImgBasic.h"

using namespace ImgBasic;

namespace {

// Where displayed pixel (x, y) lies in the stored picture of sw x sh pixels,
// read off the EXIF definitions: the tag names the displayed side that the
// stored first row and first column sit on.
struct Stored {
  int x, y;
};
Stored StoredPixel(int orientation, int x, int y, int sw, int sh) {
  switch (orientation) {
    case 2: return {sw - 1 - x, y};           // row 0 on top, column 0 on the right
    case 3: return {sw - 1 - x, sh - 1 - y};  // row 0 at the bottom, column 0 on the right
    case 4: return {x, sh - 1 - y};           // row 0 at the bottom, column 0 on the left
    case 5: return {y, x};                    // row 0 on the left, column 0 on top
    case 6: return {y, sh - 1 - x};           // row 0 on the right, column 0 on top
    case 7: return {sw - 1 - y, sh - 1 - x};  // row 0 on the right, column 0 at the bottom
    case 8: return {sw - 1 - y, x};           // row 0 on the left, column 0 at the bottom
    default: return {x, y};
  }
}

void Numbered(Qimg& img, int w, int h, uint32_t bits) {
  _imgalloc_(img, w, h, bits, 1, "Test.img");
  for (int i = 0; i < img.size; ++i) img.data[i] = static_cast<uint8_t>(i * 7 + 3);
}

TEST(ImgOrient, EveryOrientationAtEveryDepth) {
  const int sw = 5, sh = 3;  // odd sizes catch middle-row and middle-column slips
  for (uint32_t bits : {8u, 16u, 24u, 32u})
    for (int orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE(testing::Message() << bits << " bits, orientation " << orientation);
      Qimg img;
      Numbered(img, sw, sh, bits);
      img.dpiX = 300;
      img.dpiY = 150;
      img.palette[3] = 42;
      const std::vector<uint8_t> stored(img.data, img.data + img.size);
      ImgOrient(img, orientation);
      const bool quarter = orientation >= 5;
      ASSERT_EQ(img.width, quarter ? sh : sw);
      ASSERT_EQ(img.height, quarter ? sw : sh);
      EXPECT_EQ(img.bitsPerPixel, bits);
      EXPECT_EQ(img.dpiX, quarter ? 150u : 300u);
      EXPECT_EQ(img.dpiY, quarter ? 300u : 150u);
      EXPECT_EQ(img.palette[3], 42);
      const int B = static_cast<int>(bits / 8);
      for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
          Stored s = StoredPixel(orientation, x, y, sw, sh);
          for (int k = 0; k < B; ++k)
            ASSERT_EQ(img.data[(y * img.width + x) * B + k], stored[(s.y * sw + s.x) * B + k]) << x << "," << y;
        }
      ImgFree(img);
    }
}

TEST(ImgOrient, UnknownValuesLeaveThePictureAlone) {
  for (int orientation : {0, 1, 9, -3, 65535}) {
    Qimg img;
    Numbered(img, 4, 2, 24);
    const std::vector<uint8_t> before(img.data, img.data + img.size);
    ImgOrient(img, orientation);
    EXPECT_EQ(img.width, 4);
    EXPECT_EQ(std::vector<uint8_t>(img.data, img.data + img.size), before);
    ImgFree(img);
  }
}

TEST(ImgOrient, EmptyImageIsAnError) {
  Qimg empty;
  Errors::MonitoredQuiet("Test.Quiet", [&] { ImgOrient(empty, 6); });
  EXPECT_FALSE(Errors::NoError());
  Errors::ClearError();
}

}  // namespace
