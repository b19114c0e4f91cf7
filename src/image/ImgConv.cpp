// ImgBasic: pixel-depth conversion between the five formats 8 (palette), 15,
// 16, 24 and 32 bits.
//
// Each pair of depths has its own small loop so that the common paths (8 to
// 24, 24 to 32 and back, which every writer runs) stay tight. Narrowing to 15
// or 16 bits drops low bits; widening shifts fields to the top of the byte
// with zero low bits (31 becomes 248, not 255), so widening after narrowing
// is exact. Reduction to 8 bits goes through PalOpt, except the grey ramp.
#include <cstring>

#include "Basic.h"
#include "Errors.h"
#include "ImgBasic.h"
#include "ImgInternal.h"
#include "PalOpt.h"

namespace ImgBasic {

using detail::Expand5;
using detail::Expand6;

namespace {

bool KnownDepth(uint32_t bits) { return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32; }

inline uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void PutWord(uint8_t* p, unsigned w) {
  p[0] = static_cast<uint8_t>(w);
  p[1] = static_cast<uint8_t>(w >> 8);
}
inline unsigned To15(unsigned r, unsigned g, unsigned b) { return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3); }
inline unsigned To16(unsigned r, unsigned g, unsigned b) { return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3); }

// Grey level of a 15/16-bit channel sum: sum / 3, with sums 0..8 giving 0.
struct GreyTable {
  uint8_t level[768];
  GreyTable() {
    for (int s = 0; s < 768; ++s) level[s] = s <= 8 ? 0 : static_cast<uint8_t>(s / 3);
  }
};

void FromPalette(const Qimg& src, Qimg& out, int64_t n) {
  const uint8_t* pal = src.palette;
  const uint8_t* in = src.data;
  uint8_t* o = out.data;
  switch (out.bitsPerPixel) {
    case 15:
    case 16: {
      uint16_t words[256];
      for (int e = 0; e < 256; ++e) {
        const uint8_t* c = pal + 3 * e;
        words[e] = static_cast<uint16_t>(out.bitsPerPixel == 15 ? To15(c[2], c[1], c[0]) : To16(c[2], c[1], c[0]));
      }
      for (int64_t i = 0; i < n; ++i) PutWord(o + 2 * i, words[in[i]]);
      break;
    }
    case 24:
      for (int64_t i = 0; i < n; ++i, o += 3) std::memcpy(o, pal + 3 * in[i], 3);
      break;
    case 32:
      for (int64_t i = 0; i < n; ++i, o += 4) {
        std::memcpy(o, pal + 3 * in[i], 3);
        o[3] = 255;
      }
      break;
  }
}

void FromWord(const Qimg& src, Qimg& out, int64_t n) {
  const bool six = src.bitsPerPixel == 16;
  const uint8_t* in = src.data;
  uint8_t* o = out.data;
  switch (out.bitsPerPixel) {
    case 15:  // from 16: green loses its low bit
      for (int64_t i = 0; i < n; ++i) {
        unsigned w = Word(in + 2 * i);
        PutWord(o + 2 * i, ((w >> 1) & 32736u) | (w & 31u));
      }
      break;
    case 16:  // from 15: red and green move up one bit, green's new low bit 0
      for (int64_t i = 0; i < n; ++i) {
        unsigned w = Word(in + 2 * i);
        PutWord(o + 2 * i, ((w >> 5) << 6) | (w & 31u));
      }
      break;
    case 24:
    case 32: {
      const int step = out.bytesPerPixel;
      for (int64_t i = 0; i < n; ++i, o += step) {
        unsigned w = Word(in + 2 * i);
        o[0] = Expand5(w);
        o[1] = six ? Expand6(w >> 5) : Expand5(w >> 5);
        o[2] = Expand5(six ? w >> 11 : w >> 10);
        if (step == 4) o[3] = 255;
      }
      break;
    }
  }
}

