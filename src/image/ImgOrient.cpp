// ImgOrient: turns and flips an image so that it displays as its EXIF
// orientation says. Each output pixel is fetched from the stored pixel that
// belongs there (a gather, so every output byte is written exactly once);
// the eight cases differ only in where the fetch starts and how it steps.
#include <cstring>

#include "Basic.h"
#include "Errors.h"
#include "ImgBasic.h"
#include "ImgInternal.h"

namespace ImgBasic {

void ImgOrient(Qimg& img, int32_t orientation) {
  Errors::Monitored("ImgBasic.ImgOrient", [&] {
    if (orientation < 2 || orientation > 8) return;  // as stored (or unknown)
    detail::RequireImage(img, 1);
    const int64_t B = img.bytesPerPixel;
    if (B < 1 || img.bitsPerPixel % 8 != 0) Errors::SetError(Errors::kGroupImage, 1, 2);
    const int64_t sw = img.width, sh = img.height;
    const bool swaps = orientation >= 5;  // turned by a quarter: width and height swap
    const int32_t outW = static_cast<int32_t>(swaps ? sh : sw);
    const int32_t outH = static_cast<int32_t>(swaps ? sw : sh);

    // Stored pixel of output (x, y) = start + x * stepX + y * stepY, in pixels.
    int64_t start = 0, stepX = 1, stepY = sw;
    switch (orientation) {
      case 2: start = sw - 1; stepX = -1; stepY = sw; break;                  // mirrored
      case 3: start = sw * sh - 1; stepX = -1; stepY = -sw; break;            // 180 degrees
      case 4: start = (sh - 1) * sw; stepX = 1; stepY = -sw; break;           // flipped
      case 5: start = 0; stepX = sw; stepY = 1; break;                        // transposed
      case 6: start = (sh - 1) * sw; stepX = -sw; stepY = 1; break;           // 90 clockwise
      case 7: start = sw * sh - 1; stepX = -sw; stepY = -1; break;            // transversed
      case 8: start = sw - 1; stepX = sw; stepY = -1; break;                  // 90 anticlockwise
      default: break;
    }

    Qimg out;
    _imgalloc_(out, outW, outH, img.bitsPerPixel, 1, "ImgBasic.ImgOrient.out");
    std::memcpy(out.palette, img.palette, sizeof out.palette);
    out.dpiX = swaps ? img.dpiY : img.dpiX;
    out.dpiY = swaps ? img.dpiX : img.dpiY;
    const uint8_t* in = img.data;
    uint8_t* o = out.data;
    for (int64_t y = 0; y < outH; ++y) {
      int64_t p = start + y * stepY;
      for (int64_t x = 0; x < outW; ++x, p += stepX, o += B) std::memcpy(o, in + p * B, static_cast<size_t>(B));
    }
    ImgXchg(img, out);
    ImgFree(out);
  });
}

}  // namespace ImgBasic
