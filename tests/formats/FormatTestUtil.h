// Helpers shared by the format tests: corpus files, raw file bytes, the
// marker segments of a JPEG stream and a synthetic test picture.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ImgBasic.h"
#include "JpegFixtures.h"
#include "TempDir.h"

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Header segments of a JPEG stream up to the first SOS: (marker code, payload).
inline std::vector<std::pair<int, std::string>> JpegSegments(const std::string& s) { return jpegfix::Segments(s); }

// A 24-bit picture with smooth gradients and a few sharp edges.
inline void MakeTestPicture(ImgBasic::Qimg& img, int32_t w, int32_t h) {
  ImgBasic::_imgalloc_(img, w, h, 24, 1, "test.picture");
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = img.data + (static_cast<size_t>(y) * w + x) * 3;
      p[0] = static_cast<uint8_t>(x * 255 / (w - 1));
      p[1] = static_cast<uint8_t>(y * 255 / (h - 1));
      p[2] = static_cast<uint8_t>(((x / 16 + y / 16) % 2) ? 200 : 40);
    }
}

inline double MeanAbsDiff(const uint8_t* a, const uint8_t* b, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
  return n ? sum / static_cast<double>(n) : 0.0;
}
