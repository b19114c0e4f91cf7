// FF_XPM: the X pixmap reader (format id 17). Decoding is delegated to an
// external decoding function; no library of this system supplies one, so
// while it is unbound both operations fail with "Cannot open image file.".
#pragma once

#include <cstdint>
#include <string>

#include "FFBasic.h"
#include "ImgBasic.h"

namespace FF_XPM {

// What the decoding function fills: the size, and, when `pixels` is set,
// width * height blue-green-red pixels.
struct XpmDecodeRec {
  int32_t width;
  int32_t height;
  int32_t reserved1;  // cleared before every call
  int32_t reserved2;
  uint8_t* pixels;
};

// Returns 0 on success.
using XpmDecodeFn = int (*)(const char* path, XpmDecodeRec* rec);

// Binds (or, with nullptr, unbinds) the decoding function.
void XPMSetDecoder(XpmDecodeFn decoder);
// True when a decoding function is set (without one no file is an XPM).
bool XPMHasDecoder();

void XPMLoad(const std::string& path, ImgBasic::Qimg& img);
void XPMInfo(const std::string& path, FFBasic::FFInfoRec& info);

}  // namespace FF_XPM
