// RasterFile: stored rows and packed data of the TGA, PCX and BMP readers.
#include "RasterFile.h"

#include "Errors.h"
#include "FFChecks.h"

namespace Conform {

void Dsk2Mem_(RasterFileState& state, uint8_t* dest, int64_t padding) {
  Errors::Monitored("Conform.Dsk2Mem_", [&] {
    const int64_t stride = state.lineSize + padding;
    const int64_t rows = state.height;
    // The last row's padding may be missing from the file; its pixels may not.
    FFChecks::CheckStoredData(state.dataOffset, (rows - 1) * stride + state.lineSize, state.fileSize, 1);
    for (int64_t i = 0; i < rows; ++i) {
      int64_t destRow = state.bottomUp ? rows - 1 - i : i;
      Basic::FSeek(state.file, state.dataOffset + i * stride);
      Basic::FRead(state.file, dest + destRow * state.lineSize, state.lineSize);
    }
  });
}

void GetCmpsData_(RasterFileState& state, int64_t end) {
  Errors::Monitored("Conform.GetCmpsData_", [&] {
    if (end < 0 || end > state.fileSize) end = state.fileSize;
    state.cmpsSize = end - state.dataOffset;
    // Nothing to decode: the decoder reports the missing pixels.
    if (state.cmpsSize <= 0) {
      state.cmpsSize = 0;
      return;
    }
    Basic::MemAlloc(state.cmpsData, state.cmpsSize, 1, "Conform.GetCmpsData_.imgf.CmpsData");
    Basic::FSeek(state.file, state.dataOffset);
    Basic::FRead(state.file, state.cmpsData, state.cmpsSize);
  });
}

void RasterClose_(RasterFileState& state) {
  if (state.cmpsData) Basic::MemFree(state.cmpsData);
  state.cmpsSize = 0;
  if (state.file != Basic::kNoFile) Basic::FClose(state.file);
}

}  // namespace Conform
