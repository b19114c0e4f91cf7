// FF_BAY: raw sensor dumps of early digital cameras (Bayer mosaics).
//
// An 8-bit mosaic, one sample per pixel, usually followed by a 1,024-byte
// trailer that names the variant ("100K" or "BAY 2"), the maker code and a
// speed value. Colour mosaics are demosaiced into 24-bit images with a fixed
// saturation boost; monochrome sensors give 8-bit grey images.
#pragma once

#include <cstdint>
#include <string>

#include "FFBasic.h"
#include "ImgBasic.h"

namespace FF_BAY {

inline constexpr int64_t kTrailerBytes = 1024;
inline constexpr int64_t kPlainVgaBytes = 307200;  // 640 x 480 mosaic, no trailer

// Mosaic types: colours of the 2 x 2 block sites (top-left, top-right,
// bottom-left, bottom-right). 5 and 6 are the recorder layouts of FF_CVR.
enum MosaicType : int32_t {
  kMosaicGRBG = 1,
  kMosaicRGGB = 2,
  kMosaicGBRG = 3,
  kMosaicMono = 4,
  kMosaicCvr5 = 5,
  kMosaicCvr6 = 6,
};

struct BayFile {
  int32_t file = 2147483647;  // tracked file number, Basic::kNoFile when closed
  int32_t supported = 0;      // -1 when the file can be loaded
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPerPixel = 0;  // 3 colour, 1 monochrome, 0 unknown
  int32_t mosaicType = 0;
  int32_t rowByRow = 0;       // -1: stored row by row; 0: as 2 x 2 blocks of 4 bytes
  int64_t fileSize = 0;
  double speed = 0.0;         // 0 when unknown
  std::string maker;          // two-character maker code
};

// Opens the file and reads its trailer; the file stays open at position 0.
void BayOpen_(BayFile& bay, const std::string& path);
void BayLoad(const std::string& path, ImgBasic::Qimg& img);
void BayInfo(const std::string& path, FFBasic::FFInfoRec& info);
// Load-dispatch entry point.
void BayLoadHook(const std::string& path, ImgBasic::Qimg& img, ImgBasic::Qimg* alpha);

// Speed value of a maker code and speed code; 0 when unknown.
double BaySpeed_(const std::string& maker, int speedCode);
// Compression name: the maker code ("EK" reads "HR"/"HRC", "ML" reads "HG")
// and " (monochrome)" or " (color)".
std::string BayCodecName_(const std::string& maker, int32_t bytesPerPixel);

// Inner steps. The mosaic holds width * height samples.
// Turns the mosaic into img (already allocated at 8 or 24 bits).
void BayDecode(const BayFile& bay, const uint8_t* mosaic, ImgBasic::Qimg& img);
// Rewrites a mosaic stored as 2 x 2 blocks of 4 bytes row by row.
void FixCmpsData(const uint8_t* blocks, uint8_t* rows, int32_t width, int32_t height);
// Demosaics a colour mosaic of the given type into a 24-bit img.
void BayColor_(const uint8_t* mosaic, int32_t width, int32_t height, int32_t mosaicType,
               ImgBasic::Qimg& img);

}  // namespace FF_BAY
