// FF_BMP: the Windows and OS/2 bitmap ("BM") reader of the load dispatch
// (format id 3).
#pragma once

#include <cstdint>
#include <string>

#include "FFBasic.h"
#include "ImgBasic.h"
#include "RasterFile.h"

namespace Conform {

// Parses the file and information headers into the state; the file stays open.
void DIBOpen_(RasterFileState& state, const std::string& path);
void DIBLoad_(const std::string& path, ImgBasic::Qimg& img);
void DIBInfo(const std::string& path, FFBasic::FFInfoRec& info);

// Decodes 8-bit run-length data into `out`, `height` rows of `width` bytes in
// stored order. Pixels the data skips (end of line, delta, end of bitmap) are
// left as they are; runs and absolute runs past the row's end are cut. True
// when the data reaches the end of the bitmap or of the image before it runs
// out.
bool DIBUnpackRLE8_(const uint8_t* in, int64_t inSize, uint8_t* out, int32_t width, int32_t height);

// Expand packed 1- and 4-bit rows (each `(width*bits+7)/8` bytes, one after
// another from the start of `buf`) in place to one byte per pixel, working
// backwards from the last pixel. The leftmost pixel is the high bit/nibble.
void DIBExpand1_(uint8_t* buf, int32_t width, int32_t height);
void DIBExpand4_(uint8_t* buf, int32_t width, int32_t height);

// Unpacks `count` pixels of `inBytes` (2 or 4) bytes, little-endian words
// with the given red, green, blue and alpha masks, to blue, green, red (and
// alpha when outBytes is 4; 255 without an alpha mask) bytes scaled to
// 0..255, in place. outBytes must be at least inBytes.
void DIBUnpackMasks_(uint8_t* buf, int64_t count, int inBytes, int outBytes, const uint32_t masks[4]);

}  // namespace Conform
