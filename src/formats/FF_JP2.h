// FF_JP2: JPEG-2000 pictures (JP2 files and raw code streams) through our
// JPEG-2000 codec library (libjp2-1.0.1.so, bound at run time). The codec
// decodes; this unit only asks it for the size and the pixels.
#pragma once

#include <string>

#include "../codecs/jp2/Jp2Codec.h"
#include "FFBasic.h"
#include "ImgBasic.h"

namespace FF_JP2 {

inline constexpr const char* kJp2LibraryName = "libjp2-1.0.1.so";

// The bound codec functions; `bound` is true only when all three were found.
struct Jp2Library {
  bool bound = false;
  jp2_info_fn jp2_info = nullptr;
  jp2_read_fn jp2_read = nullptr;
  jp2_write_fn jp2_write = nullptr;  // bound, not used by the optimizer
};

// Binds the codec library once (nothing to do when it is bound). A missing
// library or function removes format 23 from both tables and releases it.
void JP2Bind();
void JP2Unbind();
// The bound functions, binding on first use.
const Jp2Library& JP2Lib();
// Library file the binder loads (tests point it elsewhere); unbinds first.
void JP2SetLibraryName(const std::string& fileName);

// Size, depth and codec of a file; image error 8 when the codec cannot read it.
void JP2Info(const std::string& path, FFBasic::FFInfoRec& info);
// Loads the picture: 8-bit grey (with the grey palette), 24 or 32 bits.
void JP2Load(const std::string& path, ImgBasic::Qimg& img);
// Load-dispatch entry point.
void JP2LoadHook(const std::string& path, ImgBasic::Qimg& img, ImgBasic::Qimg* alpha);

}  // namespace FF_JP2
