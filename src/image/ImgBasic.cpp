// ImgBasic: the image record, its allocation and copying, and palettes.
//
// The memory tracker knows a pixel buffer by the address of the record's
// `data` field, so moving a buffer between records (ImgXchg) must tell the
// tracker; when only one of the two records holds a tracked buffer, a
// one-byte stand-in gives the other record an entry to exchange with.
#include "ImgBasic.h"

#include <cstring>
#include <string>

#include "Basic.h"
#include "Errors.h"
#include "ImgInternal.h"

namespace ImgBasic {

int64_t ImgByteSize(int32_t width, int32_t height, uint32_t bitsPerPixel) {
  if (width <= 0 || height <= 0 || bitsPerPixel == 0 || bitsPerPixel > 32) return -1;
  // Pixels first: near 2^31 x 2^31 the byte count would not fit 64 bits.
  const int64_t pixels = static_cast<int64_t>(width) * height;
  if (pixels > kMaxImageBytes) return -1;
  const int64_t bytes = pixels * ((bitsPerPixel + 7) / 8);
  return bytes > kMaxImageBytes ? -1 : bytes;
}

void _imgalloc_(Qimg& img, int32_t width, int32_t height, uint32_t bitsPerPixel,
                int32_t location, const char* ownerName) {
  Errors::Monitored("ImgBasic._imgalloc_", [&] {
    if (width <= 0 || height <= 0 || bitsPerPixel == 0 || bitsPerPixel > 32)
      Errors::SetError(Errors::kGroupImage, 2, location);
    int64_t bytes = ImgByteSize(width, height, bitsPerPixel);
    if (bytes < 0) Errors::SetError(Errors::kGroupImage, 1, location);  // too large for the record
    std::string owner = std::string("(ImgAlloc):") + (ownerName ? ownerName : "");
    Basic::MemAlloc(img.data, bytes, location, owner.c_str());
    img.width = width;
    img.height = height;
    img.bytesPerPixel = static_cast<int32_t>((bitsPerPixel + 7) / 8);
    img.pixelCount = width * height;  // fits: bytes <= kMaxImageBytes
    img.size = static_cast<int32_t>(bytes);
    img.bitsPerPixel = bitsPerPixel;
    img.dpiX = 0;
    img.dpiY = 0;
    img.external = 0;
  });
}

void ImgClear(Qimg& img) { std::memset(static_cast<void*>(&img), 0, sizeof img); }

void ImgFree(Qimg& img) {
  if (img.data && img.external == 0) Basic::MemFree(img.data);
  ImgClear(img);
}

bool ImgAssigned(const Qimg& img) {
  return img.external != 0 || (img.data != nullptr && Basic::MemAllocated(img.data));
}

void ImgSetGeometry(Qimg& img, int32_t width, int32_t height, uint32_t bitsPerPixel) {
  img.width = width;
  img.height = height;
  img.bitsPerPixel = bitsPerPixel;
  img.bytesPerPixel = static_cast<int32_t>((bitsPerPixel + 7) / 8);
  int64_t pixels = static_cast<int64_t>(width) * height;
  img.pixelCount = pixels >= 0 && pixels <= INT32_MAX ? static_cast<int32_t>(pixels) : 0;
  if (img.external != 0) {
    int64_t bytes = pixels * img.bytesPerPixel;
    img.size = bytes >= 0 && bytes <= kMaxImageBytes ? static_cast<int32_t>(bytes) : 0;
  }
}

int64_t ImgLineSize(int32_t width, uint32_t bitsPerPixel, int32_t alignment) {
  int64_t line = (width < 0 ? -static_cast<int64_t>(width) : width) * static_cast<int64_t>((bitsPerPixel + 7) / 8);
  if (alignment <= 1) return line;
  return (line + alignment - 1) / alignment * alignment;
}

// Copying ---------------------------------------------------------------------

void ImgCopyInfo(const Qimg& src, Qimg& dst) {
  if (&src == &dst) return;
  dst.width = src.width;
  dst.height = src.height;
  dst.bytesPerPixel = src.bytesPerPixel;
  dst.bitsPerPixel = src.bitsPerPixel;
  dst.dpiX = src.dpiX;
  dst.dpiY = src.dpiY;
}

void ImgCopyPalette(const Qimg& src, Qimg& dst) {
  if (&src == &dst || src.bitsPerPixel != 8) return;
  std::memcpy(dst.palette, src.palette, kPaletteBytes);
}

void ImgCopyData(const Qimg& src, Qimg& dst) {
  if (&src == &dst) return;
  Errors::Monitored("ImgBasic.ImgCopyData", [&] {
    detail::RequireImage(src, 1);  // geometry within the buffer
    _imgalloc_(dst, src.width, src.height, src.bitsPerPixel, 2, "ImgBasic.ImgCopyData.dest");
    std::memcpy(dst.data, src.data, static_cast<size_t>(dst.size));
  });
}

void ImgCopy(const Qimg& src, Qimg& dst) {
  if (&src == &dst) return;
  Errors::Monitored("ImgBasic.ImgCopy", [&] {
    ImgCopyData(src, dst);
    ImgCopyInfo(src, dst);
    ImgCopyPalette(src, dst);
  });
}

namespace {
bool HoldsTrackedBuffer(const Qimg& img) {
  return img.external == 0 && img.data != nullptr && Basic::MemAllocated(img.data);
}
}  // namespace

void ImgXchg(Qimg& a, Qimg& b) {
  if (&a == &b) return;
  Errors::Monitored("ImgBasic.ImgXchg", [&] {
    bool trackedA = HoldsTrackedBuffer(a);
    bool trackedB = HoldsTrackedBuffer(b);
    if (!trackedA && !trackedB) {
      std::swap(a, b);
      return;
    }
    // Give the record without a tracked buffer a stand-in block, so that the
    // tracker has two entries to exchange; the stand-in is freed afterwards.
    Qimg* bare = trackedA && trackedB ? nullptr : (trackedA ? &b : &a);
    uint8_t* foreign = nullptr;
    if (bare) {
      foreign = bare->data;
      bare->data = nullptr;
      Basic::MemAlloc(bare->data, 1, 1, "ImgBasic.ImgXchg.standIn");
    }
    std::swap(a, b);
    Basic::MemXchg(a.data, b.data);
    if (bare) {
      Qimg& other = bare == &a ? b : a;  // the stand-in moved to the other record
      Basic::MemFree(other.data);
      other.data = foreign;
    }
  });
}

// Palettes --------------------------------------------------------------------

void ImgGreyPalette(QPalette& palette) {
  for (int i = 0; i < kPaletteEntries; ++i)
    palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = static_cast<uint8_t>(i);
}

void ImgInvGreyPalette(QPalette& palette) {
  for (int i = 0; i < kPaletteEntries; ++i)
    palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = static_cast<uint8_t>(255 - i);
}

void PalImport(const void* source, QPalette& palette, int count, int entrySize, bool sourceIsRGB) {
  if (!source) return;
  if (count > kPaletteEntries) count = kPaletteEntries;
  const auto* in = static_cast<const uint8_t*>(source);
  for (int i = 0; i < count; ++i) {
    uint8_t* out = palette + 3 * i;
    if (entrySize == 2) {
      // 5-5-5 word, red on top: fields moved to the top of the byte.
      unsigned w = in[2 * i] | (in[2 * i + 1] << 8);
      out[0] = static_cast<uint8_t>((w & 31) << 3);
      out[1] = static_cast<uint8_t>(((w >> 5) & 31) << 3);
      out[2] = static_cast<uint8_t>(((w >> 10) & 31) << 3);
    } else if (entrySize == 3 || entrySize == 4) {
      const uint8_t* e = in + static_cast<size_t>(i) * entrySize;
      out[0] = sourceIsRGB ? e[2] : e[0];
      out[1] = e[1];
      out[2] = sourceIsRGB ? e[0] : e[2];
    }
  }
}

}  // namespace ImgBasic
