// FF_TIF: TIFF reading through libtiff, bound at run time.
//
// Accepted: 1 to 4 samples of 8 or 16 bits (uncompressed, LZW, JPEG,
// PackBits, Deflate) and bilevel files (uncompressed, CCITT). How the samples
// become pixels is settled once per file (TifRoute), so that TIFInfo reports
// the depth TIFLoad will deliver:
// - grey, palette and RGB with interleaved 8-bit samples are read row by row
//   (grey+alpha keeps the grey sample);
// - 16-bit colour keeps the high byte of each sample, 16-bit grey is
//   stretched to the picture's own range (a flat picture stays flat);
// - other colour spaces (CMYK, YCbCr, CIE Lab), separate sample planes and
//   tiled files are decoded by libtiff's RGBA decoder (grey stays 8-bit, RGB
//   with alpha 32-bit, the rest 24-bit);
// - floating-point and signed samples, bilevel colour, 16-bit palettes and
//   unknown colour spaces are refused ("Image format not supported."), so
//   the optimizer copies them unchanged.
// Sizes are checked before anything is allocated: a side of at most 2^20,
// four bytes per pixel within the image size limit, and no more samples than
// the file can hold (fax pages, which can state a row in one bit, grow their
// buffer with the rows instead). libtiff's messages are kept as warnings; its
// failures become image errors through the return codes it gives.
#include "FF_TIF.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "Basic.h"
#include "Errors.h"
#include "LibLoader.h"

