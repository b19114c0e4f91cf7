// RasterFile: the file state shared by the TGA, PCX and BMP readers, and the
// two ways they bring pixel data into memory: stored rows read one by one
// (Dsk2Mem_) and packed data read whole for a run-length decoder
// (GetCmpsData_).
//
// These readers belong to the load dispatch (Conform), so their routines live
// in its namespace and report under its name ("Conform.TGALoad_").
#pragma once

#include <cstdint>

#include "Basic.h"

namespace Conform {

struct RasterFileState {
  int32_t file = Basic::kNoFile;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPerPixel = 0;   // (bits + 7) div 8
  int32_t bitsPerPixel = 0;    // as the reader allocates it (16 recorded as 15)
  uint32_t dpiX = 0;           // 0 when the format has none
  uint32_t dpiY = 0;
  int64_t fileSize = 0;
  int64_t paletteOffset = 0;
  int32_t paletteSize = 0;     // bytes
  int64_t dataOffset = 0;      // first pixel byte
  uint8_t* cmpsData = nullptr; // packed data (tracked block)
  int64_t cmpsSize = 0;
  int32_t cmapEntrySize = 0;   // TGA: colour-map entry bytes
  int32_t cmapFirstIndex = 0;  // TGA: palette index of the first entry
  int64_t lineSize = 0;        // bytes of one stored row, without padding
  int64_t totalSize = 0;       // lineSize * height
  bool compressed = false;
  bool supported = false;
  bool bottomUp = false;
  bool os2Header = false;
  // Beyond the shared fields: what individual readers need.
  int32_t fileBitsPerPixel = 0;  // as stored in the file
  int32_t compression = 0;       // BMP compression code; TGA image type
  int32_t planes = 0;            // PCX colour planes
  uint32_t masks[4] = {};        // BMP bit-field masks: red, green, blue, alpha
};

// Reads `state.height` stored rows of `state.lineSize` bytes, each followed by
// `padding` bytes in the file, into `dest` (rows lineSize apart): top row
// first, or from the last row upward when the state is bottom-up. Rows that
// the file does not hold give "Cannot read from file." before anything is read.
void Dsk2Mem_(RasterFileState& state, uint8_t* dest, int64_t padding);

// Reads everything from the pixel data offset up to `end` (the file size when
// negative) into state.cmpsData (owner "Conform.GetCmpsData_.imgf.CmpsData").
void GetCmpsData_(RasterFileState& state, int64_t end = -1);

// Releases the packed data and closes the file.
void RasterClose_(RasterFileState& state);

// Little-endian fields of a header held in memory.
inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t Be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

}  // namespace Conform
