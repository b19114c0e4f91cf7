// FF_PNM: the portable grey and colour map reader (format id 15): "P2", "P3"
// (ASCII) and "P5", "P6" (binary), several images of one size in one file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Basic.h"
#include "FFBasic.h"
#include "ImgBasic.h"

namespace FF_PNM {

inline constexpr int kReadBufferBytes = 4096;

struct PnmFile {
  int32_t file = Basic::kNoFile;
  bool ascii = false;
  bool supported = false;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPerPixel = 0;
  int32_t bitsPerPixel = 0;    // 0: a variant the reader does not load ("P1", "P4")
  int32_t imageCount = 0;
  int32_t shift = 0;           // samples of at most 255: value << shift
  int64_t fileSize = 0;
  std::vector<int64_t> positions;  // where each image's data starts
  uint8_t buffer[kReadBufferBytes] = {};
  int32_t fill = 0;
  int32_t at = 0;
  int64_t consumed = 0;        // bytes taken from the start of the file
  int32_t nextImage = 0;
  bool endOfData = false;
  // Beyond the classic fields:
  int32_t maxValue = 0;
  int32_t sampleBytes = 1;     // 2 when the maximum value is above 255
  bool truncated = false;      // the first image's data is incomplete
};

void PnmOpen(PnmFile& pf, const std::string& path);
// Loads image `index` (1-based, clamped to the images present).
void PnmLoad(PnmFile& pf, ImgBasic::Qimg& img, int32_t index);
void PnmClose(PnmFile& pf);
void PnmInfo(const std::string& path, FFBasic::FFInfoRec& info);

// Refills the read buffer from the file; an empty refill sets endOfData.
void PNMReadBuf_(PnmFile& pf);

// The shift that brings samples of `maxValue` to 8 bits: the smallest s such
// that maxValue >> (7 - s) is non-zero.
int32_t PnmValueShift(int32_t maxValue);

}  // namespace FF_PNM
