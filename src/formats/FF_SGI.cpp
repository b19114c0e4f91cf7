// FF_SGI: SGI image files. Rows are stored bottom row first, one channel
// after another: verbatim at fixed offsets, or run-length packed at the
// offsets of a row-start table (followed by a row-length table).
//
// Channels load as grey (1), blue-green-red from channels 2, 1, 0 (3) and
// with alpha from channel 3 (4); two channels load as grey, the second
// (alpha) dropped. Of 2-byte values the most significant byte is kept, in
// verbatim and run-length files alike (run-length counts are then 2-byte
// words too). A run-length row may end early with its zero count (the rest
// stays 0), but a row whose data runs out before it is full is refused.
// Rejected: colour-mapped files, other storage codes, bytes per channel and
// dimensions (1, "Image format not supported.").
#include "FF_SGI.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Errors.h"
#include "FFChecks.h"
#include "RasterFile.h"

namespace FF_SGI {
namespace {

constexpr int kHeaderBytes = 108;
// A count and one value describe at most 127 values.
constexpr int64_t kMaxRunExpansion = 64;

using Conform::Be16;
using Conform::Be32;

int32_t LoadedChannels(const SgiFile& sf) { return sf.channels == 2 ? 1 : sf.channels; }

// Reads the row-start or row-length table: channels x rows big-endian values.
void ReadTable(const SgiFile& sf, int64_t offset, int64_t entries, uint32_t*& table, const char* owner) {
  Basic::MemAlloc(table, entries * 4, 1, owner);
  Basic::FSeek(sf.file, offset);
  Basic::FRead(sf.file, table, entries * 4);
  auto* bytes = reinterpret_cast<uint8_t*>(table);
  for (int64_t i = 0; i < entries; ++i) table[i] = Be32(bytes + 4 * i);
}

}  // namespace

int64_t SGIUnpackRow_(const uint8_t* in, int64_t inSize, uint8_t* out, int64_t count, int bytesPerChannel,
                      bool& terminated) {
  terminated = false;
  int64_t i = 0, o = 0;
  const int b = bytesPerChannel;
  while (inSize - i >= b && o < count) {
    int c = b == 1 ? in[i] : in[i + 1];  // 2-byte counts: the low byte holds count and flag
    i += b;
    int n = c & 127;
    if (n == 0) {
      terminated = true;
      break;
    }
    if (c & 128) {  // n values as they stand
      for (int k = 0; k < n && inSize - i >= b; ++k, i += b, ++o)
        if (o < count) out[o] = in[i];
    } else {  // the next value n times
      if (inSize - i < b) break;
      uint8_t v = in[i];
      i += b;
      int64_t m = std::min<int64_t>(n, count - o);
      std::memset(out + o, v, static_cast<size_t>(m));
      o += n;
    }
  }
  return o;
}

void SGIOpen_(SgiFile& sf, const std::string& path) {
  Errors::Monitored("FF_SGI.SGIOpen_", [&] {
    sf = SgiFile{};
    Basic::FOpen(sf.file, path, Basic::kOpenRead);
    sf.fileSize = Basic::FSize(sf.file);
    uint8_t h[kHeaderBytes];
    Basic::FRead(sf.file, h, kHeaderBytes);
    sf.magic = Be16(h);
    if (sf.magic != kSgiMagic) Errors::SetError(Errors::kGroupImage, 2, 1);
    sf.storage = h[2];
    sf.bytesPerChannel = h[3];
    sf.dimension = Be16(h + 4);
    sf.xSize = Be16(h + 6);
    sf.ySize = Be16(h + 8);
    sf.zSize = Be16(h + 10);
    sf.minValue = Be32(h + 12);
    sf.maxValue = Be32(h + 16);
    sf.colourMap = Be32(h + 104);
    switch (sf.dimension) {
      case 1: sf.channels = 1; sf.rows = 1; break;
      case 2: sf.channels = 1; sf.rows = sf.ySize; break;
      case 3: sf.channels = sf.zSize; sf.rows = sf.ySize; break;
      default: sf.channels = 0; sf.rows = sf.ySize; break;
    }
    sf.supported = (sf.bytesPerChannel == 1 || sf.bytesPerChannel == 2) && sf.storage <= 1 && sf.channels >= 1 &&
                   sf.channels <= 4 && sf.colourMap == 0;
  });
}

void SGILoad(const std::string& path, ImgBasic::Qimg& img) {
  Errors::Monitored("FF_SGI.SGILoad", [&] {
    SgiFile sf;
    SGIOpen_(sf, path);
    if (!sf.supported) Errors::SetError(Errors::kGroupImage, 1, 1);
    const int32_t channels = LoadedChannels(sf);
    const int64_t width = sf.xSize, rows = sf.rows, bpc = sf.bytesPerChannel;
    const int64_t imageBytes = FFChecks::CheckImageGeometry(width, rows, 8 * channels, 2);
    const int64_t tableEntries = static_cast<int64_t>(sf.channels) * rows;
    if (sf.storage == 0)
      FFChecks::CheckStoredData(kSgiDataOffset, tableEntries * width * bpc, sf.fileSize, 3);
    else
      FFChecks::CheckStoredData(kSgiDataOffset, tableEntries * 8, sf.fileSize, 4);
    FFChecks::CheckPackedData(imageBytes, sf.fileSize - kSgiDataOffset, kMaxRunExpansion, 5);
    ImgBasic::_imgalloc_(img, sf.xSize, sf.rows, 8 * channels, 6, "FF_SGI.SGILoad.img");

    uint32_t* starts = nullptr;
    uint32_t* lengths = nullptr;
    if (sf.storage == 1) {
      ReadTable(sf, kSgiDataOffset, tableEntries, starts, "FF_SGI.SGILoad.linetbl");
      ReadTable(sf, kSgiDataOffset + tableEntries * 4, tableEntries, lengths, "FF_SGI.SGILoad.lentbl");
    }
    const int64_t packedCapacity = 2 * width * bpc + 2 * bpc;
    uint8_t* packed = nullptr;
    Basic::MemAlloc(packed, packedCapacity, 7, "FF_SGI.SGILoad.cmpsline");
    uint8_t* line = nullptr;  // the row's channels one after another
    Basic::MemAlloc(line, channels * width, 8, "FF_SGI.SGILoad.templine");

    for (int64_t r = 0; r < rows; ++r) {
      for (int32_t c = 0; c < channels; ++c) {
        uint8_t* plane = line + c * width;
        const int64_t entry = c * rows + r;
        if (sf.storage == 0) {
          Basic::FSeek(sf.file, kSgiDataOffset + entry * width * bpc);
          Basic::FRead(sf.file, packed, width * bpc);
          for (int64_t x = 0; x < width; ++x) plane[x] = packed[x * bpc];  // most significant byte
          continue;
        }
        std::memset(plane, 0, static_cast<size_t>(width));
        int64_t got = 0;
        const int64_t want = std::min<int64_t>(lengths[entry], packedCapacity);
        if (starts[entry] < sf.fileSize) {
          Basic::FSeek(sf.file, starts[entry]);
          Basic::FReadTry(sf.file, packed, want, got);
        }
        bool terminated = false;
        if (SGIUnpackRow_(packed, got, plane, width, static_cast<int>(bpc), terminated) < width && !terminated)
          Errors::SetError(Errors::kGroupImage, 3, 9);
      }
      // Bottom row first in the file.
      uint8_t* out = img.data + (rows - 1 - r) * width * channels;
      if (channels == 1) {
        std::memcpy(out, line, static_cast<size_t>(width));
      } else {
        static constexpr int kSourceChannel[4] = {2, 1, 0, 3};  // blue, green, red, alpha
        for (int64_t x = 0; x < width; ++x)
          for (int32_t k = 0; k < channels; ++k) out[x * channels + k] = line[kSourceChannel[k] * width + x];
      }
    }
    Basic::MemFree(line);
    Basic::MemFree(packed);
    if (lengths) Basic::MemFree(lengths);
    if (starts) Basic::MemFree(starts);
    if (channels == 1) ImgBasic::ImgGreyPalette(img.palette);
    Basic::FClose(sf.file);
  });
}

void SGIInfo(const std::string& path, FFBasic::FFInfoRec& info) {
  Errors::Monitored("FF_SGI.SGIInfo", [&] {
    SgiFile sf;
    SGIOpen_(sf, path);
    const int32_t channels = LoadedChannels(sf);
    FFBasic::FFStreamInfo& p = info.picture;
    p.formatId = 13;
    p.fileSize = sf.fileSize;
    p.width = sf.xSize;
    p.height = sf.rows;
    p.bytesPerPixel = channels;
    p.bitsPerPixel = 8 * channels;
    p.srcBitsPerPixel = sf.channels * sf.bytesPerChannel * 8;
    p.imageCount = 1;
    p.timing[6] = sf.storage;
    if (sf.storage == 1) p.codecName = "Run Length Encoding (RLE)";
    p.streamFlag = sf.xSize > 0 ? FFBasic::kTrue32 : 0;
    p.readableFlag =
        sf.supported && FFChecks::ImageBytes(sf.xSize, sf.rows, 8 * channels) > 0 ? FFBasic::kTrue32 : 0;
    Basic::FClose(sf.file);
  });
}

}  // namespace FF_SGI
