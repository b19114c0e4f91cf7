// FF_PNG: PNG files through libpng with a read callback over the tracked
// file primitives.
//
// libpng reports errors by a handler that must not return. Ours records the
// message and longjmps to a setjmp point in PngStep, a small function whose
// frames (and the libpng frames above it) hold nothing with a destructor;
// back in C++ the recorded failure is raised as EMon. A short read in the
// callback leaves libpng the same way, as error 6:3. The libpng structures
// are destroyed by a guard in each entry point, whatever way it is left.
#include "FF_PNG.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Basic.h"
#include "Errors.h"
#include "PngDef.h"

namespace FF_PNG {

using ImgBasic::Qimg;

namespace {

// The file that libpng's callbacks serve: the one most recently opened.
PngFile* g_current = nullptr;

[[noreturn]] void Bail(PngFile* pf) { std::longjmp(pf->jump, 1); }

void error_handler_(png_structp, png_const_charp message) {
  PngFile* pf = g_current;
  pf->failGroup = Errors::kGroupText;
  pf->failNumber = Errors::kTextErrorNumber;
  std::snprintf(pf->failText, sizeof pf->failText, "%s", message ? message : "libpng error");
  Bail(pf);
}

void warning_handler_(png_structp, png_const_charp message) {
  try {
    Errors::SetWarningText(Errors::kGroupText, message ? message : "");
  } catch (...) {
  }
}

void read_data_(png_structp, png_bytep data, size_t length) {
  PngFile* pf = g_current;
  int64_t got = 0;
  if (!Basic::FReadTry(pf->file, data, static_cast<int64_t>(length), got)) {
    pf->failGroup = Errors::kGroupFile;
    pf->failNumber = 3;  // "Cannot read from file."
    Bail(pf);
  }
}

// Runs one libpng step; false when libpng or the read callback bailed out.
// Keep this free of objects with destructors: a longjmp lands here.
using Step = void (*)(PngFile*, void*);
bool PngStep(PngFile* pf, Step step, void* arg) {
  if (setjmp(pf->jump)) return false;
  step(pf, arg);
  return true;
}

// Runs a step and raises what it reported.
void Guarded(PngFile& pf, Step step, void* arg, int32_t location) {
  pf.failGroup = pf.failNumber = 0;
  if (PngStep(&pf, step, arg)) return;
  if (pf.failGroup == Errors::kGroupText)
    Errors::SetErrorText(Errors::kGroupText, pf.failText, location);
  else
    Errors::SetError(pf.failGroup, pf.failNumber, location);
}

// Destroys libpng's structures and closes the file when an entry point is
// left, normally or by an error.
struct CloseGuard {
  PngFile& pf;
  ~CloseGuard() {
    if (pf.png) {
      const PngDef::PngLibrary& lib = PngDef::PngLib();
      if (lib.bound) lib.png_destroy_read_struct(&pf.png, pf.info ? &pf.info : nullptr, nullptr);
    }
    pf.png = nullptr;
    pf.info = nullptr;
    Basic::FClose(pf.file);
    if (g_current == &pf) g_current = nullptr;
  }
};

const PngDef::PngLibrary& BoundOrFail() {
  const PngDef::PngLibrary& lib = PngDef::PngLib();
  if (!lib.bound) Errors::SetError(7, 1, 90);  // "Image format not supported."
  return lib;
}

int32_t ChannelsOf(int32_t colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 0;
  }
}

uint32_t MetresToDpi(png_uint_32 perMetre) {
  return static_cast<uint32_t>(std::lround(static_cast<double>(perMetre) * 2.54 / 100.0));
}

// Grey and alpha pairs to blue, green, red, alpha, from the last pixel back
// so that the expansion can run in place.
void ExpandGreyAlpha(uint8_t* data, int64_t pixels) {
  for (int64_t i = pixels - 1; i >= 0; --i) {
    uint8_t grey = data[i * 2], alpha = data[i * 2 + 1];
    uint8_t* out = data + i * 4;
    out[0] = out[1] = out[2] = grey;
    out[3] = alpha;
  }
}

// Every ancillary chunk but pHYs is passed over unread. libpng allocates a
// text chunk's declared length before it reads a byte of it, so a 200-byte
// file declaring a 500 MB comment would otherwise cost 500 MB to identify.
// PLTE and tRNS are always read; the chunks skipped here feed nothing the
// reader uses (no colour management, no text).
void SkipUnusedChunks(PngFile& pf) {
  const PngDef::PngLibrary& lib = PngDef::PngLib();
  if (!lib.png_set_keep_unknown_chunks) return;
  static const png_byte kKept[] = "pHYs";  // one 5-byte entry: name and NUL
  lib.png_set_keep_unknown_chunks(pf.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  lib.png_set_keep_unknown_chunks(pf.png, PNG_HANDLE_CHUNK_AS_DEFAULT, kKept, 1);
}

}  // namespace

void PNGOpen_(PngFile& pf, const std::string& path) {
  Errors::Monitored("FF_PNG.PNGOpen_", [&] {
    const PngDef::PngLibrary& lib = BoundOrFail();
    pf.width = pf.height = 0;
    pf.channels = pf.bitDepth = pf.colorType = 0;
    pf.dpiX = pf.dpiY = 0;
    pf.interlace = pf.compression = pf.filter = 0;
    Basic::FOpen(pf.file, path, Basic::kOpenRead);
    g_current = &pf;

    uint8_t sig[4] = {};
    Basic::FRead(pf.file, sig, 4);
    if (lib.png_sig_cmp(sig, 0, 4) != 0) Errors::SetError(7, 2, 1);
    Basic::FSeek(pf.file, 0);

    // The version text of the libpng headers we were built with: libpng 1.6
    // refuses to create a read structure for an older major version.
    pf.png = lib.png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, error_handler_, warning_handler_);
    if (!pf.png) Errors::SetError(7, 7, 2);
    pf.info = lib.png_create_info_struct(pf.png);
    if (!pf.info) {
      lib.png_destroy_read_struct(&pf.png, nullptr, nullptr);
      Errors::SetError(7, 7, 3);
    }
    lib.png_set_read_fn(pf.png, nullptr, read_data_);
    SkipUnusedChunks(pf);
    Guarded(pf, [](PngFile* p, void*) { PngDef::PngLib().png_read_info(p->png, p->info); }, nullptr, 4);

    png_uint_32 xRes = 0, yRes = 0;
    int unit = 0;
    if (lib.png_get_pHYs(pf.png, pf.info, &xRes, &yRes, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
      pf.dpiX = MetresToDpi(xRes);
      pf.dpiY = MetresToDpi(yRes);
    }

    png_uint_32 w = 0, h = 0;
    int depth = 0, color = 0, interlace = 0, compression = 0, filter = 0;
    lib.png_get_IHDR(pf.png, pf.info, &w, &h, &depth, &color, &interlace, &compression, &filter);
    pf.width = w;
    pf.height = h;
    pf.bitDepth = depth;
    pf.colorType = color;
    pf.interlace = interlace;
    pf.compression = compression;
    pf.filter = filter;
    pf.channels = ChannelsOf(color);
  });
}

void PNGClose_(PngFile& pf) {
  Errors::Monitored("FF_PNG.PNGClose_", [&] {
    CloseGuard guard{pf};
  });
  pf = PngFile{};
}

void PNGInfo(const std::string& path, FFBasic::FFInfoRec& info) {
  Errors::Monitored("FF_PNG.PNGInfo", [&] {
    PngFile pf;
    CloseGuard guard{pf};
    PNGOpen_(pf, path);
    FFBasic::FFStreamInfo& p = info.picture;
    p.formatId = FileFmtDef::kFmtPNG;
    p.fileSize = Basic::FSize(pf.file);
    p.width = static_cast<int32_t>(pf.width);
    p.height = static_cast<int32_t>(pf.height);
    p.srcBitsPerPixel = pf.bitDepth * pf.channels;
    // The image PNGLoad makes: 8 bits per channel, grey with alpha as 32 bits.
    p.bitsPerPixel = pf.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 32 : std::max(8, pf.channels * 8);
    p.bytesPerPixel = (p.bitsPerPixel + 7) / 8;
    p.dpiX = pf.dpiX;
    p.dpiY = pf.dpiY;
    p.imageCount = 1;
    p.codecName = "Deflate compression (modified LZ77)";
    if (p.width > 0) {
      p.streamFlag = FFBasic::kTrue32;
      p.readableFlag = FFBasic::kTrue32;
    }
  });
}

void PNGLoad(const std::string& path, Qimg& img) {
  Errors::Monitored("FF_PNG.PNGLoad", [&] {
    PngFile pf;
    CloseGuard guard{pf};
    PNGOpen_(pf, path);
    const PngDef::PngLibrary& lib = PngDef::PngLib();
    const int32_t fileDepth = pf.bitDepth;

    // 16-bit samples to 8, packed samples to one byte each, blue first;
    // interlaced rows are put together by libpng.
    lib.png_set_strip_16(pf.png);
    lib.png_set_packing(pf.png);
    lib.png_set_bgr(pf.png);
    if (lib.png_set_interlace_handling) lib.png_set_interlace_handling(pf.png);
    Guarded(pf, [](PngFile* p, void*) { PngDef::PngLib().png_read_update_info(p->png, p->info); }, nullptr, 1);

    png_uint_32 w = 0, h = 0;
    int depth = 0, color = 0;
    lib.png_get_IHDR(pf.png, pf.info, &w, &h, &depth, &color, nullptr, nullptr, nullptr);
    const int32_t channels = lib.png_get_channels(pf.png, pf.info);
    const uint32_t bits = color == PNG_COLOR_TYPE_GRAY_ALPHA ? 32u : static_cast<uint32_t>(channels) * 8;
    if (channels < 1 || channels > 4) Errors::SetError(7, 4, 2);
    ImgBasic::_imgalloc_(img, static_cast<int32_t>(w), static_cast<int32_t>(h), bits, 3, "FF_PNG.PNGLoad.img");
    const size_t rowBytes = lib.png_get_rowbytes(pf.png, pf.info);
    if (rowBytes != static_cast<size_t>(w) * static_cast<size_t>(channels)) Errors::SetError(7, 4, 4);

    // Rows go where the image keeps them; grey with alpha is decoded packed
    // at the start of the buffer and expanded afterwards.
    png_bytep* rowPointers = nullptr;
    Basic::MemAlloc(rowPointers, static_cast<int64_t>(h) * static_cast<int64_t>(sizeof(png_bytep)), 5,
                    "FF_PNG.PNGLoad.row_pointers");
    for (png_uint_32 y = 0; y < h; ++y) rowPointers[y] = img.data + static_cast<size_t>(y) * rowBytes;
    struct ReadArgs {
      png_bytep* rows;
    } args{rowPointers};
    Guarded(pf, [](PngFile* p, void* a) { PngDef::PngLib().png_read_image(p->png, static_cast<ReadArgs*>(a)->rows); },
            &args, 6);
    Basic::MemFree(rowPointers);
    if (color == PNG_COLOR_TYPE_GRAY_ALPHA) ExpandGreyAlpha(img.data, static_cast<int64_t>(w) * h);

    std::memset(img.palette, 0, sizeof img.palette);
    if (color == PNG_COLOR_TYPE_GRAY) {
      // The samples are at most 8 bits once 16-bit ones are cut.
      lib.png_build_grayscale_palette(std::min(fileDepth, 8), reinterpret_cast<png_colorp>(img.palette));
    } else if (color == PNG_COLOR_TYPE_PALETTE) {
      png_colorp palette = nullptr;
      int count = 0;
      if (lib.png_get_PLTE(pf.png, pf.info, &palette, &count) != 0 && palette)
        ImgBasic::PalImport(palette, img.palette, count, 3, true);
    }
    ImgBasic::ImgSetGeometry(img, static_cast<int32_t>(w), static_cast<int32_t>(h), bits);
    img.dpiX = pf.dpiX;
    img.dpiY = pf.dpiY;

    Guarded(pf, [](PngFile* p, void*) { PngDef::PngLib().png_read_end(p->png, nullptr); }, nullptr, 7);
  });
}

void PNGLoadHook(const std::string& path, Qimg& img, Qimg* /*alpha*/) { PNGLoad(path, img); }

}  // namespace FF_PNG
