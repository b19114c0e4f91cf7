// FF_TGA: the Truevision TGA reader of the load dispatch (format id 1).
#pragma once

#include <cstdint>
#include <string>

#include "FFBasic.h"
#include "ImgBasic.h"
#include "RasterFile.h"

namespace Conform {

// Parses the 18-byte header into the state; the file stays open.
void TGAOpen_(RasterFileState& state, const std::string& path);
void TGALoad_(const std::string& path, ImgBasic::Qimg& img);
void TGAInfo(const std::string& path, FFBasic::FFInfoRec& info);

// Decodes TGA run-length packets of `bytesPerPixel`-byte pixels into `out`
// until the input ends or `outSize` bytes are written (a packet running past
// the end is cut there). Returns the number of bytes written.
int64_t TGAUnpackRLE_(const uint8_t* in, int64_t inSize, uint8_t* out, int64_t outSize, int bytesPerPixel);

}  // namespace Conform
