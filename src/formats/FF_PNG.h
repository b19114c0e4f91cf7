// FF_PNG: PNG reader (format 9) over libpng, bound at run time (PngDef).
//
// Results by file kind: RGB -> 24-bit blue first; RGBA -> 32-bit (blue,
// green, red, alpha); palette of 1 to 8 bits -> 8-bit with the file's
// palette; grey of 1 to 16 bits -> 8-bit with a grey palette spread over the
// bit depth; grey with alpha -> 32-bit (grey in blue, green and red, alpha
// in the fourth byte); 16-bit samples are cut to 8 bits. Transparency chunks
// and gamma are ignored.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <string>

#include <png.h>

#include "FFBasic.h"
#include "ImgBasic.h"

namespace FF_PNG {

// The state of one open PNG.
struct PngFile {
  int32_t file = 2147483647;  // tracked file number (Basic::kNoFile: none)
  png_structp png = nullptr;
  png_infop info = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t channels = 0;
  int32_t bitDepth = 0;
  int32_t colorType = 0;
  uint32_t dpiX = 0;  // dots per inch, 0 when unknown
  uint32_t dpiY = 0;
  int32_t interlace = 0;
  int32_t compression = 0;
  int32_t filter = 0;
  // Where libpng's error handler and the read callback jump back to, and
  // what they report once back in C++.
  std::jmp_buf jump{};
  int32_t failGroup = 0;
  int32_t failNumber = 0;
  char failText[256] = {};
};

void PNGOpen_(PngFile& pf, const std::string& path);
void PNGClose_(PngFile& pf);
void PNGInfo(const std::string& path, FFBasic::FFInfoRec& info);
void PNGLoad(const std::string& path, ImgBasic::Qimg& img);
// Load-dispatch entry point (PNG builds no alpha image of its own).
void PNGLoadHook(const std::string& path, ImgBasic::Qimg& img, ImgBasic::Qimg* alpha);

}  // namespace FF_PNG
