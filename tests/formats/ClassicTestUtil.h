// Helpers for the tests of the classic readers: building small files byte by
// byte, loading through the dispatch and reading back the outcome.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Basic.h"
#include "Conform.h"
#include "Errors.h"
#include "ImgBasic.h"

// A file image built field by field.
class Bytes {
 public:
  Bytes& u8(int v) { s_.push_back(static_cast<char>(v & 0xFF)); return *this; }
  Bytes& le16(int v) { return u8(v).u8(v >> 8); }
  Bytes& le32(uint32_t v) { return le16(static_cast<int>(v & 0xFFFF)).le16(static_cast<int>(v >> 16)); }
  Bytes& be16(int v) { return u8(v >> 8).u8(v); }
  Bytes& be32(uint32_t v) { return be16(static_cast<int>(v >> 16)).be16(static_cast<int>(v & 0xFFFF)); }
  Bytes& str(const std::string& t) { s_ += t; return *this; }
  Bytes& fill(size_t n, int v) { s_.append(n, static_cast<char>(v)); return *this; }
  Bytes& raw(const std::vector<uint8_t>& v) { s_.append(v.begin(), v.end()); return *this; }
  size_t size() const { return s_.size(); }
  const std::string& get() const { return s_; }

 private:
  std::string s_;
};

// "" when the load succeeded, else "group:number".
inline std::string LoadOutcome(const std::string& path, ImgBasic::Qimg& img, ImgBasic::Qimg* alpha = nullptr) {
  try {
    Conform::ImgLoad(path, img, 2147483647, alpha);
    return "";
  } catch (const Errors::EMon&) {
    return std::to_string(Errors::LastErrorGroup()) + ":" + std::to_string(Errors::LastErrorNumber());
  }
}

// Blue, green, red of pixel (x, y) of an 8-bit (through the palette), 24 or
// 32-bit image.
inline std::vector<int> Bgr(const ImgBasic::Qimg& img, int x, int y) {
  const uint8_t* p = img.data + (static_cast<int64_t>(y) * img.width + x) * img.bytesPerPixel;
  if (img.bitsPerPixel == 8) p = img.palette + 3 * p[0];
  return {p[0], p[1], p[2]};
}

// Every pixel as blue, green, red bytes (for comparing decodings); 15- and
// 16-bit pixels are widened the way the depth conversion does it.
inline std::vector<uint8_t> AllBgr(ImgBasic::Qimg& img) {
  std::vector<uint8_t> out;
  ImgBasic::Qimg wide{};
  const ImgBasic::Qimg* src = &img;
  if (img.bitsPerPixel == 15 || img.bitsPerPixel == 16) {
    ImgBasic::ImgConvBpp(img, wide, 24);
    src = &wide;
  }
  for (int y = 0; y < src->height; ++y)
    for (int x = 0; x < src->width; ++x)
      for (int v : Bgr(*src, x, y)) out.push_back(static_cast<uint8_t>(v));
  ImgBasic::ImgFree(wide);
  return out;
}

// Tracked memory and files are all released after a load, successful or not.
struct TrackedBaseline {
  int handles = Basic::MemHandleCount();
  int files = Basic::OpenFileCount();
  bool Unchanged(int extraHandles = 0) const {
    return Basic::MemHandleCount() == handles + extraHandles && Basic::OpenFileCount() == files;
  }
};
