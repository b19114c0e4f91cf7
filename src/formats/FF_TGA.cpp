// FF_TGA: Truevision TGA, colour-mapped and true-colour, stored or
// run-length packed (image types 1, 2, 9, 10).
//
// Accepted: 8-bit colour-mapped pixels with a colour map of 15/16, 24 or 32
// bit entries; 15/16, 24 and 32-bit true-colour pixels (blue first, the Qimg
// order, so no channel swap). Rejected: grey-scale types (2, "Invalid image
// format."), colour-mapped images without a colour map or with pixels other
// than 8 bits, and other depths (1, "Image format not supported.").
// Quirks: the right-to-left bit is ignored; the attribute bit of 16-bit pixels
// is cleared (the record's 15-bit pixels keep bit 15 zero); packets may cross
// rows; packed data that ends before the image is full is refused rather than
// leaving rows undefined.
#include "FF_TGA.h"

#include <algorithm>
#include <cstring>

#include "Errors.h"
#include "FFChecks.h"

namespace Conform {
namespace {

constexpr int kHeaderBytes = 18;
constexpr int kMaxColourMapBytes = 1024;
// A packet of 1 + bytesPerPixel bytes yields at most 128 pixels.
constexpr int64_t kMaxRunExpansion = 128;

bool IsColourMapped(int type) { return type == 1 || type == 9; }

bool Supported(const RasterFileState& s, int colourMapType) {
  if (IsColourMapped(s.compression))
    return s.fileBitsPerPixel == 8 && colourMapType == 1 && s.cmapEntrySize >= 2 && s.cmapEntrySize <= 4;
  return s.fileBitsPerPixel == 15 || s.fileBitsPerPixel == 16 || s.fileBitsPerPixel == 24 ||
         s.fileBitsPerPixel == 32;
}

// Colour-map entries go into the palette from the first colour-map index on;
// entries past index 255 are dropped.
void ReadColourMap(const RasterFileState& s, ImgBasic::Qimg& img) {
  std::memset(img.palette, 0, sizeof img.palette);
  int64_t bytes = std::min<int64_t>(s.paletteSize, kMaxColourMapBytes);
  int count = static_cast<int>(bytes / s.cmapEntrySize);
  if (count == 0 || s.cmapFirstIndex >= ImgBasic::kPaletteEntries) return;
  uint8_t raw[kMaxColourMapBytes];
  Basic::FSeek(s.file, s.paletteOffset);
  Basic::FRead(s.file, raw, static_cast<int64_t>(count) * s.cmapEntrySize);
  ImgBasic::QPalette converted{};
  ImgBasic::PalImport(raw, converted, count, s.cmapEntrySize, false);
  int usable = std::min(count, ImgBasic::kPaletteEntries - s.cmapFirstIndex);
  std::memcpy(img.palette + s.cmapFirstIndex * 3, converted, static_cast<size_t>(usable) * 3);
}

void ClearAttributeBits(ImgBasic::Qimg& img) {
  uint8_t* p = img.data;
  for (int64_t i = 0; i < static_cast<int64_t>(img.pixelCount); ++i) p[i * 2 + 1] &= 0x7F;
}

}  // namespace

int64_t TGAUnpackRLE_(const uint8_t* in, int64_t inSize, uint8_t* out, int64_t outSize, int bytesPerPixel) {
  int64_t i = 0, o = 0;
  while (i < inSize && o < outSize) {
    int c = in[i++];
    int64_t bytes = static_cast<int64_t>((c & 127) + 1) * bytesPerPixel;
    if (c < 128) {  // raw packet: pixels as they stand
      int64_t n = std::min({bytes, outSize - o, inSize - i});
      std::memcpy(out + o, in + i, static_cast<size_t>(n));
      o += n;
      i += n;
    } else {  // run: one pixel repeated
      if (inSize - i < bytesPerPixel) break;
      int64_t n = std::min(bytes, outSize - o);
      for (int64_t k = 0; k < n; ++k) out[o + k] = in[i + k % bytesPerPixel];
      o += n;
      i += bytesPerPixel;
    }
  }
  return o;
}

void TGAOpen_(RasterFileState& state, const std::string& path) {
  Errors::Monitored("Conform.TGAOpen_", [&] {
    state = RasterFileState{};
    Basic::FOpen(state.file, path, Basic::kOpenRead);
    state.fileSize = Basic::FSize(state.file);
    uint8_t h[kHeaderBytes];
    Basic::FRead(state.file, h, kHeaderBytes);
    int idLength = h[0];
    int colourMapType = h[1];
    state.compression = h[2];
    if (state.compression != 1 && state.compression != 2 && state.compression != 9 && state.compression != 10)
      Errors::SetError(Errors::kGroupImage, 2, 1);
    state.cmapFirstIndex = Le16(h + 3);
    int colourMapLength = Le16(h + 5);
    state.cmapEntrySize = (h[7] + 7) / 8;
    state.width = Le16(h + 12);
    state.height = Le16(h + 14);
    state.fileBitsPerPixel = h[16];
    state.bitsPerPixel = h[16] == 16 ? 15 : h[16];
    state.bytesPerPixel = (h[16] + 7) / 8;
    state.compressed = state.compression >= 9;
    state.bottomUp = (h[17] & 32) == 0;
    state.paletteOffset = kHeaderBytes + idLength;
    state.paletteSize = state.cmapEntrySize * colourMapLength;
    state.dataOffset = state.paletteOffset + (colourMapType != 0 ? state.paletteSize : 0);
    state.lineSize = static_cast<int64_t>(state.bytesPerPixel) * state.width;
    state.totalSize = state.lineSize * state.height;
    state.supported = Supported(state, colourMapType);
  });
}

void TGALoad_(const std::string& path, ImgBasic::Qimg& img) {
  Errors::Monitored("Conform.TGALoad_", [&] {
    RasterFileState s;
    TGAOpen_(s, path);
    if (!s.supported) Errors::SetError(Errors::kGroupImage, 1, 1);
    FFChecks::CheckImageGeometry(s.width, s.height, s.bitsPerPixel, 2);
    if (s.compressed) {
      GetCmpsData_(s);
      FFChecks::CheckPackedData(s.totalSize, s.cmpsSize, kMaxRunExpansion, 3);
    } else {
      FFChecks::CheckStoredData(s.dataOffset, s.totalSize, s.fileSize, 4);
    }
    ImgBasic::_imgalloc_(img, s.width, s.height, s.bitsPerPixel, 5, "Conform.TGALoad_.ih");
    if (s.bitsPerPixel == 8) ReadColourMap(s, img);
    if (s.compressed) {
      int64_t written = TGAUnpackRLE_(s.cmpsData, s.cmpsSize, img.data, s.totalSize, s.bytesPerPixel);
      if (written < s.totalSize) Errors::SetError(Errors::kGroupImage, 3, 6);
      if (s.bottomUp) ImgBasic::ImgFlipV(img, img);
    } else {
      Dsk2Mem_(s, img.data, 0);
    }
    if (s.bitsPerPixel == 15) ClearAttributeBits(img);
    RasterClose_(s);
  });
}

void TGAInfo(const std::string& path, FFBasic::FFInfoRec& info) {
  Errors::Monitored("Conform.TGAInfo", [&] {
    RasterFileState s;
    TGAOpen_(s, path);
    FFBasic::FFStreamInfo& p = info.picture;
    p.formatId = 1;
    p.fileSize = s.fileSize;
    p.width = s.width;
    p.height = s.height;
    p.bytesPerPixel = s.bytesPerPixel;
    p.bitsPerPixel = s.bitsPerPixel;
    p.srcBitsPerPixel = s.bitsPerPixel;
    p.imageCount = 1;
    if (s.compressed) {
      p.timing[6] = 1;
      p.codecName = "Run Length Encoding (RLE)";
    }
    p.streamFlag = s.bitsPerPixel >= 1 && s.bitsPerPixel <= 32 ? FFBasic::kTrue32 : 0;
    p.readableFlag = s.supported && FFChecks::ImageBytes(s.width, s.height, s.bitsPerPixel) > 0 ? FFBasic::kTrue32 : 0;
    RasterClose_(s);
  });
}

}  // namespace Conform
