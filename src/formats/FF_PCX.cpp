// FF_PCX: ZSoft PCX with one 8-bit plane (palette at the end of the file) or
// three 8-bit planes (red, green, blue lines per row), run-length packed.
//
// Every plane line holds the header's bytes-per-line count when that is at
// least the width (lines padded beyond an even count are read correctly), and
// otherwise the width rounded up to an even count. The image is allocated
// with that many columns so the padded lines decode straight into it; each
// line is then cut to the width and, for three planes, interleaved into blue,
// green, red pixels through a one-row buffer.
// Rejected: bit planes of fewer than 8 bits, 2 or more than 3 planes, other
// encodings (1, "Image format not supported."); a first byte other than 10
// (2, "Invalid image format."). Packed data that ends before the image is
// full is refused; a run passing the end of the image is cut.
#include "FF_PCX.h"

#include <algorithm>
#include <cstring>

#include "Errors.h"
#include "FFChecks.h"

namespace Conform {
namespace {

constexpr int kHeaderBytes = 128;
constexpr int kPaletteBytes = 768;
// Two bytes yield at most 63.
constexpr int64_t kMaxRunExpansion = 32;

// Lines of `linePlanes` planes, `lineBytes` apart per plane, cut to the width
// and interleaved from red, green, blue planes into blue, green, red pixels.
void CutAndInterleave(ImgBasic::Qimg& img, const RasterFileState& s, int64_t lineBytes) {
  const int64_t w = s.width;
  if (s.planes == 1) {
    for (int64_t y = 1; y < s.height; ++y) std::memmove(img.data + y * w, img.data + y * lineBytes, static_cast<size_t>(w));
    return;
  }
  uint8_t* line = nullptr;
  Basic::MemAlloc(line, 3 * w, 1, "Conform.PCX24Fix_.lintmp");
  for (int64_t y = 0; y < s.height; ++y) {
    const uint8_t* src = img.data + y * 3 * lineBytes;
    for (int p = 0; p < 3; ++p) std::memcpy(line + p * w, src + p * lineBytes, static_cast<size_t>(w));
    uint8_t* out = img.data + y * 3 * w;
    for (int64_t x = 0; x < w; ++x) {
      out[3 * x + 0] = line[2 * w + x];  // blue
      out[3 * x + 1] = line[w + x];      // green
      out[3 * x + 2] = line[x];          // red
    }
  }
  Basic::MemFree(line);
}

}  // namespace

int64_t PCXUnpackRLE_(const uint8_t* in, int64_t inSize, uint8_t* out, int64_t outSize) {
  int64_t i = 0, o = 0;
  while (i < inSize && o < outSize) {
    uint8_t b = in[i++];
    if (b >= 192) {
      if (i >= inSize) break;
      uint8_t value = in[i++];
      int64_t n = std::min<int64_t>(b & 63, outSize - o);
      std::memset(out + o, value, static_cast<size_t>(n));
      o += n;
    } else {
      out[o++] = b;
    }
  }
  return o;
}

void PCXOpen_(RasterFileState& state, const std::string& path) {
  Errors::Monitored("Conform.PCXOpen_", [&] {
    state = RasterFileState{};
    Basic::FOpen(state.file, path, Basic::kOpenRead);
    state.fileSize = Basic::FSize(state.file);
    uint8_t h[kHeaderBytes];
    Basic::FRead(state.file, h, kHeaderBytes);
    if (h[0] != 10) Errors::SetError(Errors::kGroupImage, 2, 1);
    int bitsPerPlane = h[3];
    int encoding = h[2];
    state.width = Le16(h + 8) - Le16(h + 4) + 1;
    state.height = Le16(h + 10) - Le16(h + 6) + 1;
    state.planes = h[65];
    state.bitsPerPixel = 8 * state.planes;
    state.fileBitsPerPixel = bitsPerPlane * state.planes;
    state.bytesPerPixel = state.planes;
    state.dpiX = Le16(h + 12);
    state.dpiY = Le16(h + 14);
    state.compressed = true;
    state.paletteSize = kPaletteBytes;
    state.paletteOffset = state.fileSize - kPaletteBytes;
    state.dataOffset = kHeaderBytes;
    int64_t bytesPerLine = Le16(h + 66);
    state.lineSize = bytesPerLine >= state.width ? bytesPerLine : (static_cast<int64_t>(state.width) + 1) / 2 * 2;
    state.totalSize = state.lineSize * state.planes * std::max(state.height, 0);
    state.supported = bitsPerPlane == 8 && encoding == 1 && (state.planes == 1 || state.planes == 3);
  });
}

void PCXLoad_(const std::string& path, ImgBasic::Qimg& img) {
  Errors::Monitored("Conform.PCXLoad_", [&] {
    RasterFileState s;
    PCXOpen_(s, path);
    if (!s.supported) Errors::SetError(Errors::kGroupImage, 1, 1);
    FFChecks::CheckImageGeometry(s.width, s.height, s.bitsPerPixel, 2);
    // One plane: the palette and the byte before it close the file.
    int64_t dataEnd = s.planes == 1 ? s.fileSize - kPaletteBytes - 1 : s.fileSize;
    if (dataEnd <= s.dataOffset) Errors::SetError(Errors::kGroupImage, 3, 3);
    GetCmpsData_(s, dataEnd);
    FFChecks::CheckPackedData(s.totalSize, s.cmpsSize, kMaxRunExpansion, 4);
    // Padded lines decode straight into an image as wide as one line.
    FFChecks::CheckImageGeometry(s.lineSize, s.height, s.bitsPerPixel, 5);
    ImgBasic::_imgalloc_(img, static_cast<int32_t>(s.lineSize), s.height, s.bitsPerPixel, 6, "Conform.PCXLoad_.ih");
    if (s.planes == 1) {
      uint8_t raw[kPaletteBytes];
      Basic::FSeek(s.file, s.paletteOffset);
      Basic::FRead(s.file, raw, kPaletteBytes);
      ImgBasic::PalImport(raw, img.palette, ImgBasic::kPaletteEntries, 3, true);
    }
    if (PCXUnpackRLE_(s.cmpsData, s.cmpsSize, img.data, s.totalSize) < s.totalSize)
      Errors::SetError(Errors::kGroupImage, 3, 7);
    CutAndInterleave(img, s, s.lineSize);
    ImgBasic::ImgSetGeometry(img, s.width, s.height, s.bitsPerPixel);
    img.dpiX = s.dpiX;
    img.dpiY = s.dpiY;
    RasterClose_(s);
  });
}

void PCXInfo(const std::string& path, FFBasic::FFInfoRec& info) {
  Errors::Monitored("Conform.PCXInfo", [&] {
    RasterFileState s;
    PCXOpen_(s, path);
    FFBasic::FFStreamInfo& p = info.picture;
    p.formatId = 2;
    p.fileSize = s.fileSize;
    p.width = s.width;
    p.height = s.height;
    p.bytesPerPixel = s.bytesPerPixel;
    p.bitsPerPixel = s.bitsPerPixel;
    p.srcBitsPerPixel = s.fileBitsPerPixel;
    p.dpiX = s.dpiX;
    p.dpiY = s.dpiY;
    p.imageCount = 1;
    p.codecName = "Run Length Encoding (RLE)";
    p.streamFlag = s.width >= 1 && s.height > 0 ? FFBasic::kTrue32 : 0;
    p.readableFlag = s.supported && FFChecks::ImageBytes(s.width, s.height, s.bitsPerPixel) > 0 ? FFBasic::kTrue32 : 0;
    RasterClose_(s);
  });
}

}  // namespace Conform
