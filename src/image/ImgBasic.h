// ImgBasic: the in-memory image record (Qimg) and the operations on it.
//
// A Qimg is a plain record: a tracked pixel buffer (rows top first, no row
// padding, blue first) plus its geometry and a 256-entry palette for 8-bit
// images. Every transforming operation prepares its source and destination
// through one operation frame (ImgInfo, ImgInitEx, ImgDone): the frame
// converts the source to the operation's working depth, sets up a temporary
// when an operation that cannot work in place is given one record for both,
// and at the end copies palette or indices and swaps the result into place.
//
// Pixel formats (bitsPerPixel):
//   8  one palette index per pixel; palette entries are blue, green, red
//   15 little-endian word, bits 10-14 red, 5-9 green, 0-4 blue, bit 15 zero
//   16 little-endian word, bits 11-15 red, 5-10 green, 0-4 blue
//   24 bytes blue, green, red
//   32 bytes blue, green, red, alpha (255 where a conversion had no alpha)
//
// Size limit: the byte size of an image must fit the record's signed 32-bit
// `size` field; larger images are refused with "Image format not supported."
// (7:1) before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ImgBasic {

inline constexpr int kPaletteEntries = 256;
inline constexpr int kPaletteBytes = 768;
// Largest byte size a Qimg may hold (its `size` field is signed 32-bit).
inline constexpr int64_t kMaxImageBytes = 2147483647;
// The fixed-point unit of the resampler: one source pixel.
inline constexpr int64_t kResampleUnit = 70000;

using QPalette = uint8_t[kPaletteBytes];

// One image. All fields zero is the empty image. The record owns its buffer;
// the memory tracker knows the buffer by the address of `data`, so a record
// that holds a buffer must not be moved by copying (use ImgXchg).
struct Qimg {
  uint8_t* data = nullptr;     // tracked pixel buffer, null when empty
  int32_t size = 0;            // byte size of the buffer as allocated
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPerPixel = 0;   // (bitsPerPixel + 7) / 8
  uint32_t bitsPerPixel = 0;   // 8, 15, 16, 24 or 32
  int32_t pixelCount = 0;      // width * height
  uint32_t dpiX = 0;           // 0 when unknown
  uint32_t dpiY = 0;
  QPalette palette = {};       // blue, green, red; meaningful for 8 bits
  uint32_t external = 0;       // non-zero: buffer not tracked, still assigned
};

// Operation ids used by this unit.
enum ImgOperationId : uint32_t {
  kOpFlipV = 13,
  kOpSwapRB = 30,
  kOpSprite = 38,
  kOpResample = 40,
  kOpInsert = 43,
  kOpLastId = 54,
};

struct ImgRange {
  int32_t minimum = 1;
  int32_t maximum = 30000;
};

struct ImgParamRange {
  double minimum = 0.0;
  double maximum = 0.0;
  double defaultValue = 0.0;
};

// Working-depth slots of ImgOpInfo::depth.
enum ImgDepthSlot : int { kDepth8 = 0, kDepth15, kDepth16, kDepth24, kDepth32, kDepthOther, kDepthSlots };

// What one operation needs from its source and destination (filled by ImgInfo).
struct ImgOpInfo {
  uint32_t operationId = 0;
  ImgRange ranges[4];
  int32_t depth[kDepthSlots] = {};  // working depth per source depth
  bool inPlace = false;             // may write its result over its source
  bool paletteMode = false;         // 8-bit source: work on the 256 palette entries
  bool paramsValid = false;
  bool convertDest = false;         // convert the destination to the working depth first
  bool raiseDest = false;           // raise a lower destination; a higher one sets the depth
  int32_t paramCount = 0;
  ImgParamRange params[16];
};

// The working frame of one running operation (ImgInitEx ... ImgDone). It holds
// the record `temp`, which the memory tracker knows by address: keep the frame
// where it was created until ImgDone.
struct ImgOpFrame {
  bool freeTemp = false;
  bool copyData = false;      // palette mode: indices are copied at the end
  bool copyPalette = false;   // source is 8-bit
  bool exchange = false;      // result built in temp, swapped into the source at the end
  int64_t srcLine = 0;        // line lengths in bytes
  int64_t destLine = 0;
  int64_t srcSize = 0;        // byte sizes
  int64_t destSize = 0;
  int64_t srcElements = 0;    // element counts (pixels, or 256 palette entries)
  int64_t destElements = 0;
  int64_t srcPixels = 0;
  int64_t destPixels = 0;
  int64_t srcElementBytes = 0;   // srcElements * elementSize
  int64_t destElementBytes = 0;
  int32_t destWidth = 0;
  int32_t destHeight = 0;
  int32_t elementSize = 0;    // bytes per element
  Qimg* src = nullptr;
  Qimg* dest = nullptr;
  Qimg temp;
  uint8_t* srcElem = nullptr;   // first source element
  uint8_t* destElem = nullptr;  // first destination element
};

// Allocation and identity ---------------------------------------------------
// Sets the geometry and (re)allocates a tracked buffer of width*height*bytes
// under "(ImgAlloc):" + ownerName, keeping existing bytes up to the smaller
// size. Clears dpi and `external`; leaves the palette; pixels uninitialised.
// Refuses non-positive dimensions and depths outside 1..32 (7:2) and images
// whose byte size exceeds kMaxImageBytes (7:1).
void _imgalloc_(Qimg& img, int32_t width, int32_t height, uint32_t bitsPerPixel,
                int32_t location, const char* ownerName);
