// ImgBasic: the operation frame and the small geometric operations (flip,
// channel swap, insertion, sprites) plus bitmaps in memory.
//
// The frame is the hard part: it settles one working depth for source and
// destination (converting either when the operation asks for it), and when an
// operation that cannot write over its source is given one record for both,
// it builds the result in the frame's `temp` record and exchanges it into the
// caller's record at the end, so a failure leaves the caller's image intact.
#include <algorithm>
#include <cstring>

#include "Basic.h"
#include "Errors.h"
#include "ImgBasic.h"
#include "ImgInternal.h"

namespace ImgBasic {

using detail::OutputGuard;

namespace detail {
// Reports image error 6 at `location` if any of these hold: there is no pixel buffer; ImgByteSize
// gives a negative size; bytesPerPixel is not the bit depth rounded up to whole bytes (15 bits
// must give 2); or the buffer holds fewer bytes than the geometry needs.
void RequireImage(const Qimg& img, int32_t location) {
  int64_t bytes = ImgByteSize(img.width, img.height, img.bitsPerPixel);
  if (img.data == nullptr || bytes < 0 || img.bytesPerPixel != static_cast<int32_t>((img.bitsPerPixel + 7) / 8) ||
      bytes > img.size)
    Errors::SetError(Errors::kGroupImage, 6, location);
}
}  // namespace detail

// Operation descriptor -----------------------------------------------------------

namespace {
// Maps a bit depth to its index in info.depth. Every depth other than 8, 15, 16, 24 and 32 shares
// the kDepthOther slot.
int DepthSlot(int32_t depth) {
  switch (depth) {
    case 8: return kDepth8;
    case 15: return kDepth15;
    case 16: return kDepth16;
    case 24: return kDepth24;
    case 32: return kDepth32;
    default: return kDepthOther;
  }
}
}  // namespace

// The defaults give every slot 24 and the 32-bit slot 32. An operation therefore works on 8, 15,
// 16 and odd-depth sources at 24 bits and keeps 32-bit sources as they are. Working in place is
// allowed.
void ImgInitInfo(ImgOpInfo& info) {
  info = ImgOpInfo{};
  for (int32_t& d : info.depth) d = 24;
  info.depth[kDepth32] = 32;
  info.inPlace = true;
}

// There are three modes. A non-zero sourceDepth sets only that slot. With sourceDepth 0, a
// non-zero depth is forced on every slot. With both zero, each known depth is restored to its own
// value.
void ImgInfoSetDepth(ImgOpInfo& info, int32_t sourceDepth, int32_t depth) {
  if (sourceDepth != 0) {
    info.depth[DepthSlot(sourceDepth)] = depth;
    return;
  }
  if (depth != 0) {
    for (int32_t& d : info.depth) d = depth;
    return;
  }
  // The table is copied position by position into info.depth; its last entry sends other depths to
  // 24.
  const int32_t identity[kDepthSlots] = {8, 15, 16, 24, 32, 24};
  std::copy(identity, identity + kDepthSlots, info.depth);
}

// An 8-bit source keeps its depth, so ImgInitEx points the operation at the palette rather than
// the pixel indices.
void ImgInfoSetPaletteMode(ImgOpInfo& info) {
  info.paletteMode = true;
  info.depth[kDepth8] = 8;
}

// With the defaults, a 15-bit source gives the slot value 24, so the operation works at 24 bits.
int32_t ImgWorkingDepth(const ImgOpInfo& info, uint32_t sourceDepth) {
  return info.depth[DepthSlot(static_cast<int32_t>(sourceDepth))];
}

// Operations not listed keep the defaults. Resampling therefore works at 24 or 32 bits and may not
// work in place. The swap keeps 8 bits for its palette, sends 15 and 16 bits to 24, and keeps 32
// bits.
void ImgInfo(ImgOpInfo& info, uint32_t operationId) {
  ImgInitInfo(info);
  info.operationId = operationId;
  switch (operationId) {
    case kOpFlipV:
      ImgInfoSetDepth(info, 0, 0);
      break;
    case kOpSwapRB:
      ImgInfoSetPaletteMode(info);  // 15 and 16 stay at the default 24
      break;
    case kOpSprite:
      ImgInfoSetDepth(info, 0, 0);
      info.inPlace = false;
      info.convertDest = true;
      break;
    case kOpResample:
      info.inPlace = false;
      break;
    case kOpInsert:
      ImgInfoSetDepth(info, 0, 0);
      info.inPlace = false;
      info.raiseDest = true;
      break;
    default:
      break;
  }
}

// Operation frame ------------------------------------------------------------------

void ImgInitEx(const ImgOpInfo& info, ImgOpFrame& frame, Qimg& src, Qimg* dst, int32_t outWidth,
               int32_t outHeight) {
  // Every check below runs inside the monitored scope named here.
  Errors::Monitored("ImgBasic.ImgInitEx", [&] {
    frame = ImgOpFrame{};
    // An operation that cannot write over its source needs a separate destination record.
    if (!info.inPlace && dst == nullptr) Errors::SetError(Errors::kGroupImage, 6, 1);
    detail::RequireImage(src, 2);
    // The output size must be positive in both directions.
    if (outWidth <= 0 || outHeight <= 0) Errors::SetError(Errors::kGroupImage, 2, 3);
    if (dst == nullptr) dst = &src;
    Qimg& d = *dst;
    // A destination that is drawn on keeps its own resolution; any other
    // destination takes the source's.
    const bool drawOnto = info.raiseDest || info.convertDest;
    const uint32_t keepDpiX = drawOnto ? d.dpiX : src.dpiX;
    const uint32_t keepDpiY = drawOnto ? d.dpiY : src.dpiY;

    // The working depth: the source's slot, possibly raised by the destination.
    const int32_t f = ImgWorkingDepth(info, src.bitsPerPixel);
    const int32_t destDepth = static_cast<int32_t>(d.bitsPerPixel);
    int32_t g = f;
    bool convertDestination = false;
    // Take insertion (raiseDest) of an 8-bit source onto a 24-bit destination. Then f=8 and
    // destDepth=24, so g becomes 24 and the source is converted up. Inserting a 24-bit source onto
    // an 8-bit destination converts the destination to 24 instead. A sprite (convertDest) converts
    // the destination to f whenever the two differ. Other operations never convert the
    // destination.
    if (!info.raiseDest || f == destDepth)
      convertDestination = info.convertDest && destDepth != f;
    else if (destDepth < f)
      convertDestination = true;
    else
      g = destDepth;
    // The output size is checked at the working depth before anything is converted.
    if (ImgByteSize(outWidth, outHeight, static_cast<uint32_t>(g)) < 0) Errors::SetError(Errors::kGroupImage, 1, 7);
    // When this runs, g equals f, so the destination takes the working depth.
    if (convertDestination) ImgConvBpp(d, d, static_cast<uint32_t>(f));

    // Working source and destination.
    if (g != static_cast<int32_t>(src.bitsPerPixel)) {
      // The source is converted into temp. The caller's source record stays untouched, and the
      // operation may then write directly into dst even when dst is the source.
      ImgConvBpp(src, frame.temp, static_cast<uint32_t>(g));
      frame.src = &frame.temp;
      // A source of a depth the converter does not know arrives unconverted.
      if (static_cast<int32_t>(frame.temp.bitsPerPixel) != g) Errors::SetError(Errors::kGroupImage, 1, 6);
      frame.freeTemp = true;
      frame.dest = dst;  // the caller's record, also when it is the source
    } else if (info.inPlace || dst != &src) {
      frame.src = &src;
      frame.dest = dst;
    } else {
      // The source and destination are the same record and overwriting is not allowed. The result
      // is built in temp at the output size, and ImgDone exchanges it into the caller's record.
      _imgalloc_(frame.temp, outWidth, outHeight, static_cast<uint32_t>(g), 4, "ImgBasic.ImgInitEx.temp_ih");
      frame.temp.dpiX = src.dpiX;
      frame.temp.dpiY = src.dpiY;
      frame.src = &src;
      frame.dest = &frame.temp;
      frame.freeTemp = true;
      frame.exchange = true;
    }
    Qimg& s = *frame.src;
    Qimg& o = *frame.dest;
    // A destination that is the working source itself keeps its record as it is. Any other
    // destination is sized to the output geometry and working depth.
    if (&o != &s) {
      // Keeps an existing destination's bytes up to the new size (insertion
      // draws onto them).
      _imgalloc_(o, outWidth, outHeight, static_cast<uint32_t>(g), 5, "ImgBasic.ImgInitEx.pdest^");
      ImgSetGeometry(o, outWidth, outHeight, static_cast<uint32_t>(g));
      // The resolution was captured before any conversion or allocation could change it.
      o.dpiX = keepDpiX;
      o.dpiY = keepDpiY;
    }

    // The line lengths carry no row padding: a width of 100 at 3 bytes per pixel gives 300.
    frame.srcLine = static_cast<int64_t>(s.width) * s.bytesPerPixel;
    frame.destLine = static_cast<int64_t>(o.width) * o.bytesPerPixel;
    frame.srcPixels = static_cast<int64_t>(s.width) * s.height;
    frame.destPixels = static_cast<int64_t>(o.width) * o.height;
    frame.destWidth = outWidth;
    frame.destHeight = outHeight;
    // In palette mode an 8-bit image is processed as its 256 palette entries of 3 bytes each.
    // copyData makes ImgDone carry the unchanged pixel indices into the destination.
    if (info.paletteMode && s.bitsPerPixel == 8) {
      frame.srcElements = frame.destElements = kPaletteEntries;
      frame.elementSize = 3;
      frame.srcSize = frame.destSize = kPaletteBytes;
      frame.srcElem = s.palette;
      frame.destElem = o.palette;
      frame.copyData = true;
    } else {
      // Otherwise each pixel is one element of bytesPerPixel bytes.
      frame.srcElements = frame.srcPixels;
      frame.destElements = frame.destPixels;
      frame.elementSize = s.bytesPerPixel;
      frame.srcSize = frame.srcLine * s.height;
      frame.destSize = frame.destLine * o.height;
      frame.srcElem = s.data;
      frame.destElem = o.data;
    }
    frame.srcElementBytes = frame.srcElements * frame.elementSize;
    frame.destElementBytes = frame.destElements * frame.elementSize;
    // Any 8-bit source hands its palette on in ImgDone, even when the operation ignored it.
    frame.copyPalette = s.bitsPerPixel == 8;
  });
}

// The output takes the source's own width and height.
void ImgInit(const ImgOpInfo& info, ImgOpFrame& frame, Qimg& src, Qimg* dst) {
  ImgInitEx(info, frame, src, dst, src.width, src.height);
}

// The order matters. Data or palette is copied while src still holds the source. Then the records
// are exchanged, then temp is freed, and last the output geometry is applied.
void ImgDone(ImgOpFrame& frame) {
  Errors::Monitored("ImgBasic.ImgDone", [&] {
    // A frame whose src or dest was never set is left alone.
    if (!frame.src || !frame.dest) return;
    if (frame.copyData)
      ImgCopyData(*frame.src, *frame.dest);
    else if (frame.copyPalette)
      ImgCopyPalette(*frame.src, *frame.dest);
    Qimg* result = frame.dest;
    // After the exchange, the caller's record holds the result and temp holds the old source,
    // which is freed on the next line.
    if (frame.exchange) {
      ImgXchg(*frame.src, frame.temp);  // the result moves into the caller's record
      result = frame.src;
    }
    // temp is freed here whether it holds a converted source or a source that was replaced.
    if (frame.freeTemp) ImgFree(frame.temp);
    if (result != &frame.temp)
      ImgSetGeometry(*result, frame.destWidth, frame.destHeight, result->bitsPerPixel);
  });
}

// Geometric operations -------------------------------------------------------------

void ImgFlipV(Qimg& src, Qimg& dst) {
  Errors::Monitored("ImgBasic.ImgFlipV", [&] {
    detail::RequireImage(src, 1);
    OutputGuard guard(dst);
    ImgOpInfo info;
    ImgInfo(info, kOpFlipV);
    ImgOpFrame frame;
    ImgInit(info, frame, src, &dst);
    // Flipping keeps the size and depth, so the source line length also serves the destination.
    const size_t line = static_cast<size_t>(frame.srcLine);
    const int32_t h = frame.src->height;
    uint8_t* in = frame.src->data;
    uint8_t* out = frame.dest->data;
    // This branch is taken only when the same record is both source and destination and no
    // conversion took place.
    if (in == out) {
      // Row pairs from the outside in; an odd middle row stays where it is.
      for (int32_t top = 0, bottom = h - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(in + top * line, in + (top + 1) * line, in + bottom * line);
    } else {
      // Source row i goes to row h-1-i: with h=3, rows 0, 1 and 2 land at 2, 1 and 0.
      for (int32_t i = 0; i < h; ++i) std::memcpy(out + (h - 1 - i) * line, in + i * line, line);
    }
    ImgDone(frame);
  });
}

void ImgSwapRB(Qimg& src, Qimg& dst) {
  Errors::Monitored("ImgBasic.ImgSwapRB", [&] {
    detail::RequireImage(src, 1);
    // Formats under 3 bytes per pixel are rejected unless they are 8 bits (swapped in the palette)
    // or 15/16 bits (converted to 24 by the frame). A 4-bit image fails here, for example.
    if (src.bytesPerPixel < 3 && src.bitsPerPixel != 8 && src.bitsPerPixel != 15 && src.bitsPerPixel != 16)
      Errors::SetError(Errors::kGroupImage, 1, 2);
    OutputGuard guard(dst);
    ImgOpInfo info;
    ImgInfo(info, kOpSwapRB);
    ImgOpFrame frame;
    ImgInit(info, frame, src, &dst);
    // In palette mode n is the 256 entries of 3 bytes; otherwise it is the pixels.
    const int64_t n = frame.srcElements;
    const int es = frame.elementSize;
    uint8_t* in = frame.srcElem;
    uint8_t* out = frame.destElem;
    if (in == out) {
      // In place, only bytes 0 and 2 of each element trade places.
      for (int64_t i = 0; i < n; ++i, in += es) std::swap(in[0], in[2]);
    } else {
      // Copied separately, byte 1 and any fourth (alpha) byte pass through unchanged.
      for (int64_t i = 0; i < n; ++i, in += es, out += es) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        if (es == 4) out[3] = in[3];
      }
    }
    ImgDone(frame);
  });
}

namespace {
// Builds the little-endian value of 1 to 4 bytes, matching how keyColour is given. The bytes 10 20
// 30 give 0x1E140A.
uint32_t PixelValue(const uint8_t* p, int bytes) {
  switch (bytes) {
    case 1: return p[0];
    case 2: return static_cast<uint32_t>(p[0] | (p[1] << 8));
    case 3: return static_cast<uint32_t>(p[2]) * 65536u + p[1] * 256u + p[0];
    default: return static_cast<uint32_t>(p[0]) | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }
}
}  // namespace

void AutoPut_(char mode, Qimg& src, Qimg& dst, int32_t srcX, int32_t srcY, int32_t width, int32_t height,
              int32_t x, int32_t y, uint32_t keyColour) {
  Errors::Monitored("ImgBasic.AutoPut_", [&] {
    if (mode != '+' && mode != '&') Errors::SetError(Errors::kGroupImage, 6, 1);
    // Drawing an image onto itself, or starting past the right or bottom edge, leaves the
    // monitored call before any check or change.
    if (&src == &dst || x >= dst.width || y >= dst.height) Errors::MonExit();
    detail::RequireImage(src, 2);
    detail::RequireImage(dst, 3);
    // Clip against the destination's top-left corner and the source's edges
    // (64-bit so that extreme arguments cannot wrap).
    int64_t sx = srcX, sy = srcY, w = width, h = height, dx = x, dy = y;
    // Negative positions shift the start into the source. For x=-5 and width 20, w becomes 15, sx
    // becomes 5 and dx becomes 0.
    if (dx < 0) { w += dx; sx -= dx; dx = 0; }
    if (dy < 0) { h += dy; sy -= dy; dy = 0; }
    if (sx < 0) { w += sx; dx -= sx; sx = 0; }
    if (sy < 0) { h += sy; dy -= sy; sy = 0; }
    // The run is then cut to what both the destination and the remaining source can hold.
    w = std::min({w, static_cast<int64_t>(dst.width) - dx, static_cast<int64_t>(src.width) - sx});
    h = std::min({h, static_cast<int64_t>(dst.height) - dy, static_cast<int64_t>(src.height) - sy});
    if (w < 1 || h < 1) Errors::MonExit();  // clipped away: the destination stays as it is

    ImgOpInfo info;
    // Insertion raises whichever image is shallower to the deeper depth. A sprite converts the
    // destination to the source's working depth.
    ImgInfo(info, mode == '+' ? kOpInsert : kOpSprite);
    ImgOpFrame frame;
    // The destination keeps its own size and bytes, so only the clipped rectangle changes.
    ImgInitEx(info, frame, src, &dst, dst.width, dst.height);
    const Qimg& s = *frame.src;
    Qimg& o = *frame.dest;
    const int bpp = s.bytesPerPixel;
    const size_t rowBytes = static_cast<size_t>(w) * bpp;
    for (int64_t r = 0; r < h; ++r) {
      // Offsets come from the frame's line lengths because either image may have been converted to
      // the working depth.
      const uint8_t* in = s.data + (sy + r) * frame.srcLine + sx * bpp;
      uint8_t* out = o.data + (dy + r) * frame.destLine + dx * bpp;
      if (mode == '+') {
        std::memcpy(out, in, rowBytes);
        continue;
      }
      for (int64_t c = 0; c < w; ++c, in += bpp, out += bpp)
        if (PixelValue(in, bpp) != keyColour) std::memcpy(out, in, static_cast<size_t>(bpp));
    }
    ImgDone(frame);
  });
}

void ImgInsert(Qimg& src, Qimg& dst, int32_t x, int32_t y) {
  // The whole source is drawn at (x, y); the key colour is not used in '+' mode.
  Errors::Monitored("ImgBasic.ImgInsert", [&] { AutoPut_('+', src, dst, 0, 0, src.width, src.height, x, y, 0); });
}

void ImgSprite(Qimg& src, Qimg& dst, int32_t x, int32_t y, uint32_t keyColour) {
  Errors::Monitored("ImgBasic.ImgSprite",
                    [&] { AutoPut_('&', src, dst, 0, 0, src.width, src.height, x, y, keyColour); });
}

// Bitmaps in memory ------------------------------------------------------------------

void MakeQimg(Qimg& img, const void* bits, int32_t width, int32_t height, uint32_t bitsPerPixel,
              int64_t srcLineSize, bool topDown) {
  Errors::Monitored("ImgBasic.MakeQimg", [&] {
    // The source may pad its rows (srcLineSize above line) and may store them bottom-up.
    const int64_t line = ImgLineSize(width, bitsPerPixel, 1);
    if (bits == nullptr || srcLineSize < line) Errors::SetError(Errors::kGroupImage, 4, 1);
    OutputGuard guard(img);
    _imgalloc_(img, width, height, bitsPerPixel, 2, "ImgBasic.MakeQimg.img");
    const auto* in = static_cast<const uint8_t*>(bits);
    // For unpadded top-down data, a single copy of img.size bytes fills the whole image.
    if (srcLineSize == line && topDown) {
      std::memcpy(img.data, in, static_cast<size_t>(img.size));
      return;
    }
    for (int32_t i = 0; i < height; ++i) {
      // With bottom-up data, the first source row becomes the last image row.
      int32_t row = topDown ? i : height - 1 - i;
      // Only line bytes are copied from each source row, so any padding is dropped.
      std::memcpy(img.data + row * line, in + i * srcLineSize, static_cast<size_t>(line));
    }
  });
}

namespace {
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
}  // namespace

// Reads the packed DIB layout in little-endian order: header size, width, height, bit count,
// compression, pixels per metre and colours used, then the colour masks or palette, then the
// pixels.
void DibToQimg(Qimg& img, const void* packedDib, int64_t byteCount) {
  Errors::Monitored("ImgBasic.DibToQimg", [&] {
    const auto* dib = static_cast<const uint8_t*>(packedDib);
    if (dib == nullptr || byteCount < 40) Errors::SetError(Errors::kGroupImage, 4, 1);
    const uint32_t headerSize = Le32(dib);
    const int32_t width = static_cast<int32_t>(Le32(dib + 4));
    const int32_t rawHeight = static_cast<int32_t>(Le32(dib + 8));
    uint32_t bits = Le16(dib + 14);
    const uint32_t compression = Le32(dib + 16);
    const uint32_t pelsX = Le32(dib + 24), pelsY = Le32(dib + 28);
    uint32_t colours = Le32(dib + 32);
    // A negative height marks a top-down DIB. INT32_MIN is rejected because its negation
    // overflows.
    if (headerSize < 40 || headerSize > byteCount || width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN)
      Errors::SetError(Errors::kGroupImage, 4, 2);
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) Errors::SetError(Errors::kGroupImage, 1, 3);

    int64_t offset = headerSize;
    if (compression == kBiBitfields && (bits == 16 || bits == 32)) {
      // Colour masks: after a 40-byte header they follow it. The usual 5-6-5
      // and 5-5-5 masks and blue-first 32-bit masks are read as the record's
      // own formats; anything else is not supported.
      const uint8_t* masks = dib + 40;
      // Larger headers already contain the masks at byte 40, so only a 40-byte header moves the
      // pixel offset on by 12.
      if (headerSize == 40) offset += 12;
      if (offset > byteCount || 40 + 12 > byteCount) Errors::SetError(Errors::kGroupImage, 9, 4);
      const uint32_t red = Le32(masks), green = Le32(masks + 4), blue = Le32(masks + 8);
      if (bits == 16 && red == 0xF800 && green == 0x07E0 && blue == 0x001F)
        bits = 16;
      else if (bits == 16 && red == 0x7C00 && green == 0x03E0 && blue == 0x001F)
        bits = 15;
      else if (!(bits == 32 && red == 0xFF0000 && green == 0xFF00 && blue == 0xFF))
        Errors::SetError(Errors::kGroupImage, 1, 5);
    } else if (compression != kBiRgb) {
      Errors::SetError(Errors::kGroupImage, 1, 6);
    } else if (bits == 16) {
      bits = 15;  // plain 16-bit DIBs are 5-5-5
    }
    // A colours-used count of 0 means the full 256 entries. Each entry occupies 4 bytes before the
    // pixels.
    if (bits == 8) {
      if (colours == 0) colours = 256;
      if (colours > 256) Errors::SetError(Errors::kGroupImage, 4, 7);
      offset += 4 * static_cast<int64_t>(colours);
    }
    const int32_t height = rawHeight < 0 ? -rawHeight : rawHeight;
    // DIB rows are padded to 4 bytes: a width of 5 at 24 bits gives 15 bytes, which pads to 16.
    const int64_t line = (static_cast<int64_t>(width) * ((bits + 7) / 8) + 3) & ~int64_t{3};
    // The row count is compared by division, so a large height cannot overflow the byte check.
    if (offset > byteCount || (byteCount - offset) / line < height) Errors::SetError(Errors::kGroupImage, 9, 8);

    OutputGuard guard(img);
    MakeQimg(img, dib + offset, width, height, bits, line, rawHeight < 0);
    if (bits == 8) {
      // The palette is cleared so that entries beyond the file's count stay zero.
      std::memset(img.palette, 0, kPaletteBytes);
      PalImport(dib + headerSize, img.palette, static_cast<int>(colours), 4, false);
    }
    // Pixels per metre to dots per inch.
    img.dpiX = static_cast<uint32_t>((static_cast<uint64_t>(pelsX) * 254 + 5000) / 10000);
    img.dpiY = static_cast<uint32_t>((static_cast<uint64_t>(pelsY) * 254 + 5000) / 10000);
  });
}

}  // namespace ImgBasic
