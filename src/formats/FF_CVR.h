// FF_CVR: Vision Research Cine high-speed recordings (format 20).
//
// Cine frames are decoded by external functions that no library of this
// system supplies, so every operation fails with "Movie format not
// supported." and a .cin/.cine file is copied unchanged by the optimizer.
#pragma once

#include <cstdint>
#include <string>

#include "FFBasic.h"
#include "ImgBasic.h"

namespace FF_CVR {

// What the external reader would deliver for an open recording.
struct CvrFile {
  void* handle = nullptr;  // the external reader's recording, none here
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  int32_t encoding = 0;    // 0, 1 as they stand; 2..5 Bayer layouts
  int32_t frameCount = 0;
  double speed = 0.0;
  int32_t adjust[4] = {};  // saturation, gamma, brightness, contrast
};

void CvrOpen(CvrFile& cvr, const std::string& path);
void CvrLoad(CvrFile& cvr, ImgBasic::Qimg& img, int32_t frame);  // frame counted from 1
void CvrClose(CvrFile& cvr);
void CvrInfo(const std::string& path, FFBasic::FFInfoRec& info);
// Load-dispatch entry point.
void CvrLoadHook(const std::string& path, ImgBasic::Qimg& img, ImgBasic::Qimg* alpha);

}  // namespace FF_CVR
