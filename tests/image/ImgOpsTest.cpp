// The operation frame, flips, channel swap, insertion, sprites and bitmaps in
// memory; failing operations release what they allocated.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Basic.h"
#include "Errors.h"
#include "ImgBasic.h"
#include "ImgInternal.h"

using namespace ImgBasic;

namespace {

// Runs f under MonitoredQuiet and returns an empty string when no error was recorded, otherwise
// the last error's text.
std::string QuietFailure(const std::function<void()>& f) {
  Errors::MonitoredQuiet("Test.Quiet", [&] { f(); });
  return Errors::NoError() ? std::string() : Errors::LastErrorText();
}

// w x h image, each pixel's bytes = its index + k for byte k.
void Numbered(Qimg& img, int w, int h, uint32_t bits) {
  _imgalloc_(img, w, h, bits, 1, "Test.img");
  // Every byte gets its own offset, wrapping at 256, so moved or swapped bytes can be identified
  // in the expectations.
  for (int i = 0; i < img.size; ++i) img.data[i] = static_cast<uint8_t>(i);
}

TEST(ImgFrame, DescriptorsOfTheOperations) {
  struct Case {
    uint32_t id;
    std::vector<int32_t> depth;  // 8, 15, 16, 24, 32, other
    bool inPlace, paletteMode, convertDest, raiseDest;
  };
  // The depth column lists the working depth for the slots 8, 15, 16, 24, 32 and other. Id 55 is
  // not one of the named operations; it yields 24 everywhere except 32, works in place and sets no
  // other flag.
  const Case cases[] = {
      {kOpFlipV, {8, 15, 16, 24, 32, 24}, true, false, false, false},
      {kOpSwapRB, {8, 24, 24, 24, 32, 24}, true, true, false, false},
      {kOpSprite, {8, 15, 16, 24, 32, 24}, false, false, true, false},
      {kOpResample, {24, 24, 24, 24, 32, 24}, false, false, false, false},
      {kOpInsert, {8, 15, 16, 24, 32, 24}, false, false, false, true},
      {55, {24, 24, 24, 24, 32, 24}, true, false, false, false},
  };
  for (const Case& c : cases) {
    ImgOpInfo info;
    ImgInfo(info, c.id);
    EXPECT_EQ(info.operationId, c.id);
    EXPECT_EQ(std::vector<int32_t>(info.depth, info.depth + kDepthSlots), c.depth) << c.id;
    EXPECT_EQ(info.inPlace, c.inPlace) << c.id;
    EXPECT_EQ(info.paletteMode, c.paletteMode) << c.id;
    EXPECT_EQ(info.convertDest, c.convertDest) << c.id;
    EXPECT_EQ(info.raiseDest, c.raiseDest) << c.id;
    // Every descriptor, the unknown id included, carries the range 1 to 30000 in ranges[3].
    EXPECT_EQ(info.ranges[3].minimum, 1);
    EXPECT_EQ(info.ranges[3].maximum, 30000);
  }
  ImgOpInfo info;
  ImgInitInfo(info);
  // After key 0 is set to 16, the 32 and 24 slots both read 16. Key 12 then changes only the other
  // slot, which depth 1 reads, while 24 keeps 16.
  ImgInfoSetDepth(info, 0, 16);
  EXPECT_EQ(ImgWorkingDepth(info, 32), 16);
  ImgInfoSetDepth(info, 12, 8);  // any other key is the "other" slot
  EXPECT_EQ(ImgWorkingDepth(info, 1), 8);
  EXPECT_EQ(ImgWorkingDepth(info, 24), 16);
}

TEST(ImgFrame, NoDestinationForAnOperationThatCannotWorkInPlace) {
  Qimg img;
  Numbered(img, 2, 2, 24);
  ImgOpInfo info;
  ImgInfo(info, kOpResample);
  ImgOpFrame frame;
  // Resample cannot work in place, so a null destination makes initialisation fail with its error
  // text.
  EXPECT_EQ(QuietFailure([&] { ImgInitEx(info, frame, img, nullptr, 4, 4); }), "Cannot initialize image function.");
  ImgFree(img);
}

TEST(ImgFrame, OneRecordForBothWorksInATemporary) {
  Qimg img;
  Numbered(img, 4, 2, 24);
  ImgOpInfo info;
  ImgInfo(info, kOpResample);
  const int handles = Basic::MemHandleCount();
  ImgOpFrame frame;
  // Passing img as both source and destination makes the frame write into its temp record and mark
  // it for exchange and freeing.
  ImgInitEx(info, frame, img, &img, 2, 1);
  EXPECT_TRUE(frame.exchange);
  EXPECT_TRUE(frame.freeTemp);
  EXPECT_EQ(frame.src, &img);
  EXPECT_EQ(frame.dest, &frame.temp);
  EXPECT_EQ(frame.temp.width, 2);
  // The destination line is 6 bytes: 2 pixels of 3 bytes each.
  EXPECT_EQ(frame.destLine, 6);
  std::memset(frame.temp.data, 77, 6);
  // ImgDone moves temp into img, giving 2 x 1 with the written bytes. The unchanged handle count
  // shows the old buffer was released.
  ImgDone(frame);
  EXPECT_EQ(img.width, 2);
  EXPECT_EQ(img.height, 1);
  EXPECT_EQ(img.data[5], 77);
  EXPECT_EQ(Basic::MemHandleCount(), handles);
  ImgFree(img);
}

TEST(ImgFrame, FailingOperationsLeaveNoHandleBehind) {
  const int handles = Basic::MemHandleCount();
  Qimg src, dst;
  Numbered(src, 4, 4, 24);
  // Raised in the operation's own frame after the frame allocated.
  EXPECT_EQ(QuietFailure([&] {
              // The guard on dst releases whatever was allocated for it when the block raises, so
              // after the error only src's handle remains.
              detail::OutputGuard guard(dst);
              ImgOpInfo info;
              ImgInfo(info, kOpResample);
              ImgOpFrame frame;
              ImgInitEx(info, frame, src, &dst, 8, 8);
              Errors::SetError(Errors::kGroupImage, 9, 1);
            }),
            "Image data corrupted.");
  EXPECT_EQ(Basic::MemHandleCount(), handles + 1);  // only src
  EXPECT_EQ(dst.data, nullptr);
  EXPECT_FALSE(ImgAssigned(dst));

  // Raised by a callee after the destination was allocated.
  EXPECT_EQ(QuietFailure([&] {
              detail::OutputGuard guard(dst);
              _imgalloc_(dst, 10, 10, 24, 1, "Test.dst");
              // A width of 0 is rejected as an invalid format after the first, valid allocation;
              // the guard frees that first allocation.
              _imgalloc_(dst, 0, 10, 24, 1, "Test.dst");
            }),
            "Invalid image format.");
  EXPECT_EQ(Basic::MemHandleCount(), handles + 1);
  EXPECT_EQ(dst.data, nullptr);

  // A real operation failing late: a source of a depth the converter does not
  // know is refused after the conversion step made its copy.
  Qimg odd;
  Numbered(odd, 3, 3, 12);
  // In both cases resample refuses the 12-bit source. Two handles remain, src and odd, and the
  // in-place run leaves odd's depth and width unchanged.
  for (bool inPlace : {false, true}) {
    Qimg& out = inPlace ? odd : dst;
    EXPECT_EQ(QuietFailure([&] { ImgResample(odd, out, 2, 2); }), "Image format not supported.");
    EXPECT_EQ(Basic::MemHandleCount(), handles + 2);
    EXPECT_EQ(odd.bitsPerPixel, 12u);
    EXPECT_EQ(odd.width, 3);
    EXPECT_EQ(dst.data, nullptr);
  }
  // A destination that held an image keeps a valid buffer.
  Numbered(dst, 2, 2, 24);
  EXPECT_EQ(QuietFailure([&] { ImgResample(odd, dst, 2, 2); }), "Image format not supported.");
  EXPECT_TRUE(ImgAssigned(dst));
  EXPECT_EQ(Basic::MemHandleCount(), handles + 3);
  ImgFree(odd);
  ImgFree(src);
  ImgFree(dst);
  EXPECT_EQ(Basic::MemHandleCount(), handles);
}

TEST(ImgOps, FlipVertically) {
  Qimg img, out;
  Numbered(img, 2, 3, 8);
  ImgGreyPalette(img.palette);
  // The 2 x 3 rows [0, 1], [2, 3], [4, 5] come out in reverse order; a separate output record gets
  // the palette as well.
  ImgFlipV(img, out);
  EXPECT_EQ(std::vector<int>(out.data, out.data + 6), (std::vector<int>{4, 5, 2, 3, 0, 1}));
  EXPECT_EQ(out.palette[3 * 9], 9);  // an 8-bit result carries the palette
  ImgFlipV(img, img);  // in place: the middle row stays
  EXPECT_EQ(std::vector<int>(img.data, img.data + 6), (std::vector<int>{4, 5, 2, 3, 0, 1}));
  Qimg wide;
  Numbered(wide, 5, 4, 24);  // rows of 15 bytes: not a multiple of 8
  std::vector<uint8_t> before(wide.data, wide.data + wide.size);
  // Rows of 15 bytes check that whole rows are moved even when the row size is not a multiple of
  // 8.
  ImgFlipV(wide, wide);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(std::memcmp(wide.data + y * 15, before.data() + (3 - y) * 15, 15), 0);
  ImgFree(img);
  ImgFree(out);
  ImgFree(wide);
}

TEST(ImgOps, SwapRedAndBlue) {
  Qimg img, out;
  Numbered(img, 2, 1, 32);
  ImgSwapRB(img, out);
  // In each 4-byte pixel, bytes 0 and 2 change places and the alpha byte 3 stays.
  EXPECT_EQ(std::vector<int>(out.data, out.data + 8), (std::vector<int>{2, 1, 0, 3, 6, 5, 4, 7}));
  ImgSwapRB(img, img);
  EXPECT_EQ(std::vector<int>(img.data, img.data + 8), (std::vector<int>{2, 1, 0, 3, 6, 5, 4, 7}));

  // 8 bits: the palette is swapped, the indices stay.
  Qimg pal;
  Numbered(pal, 3, 1, 8);
  for (int i = 0; i < 768; ++i) pal.palette[i] = static_cast<uint8_t>(i % 3 + 10);
  // Each palette entry's first and third bytes are exchanged, so 10, 11, 12 becomes 12, 11, 10,
  // and the pixel indices stay.
  ImgSwapRB(pal, pal);
  EXPECT_EQ(std::vector<int>(pal.palette, pal.palette + 6), (std::vector<int>{12, 11, 10, 12, 11, 10}));
  EXPECT_EQ(std::vector<int>(pal.data, pal.data + 3), (std::vector<int>{0, 1, 2}));
  Qimg pal2;
  // pal already holds swapped entries, so swapping into pal2 swaps them back and entry 0 starts
  // with 10 again.
  ImgSwapRB(pal, pal2);
  EXPECT_EQ(pal2.palette[0], 10);
  EXPECT_EQ(std::vector<int>(pal2.data, pal2.data + 3), (std::vector<int>{0, 1, 2}));

  // 15 bits come back as 24 bits.
  Qimg w15;
  _imgalloc_(w15, 1, 1, 15, 1, "Test.w15");
  w15.data[0] = 0x1F;  // blue 31
  w15.data[1] = 0x00;
  ImgSwapRB(w15, w15);
  ASSERT_EQ(w15.bitsPerPixel, 24u);
  // Blue 31 widens to 248 and the swap moves it to byte 2.
  EXPECT_EQ(std::vector<int>(w15.data, w15.data + 3), (std::vector<int>{0, 0, 248}));
  for (Qimg* q : {&img, &out, &pal, &pal2, &w15}) ImgFree(*q);
}

TEST(ImgOps, InsertClipsAndLeavesTheRestAlone) {
  Qimg src, dst;
  Numbered(src, 10, 2, 8);
  _imgalloc_(dst, 6, 3, 8, 1, "Test.dst");
  std::memset(dst.data, 99, dst.size);
  dst.dpiX = 144;
  // Source rows are 0..9 and 10..19. At x = -5, source columns 5..9 land at destination columns
  // 0..4 of rows 1 and 2; row 0 and column 5 keep 99.
  ImgInsert(src, dst, -5, 1);  // the right 5 columns land at column 0
  const std::vector<int> expect = {99, 99, 99, 99, 99, 99, 5, 6, 7, 8, 9, 99, 15, 16, 17, 18, 19, 99};
  EXPECT_EQ(std::vector<int>(dst.data, dst.data + 18), expect);
  EXPECT_EQ(dst.dpiX, 144u);  // drawn onto: keeps its resolution

  std::vector<uint8_t> before(dst.data, dst.data + dst.size);
  // (6, 0) starts at the destination's right edge, (0, 3) at its bottom, (-10, 0) puts all ten
  // columns to the left and (0, -2) both rows above; each must change nothing.
  for (auto [x, y] : {std::pair{6, 0}, {0, 3}, {-10, 0}, {0, -2}}) {
    ImgInsert(src, dst, x, y);  // outside or clipped away: nothing changes
    EXPECT_EQ(std::memcmp(before.data(), dst.data, before.size()), 0) << x << "," << y;
  }
  ImgInsert(dst, dst, 0, 0);  // the same record: nothing
  EXPECT_EQ(std::memcmp(before.data(), dst.data, before.size()), 0);
  // A source rectangle beyond the source is cut to the source.
  AutoPut_('+', src, dst, 8, 0, 100, 100, 0, 0, 0);
  EXPECT_EQ(std::vector<int>(dst.data, dst.data + 3), (std::vector<int>{8, 9, 99}));
  ImgFree(src);
  ImgFree(dst);
}

TEST(ImgOps, InsertRaisesTheLowerDepth) {
  Qimg src, dst;
  _imgalloc_(src, 1, 1, 24, 1, "Test.src");
  std::memcpy(src.data, "\x01\x02\x03", 3);
  _imgalloc_(dst, 2, 1, 8, 1, "Test.dst");
  std::memset(dst.palette, 0, 768);
  // Palette entry 4 is {0, 0, 200}, so the 8-bit pixels, both index 4, must become 0, 0, 200 when
  // the destination is raised to 24 bits.
  dst.palette[3 * 4 + 2] = 200;
  dst.data[0] = dst.data[1] = 4;
  ImgInsert(src, dst, 1, 0);
  ASSERT_EQ(dst.bitsPerPixel, 24u);
  EXPECT_EQ(std::vector<int>(dst.data, dst.data + 6), (std::vector<int>{0, 0, 200, 1, 2, 3}));
  // A deeper destination keeps its depth; the source follows it.
  Qimg s16;
  _imgalloc_(s16, 1, 1, 16, 1, "Test.s16");
  s16.data[0] = 0x1F;
  s16.data[1] = 0;
  // The 16-bit word 0x001F is blue 31, which becomes 248 at byte 0 of the 24-bit destination.
  ImgInsert(s16, dst, 0, 0);
  EXPECT_EQ(dst.bitsPerPixel, 24u);
  EXPECT_EQ(std::vector<int>(dst.data, dst.data + 3), (std::vector<int>{248, 0, 0}));
  ImgFree(src);
  ImgFree(dst);
  ImgFree(s16);
}

TEST(ImgOps, SpriteSkipsTheKeyColour) {
  Qimg src, dst;
  _imgalloc_(src, 3, 1, 24, 1, "Test.src");
  const uint8_t px[] = {1, 2, 3, 9, 9, 9, 4, 5, 6};
  std::memcpy(src.data, px, 9);
  _imgalloc_(dst, 3, 1, 24, 1, "Test.dst");
  std::memset(dst.data, 0, 9);
  // The key 0x090909 matches the middle pixel only, so that pixel leaves the destination's zeros
  // in place.
  ImgSprite(src, dst, 0, 0, 0x090909);
  EXPECT_EQ(std::vector<int>(dst.data, dst.data + 9), (std::vector<int>{1, 2, 3, 0, 0, 0, 4, 5, 6}));
  ImgSprite(src, dst, 0, 0, 0x030201);  // key compared as byte 2 * 65536 + byte 1 * 256 + byte 0
  // The first pixel now matches the key and is skipped, so it keeps the 1 written by the previous
  // call.
  EXPECT_EQ(dst.data[0], 1);
  std::memset(dst.data, 0, 9);
  ImgSprite(src, dst, 0, 0, 0x030201);
  EXPECT_EQ(std::vector<int>(dst.data, dst.data + 9), (std::vector<int>{0, 0, 0, 9, 9, 9, 4, 5, 6}));
  ImgFree(src);
  ImgFree(dst);
}

// Packed DIB: 40-byte header, optional colour table, rows padded to 4 bytes.
std::vector<uint8_t> Dib(int w, int h, int bits, const std::vector<uint8_t>& table,
                         const std::vector<uint8_t>& pixels, uint32_t colours = 0) {
  // Writes a 40-byte bitmap info header: size at 0, width at 4, signed height at 8, one plane at
  // 12 and the bit count at 14. Compression at 16 stays 0, pixels per metre go at 24 and 28, and
  // colours used at 32.
  std::vector<uint8_t> d(40, 0);
  auto put32 = [&](int at, uint32_t v) { for (int i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(v >> (8 * i)); };
  put32(0, 40);
  put32(4, static_cast<uint32_t>(w));
  put32(8, static_cast<uint32_t>(h));
  d[12] = 1;
  d[14] = static_cast<uint8_t>(bits);
  put32(24, 11811);  // 300 dpi
  put32(28, 2835);   // 72 dpi
  put32(32, colours);
  d.insert(d.end(), table.begin(), table.end());
  d.insert(d.end(), pixels.begin(), pixels.end());
  return d;
}

TEST(ImgOps, PackedBitmaps) {
  // Bottom-up 3 x 2 at 24 bits: rows of 12 bytes, 9 used; the last stored row first.
  std::vector<uint8_t> px = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
  std::vector<uint8_t> dib = Dib(3, 2, 24, {}, px);
  Qimg img;
  DibToQimg(img, dib.data(), static_cast<int64_t>(dib.size()));
  // 3 x 2 pixels of 3 bytes give 18 bytes once the 3 padding bytes of each row are dropped.
  ASSERT_EQ(img.size, 18);
  EXPECT_EQ(std::vector<int>(img.data, img.data + 18),
            (std::vector<int>{11, 12, 13, 14, 15, 16, 17, 18, 19, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(img.dpiX, 300u);
  EXPECT_EQ(img.dpiY, 72u);

  // Top-down 8 bits with a 2-entry colour table.
  std::vector<uint8_t> table = {10, 20, 30, 0, 40, 50, 60, 0};
  // A negative height stores rows top-down. Each table entry has 4 bytes, and the palette keeps
  // the first 3 of each.
  dib = Dib(2, -1, 8, table, {1, 0, 0, 0}, 2);
  DibToQimg(img, dib.data(), static_cast<int64_t>(dib.size()));
  EXPECT_EQ(img.bitsPerPixel, 8u);
  EXPECT_EQ(std::vector<int>(img.data, img.data + 2), (std::vector<int>{1, 0}));
  EXPECT_EQ(std::vector<int>(img.palette, img.palette + 6), (std::vector<int>{10, 20, 30, 40, 50, 60}));

  // 16-bit DIBs are 5-5-5.
  dib = Dib(1, 1, 16, {}, {0x00, 0x7C, 0, 0});
  DibToQimg(img, dib.data(), static_cast<int64_t>(dib.size()));
  EXPECT_EQ(img.bitsPerPixel, 15u);
  ImgFree(img);

  // Damaged or unsupported blocks fail clearly and allocate nothing.
  const int handles = Basic::MemHandleCount();
  struct Bad { std::vector<uint8_t> dib; int64_t size; const char* error; };
  // The big header claims 1000 x 1000 pixels but carries only 16 bytes. rle sets compression to 1,
  // which is run-length encoded 8-bit data. mono is 1 bit per pixel.
  std::vector<uint8_t> big = Dib(1000, 1000, 24, {}, std::vector<uint8_t>(16, 0));
  std::vector<uint8_t> rle = Dib(2, 2, 8, {}, std::vector<uint8_t>(1024 + 8, 0));
  rle[16] = 1;
  std::vector<uint8_t> mono = Dib(8, 1, 1, {0, 0, 0, 0, 255, 255, 255, 0}, {0, 0, 0, 0});
  // A size of 30 is shorter than the 40-byte header; width 0 and 300 colours for an 8-bit image
  // are also refused as invalid headers.
  const Bad bad[] = {
      {Dib(3, 2, 24, {}, px), 30, "Image header invalid."},
      {big, static_cast<int64_t>(big.size()), "Image data corrupted."},
      {rle, static_cast<int64_t>(rle.size()), "Image format not supported."},
      {mono, static_cast<int64_t>(mono.size()), "Image format not supported."},
      {Dib(0, 2, 24, {}, px), 64, "Image header invalid."},
      {Dib(2, 2, 8, {}, px, 300), 64, "Image header invalid."},
  };
  for (const Bad& b : bad) {
    Qimg out;
    EXPECT_EQ(QuietFailure([&] { DibToQimg(out, b.dib.data(), b.size); }), b.error);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(Basic::MemHandleCount(), handles);
  }
}

TEST(ImgOps, MakeFromRows) {
  const uint8_t rows[] = {1, 2, 0, 0, 3, 4, 0, 0};
  Qimg img;
  // Rows are 4 bytes apart, of which 2 are used; true keeps the given row order.
  MakeQimg(img, rows, 2, 2, 8, 4, true);
  EXPECT_EQ(std::vector<int>(img.data, img.data + 4), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(Basic::MemOwner(img.data), "C:2:(ImgAlloc):ImgBasic.MakeQimg.img");
  // false takes the rows in reverse, so the second row comes first.
  MakeQimg(img, rows, 2, 2, 8, 4, false);
  EXPECT_EQ(std::vector<int>(img.data, img.data + 4), (std::vector<int>{3, 4, 1, 2}));
  // A width of 5 at 8 bits needs more than the 4 bytes given per row, so the header is refused.
  EXPECT_EQ(QuietFailure([&] { MakeQimg(img, rows, 5, 2, 8, 4, true); }), "Image header invalid.");
  ImgFree(img);
}

}  // namespace