namespace FF_TIF {

using ImgBasic::Qimg;

namespace {

constexpr int32_t kTrue = -1;
// Longest side accepted; libtiff's decoders keep per-row tables of this size.
constexpr uint32_t kMaxSide = 1u << 20;
// No LZW, Deflate, PackBits or JPEG stream expands its data beyond this.
constexpr int64_t kMaxCompressionRatio = 4096;
// Rows a bilevel picture's buffer starts with before it grows with the data.
constexpr int64_t kFirstRowsBytes = int64_t{1} << 20;

// Names of the bound functions as the binder looks them up, in this order.
struct TifLibrary {
  bool bound = false;
  decltype(&::TIFFSetErrorHandler) ExternErrorSet = nullptr;
  decltype(&::TIFFSetWarningHandler) ExternWarningSet = nullptr;
  decltype(&::TIFFClose) Close = nullptr;
  decltype(&::TIFFGetField) GetField = nullptr;
  decltype(&::TIFFGetFieldDefaulted) GetFieldDefaulted = nullptr;
  decltype(&::TIFFScanlineSize) ScanlineSize = nullptr;
  decltype(&::TIFFReadScanline) ReadScanline = nullptr;
  decltype(&::TIFFOpen) Open = nullptr;
  decltype(&::TIFFSetField) SetField = nullptr;              // bound, not used
  decltype(&::TIFFWriteScanline) WriteScanline = nullptr;    // bound, not used
  decltype(&::TIFFDefaultStripSize) DefaultStripSize = nullptr;  // bound, not used
  decltype(&::TIFFReadRGBAImage) ReadRGBAImage = nullptr;
};

struct Binding {
  std::string fileName = kTifLibraryName;
  LibLoader::LibHandle lib = nullptr;
  TifLibrary fns;
};

Binding& B() {
  static Binding binding;
  return binding;
}

const TifLibrary& Lib() {
  TIFBind();
  const TifLibrary& lib = B().fns;
  if (!lib.bound) Errors::SetError(Errors::kGroupImage, 1, 90);
  return lib;
}

// The last error text libtiff reported; a failed open is raised with it.
std::string& LastLibraryError() {
  static std::string text;
  return text;
}

std::string FormatMessage(const char* module, const char* fmt, va_list ap) {
  char buf[1024];
  std::vsnprintf(buf, sizeof buf, fmt ? fmt : "", ap);
  return module && *module ? std::string(module) + ": " + buf : std::string(buf);
}

// libtiff calls these from C code: they record the text and never throw.
void error_handler_(const char* module, const char* fmt, va_list ap) {
  try {
    LastLibraryError() = FormatMessage(module, fmt, ap);
    Errors::SetWarningText(Errors::kGroupText, LastLibraryError());
  } catch (...) {
  }
}

void warning_handler_(const char* module, const char* fmt, va_list ap) {
  try {
    Errors::SetWarningText(Errors::kGroupText, FormatMessage(module, fmt, ap));
  } catch (...) {
  }
}

// Dots per inch from a resolution tag; 0 for values that make no sense.
float ToDpi(float value, uint16_t unit) {
  const double dpi = unit == RESUNIT_CENTIMETER ? value * 2.54 : value;
  return dpi > 0 && dpi < 4.0e9 ? static_cast<float>(dpi) : 0.0f;
}

uint32_t RoundDpi(float dpi) { return dpi > 0 ? static_cast<uint32_t>(std::lround(dpi)) : 0; }

bool CompressionAccepted(uint16_t c, uint16_t bits) {
  if (bits == 1) return c == COMPRESSION_NONE || c == COMPRESSION_CCITTRLE ||
                        c == COMPRESSION_CCITTFAX3 || c == COMPRESSION_CCITTFAX4;
  // Adobe Deflate (8) is the same coding as the older Deflate number 32946.
  return c == COMPRESSION_NONE || c == COMPRESSION_LZW || c == COMPRESSION_JPEG ||
         c == COMPRESSION_PACKBITS || c == COMPRESSION_DEFLATE || c == COMPRESSION_ADOBE_DEFLATE;
}

bool IsGrey(uint16_t photometric) {
  return photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
}

// Colour spaces that only libtiff's RGBA decoder turns into RGB.
bool NeedsRgbaDecoder(uint16_t photometric) {
  return photometric == PHOTOMETRIC_SEPARATED || photometric == PHOTOMETRIC_YCBCR ||
         photometric == PHOTOMETRIC_CIELAB || photometric == PHOTOMETRIC_ICCLAB ||
         photometric == PHOTOMETRIC_ITULAB;
}

// Depth of the picture libtiff's RGBA decoder delivers: grey stays grey,
// RGB with an alpha sample keeps it, everything else is 24-bit colour.
uint32_t RgbaDepth(const TifFile& t) {
  if (IsGrey(t.photometric)) return 8;
  if (t.photometric == PHOTOMETRIC_RGB && t.samplesPerPixel >= 4) return 32;
  return 24;
}

// Settles how the file's samples become pixels, and the loaded depth.
void ChooseRoute(TifFile& t) {
  const uint16_t bits = t.bitsPerSample, spp = t.samplesPerPixel, ph = t.photometric;
  t.route = TifRoute::kRefused;
  const bool integer = t.sampleFormat == SAMPLEFORMAT_UINT || t.sampleFormat == SAMPLEFORMAT_VOID;
  if (!integer) return;
  if (bits == 1) {
    if (spp <= 1 && (IsGrey(ph) || ph == PHOTOMETRIC_PALETTE)) t.route = TifRoute::kRows1;
  } else if (bits == 8 || bits == 16) {
    const bool planes = t.planarConfig == PLANARCONFIG_SEPARATE && spp > 1;
    if (NeedsRgbaDecoder(ph) || (planes && (IsGrey(ph) || ph == PHOTOMETRIC_RGB))) {
      t.route = TifRoute::kRgba;
    } else if (planes) {
      return;
    } else if (IsGrey(ph) && spp <= 2) {
      t.route = bits == 8 ? TifRoute::kRows8 : TifRoute::kRows16Stretch;
    } else if (ph == PHOTOMETRIC_PALETTE && spp == 1 && bits == 8) {
      t.route = TifRoute::kRows8;
    } else if (ph == PHOTOMETRIC_RGB && spp >= 3) {
      t.route = bits == 8 ? TifRoute::kRows8 : TifRoute::kRows16High;
    }
  }
  // Rows are read straight into image lines. Files that libtiff cannot hand
  // over as such rows (tiled files, unusual row sizes) go through its
  // whole-image decoder instead.
  const int64_t sampleBytes = bits == 16 ? 2 : 1;
  const int64_t rowBytes = bits == 1 ? (int64_t{t.width} + 7) / 8 : int64_t{t.width} * spp * sampleBytes;
  if (t.route != TifRoute::kRefused && t.route != TifRoute::kRgba &&
      (t.tiled || t.scanlineSize != rowBytes))
    t.route = TifRoute::kRgba;
  switch (t.route) {
    case TifRoute::kRefused: break;
    case TifRoute::kRows1:
    case TifRoute::kRows16Stretch: t.loadedBits = 8; break;
    case TifRoute::kRows8: t.loadedBits = spp == 2 ? 8 : 8u * spp; break;
    case TifRoute::kRows16High: t.loadedBits = 8u * spp; break;
    case TifRoute::kRgba: t.loadedBits = RgbaDepth(t); break;
  }
}

// Image errors: 1 not supported, 3 cannot decompress, 4 header invalid.
[[noreturn]] void Fail(int32_t number, int32_t location) {
  Errors::SetError(Errors::kGroupImage, number, location);
  throw Errors::EMon(Errors::ErrorText(Errors::kGroupImage, number));  // not reached
}

// Whether the file is large enough for the samples its header promises: an
// uncompressed picture is in the file itself, a compressed one is at most
// kMaxCompressionRatio times larger. Fax coding can state a blank row in one
// bit, so bilevel pictures grow their buffer with the decoded rows instead.
bool Plausible(const TifFile& t) {
  const int64_t planes = t.planarConfig == PLANARCONFIG_SEPARATE ? t.samplesPerPixel : 1;
  const int64_t raw = t.scanlineSize * t.height * planes;
  switch (t.compression) {
    case COMPRESSION_NONE: return raw <= t.fileSize;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: return true;
    default: return raw / kMaxCompressionRatio <= t.fileSize;
  }
}

// Refuses buffers beyond the image size limit before they are allocated.
void CheckBytes(int64_t bytes, int32_t location) {
  if (bytes <= 0 || bytes > ImgBasic::kMaxImageBytes) Fail(1, location);
}

void BuildPalette(const TifFile& t, Qimg& img) {
  const TifLibrary& lib = Lib();
  switch (t.photometric) {
    case PHOTOMETRIC_MINISWHITE:
      if (t.bitsPerSample == 1) {
        std::memset(img.palette, 0, sizeof img.palette);
        std::memset(img.palette, 255, 3);  // entry 0 white, entry 1 black
      } else {
        ImgBasic::ImgInvGreyPalette(img.palette);
      }
      break;
    case PHOTOMETRIC_MINISBLACK:
      if (t.bitsPerSample == 1) {
        std::memset(img.palette, 0, sizeof img.palette);
        std::memset(img.palette + 3, 255, 3);  // entry 0 black, entry 1 white
      } else {
        ImgBasic::ImgGreyPalette(img.palette);
      }
      break;
    case PHOTOMETRIC_PALETTE: {
      uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
      if (!lib.GetField(t.handle, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue) {
        ImgBasic::ImgGreyPalette(img.palette);  // no map: show the indices as grey
        break;
      }
      // libtiff holds 2^bits entries.
      const int entries = t.bitsPerSample <= 8 ? 1 << t.bitsPerSample : 256;
      const int shift = checkpal_(entries, red, green, blue) == 16 ? 8 : 0;
      std::memset(img.palette, 0, sizeof img.palette);
      for (int i = 0; i < entries; ++i) {
        img.palette[3 * i] = static_cast<uint8_t>(blue[i] >> shift);
        img.palette[3 * i + 1] = static_cast<uint8_t>(green[i] >> shift);
        img.palette[3 * i + 2] = static_cast<uint8_t>(red[i] >> shift);
      }
      break;
    }
    default:
      break;
  }
}

// A row buffer of the scanline size, tracked under the load's temporary name.
struct RowBuffer {
  uint8_t* p = nullptr;
  explicit RowBuffer(int64_t bytes) { Basic::MemAlloc(p, bytes, 10, "FF_TIF.TIFLoad.tempimg"); }
  ~RowBuffer() {
    if (p && Basic::MemAllocated(p)) Basic::MemFree(p);
  }
  RowBuffer(const RowBuffer&) = delete;
  RowBuffer& operator=(const RowBuffer&) = delete;
};

// Whole-image decoding through libtiff's RGBA decoder: the picture arrives
// bottom row first, red first, 4 bytes per pixel; it is stored top row first,
// blue first, at `bits` (8: the grey value, 24: colour, 32: colour and alpha).
void LoadRgba(const TifFile& t, Qimg& img, uint32_t bits) {
  const TifLibrary& lib = Lib();
  const int32_t w = static_cast<int32_t>(t.width), h = static_cast<int32_t>(t.height);
  CheckBytes(int64_t{w} * h * 4, 20);
  RowBuffer raster(int64_t{w} * h * 4);
  // Stop at the first damaged strip or tile: a half-decoded picture is no success.
  if (!lib.ReadRGBAImage(t.handle, t.width, t.height, reinterpret_cast<uint32_t*>(raster.p), 1))
    Fail(3, 21);
  ImgBasic::_imgalloc_(img, w, h, bits, 22, "FF_TIF.TIFLoad.img");
  const int bpp = img.bytesPerPixel;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* in = raster.p + int64_t{h - 1 - y} * w * 4;
    uint8_t* out = img.data + int64_t{y} * w * bpp;
    for (int32_t x = 0; x < w; ++x, in += 4, out += bpp) {
      if (bpp == 1) {
        out[0] = in[1];
        continue;
      }
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      if (bpp == 4) out[3] = in[3];
    }
  }
  if (bits == 8) ImgBasic::ImgGreyPalette(img.palette);
}

// Reads every row into consecutive slices of `dest`; false when a row fails.
bool ReadRows(const TifFile& t, uint8_t* dest, int64_t rowBytes) {
  const TifLibrary& lib = Lib();
  for (uint32_t y = 0; y < t.height; ++y)
    if (lib.ReadScanline(t.handle, dest + int64_t{y} * rowBytes, y, 0) < 0) return false;
  return true;
}

// libtiff delivers red first; the image record holds blue first.
void SwapRedBlue(uint8_t* p, int64_t pixels, int bytesPerPixel) {
  for (int64_t i = 0; i < pixels; ++i, p += bytesPerPixel) std::swap(p[0], p[2]);
}

// Keeps the first of every `stride` bytes (grey of grey+alpha).
void KeepFirstSample(uint8_t* p, int64_t pixels, int stride) {
  for (int64_t i = 0; i < pixels; ++i) p[i] = p[i * stride];
}

void LoadRows8(const TifFile& t, Qimg& img) {
  const int32_t w = static_cast<int32_t>(t.width), h = static_cast<int32_t>(t.height);
  const int spp = t.samplesPerPixel;
  // Rows go straight into the image: each is exactly one image line.
  CheckBytes(int64_t{w} * h * spp, 30);
  ImgBasic::_imgalloc_(img, w, h, 8u * spp, 31, "FF_TIF.TIFLoad.img");
  BuildPalette(t, img);
  if (!ReadRows(t, img.data, t.scanlineSize)) Fail(3, 32);
  if (spp == 2) {
    KeepFirstSample(img.data, int64_t{w} * h, 2);
    ImgBasic::ImgSetGeometry(img, w, h, 8);
  }
  if (spp >= 3) SwapRedBlue(img.data, int64_t{w} * h, spp);
}

void LoadRows1(const TifFile& t, Qimg& img) {
  const int32_t w = static_cast<int32_t>(t.width), h = static_cast<int32_t>(t.height);
  const int64_t packed = (int64_t{w} + 7) / 8;
  CheckBytes(int64_t{w} * h, 40);
  // The image grows with the rows that decode, so a short file claiming a
  // huge page never costs more than its data.
  int32_t rows = static_cast<int32_t>(std::clamp<int64_t>(kFirstRowsBytes / w, 1, h));
  ImgBasic::_imgalloc_(img, w, rows, 8, 41, "FF_TIF.TIFLoad.img");
  BuildPalette(t, img);
  RowBuffer row(packed);
  const TifLibrary& lib = Lib();
  for (uint32_t y = 0; y < t.height; ++y) {
    if (lib.ReadScanline(t.handle, row.p, y, 0) < 0) Fail(3, 43);
    if (static_cast<int32_t>(y) == rows) {
      rows = static_cast<int32_t>(std::min<int64_t>(int64_t{rows} * 2, h));
      ImgBasic::_imgalloc_(img, w, rows, 8, 42, "FF_TIF.TIFLoad.img");
    }
    // Most significant bit first; the padding bits after the last pixel are ignored.
    uint8_t* out = img.data + int64_t{y} * w;
    for (int32_t x = 0; x < w; ++x) out[x] = (row.p[x >> 3] >> (7 - (x & 7))) & 1;
  }
}

uint16_t Sample16(const uint8_t* p, int64_t index) {
  uint16_t v;
  std::memcpy(&v, p + index * 2, 2);  // libtiff delivers native byte order
  return v;
}

void LoadRows16High(const TifFile& t, Qimg& img) {
  const int32_t w = static_cast<int32_t>(t.width), h = static_cast<int32_t>(t.height);
  const int spp = t.samplesPerPixel;
  const int64_t line = int64_t{w} * spp;
  CheckBytes(line * h, 51);
  ImgBasic::_imgalloc_(img, w, h, 8u * spp, 52, "FF_TIF.TIFLoad.img");
  RowBuffer row(t.scanlineSize);
  const TifLibrary& lib = Lib();
  for (uint32_t y = 0; y < t.height; ++y) {
    if (lib.ReadScanline(t.handle, row.p, y, 0) < 0) Fail(3, 53);
    uint8_t* out = img.data + int64_t{y} * line;
    for (int64_t i = 0; i < line; ++i) out[i] = static_cast<uint8_t>(Sample16(row.p, i) >> 8);
    SwapRedBlue(out, w, spp);
  }
}

// 16-bit grey (and the grey of grey+alpha): the picture's darkest sample
// becomes 0 and its brightest 255. A picture of one value keeps that value's
// brightness instead of dividing by zero.
void LoadRows16Stretch(const TifFile& t, Qimg& img) {
  const int32_t w = static_cast<int32_t>(t.width), h = static_cast<int32_t>(t.height);
  const int spp = t.samplesPerPixel;
  const int64_t pixels = int64_t{w} * h;
  CheckBytes(t.scanlineSize * h, 61);
  CheckBytes(pixels, 62);
  RowBuffer all(t.scanlineSize * h);
  if (!ReadRows(t, all.p, t.scanlineSize)) Fail(3, 63);
  uint16_t lo = std::numeric_limits<uint16_t>::max(), hi = 0;
  for (int64_t i = 0; i < pixels; ++i) {
    const uint16_t v = Sample16(all.p, i * spp);
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  ImgBasic::_imgalloc_(img, w, h, 8, 64, "FF_TIF.TIFLoad.img");
  BuildPalette(t, img);
  if (hi == lo) {
    std::memset(img.data, lo >> 8, static_cast<size_t>(pixels));
    return;
  }
  const double step = (hi - lo) / 255.0;
  for (int64_t i = 0; i < pixels; ++i) {
    const double v = std::nearbyint((Sample16(all.p, i * spp) - lo) / step);
    img.data[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

// Reads a tag of type T; the record keeps its value when the tag is absent.
template <class T>
void Tag(const TifLibrary& lib, tiff* h, uint32_t tag, T& value) {
  T v = value;
  if (lib.GetFieldDefaulted(h, tag, &v)) value = v;
}

}  // namespace

void TIFBind() {
  Binding& b = B();
  if (b.lib) return;
  b.fns = TifLibrary{};
  b.lib = LibLoader::LoadLib(b.fileName);
  int32_t allFound = -1;
  TifLibrary& f = b.fns;
  LibLoader::BindProc(b.lib, allFound, "TIFFSetErrorHandler", f.ExternErrorSet);
  LibLoader::BindProc(b.lib, allFound, "TIFFSetWarningHandler", f.ExternWarningSet);
  LibLoader::BindProc(b.lib, allFound, "TIFFClose", f.Close);
  LibLoader::BindProc(b.lib, allFound, "TIFFGetField", f.GetField);
  LibLoader::BindProc(b.lib, allFound, "TIFFGetFieldDefaulted", f.GetFieldDefaulted);
  LibLoader::BindProc(b.lib, allFound, "TIFFScanlineSize", f.ScanlineSize);
  LibLoader::BindProc(b.lib, allFound, "TIFFReadScanline", f.ReadScanline);
  LibLoader::BindProc(b.lib, allFound, "TIFFOpen", f.Open);
  LibLoader::BindProc(b.lib, allFound, "TIFFSetField", f.SetField);
  LibLoader::BindProc(b.lib, allFound, "TIFFWriteScanline", f.WriteScanline);
  LibLoader::BindProc(b.lib, allFound, "TIFFDefaultStripSize", f.DefaultStripSize);
  LibLoader::BindProc(b.lib, allFound, "TIFFReadRGBAImage", f.ReadRGBAImage);
  if (!b.lib || allFound != -1) {
    FFBasic::FFRemoveFormat(FileFmtDef::kFmtTIFF, FFBasic::kReaders | FFBasic::kWriters);
    LibLoader::FreeLib(b.lib);
    b.fns = TifLibrary{};
    return;
  }
  f.bound = true;
}

void TIFUnbind() {
  Binding& b = B();
  LibLoader::FreeLib(b.lib);
  b.fns = TifLibrary{};
}

bool TIFBound() {
  TIFBind();
  return B().fns.bound;
}

void TIFSetLibraryName(const std::string& fileName) {
  TIFUnbind();
  B().fileName = fileName;
}

int checkpal_(int count, const uint16_t* red, const uint16_t* green, const uint16_t* blue) {
  for (int i = 0; i < count; ++i)
    if (red[i] >= 256 || green[i] >= 256 || blue[i] >= 256) return 16;
  return 8;
}

std::string TifCompressionName_(uint32_t compression) {
  switch (compression) {
    case 1: return "Uncompressed";
    case 2: return "CCITT modified Huffman RLE";
    case 3: return "CCITT Group 3 fax encoding";
    case 4: return "CCITT Group 4 fax encoding";
    case 5: return "Variable-Length-Code LZW (Lempel-Ziv & Welch)";
    case 6: return "JPEG 6.0";
    case 7: return "JPEG DCT compression";
    case 8: return "Deflate compression (modified LZ77)";  // Adobe's number for Deflate
    case 32766: return "NeXT 2-bit RLE";
    case 32771: return "#1 w/ word alignment";
    case 32773: return "Macintosh RLE (PackBits)";
    case 32809: return "ThunderScan RLE";
    case 32895: return "IT8 CT w/padding";
    case 32896: return "IT8 Linework RLE";
    case 32897: return "IT8 Monochrome picture";
    case 32898: return "IT8 Binary line art";
    case 32908: return "Pixar companded 10bit LZW";
    case 32909: return "Pixar companded 11bit ZIP";
    case 32946: return "Deflate compression (modified LZ77)";
    case 32947: return "Kodak DCS encoding";
    case 34661: return "ISO JBIG";
    case 34676: return "SGI Log Luminance RLE";
    case 34677: return "SGI Log 24-bit packed";
    default: return "";
  }
}

void TIFOpen_(TifFile& tif, const std::string& path) {
  Errors::Monitored("FF_TIF.TIFOpen_", [&] {
    const TifLibrary& lib = Lib();
    tif = TifFile{};
    tif.fileSize = Basic::FileSizeByName(path);
    lib.ExternErrorSet(error_handler_);
    lib.ExternWarningSet(warning_handler_);
    LastLibraryError().clear();
    Basic::NoteOpen(path);
    tif.handle = lib.Open(path.c_str(), "r");
    if (!tif.handle) {
      Errors::SetLastFileName(path);
      const std::string text = LastLibraryError();
      Errors::SetErrorText(Errors::kGroupText, text.empty() ? "Cannot open image file." : text, 1);
    }
    tiff* h = tif.handle;
    lib.GetField(h, TIFFTAG_IMAGELENGTH, &tif.height);
    lib.GetField(h, TIFFTAG_IMAGEWIDTH, &tif.width);
    const tmsize_t scanline = lib.ScanlineSize(h);
    tif.scanlineSize = scanline > 0 ? scanline : 0;
    Tag(lib, h, TIFFTAG_BITSPERSAMPLE, tif.bitsPerSample);
    Tag(lib, h, TIFFTAG_SAMPLESPERPIXEL, tif.samplesPerPixel);
    Tag(lib, h, TIFFTAG_COMPRESSION, tif.compression);
    uint16_t unit = RESUNIT_INCH;
    Tag(lib, h, TIFFTAG_RESOLUTIONUNIT, unit);
    tif.resolutionUnit = unit;
    float xres = 0, yres = 0;
    Tag(lib, h, TIFFTAG_XRESOLUTION, xres);
    Tag(lib, h, TIFFTAG_YRESOLUTION, yres);
    tif.dpiX = ToDpi(xres, unit);
    tif.dpiY = ToDpi(yres, unit);
    Tag(lib, h, TIFFTAG_PHOTOMETRIC, tif.photometric);
    Tag(lib, h, TIFFTAG_PLANARCONFIG, tif.planarConfig);
    Tag(lib, h, TIFFTAG_SAMPLEFORMAT, tif.sampleFormat);
    uint32_t tileWidth = 0;
    tif.tiled = lib.GetField(h, TIFFTAG_TILEWIDTH, &tileWidth) != 0;

    const uint16_t bits = tif.bitsPerSample, spp = tif.samplesPerPixel;
    const bool accepted =
        CompressionAccepted(tif.compression, bits) &&
        (bits == 1 || (spp >= 1 && spp <= 4 && (bits == 8 || bits == 16)));
    // Every route fits in four bytes per pixel (libtiff's RGBA decoding).
    const bool fits = tif.width > 0 && tif.height > 0 && tif.width <= kMaxSide &&
                      tif.height <= kMaxSide &&
                      int64_t{tif.width} * tif.height * 4 <= ImgBasic::kMaxImageBytes;
    if (accepted && fits) ChooseRoute(tif);
    tif.supported = tif.route != TifRoute::kRefused ? kTrue : 0;
  });
}

void TIFClose_(TifFile& tif) {
  if (tif.handle && B().fns.bound) B().fns.Close(tif.handle);
  tif = TifFile{};
}

void TIFLoad(const std::string& path, Qimg& img) {
  Errors::Monitored("FF_TIF.TIFLoad", [&] {
    TifFile t;
    try {
      TIFOpen_(t, path);
      if (!t.supported) Fail(1, 1);
      if (!Plausible(t)) Fail(3, 3);
      switch (t.route) {
        case TifRoute::kRows8: LoadRows8(t, img); break;
        case TifRoute::kRows1: LoadRows1(t, img); break;
        case TifRoute::kRows16High: LoadRows16High(t, img); break;
        case TifRoute::kRows16Stretch: LoadRows16Stretch(t, img); break;
        case TifRoute::kRgba: LoadRgba(t, img, t.loadedBits); break;
        case TifRoute::kRefused: Fail(1, 2);
      }
      img.dpiX = RoundDpi(t.dpiX);
      img.dpiY = RoundDpi(t.dpiY);
    } catch (...) {
      TIFClose_(t);
      throw;
    }
    TIFClose_(t);
  });
}

void TIFLoadHook(const std::string& path, Qimg& img, Qimg*) { TIFLoad(path, img); }

void TIFInfo(const std::string& path, FFBasic::FFInfoRec& info) {
  Errors::Monitored("FF_TIF.TIFInfo", [&] {
    TifFile t;
    try {
      TIFOpen_(t, path);
    } catch (...) {
      TIFClose_(t);
      throw;
    }
    FFBasic::FFStreamInfo& pic = info.picture;
    pic.formatId = FileFmtDef::kFmtTIFF;
    pic.width = static_cast<int32_t>(std::min<uint32_t>(t.width, INT32_MAX));
    pic.height = static_cast<int32_t>(std::min<uint32_t>(t.height, INT32_MAX));
    const int32_t fileBits = t.bitsPerSample == 1 ? 1 : t.bitsPerSample * t.samplesPerPixel;
    pic.srcBitsPerPixel = fileBits;
    // What TIFLoad delivers; a refused file reports its stored depth, at least 8.
    pic.bitsPerPixel = t.supported ? static_cast<int32_t>(t.loadedBits) : std::max(8, fileBits);
    pic.bytesPerPixel = (pic.bitsPerPixel + 7) / 8;
    pic.dpiX = RoundDpi(t.dpiX);
    pic.dpiY = RoundDpi(t.dpiY);
    pic.imageCount = 1;
    pic.timing[6] = t.compression;
    pic.codecName = TifCompressionName_(t.compression);
    pic.streamFlag = pic.width > 0 ? kTrue : 0;
    pic.readableFlag = t.supported;
    TIFClose_(t);
    pic.fileSize = Basic::FileSizeByName(path);
  });
}

}  // namespace FF_TIF
