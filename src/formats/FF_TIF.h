// FF_TIF: TIFF pictures through libtiff (libtiff.so.6, bound at run time).
//
// libtiff decodes the file structure and every compression; this unit decides
// which files it accepts, builds the palette, converts samples to the image
// record's pixel formats and names the compression.
#pragma once

#include <cstdint>
#include <string>

#include "FFBasic.h"
#include "ImgBasic.h"

struct tiff;  // libtiff's open-file handle

namespace FF_TIF {

inline constexpr const char* kTifLibraryName = "libtiff.so.6";

// Binds libtiff once (nothing to do when it is bound). A missing library or
// function removes format 10 from both tables and releases it.
void TIFBind();
void TIFUnbind();
// True when every function was found (binding on first use).
bool TIFBound();
// Library file the binder loads (tests point it elsewhere); unbinds first.
void TIFSetLibraryName(const std::string& fileName);

// How a file's samples become pixels.
enum class TifRoute : int32_t {
  kRefused,       // not convertible: "Image format not supported."
  kRows8,         // 8-bit samples read row by row (whole-image decoding when a row fails)
  kRows1,         // bilevel rows expanded to one byte per pixel
  kRows16High,    // 16-bit colour: the high byte of every sample
  kRows16Stretch, // 16-bit grey: stretched to the picture's own range
  kRgba,          // libtiff's whole-image decoder (other colour spaces, separate planes)
};

// The state of one open TIFF file.
struct TifFile {
  tiff* handle = nullptr;
  uint32_t height = 0;
  uint32_t width = 0;
  int64_t scanlineSize = 0;
  uint16_t bitsPerSample = 0;
  uint16_t samplesPerPixel = 0;
  uint16_t compression = 0;
  float resolutionUnit = 0;  // 2 inch, 3 centimetre
  float dpiX = 0;            // converted to dots per inch
  float dpiY = 0;
  uint16_t photometric = 0;
  int32_t supported = 0;     // -1 when TIFLoad can convert the file
  uint16_t planarConfig = 1;
  uint16_t sampleFormat = 1;
  TifRoute route = TifRoute::kRefused;
  uint32_t loadedBits = 0;   // depth of the loaded image
  int64_t fileSize = 0;
  bool tiled = false;
};

void TIFOpen_(TifFile& tif, const std::string& path);
void TIFClose_(TifFile& tif);
void TIFLoad(const std::string& path, ImgBasic::Qimg& img);
void TIFInfo(const std::string& path, FFBasic::FFInfoRec& info);
// Load-dispatch entry point (TIFF builds no alpha image of its own).
void TIFLoadHook(const std::string& path, ImgBasic::Qimg& img, ImgBasic::Qimg* alpha);

// 16 when any of the first `count` entries of the colour map is 256 or more
// (a map of 16-bit values), else 8.
int checkpal_(int count, const uint16_t* red, const uint16_t* green, const uint16_t* blue);
// The name of a compression number ("" when it has none).
std::string TifCompressionName_(uint32_t compression);

}  // namespace FF_TIF
