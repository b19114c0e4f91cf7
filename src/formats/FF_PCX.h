// FF_PCX: the ZSoft PCX reader of the load dispatch (format id 2).
#pragma once

#include <cstdint>
#include <string>

#include "FFBasic.h"
#include "ImgBasic.h"
#include "RasterFile.h"

namespace Conform {

// Parses the 128-byte header into the state; the file stays open.
void PCXOpen_(RasterFileState& state, const std::string& path);
void PCXLoad_(const std::string& path, ImgBasic::Qimg& img);
void PCXInfo(const std::string& path, FFBasic::FFInfoRec& info);

// Decodes PCX run-length data (a byte of 192 or more is a run of byte AND 63
// copies of the next byte; any other byte is itself) until the input ends or
// `outSize` bytes are written. Returns the number of bytes written.
int64_t PCXUnpackRLE_(const uint8_t* in, int64_t inSize, uint8_t* out, int64_t outSize);

}  // namespace Conform