void FromTrueColour(const Qimg& src, Qimg& out, int64_t n) {
  const int step = src.bytesPerPixel;
  const uint8_t* in = src.data;
  uint8_t* o = out.data;
  switch (out.bitsPerPixel) {
    case 15:
      for (int64_t i = 0; i < n; ++i, in += step) PutWord(o + 2 * i, To15(in[2], in[1], in[0]));
      break;
    case 16:
      for (int64_t i = 0; i < n; ++i, in += step) PutWord(o + 2 * i, To16(in[2], in[1], in[0]));
      break;
    case 24:  // from 32: the fourth byte is dropped
      for (int64_t i = 0; i < n; ++i, in += 4, o += 3) {
        o[0] = in[0];
        o[1] = in[1];
        o[2] = in[2];
      }
      break;
    case 32:  // from 24: opaque alpha
      for (int64_t i = 0; i < n; ++i, in += 3, o += 4) {
        o[0] = in[0];
        o[1] = in[1];
        o[2] = in[2];
        o[3] = 255;
      }
      break;
  }
}

void ToGrey(const Qimg& src, Qimg& out, int64_t n) {
  static const GreyTable table;
  ImgGreyPalette(out.palette);
  const uint8_t* in = src.data;
  uint8_t* o = out.data;
  switch (src.bitsPerPixel) {
    case 15:
    case 16: {
      const bool six = src.bitsPerPixel == 16;
      for (int64_t i = 0; i < n; ++i) {
        unsigned w = Word(in + 2 * i);
        unsigned sum = (w & 31) * 8 + (six ? ((w >> 5) & 63) * 4 : ((w >> 5) & 31) * 8) +
                       ((six ? w >> 11 : w >> 10) & 31) * 8;
        o[i] = table.level[sum];
      }
      break;
    }
    default: {
      const int step = src.bytesPerPixel;
      for (int64_t i = 0; i < n; ++i, in += step) o[i] = static_cast<uint8_t>((in[0] + in[1] + in[2]) / 3);
      break;
    }
  }
}

}  // namespace

void ImgConvBppEx(Qimg& src, Qimg& dst, uint32_t bitsPerPixel, int reductionMode) {
  Errors::Monitored("ImgBasic.ImgConvBppEx", [&] {
    detail::RequireImage(src, 1);
    const bool inPlace = &src == &dst;
    const bool convertible = KnownDepth(bitsPerPixel) && KnownDepth(src.bitsPerPixel);
    if (inPlace && (bitsPerPixel == src.bitsPerPixel || !convertible)) Errors::MonExit();  // nothing to do
    if (!inPlace && (bitsPerPixel == src.bitsPerPixel || !convertible)) {
      ImgCopy(src, dst);
      Errors::MonExit();
    }
    if (bitsPerPixel == 8 && (reductionMode < kReduceNearest || reductionMode > kReduceGrey))
      Errors::SetError(Errors::kGroupImage, 6, 2);

    detail::OutputGuard guard(dst);
    Qimg temp;
    Qimg& out = inPlace ? temp : dst;
    _imgalloc_(out, src.width, src.height, bitsPerPixel, 3,
               inPlace ? "ImgBasic.ImgConvBppEx.ih_temp" : "ImgBasic.ImgConvBppEx.dest");
    ImgSetGeometry(out, src.width, src.height, bitsPerPixel);
    const int64_t n = static_cast<int64_t>(src.width) * src.height;

    if (bitsPerPixel == 8) {
      if (reductionMode == kReduceGrey) {
        ToGrey(src, out, n);
      } else {
        // Modes: 0 nearest, 1 error diffusion, 2 ordered dither.
        const int remap = reductionMode == kReduceDiffuse ? PalOpt::kRemapDiffuse
                          : reductionMode == kReduceDither ? PalOpt::kRemapDither
                                                           : PalOpt::kRemapNearest;
        PalOpt::PalConvTo8(src, out, remap);
      }
    } else if (src.bitsPerPixel == 8) {
      FromPalette(src, out, n);
    } else if (src.bitsPerPixel == 15 || src.bitsPerPixel == 16) {
      FromWord(src, out, n);
    } else {
      FromTrueColour(src, out, n);
    }
    // The resolution survives the conversion.
    out.dpiX = src.dpiX;
    out.dpiY = src.dpiY;
    if (inPlace) {
      ImgXchg(src, temp);
      ImgFree(temp);  // now holds the old pixels
    }
  });
}

void ImgConvBpp(Qimg& src, Qimg& dst, uint32_t bitsPerPixel) {
  Errors::Monitored("ImgBasic.ImgConvBpp", [&] { ImgConvBppEx(src, dst, bitsPerPixel, kReduceNearest); });
}

}  // namespace ImgBasic
