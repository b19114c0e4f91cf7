// FF_RAS: Sun raster files of 8, 24 and 32 bits, stored or run-length packed.
//
// Rows are padded to an even length in the file; a stored file too short for
// padded rows is read with unpadded rows. The colour map (three planes of
// red, green, blue values) is skipped by its full length whatever its type,
// so pixels always start after it. 8-bit files without a colour map get the
// grey ramp. 32-bit pixels store their fill byte first; it is rotated to the
// end. Type 3 (red first) files of 24 and 32 bits get red and blue exchanged.
// Run-length data that ends before the image is full is refused.
// Rejected: other depths (1-bit files among them) and types
// (1, "Image format not supported.").
#include "FF_RAS.h"

#include <algorithm>
#include <cstring>

#include "Errors.h"
#include "FFChecks.h"
#include "RasterFile.h"

namespace FF_RAS {
namespace {

// Three bytes yield at most 256.
constexpr int64_t kMaxRunExpansion = 86;

void ReadColourMap(const RasFile& rf, ImgBasic::Qimg& img) {
  std::memset(img.palette, 0, sizeof img.palette);
  if (rf.colourMapType != 1) {
    ImgBasic::ImgGreyPalette(img.palette);
    return;
  }
  const int64_t n = rf.colourMapLength / 3;  // values per plane
  const int64_t used = std::min<int64_t>(n, ImgBasic::kPaletteEntries);
  uint8_t planes[3][ImgBasic::kPaletteEntries];
  for (int p = 0; p < 3; ++p) {
    Basic::FSeek(rf.file, kRasHeaderBytes + p * n);
    Basic::FRead(rf.file, planes[p], used);
  }
  for (int64_t i = 0; i < used; ++i) {
    img.palette[3 * i + 0] = planes[2][i];
    img.palette[3 * i + 1] = planes[1][i];
    img.palette[3 * i + 2] = planes[0][i];
  }
}

// Fill byte first -> fill byte last.
void RotateFillBytes(ImgBasic::Qimg& img) {
  for (int64_t i = 0; i < static_cast<int64_t>(img.pixelCount); ++i) {
    uint8_t* p = img.data + 4 * i;
    uint8_t fill = p[0];
    p[0] = p[1];
    p[1] = p[2];
    p[2] = p[3];
    p[3] = fill;
  }
}

}  // namespace

int64_t RASUnpackRLE_(const uint8_t* in, int64_t inSize, uint8_t* out, int64_t rowBytes, int64_t paddedRow,
                      int64_t rows) {
  const int64_t end = rows * paddedRow;
  int64_t i = 0, o = 0;
  auto put = [&](uint8_t v, int64_t n) {
    for (; n > 0 && o < end; --n, ++o) {
      int64_t col = o % paddedRow;
      if (col < rowBytes) out[o / paddedRow * rowBytes + col] = v;
    }
  };
  while (i < inSize && o < end) {
    uint8_t b = in[i++];
    if (b != 128) {
      put(b, 1);
      continue;
    }
    if (i >= inSize) break;
    uint8_t n = in[i++];
    if (n == 0) {
      put(128, 1);
      continue;
    }
    if (i >= inSize) break;
    put(in[i++], int64_t{n} + 1);
  }
  return o;
}

void RASOpen_(RasFile& rf, const std::string& path) {
  Errors::Monitored("FF_RAS.RASOpen_", [&] {
    rf = RasFile{};
    Basic::FOpen(rf.file, path, Basic::kOpenRead);
    rf.fileSize = Basic::FSize(rf.file);
    uint8_t h[kRasHeaderBytes];
    Basic::FRead(rf.file, h, kRasHeaderBytes);
    uint32_t* fields[8] = {&rf.magic, &rf.width, &rf.height, &rf.depth,
                           &rf.length, &rf.type, &rf.colourMapType, &rf.colourMapLength};
    for (int i = 0; i < 8; ++i) *fields[i] = Conform::Be32(h + 4 * i);
    if (rf.magic != kRasMagic) Errors::SetError(Errors::kGroupImage, 2, 1);
    rf.supported = rf.type <= 3 && (rf.depth == 8 || rf.depth == 24 || rf.depth == 32);
  });
}

void RASLoad(const std::string& path, ImgBasic::Qimg& img) {
  Errors::Monitored("FF_RAS.RASLoad", [&] {
    RasFile rf;
    RASOpen_(rf, path);
    if (!rf.supported) Errors::SetError(Errors::kGroupImage, 1, 1);
    const int64_t imageBytes = FFChecks::CheckImageGeometry(rf.width, rf.height, rf.depth, 2);
    const int64_t rowBytes = static_cast<int64_t>(rf.width) * (rf.depth / 8);
    const int64_t paddedRow = rowBytes + (rowBytes & 1);
    const int64_t rows = rf.height;
    const int64_t dataOffset = kRasHeaderBytes + rf.colourMapLength;
    FFChecks::CheckStoredData(kRasHeaderBytes, rf.colourMapLength, rf.fileSize, 3);
    const int64_t available = rf.fileSize - dataOffset;
    uint8_t* packed = nullptr;
    if (rf.type == 2) {
      FFChecks::CheckPackedData(imageBytes, available, kMaxRunExpansion, 4);
    } else {
      FFChecks::CheckStoredData(dataOffset, rows * rowBytes, rf.fileSize, 5);
    }
    ImgBasic::_imgalloc_(img, static_cast<int32_t>(rf.width), static_cast<int32_t>(rf.height), rf.depth, 6,
                         "FF_RAS.RASLoad.img");
    if (rf.depth == 8) ReadColourMap(rf, img);
    if (rf.type == 2) {
      if (available > 0) {
        Basic::MemAlloc(packed, available, 7, "FF_RAS.RASLoad.cmpsdata");
        Basic::FSeek(rf.file, dataOffset);
        Basic::FRead(rf.file, packed, available);
      }
      // The last row's padding byte may be missing.
      if (RASUnpackRLE_(packed, std::max<int64_t>(available, 0), img.data, rowBytes, paddedRow, rows) <
          rows * paddedRow - (paddedRow - rowBytes))
        Errors::SetError(Errors::kGroupImage, 3, 8);
      if (packed) Basic::MemFree(packed);
    } else {
      const int64_t stride = available >= rows * paddedRow ? paddedRow : rowBytes;
      for (int64_t y = 0; y < rows; ++y) {
        Basic::FSeek(rf.file, dataOffset + y * stride);
        Basic::FRead(rf.file, img.data + y * rowBytes, rowBytes);
      }
    }
    if (rf.depth == 32) RotateFillBytes(img);
    if (rf.type == 3 && rf.depth >= 24) ImgBasic::ImgSwapRB(img, img);
    Basic::FClose(rf.file);
  });
}

void RASInfo(const std::string& path, FFBasic::FFInfoRec& info) {
  Errors::Monitored("FF_RAS.RASInfo", [&] {
    RasFile rf;
    RASOpen_(rf, path);
    FFBasic::FFStreamInfo& p = info.picture;
    p.formatId = 14;
    p.fileSize = rf.fileSize;
    p.width = static_cast<int32_t>(std::min<uint32_t>(rf.width, INT32_MAX));
    p.height = static_cast<int32_t>(std::min<uint32_t>(rf.height, INT32_MAX));
    p.bytesPerPixel = static_cast<int32_t>((std::min<uint32_t>(rf.depth, 32) + 7) / 8);
    p.bitsPerPixel = static_cast<int32_t>(std::min<uint32_t>(rf.depth, 32));
    p.srcBitsPerPixel = p.bitsPerPixel;
    p.imageCount = 1;
    p.timing[6] = static_cast<int32_t>(rf.type);
    if (rf.type == 2) p.codecName = "Run Length Encoding (RLE)";
    p.streamFlag = p.width > 0 ? FFBasic::kTrue32 : 0;
    p.readableFlag = rf.supported && FFChecks::ImageBytes(p.width, p.height, rf.depth) > 0 ? FFBasic::kTrue32 : 0;
    Basic::FClose(rf.file);
  });
}

}  // namespace FF_RAS
