// FF_BMP: Windows bitmaps (information headers of 16 to 124 bytes) and OS/2
// core bitmaps (12-byte header), stored bottom-up or (negative height)
// top-down.
//
// Accepted: 1, 4 and 8-bit palette images (loaded as 8 bits), 8-bit
// run-length data, 16-bit 5-5-5 (loaded as 15 bits), 24 and 32-bit pixels,
// and 16/32-bit bit-field images. Bit fields in the plain layouts load as
// they stand (5-5-5 as 15 bits, 5-6-5 as 16 bits, 8-8-8 as 32 bits); any
// other masks are unpacked and scaled: 16-bit pixels to 24 bits (32 with an
// alpha mask), 32-bit pixels to 32 bits (alpha 255 without an alpha mask).
// Rejected: header sizes that no bitmap version uses ("Invalid image format."),
// 4-bit run-length, embedded JPEG/PNG and unknown compressions, other bit
// counts ("Image format not supported."), non-positive widths or heights
// ("Image header invalid.").
// Run-length data fills an image cleared to index 0, so pixels skipped by
// end-of-line, delta or end-of-bitmap codes are index 0; data that runs out
// before the end of the bitmap is refused.
#include "FF_BMP.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "Errors.h"
#include "FFChecks.h"

namespace Conform {
namespace {

constexpr int kFileHeaderBytes = 14;
constexpr int kCoreHeaderBytes = 12;
constexpr int kInfoHeaderBytes = 40;
constexpr int64_t kMaxPaletteBytes = 1024;
constexpr int64_t kMaxOs2PaletteBytes = 768;
// A run of 255 pixels takes two bytes; end-of-line and delta codes may skip
// more, which only the small-image allowance covers.
constexpr int64_t kMaxRunExpansion = 256;

enum Compression : int32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

bool IsKnownHeaderSize(uint32_t size) {
  switch (size) {
    case 16: case 40: case 52: case 56: case 64: case 108: case 124: return true;
    default: return false;
  }
}

uint32_t DpiFromPixelsPerMetre(uint32_t ppm) {
  return static_cast<uint32_t>(std::nearbyint(static_cast<double>(ppm) * 2.54 / 100.0));
}

bool MasksAre(const uint32_t m[4], uint32_t r, uint32_t g, uint32_t b) {
  return m[0] == r && m[1] == g && m[2] == b;
}

// Depth the loaded image gets for the file's bit count and compression; 0
// when the reader does not load this combination.
int32_t LoadedBits(int32_t bits, int32_t compression, const uint32_t masks[4]) {
  if (compression == kRgb) {
    switch (bits) {
      case 1: case 4: case 8: return 8;
      case 16: return 15;
      case 24: return 24;
      case 32: return 32;
      default: return 0;
    }
  }
  if (compression == kRle8) return bits == 8 ? 8 : 0;
  if (compression != kBitFields && compression != kAlphaBitFields) return 0;
  if (bits == 16) {
    if (masks[3] == 0 && MasksAre(masks, 0x7C00, 0x03E0, 0x001F)) return 15;
    if (masks[3] == 0 && MasksAre(masks, 0xF800, 0x07E0, 0x001F)) return 16;
  } else if (bits == 32) {
    if (MasksAre(masks, 0xFF0000, 0xFF00, 0xFF) && (masks[3] == 0 || masks[3] == 0xFF000000u)) return 32;
  } else {
    return 0;
  }
  if (masks[0] == 0 && masks[1] == 0 && masks[2] == 0) return 0;
  // Unpacked pixels never take fewer bytes than stored ones (in place).
  return bits == 32 || masks[3] != 0 ? 32 : 24;
}

// The plain layouts need no unpacking.
bool NeedsMaskUnpack(const RasterFileState& s) {
  return (s.compression == kBitFields || s.compression == kAlphaBitFields) &&
         !(s.fileBitsPerPixel == 16 && (s.bitsPerPixel == 15 || s.bitsPerPixel == 16)) &&
         !(s.fileBitsPerPixel == 32 && s.bitsPerPixel == 32 && MasksAre(s.masks, 0xFF0000, 0xFF00, 0xFF) &&
           (s.masks[3] == 0 || s.masks[3] == 0xFF000000u));
}

void ReadPalette(const RasterFileState& s, ImgBasic::Qimg& img) {
  std::memset(img.palette, 0, sizeof img.palette);
  if (s.paletteSize <= 0) return;
  uint8_t raw[kMaxPaletteBytes];
  Basic::FSeek(s.file, s.paletteOffset);
  Basic::FRead(s.file, raw, s.paletteSize);
  if (s.os2Header)
    std::memcpy(img.palette, raw, static_cast<size_t>(s.paletteSize));
  else
    ImgBasic::PalImport(raw, img.palette, s.paletteSize / 4, 4, false);
}

void ClearTopBits(ImgBasic::Qimg& img) {
  for (int64_t i = 0; i < static_cast<int64_t>(img.pixelCount); ++i) img.data[i * 2 + 1] &= 0x7F;
}

}  // namespace

bool DIBUnpackRLE8_(const uint8_t* in, int64_t inSize, uint8_t* out, int32_t width, int32_t height) {
  int64_t i = 0;
  int64_t x = 0, y = 0;
  auto put = [&](uint8_t v) {
    if (x < width) out[y * width + x] = v;
    if (x <= width) ++x;  // stays bounded however long a row's data runs
  };
  while (y < height) {
    if (inSize - i < 2) return y == height - 1 && x >= width;
    uint8_t count = in[i], value = in[i + 1];
    i += 2;
    if (count > 0) {
      for (int k = 0; k < count; ++k) put(value);
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        ++y;
        break;
      case 1:  // end of bitmap
        return true;
      case 2:  // delta: move right and down
        if (inSize - i < 2) return false;
        x = std::min<int64_t>(x + in[i], width);
        y += in[i + 1];
        i += 2;
        break;
      default: {  // absolute run, padded to an even length
        int64_t n = value;
        if (inSize - i < n) return false;
        for (int64_t k = 0; k < n; ++k) put(in[i + k]);
        i += n + (n & 1);
        break;
      }
    }
  }
  return true;
}

void DIBExpand1_(uint8_t* buf, int32_t width, int32_t height) {
  const int64_t line = (static_cast<int64_t>(width) + 7) / 8;
  for (int64_t y = height - 1; y >= 0; --y)
    for (int64_t x = width - 1; x >= 0; --x)
      buf[y * width + x] = static_cast<uint8_t>((buf[y * line + x / 8] >> (7 - x % 8)) & 1);
}

void DIBExpand4_(uint8_t* buf, int32_t width, int32_t height) {
  const int64_t line = (static_cast<int64_t>(width) + 1) / 2;
  for (int64_t y = height - 1; y >= 0; --y)
    for (int64_t x = width - 1; x >= 0; --x) {
      uint8_t b = buf[y * line + x / 2];
      buf[y * width + x] = static_cast<uint8_t>(x % 2 == 0 ? b >> 4 : b & 15);
    }
}

void DIBUnpackMasks_(uint8_t* buf, int64_t count, int inBytes, int outBytes, const uint32_t masks[4]) {
  int shift[4], bits[4];
  for (int c = 0; c < 4; ++c) {
    shift[c] = masks[c] ? std::countr_zero(masks[c]) : 0;
    bits[c] = masks[c] ? std::popcount(masks[c]) : 0;
  }
  auto channel = [&](uint32_t v, int c) -> uint8_t {
    if (bits[c] == 0) return c == 3 ? 255 : 0;  // no alpha mask: opaque
    uint64_t max = (uint64_t{1} << bits[c]) - 1;  // gaps in a mask only scale it
    uint64_t value = (v & masks[c]) >> shift[c];
    return static_cast<uint8_t>(std::min<uint64_t>(255, (value * 255 + max / 2) / max));
  };
  auto convert = [&](int64_t i) {
    const uint8_t* p = buf + i * inBytes;
    uint32_t v = inBytes == 2 ? Le16(p) : Le32(p);
    uint8_t* q = buf + i * outBytes;
    uint8_t b = channel(v, 2), g = channel(v, 1), r = channel(v, 0);
    q[0] = b;
    q[1] = g;
    q[2] = r;
    if (outBytes == 4) q[3] = channel(v, 3);
  };
  // Pixels never shrink, so unpacking from the end never overwrites unread ones.
  for (int64_t i = count - 1; i >= 0; --i) convert(i);
}

void DIBOpen_(RasterFileState& state, const std::string& path) {
  Errors::Monitored("Conform.DIBOpen_", [&] {
    state = RasterFileState{};
    Basic::FOpen(state.file, path, Basic::kOpenRead);
    state.fileSize = Basic::FSize(state.file);
    uint8_t h[kFileHeaderBytes + 4];
    Basic::FRead(state.file, h, sizeof h);
    if (h[0] != 'B' || h[1] != 'M') Errors::SetError(Errors::kGroupImage, 2, 1);
    state.dataOffset = Le32(h + 10);
    const uint32_t headerSize = Le32(h + 14);
    int64_t height = 0;
    if (headerSize == kCoreHeaderBytes) {
      uint8_t c[kCoreHeaderBytes - 4];
      Basic::FRead(state.file, c, sizeof c);
      state.os2Header = true;
      state.width = Le16(c);
      height = Le16(c + 2);
      state.fileBitsPerPixel = Le16(c + 6);
    } else {
      if (!IsKnownHeaderSize(headerSize)) Errors::SetError(Errors::kGroupImage, 2, 2);
      // Short OS/2 headers leave the later fields zero.
      uint8_t info[kInfoHeaderBytes + 16] = {};
      int64_t readable = std::min<int64_t>(headerSize, sizeof info) - 4;
      Basic::FRead(state.file, info + 4, readable);
      state.width = static_cast<int32_t>(Le32(info + 4));
      height = static_cast<int32_t>(Le32(info + 8));
      state.fileBitsPerPixel = Le16(info + 14);
      state.compression = static_cast<int32_t>(Le32(info + 16));
      state.dpiX = DpiFromPixelsPerMetre(Le32(info + 24));
      state.dpiY = DpiFromPixelsPerMetre(Le32(info + 28));
      if (state.compression == kBitFields || state.compression == kAlphaBitFields) {
        if (headerSize >= 52) {
          for (int c = 0; c < 3; ++c) state.masks[c] = Le32(info + 40 + 4 * c);
          if (headerSize >= 56) state.masks[3] = Le32(info + 52);
        } else {  // masks follow a 40-byte header
          uint8_t m[16] = {};
          int count = state.compression == kAlphaBitFields ? 4 : 3;
          Basic::FRead(state.file, m, 4 * count);
          for (int c = 0; c < count; ++c) state.masks[c] = Le32(m + 4 * c);
        }
      }
    }
    state.bottomUp = height >= 0;
    state.height = static_cast<int32_t>(std::min<int64_t>(height < 0 ? -height : height, INT32_MAX));
    state.compressed = state.compression == kRle8;
    state.bitsPerPixel = LoadedBits(state.fileBitsPerPixel, state.compression, state.masks);
    state.bytesPerPixel = (state.bitsPerPixel + 7) / 8;
    state.supported = state.bitsPerPixel != 0;
    state.paletteOffset = kFileHeaderBytes + static_cast<int64_t>(headerSize);
    state.paletteSize = static_cast<int32_t>(std::clamp<int64_t>(
        state.dataOffset - state.paletteOffset, 0, state.os2Header ? kMaxOs2PaletteBytes : kMaxPaletteBytes));
    // Bit counts the reader does not load size nothing.
    const int64_t w = state.supported ? std::max(state.width, 0) : 0;
    switch (state.fileBitsPerPixel) {
      case 1: state.lineSize = (w + 7) / 8; break;
      case 4: state.lineSize = (w + 1) / 2; break;
      default: state.lineSize = w * ((state.fileBitsPerPixel + 7) / 8); break;
    }
    state.totalSize = state.height > 0 && state.lineSize > INT64_MAX / state.height ? INT64_MAX
                                                                                  : state.lineSize * state.height;
  });
}

void DIBLoad_(const std::string& path, ImgBasic::Qimg& img) {
  Errors::Monitored("Conform.DIBLoad_", [&] {
    RasterFileState s;
    DIBOpen_(s, path);
    if (!s.supported) Errors::SetError(Errors::kGroupImage, 1, 1);
    const int64_t pixelBytes = FFChecks::CheckImageGeometry(s.width, s.height, s.bitsPerPixel, 2);
    const int64_t padding = (4 - s.lineSize % 4) % 4;
    if (s.compressed) {
      GetCmpsData_(s);
      FFChecks::CheckPackedData(pixelBytes, s.cmpsSize, kMaxRunExpansion, 3);
    } else {
      FFChecks::CheckStoredData(s.dataOffset, (s.height - 1) * (s.lineSize + padding) + s.lineSize, s.fileSize, 4);
    }
    ImgBasic::_imgalloc_(img, s.width, s.height, s.bitsPerPixel, 5, "Conform.DIBLoad_.ih");
    if (s.bitsPerPixel == 8) ReadPalette(s, img);
    if (s.compressed) {
      std::memset(img.data, 0, static_cast<size_t>(pixelBytes));
      if (!DIBUnpackRLE8_(s.cmpsData, s.cmpsSize, img.data, s.width, s.height))
        Errors::SetError(Errors::kGroupImage, 3, 6);
      if (s.bottomUp) ImgBasic::ImgFlipV(img, img);
    } else {
      Dsk2Mem_(s, img.data, padding);
      if (s.fileBitsPerPixel == 1) DIBExpand1_(img.data, s.width, s.height);
      if (s.fileBitsPerPixel == 4) DIBExpand4_(img.data, s.width, s.height);
      if (s.bitsPerPixel == 15) ClearTopBits(img);
      if (NeedsMaskUnpack(s))
        DIBUnpackMasks_(img.data, img.pixelCount, s.fileBitsPerPixel / 8, s.bytesPerPixel, s.masks);
    }
    img.dpiX = s.dpiX;
    img.dpiY = s.dpiY;
    RasterClose_(s);
  });
}

void DIBInfo(const std::string& path, FFBasic::FFInfoRec& info) {
  Errors::Monitored("Conform.DIBInfo", [&] {
    RasterFileState s;
    DIBOpen_(s, path);
    FFBasic::FFStreamInfo& p = info.picture;
    p.formatId = 3;
    p.fileSize = s.fileSize;
    p.width = s.width;
    p.height = s.height;
    p.bytesPerPixel = std::max(s.bytesPerPixel, 1);
    p.bitsPerPixel = std::max(s.bitsPerPixel, 8);
    p.srcBitsPerPixel = s.fileBitsPerPixel;
    p.dpiX = s.dpiX;
    p.dpiY = s.dpiY;
    p.imageCount = 1;
    if (s.compressed) {
      p.timing[6] = 1;
      p.codecName = "Run Length Encoding (RLE)";
    }
    p.streamFlag = s.width >= 1 && s.height > 0 ? FFBasic::kTrue32 : 0;
    p.readableFlag = s.supported && FFChecks::ImageBytes(s.width, s.height, s.bitsPerPixel) > 0 ? FFBasic::kTrue32 : 0;
    RasterClose_(s);
  });
}

}  // namespace Conform
