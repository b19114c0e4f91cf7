// Pictures made on the fly for tests: a photo-like 24-bit image (smooth
// gradients plus grain, so JPEG sizes behave as with real photos), written as
// JPEG through the codec library or as an uncompressed BMP.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "FF_JPG.h"
#include "ImgBasic.h"

namespace fixtures {

inline void FillPhotoLike(ImgBasic::Qimg& img, int32_t width, int32_t height, uint32_t seed = 1) {
  ImgBasic::_imgalloc_(img, width, height, 24, 1, "fixtures.FillPhotoLike");
  uint32_t state = seed * 2654435761u + 1;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = img.data + static_cast<int64_t>(y) * width * 3;
    for (int32_t x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      int grain = static_cast<int>((state >> 24) % 25) - 12;
      auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
      row[x * 3 + 0] = clamp(x * 255 / width + grain);
      row[x * 3 + 1] = clamp(y * 255 / height + grain);
      row[x * 3 + 2] = clamp((x + y) * 127 / (width + height) + 64 + grain);
    }
  }
}

// Encodes a photo-like picture as JPEG at `quality`; returns the bytes.
inline std::string JpegBytes(int32_t width, int32_t height, int quality, uint32_t seed = 1) {
  ImgBasic::Qimg img;
  FillPhotoLike(img, width, height, seed);
  FFBasic::QCodecOptions options;
  FFBasic::FFVideoInit(options, 8);
  FFBasic::FFVideoSetQuality(options, quality);
  std::vector<uint8_t> buffer(static_cast<size_t>(width) * height * 8 + 65536);
  FF_JPG::JpgFile writer;
  FF_JPG::JpgCreateMem(writer, buffer.data(), static_cast<int64_t>(buffer.size()), options, 0);
  int32_t n = FF_JPG::JpgSave(writer, img);
  FF_JPG::JpgClose(writer);
  ImgBasic::ImgFree(img);
  return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n > 0 ? n : 0));
}

// An uncompressed 24-bit bottom-up BMP of a photo-like picture.
inline std::string BmpBytes(int32_t width, int32_t height, uint32_t seed = 1) {
  ImgBasic::Qimg img;
  FillPhotoLike(img, width, height, seed);
  const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  const uint32_t dataSize = stride * static_cast<uint32_t>(height);
  std::string out(54 + dataSize, '\0');
  auto put32 = [&out](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, 54 + dataSize);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  out[26] = 1;
  out[28] = 24;
  put32(34, dataSize);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* src = img.data + static_cast<int64_t>(height - 1 - y) * width * 3;
    std::copy(src, src + width * 3, out.begin() + 54 + static_cast<long>(y) * stride);
  }
  ImgBasic::ImgFree(img);
  return out;
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace fixtures
