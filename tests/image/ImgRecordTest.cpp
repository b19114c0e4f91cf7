// The image record: allocation, geometry, copying, exchange, palettes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Basic.h"
#include "Errors.h"
#include "ImgBasic.h"

using namespace ImgBasic;

namespace {

// Runs f in a quiet frame; returns "" on success, else the error text.
template <class F>
std::string Failure(F&& f) {
  // The frame is expected to catch the raised error and leave its text readable afterwards, which
  // is what lets callers compare the exact message.
  Errors::MonitoredQuiet("Test.Quiet", [&] { f(); });
  return Errors::NoError() ? std::string() : Errors::LastErrorText();
}

// Allocation resets the per-image fields (dpi, external) but not the palette; only ImgFree wipes
// the palette.
TEST(ImgRecord, AllocSetsGeometryAndOwner) {
  Qimg img;
  img.dpiX = 300;
  img.external = 1;
  img.palette[5] = 77;
  // Fifteen bits round up to 2 bytes per pixel, so 7 * 5 = 35 pixels take 70 bytes.
  _imgalloc_(img, 7, 5, 15, 3, "Test.img");
  EXPECT_EQ(img.width, 7);
  EXPECT_EQ(img.height, 5);
  EXPECT_EQ(img.bytesPerPixel, 2);
  EXPECT_EQ(img.bitsPerPixel, 15u);
  EXPECT_EQ(img.pixelCount, 35);
  EXPECT_EQ(img.size, 70);
  EXPECT_EQ(img.dpiX, 0u);
  EXPECT_EQ(img.external, 0u);
  EXPECT_EQ(img.palette[5], 77);  // palette left alone
  EXPECT_TRUE(ImgAssigned(img));
  // The owner text joins the number passed as the fifth argument with the name given, under the
  // ImgAlloc label.
  EXPECT_EQ(Basic::MemOwner(img.data), "C:3:(ImgAlloc):Test.img");
  ImgFree(img);
  EXPECT_FALSE(ImgAssigned(img));
  EXPECT_EQ(img.data, nullptr);
  EXPECT_EQ(img.palette[5], 0);
}

TEST(ImgRecord, ReallocationKeepsLeadingBytes) {
  Qimg img;
  _imgalloc_(img, 100, 100, 24, 1, "Test.img");
  for (int i = 0; i < img.size; ++i) img.data[i] = static_cast<uint8_t>(i * 31);
  int handles = Basic::MemHandleCount();
  // An unchanged handle count shows the block tracked for img is resized rather than replaced; 50
  // * 50 * 3 = 7500 bytes, and those leading bytes of the old 30000 survive.
  _imgalloc_(img, 50, 50, 24, 2, "Test.img");
  EXPECT_EQ(Basic::MemHandleCount(), handles);
  EXPECT_EQ(img.size, 7500);
  for (int i = 0; i < 7500; ++i) ASSERT_EQ(img.data[i], static_cast<uint8_t>(i * 31)) << i;
  ImgFree(img);
}

TEST(ImgRecord, RefusesImagesBeyondTheSizeField) {
  struct Case { int32_t w, h; uint32_t bpp; const char* error; };
  // 40000 * 20000 * 3 is about 2.4e9 and 65536 * 32768 is exactly 2^31, both past 2147483647; zero
  // or negative sides and depths of 0 or 33 are format errors instead.
  const Case cases[] = {
      {40000, 20000, 24, "Image format not supported."},  // 2.4 GB
      {65536, 32768, 8, "Image format not supported."},   // exactly 2^31 bytes
      {0, 10, 24, "Invalid image format."},
      {10, -1, 24, "Invalid image format."},
      {10, 10, 0, "Invalid image format."},
      {10, 10, 33, "Invalid image format."},
  };
  for (const Case& c : cases) {
    Qimg img;
    int handles = Basic::MemHandleCount();
    EXPECT_EQ(Failure([&] { _imgalloc_(img, c.w, c.h, c.bpp, 1, "Test.img"); }), c.error)
        << c.w << "x" << c.h << "x" << c.bpp;
    // A refused allocation leaves the record empty and no tracked block behind.
    EXPECT_EQ(img.data, nullptr);
    EXPECT_EQ(Basic::MemHandleCount(), handles);
  }
  // The largest byte size that fits is accepted by the size check.
  EXPECT_EQ(ImgByteSize(65535, 32768, 8), 2147450880);
  // 46341 squared is 2147488281, just past 2147483647, so even one byte per pixel is refused with
  // -1.
  EXPECT_EQ(ImgByteSize(46341, 46341, 8), -1);
  // Dimensions near 2^31 must be refused, not overflow the byte count.
  EXPECT_EQ(ImgByteSize(2147483647, 2147483647, 32), -1);
}

TEST(ImgRecord, SetGeometryKeepsSizeUnlessExternal) {
  Qimg img;
  _imgalloc_(img, 10, 10, 24, 1, "Test.img");
  // An owned buffer keeps its size of 10 * 10 * 3 = 300 even though 4 * 5 * 4 is only 80;
  // pixelCount and bytesPerPixel follow the new geometry.
  ImgSetGeometry(img, 4, 5, 32);
  EXPECT_EQ(img.size, 300);
  EXPECT_EQ(img.pixelCount, 20);
  EXPECT_EQ(img.bytesPerPixel, 4);
  ImgFree(img);

  std::vector<uint8_t> buffer(64);
  Qimg ext;
  ext.data = buffer.data();
  ext.external = 1;
  // A record counts as assigned from its data pointer alone, though nothing was allocated for it.
  EXPECT_TRUE(ImgAssigned(ext));
  // For an external buffer the size is taken from the new geometry: 4 * 4 * 4 = 64.
  ImgSetGeometry(ext, 4, 4, 32);
  EXPECT_EQ(ext.size, 64);
  ImgFree(ext);  // not ours: nothing released, record cleared
  EXPECT_EQ(ext.data, nullptr);
}

TEST(ImgRecord, LineSize) {
  // Three 24-bit pixels are 9 bytes, padded to a multiple of 4, giving 12; a negative width counts
  // by its magnitude, five 15-bit pixels take 10 bytes padded to 12, and alignment 1 or 0 adds no
  // padding.
  EXPECT_EQ(ImgLineSize(3, 24, 4), 12);
  EXPECT_EQ(ImgLineSize(-3, 24, 4), 12);
  EXPECT_EQ(ImgLineSize(5, 8, 1), 5);
  EXPECT_EQ(ImgLineSize(5, 15, 4), 12);
  EXPECT_EQ(ImgLineSize(7, 32, 0), 28);
}

TEST(ImgRecord, CopyCopiesEverythingAndSelfCopyChangesNothing) {
  Qimg a, b;
  _imgalloc_(a, 3, 2, 8, 1, "Test.a");
  for (int i = 0; i < 6; ++i) a.data[i] = static_cast<uint8_t>(i + 1);
  ImgGreyPalette(a.palette);
  a.dpiX = 72;
  a.dpiY = 96;
  ImgCopy(a, b);
  EXPECT_EQ(b.width, 3);
  EXPECT_EQ(b.height, 2);
  EXPECT_EQ(b.bitsPerPixel, 8u);
  EXPECT_EQ(b.dpiY, 96u);
  EXPECT_EQ(std::memcmp(a.data, b.data, 6), 0);
  EXPECT_EQ(std::memcmp(a.palette, b.palette, 768), 0);
  EXPECT_NE(a.data, b.data);
  // The destination gets a fresh block owned under the ImgCopyData.dest name with the number 2.
  EXPECT_EQ(Basic::MemOwner(b.data), "C:2:(ImgAlloc):ImgBasic.ImgCopyData.dest");

  uint8_t* before = a.data;
  // Copying a record onto itself keeps the same buffer instead of freeing and reallocating it.
  ImgCopy(a, a);
  EXPECT_EQ(a.data, before);
  ImgFree(a);
  ImgFree(b);
}

TEST(ImgRecord, CopyRefusesAGeometryBeyondTheBuffer) {
  Qimg a, b;
  _imgalloc_(a, 2, 2, 8, 1, "Test.a");
  // 2 * 400 pixels at one byte each no longer fit the 4 allocated bytes, so the copy must be
  // refused before anything is allocated in b.
  a.height = 400;  // a record damaged by its user
  EXPECT_EQ(Failure([&] { ImgCopy(a, b); }), "Cannot initialize image function.");
  EXPECT_EQ(b.data, nullptr);
  Qimg empty;
  EXPECT_EQ(Failure([&] { ImgCopy(empty, b); }), "Cannot initialize image function.");
  ImgFree(a);
}

TEST(ImgRecord, CopyPaletteOnlyFromEightBit) {
  Qimg a, b;
  a.bitsPerPixel = 24;
  a.palette[0] = 9;
  b.palette[0] = 4;
  // Only an 8-bit source passes its palette on; at 24 bits the destination palette stays as it
  // was.
  ImgCopyPalette(a, b);
  EXPECT_EQ(b.palette[0], 4);
  a.bitsPerPixel = 8;
  ImgCopyPalette(a, b);
  EXPECT_EQ(b.palette[0], 9);
}

TEST(ImgRecord, ExchangeMovesOwnership) {
  Qimg a, b;
  _imgalloc_(a, 2, 2, 24, 1, "Test.a");
  _imgalloc_(b, 4, 1, 8, 1, "Test.b");
  uint8_t* da = a.data;
  uint8_t* db = b.data;
  ImgXchg(a, b);
  EXPECT_EQ(a.data, db);
  EXPECT_EQ(b.data, da);
  EXPECT_EQ(a.width, 4);
  // The tracker follows: reallocating through the new owner resizes in place.
  int handles = Basic::MemHandleCount();
  // The tracker has followed the pointer to a, so resizing through a reuses the block that b
  // allocated.
  _imgalloc_(a, 8, 8, 24, 1, "Test.a");
  EXPECT_EQ(Basic::MemHandleCount(), handles);
  ImgFree(a);
  ImgFree(b);
  // The count was taken with both blocks live, so freeing both drops it by two.
  EXPECT_EQ(Basic::MemHandleCount(), handles - 2);
}

TEST(ImgRecord, ExchangeWithAnEmptyRecord) {
  int handles = Basic::MemHandleCount();
  Qimg a, b;
  _imgalloc_(a, 2, 2, 24, 1, "Test.a");
  uint8_t* da = a.data;
  // Exchanging with an empty record hands the block over and leaves a empty, without allocating.
  ImgXchg(a, b);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(b.data, da);
  EXPECT_EQ(Basic::MemHandleCount(), handles + 1);
  _imgalloc_(b, 64, 64, 24, 1, "Test.b");  // resized through its new owner
  EXPECT_EQ(Basic::MemHandleCount(), handles + 1);
  ImgFree(b);
  EXPECT_EQ(Basic::MemHandleCount(), handles);
}

TEST(ImgRecord, Palettes) {
  QPalette pal;
  ImgGreyPalette(pal);
  EXPECT_EQ(pal[3 * 200], 200);
  EXPECT_EQ(pal[3 * 200 + 2], 200);
  ImgInvGreyPalette(pal);
  EXPECT_EQ(pal[0], 255);
  EXPECT_EQ(pal[3 * 255 + 1], 0);

  const uint8_t bgra[] = {1, 2, 3, 0, 4, 5, 6, 0};
  const uint8_t rgb[] = {10, 20, 30};
  const uint8_t words[] = {0x1F, 0x7C};  // red 31, green 0, blue 31
  std::memset(pal, 0, sizeof pal);
  // With 2 entries of 4 bytes each, the fourth byte of each is skipped; with true, the 3-byte
  // entry is stored reversed.
  PalImport(bgra, pal, 2, 4, false);
  EXPECT_EQ(std::vector<int>(pal, pal + 6), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  PalImport(rgb, pal, 1, 3, true);
  EXPECT_EQ(std::vector<int>(pal, pal + 3), (std::vector<int>{30, 20, 10}));
  // Two-byte entries are read as the little-endian word 0x7C1F, whose 5-bit fields 31, 0, 31 are
  // scaled by 8 to 248, 0, 248.
  PalImport(words, pal, 1, 2, false);
  EXPECT_EQ(std::vector<int>(pal, pal + 3), (std::vector<int>{248, 0, 248}));
}

}  // namespace
