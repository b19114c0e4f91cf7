// FF_RAS: the Sun raster reader (format id 14).
#pragma once

#include <cstdint>
#include <string>

#include "Basic.h"
#include "FFBasic.h"
#include "ImgBasic.h"

namespace FF_RAS {

inline constexpr uint32_t kRasMagic = 0x59A66A95;
inline constexpr int64_t kRasHeaderBytes = 32;

struct RasFile {
  int32_t file = Basic::kNoFile;
  int64_t fileSize = 0;
  bool supported = false;
  // The header, big-endian fields converted.
  uint32_t magic = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;
  uint32_t length = 0;
  uint32_t type = 0;            // 0 old, 1 standard, 2 run-length, 3 red first
  uint32_t colourMapType = 0;   // 1: red, green and blue planes
  uint32_t colourMapLength = 0; // bytes
};

void RASOpen_(RasFile& rf, const std::string& path);
void RASLoad(const std::string& path, ImgBasic::Qimg& img);
void RASInfo(const std::string& path, FFBasic::FFInfoRec& info);

// Decodes Sun run-length data (128 0: a single 128; 128 n v: n + 1 copies of
// v; any other byte is itself) as one stream of rows of `paddedRow` bytes,
// keeping the first `rowBytes` of each for `rows` rows of `out`. Returns the
// number of stream bytes produced (at most rows * paddedRow).
int64_t RASUnpackRLE_(const uint8_t* in, int64_t inSize, uint8_t* out, int64_t rowBytes, int64_t paddedRow,
                      int64_t rows);

}  // namespace FF_RAS