void ImgClear(Qimg& img);            // zero the record, release nothing
void ImgFree(Qimg& img);             // release the buffer, zero the record
bool ImgAssigned(const Qimg& img);   // holds a tracked buffer, or `external`
// Rewrites width, height, bytes/bits per pixel and pixelCount; `size` only
// when `external` is set. The buffer is not touched.
void ImgSetGeometry(Qimg& img, int32_t width, int32_t height, uint32_t bitsPerPixel);
// |width| * bytes per pixel rounded up to a multiple of alignment (>= 1).
int64_t ImgLineSize(int32_t width, uint32_t bitsPerPixel, int32_t alignment);
// Byte size of an image of this geometry, or -1 when it exceeds kMaxImageBytes
// or a dimension is not positive.
int64_t ImgByteSize(int32_t width, int32_t height, uint32_t bitsPerPixel);

// Copying -------------------------------------------------------------------
void ImgCopyInfo(const Qimg& src, Qimg& dst);     // geometry and dpi
void ImgCopyPalette(const Qimg& src, Qimg& dst);  // when src is 8-bit
void ImgCopyData(const Qimg& src, Qimg& dst);     // allocate dst, copy pixels
void ImgCopy(const Qimg& src, Qimg& dst);         // data, info, palette
void ImgXchg(Qimg& a, Qimg& b);                   // swap records and buffer owners

// Palettes ------------------------------------------------------------------
void ImgGreyPalette(QPalette& palette);     // entry i = (i, i, i)
void ImgInvGreyPalette(QPalette& palette);  // entry i = (255-i, ...)
// Converts `count` (clamped to 0..256) entries of `entrySize` bytes (2, 3 or
// 4) to blue-green-red entries. Entries of 3 and 4 bytes are blue first unless
// sourceIsRGB; 2-byte entries are little-endian 5-5-5 words (red on top).
void PalImport(const void* source, QPalette& palette, int count, int entrySize, bool sourceIsRGB);

// Operation frame -------------------------------------------------------------
void ImgInitInfo(ImgOpInfo& info);
// Working depth `depth` for sources of `sourceDepth` bits (8, 15, 16, 24, 32;
// anything else is the "other" slot). Key 0 sets every slot to `depth`, or to
// the identity map when `depth` is 0.
void ImgInfoSetDepth(ImgOpInfo& info, int32_t sourceDepth, int32_t depth);
void ImgInfoSetPaletteMode(ImgOpInfo& info);  // palette mode, 8 -> 8
int32_t ImgWorkingDepth(const ImgOpInfo& info, uint32_t sourceDepth);
void ImgInfo(ImgOpInfo& info, uint32_t operationId);
// dst may be null ("no destination"), allowed only for in-place operations.
void ImgInitEx(const ImgOpInfo& info, ImgOpFrame& frame, Qimg& src, Qimg* dst,
               int32_t outWidth, int32_t outHeight);
void ImgInit(const ImgOpInfo& info, ImgOpFrame& frame, Qimg& src, Qimg* dst);
void ImgDone(ImgOpFrame& frame);

// Geometric operations (src and dst may be the same record where noted) -------
void ImgFlipV(Qimg& src, Qimg& dst);   // may be the same record
// Turns and flips img in place so that it displays as EXIF orientation 2..8
// says (width and height swap for 5..8, with the resolution); 1 and values
// outside 1..8 leave it unchanged. Any whole-byte depth; the palette is kept.
void ImgOrient(Qimg& img, int32_t orientation);
void ImgSwapRB(Qimg& src, Qimg& dst);  // may be the same record; 15/16 bits give 24
void ImgInsert(Qimg& src, Qimg& dst, int32_t x, int32_t y);
void ImgSprite(Qimg& src, Qimg& dst, int32_t x, int32_t y, uint32_t keyColour);
// Mode '+' copies, '&' copies with keyColour transparent.
void AutoPut_(char mode, Qimg& src, Qimg& dst, int32_t srcX, int32_t srcY, int32_t width,
              int32_t height, int32_t x, int32_t y, uint32_t keyColour);

// Bitmaps in memory -------------------------------------------------------------
// Allocates img and copies rows that are srcLineSize bytes apart; bottom-up
// sources (topDown false) store their last row first.
void MakeQimg(Qimg& img, const void* bits, int32_t width, int32_t height, uint32_t bitsPerPixel,
              int64_t srcLineSize, bool topDown);
// From a packed device-independent bitmap (header, colour table, bits) of
// `byteCount` bytes. 8, 16 (read as 15), 24 and 32 bits, uncompressed; other
// layouts and truncated blocks fail with an image error.
void DibToQimg(Qimg& img, const void* packedDib, int64_t byteCount);

// Depth conversion ----------------------------------------------------------------
// Reduction modes for 8-bit targets.
enum ImgReduction : int { kReduceNearest = 0, kReduceDiffuse = 1, kReduceDither = 2, kReduceGrey = 3 };
// src and dst may be the same record. Targets other than 8, 15, 16, 24, 32
// leave an in-place image unchanged and give another record an unchanged copy.
void ImgConvBppEx(Qimg& src, Qimg& dst, uint32_t bitsPerPixel, int reductionMode);
void ImgConvBpp(Qimg& src, Qimg& dst, uint32_t bitsPerPixel);

// Resampling --------------------------------------------------------------------
// Box filter, rows first: every output pixel is the truncated mean of the
// source pixels that fall into it; enlargement inserts averaged pixels. The
// result is 24-bit (32-bit for 32-bit sources). src and dst may be the same.
void ImgResample(Qimg& src, Qimg& dst, int32_t outWidth, int32_t outHeight);

}  // namespace ImgBasic
