// FF_SGI: the SGI image reader (format id 13): verbatim and run-length
// files of 1 to 4 channels with 1 or 2 bytes per channel.
#pragma once

#include <cstdint>
#include <string>

#include "Basic.h"
#include "FFBasic.h"
#include "ImgBasic.h"

namespace FF_SGI {

inline constexpr int kSgiMagic = 474;
inline constexpr int64_t kSgiDataOffset = 512;

struct SgiFile {
  int32_t file = Basic::kNoFile;
  int64_t fileSize = 0;
  bool supported = false;
  // The first 108 bytes of the file, big-endian fields converted.
  uint16_t magic = 0;
  uint8_t storage = 0;          // 0 verbatim, 1 run-length
  uint8_t bytesPerChannel = 0;
  uint16_t dimension = 0;
  uint16_t xSize = 0;
  uint16_t ySize = 0;
  uint16_t zSize = 0;
  uint32_t minValue = 0;
  uint32_t maxValue = 0;
  uint32_t colourMap = 0;       // at byte 104
  int32_t channels = 0;         // from the dimension: 1, 2 or z size; 0 when unusable
  int32_t rows = 0;             // y size, or 1 for a one-dimensional file
};

void SGIOpen_(SgiFile& sf, const std::string& path);
void SGILoad(const std::string& path, ImgBasic::Qimg& img);
void SGIInfo(const std::string& path, FFBasic::FFInfoRec& info);

// Decodes one run-length row of `bytesPerChannel`-byte values into `count`
// bytes (the most significant byte of each value). Returns the number of
// values the data described (values past `count` are dropped), and sets
// `terminated` when a zero count ended the row.
int64_t SGIUnpackRow_(const uint8_t* in, int64_t inSize, uint8_t* out, int64_t count, int bytesPerChannel,
                      bool& terminated);

}  // namespace FF_SGI
