// FF_JPG: JPEG files through our codec library, which works in red-first
// order; the image record is blue first, so loading swaps in place and saving
// swaps into a scratch copy (the caller's image is never touched).
//
// Codec handles are closed by a small guard in the one-shot entry points, so
// a failed decode never leaves a source open.
#include "FF_JPG.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Basic.h"
#include "Errors.h"
#include "FFChecks.h"
#include "LibLoader.h"

namespace FF_JPG {

using ImgBasic::Qimg;

namespace {

// Most pixels one byte of a Huffman-coded stream can describe: every 8 x 8
// block of a component costs at least one bit, and a component may be
// subsampled 4 times in one direction while covering the other fully.
constexpr int64_t kMaxPixelsPerByte = 8 * 64 * 4;

struct Binding {
  LibLoader::LibHandle lib = nullptr;
  JpgLibrary fns;
  std::string fileName = kJpgLibraryName;
};

Binding& B() {
  static Binding b;
  return b;
}

// Closes a codec handle when a one-shot load or info step leaves early.
struct HandleGuard {
  JpgFile& file;
  ~HandleGuard() {
    if (file.handle != 0 && B().fns.jpg_close) B().fns.jpg_close(file.handle);
    file.handle = 0;
  }
};

const JpgLibrary& BoundOrFail() {
  const JpgLibrary& lib = JpgLib();
  if (!lib.bound) Errors::SetError(7, 1, 90);  // "Image format not supported."
  return lib;
}


}  // namespace

void JpgBind() {
  Binding& b = B();
  if (b.lib) return;
  b.fns = JpgLibrary{};
  b.lib = LibLoader::LoadLib(b.fileName);
  int32_t allFound = -1;
  LibLoader::BindProc(b.lib, allFound, "jpg_open_file", b.fns.jpg_open_file);
  LibLoader::BindProc(b.lib, allFound, "jpg_open_mem", b.fns.jpg_open_mem);
  LibLoader::BindProc(b.lib, allFound, "jpg_info", b.fns.jpg_info);
  LibLoader::BindProc(b.lib, allFound, "jpg_img_load", b.fns.jpg_img_load);
  LibLoader::BindProc(b.lib, allFound, "jpg_close", b.fns.jpg_close);
  LibLoader::BindProc(b.lib, allFound, "jpg_write_file", b.fns.jpg_write_file);
  if (!b.lib || allFound != -1) {
    FFBasic::FFRemoveFormat(FileFmtDef::kFmtJPEG, FFBasic::kReaders | FFBasic::kWriters);
    LibLoader::FreeLib(b.lib);
    b.fns = JpgLibrary{};
    return;
  }
  b.fns.bound = true;
}

void JpgUnbind() {
  Binding& b = B();
  LibLoader::FreeLib(b.lib);
  b.fns = JpgLibrary{};
}

const JpgLibrary& JpgLib() {
  JpgBind();
  return B().fns;
}

void JpgSetLibraryName(const std::string& fileName) {
  JpgUnbind();
  B().fileName = fileName;
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// True when the marker segments from the start of image through the first
// start of scan lie wholly inside `b`: the header reader then reads nothing
// beyond. Anything unusual (stray bytes, markers without a length) says no.
bool HeaderInside(const uint8_t* b, int64_t n) {
  if (n < 2 || b[0] != 0xFF || b[1] != 0xD8) return false;
  int64_t at = 2;
  for (;;) {
    if (at + 2 > n || b[at] != 0xFF) return false;
    const uint8_t marker = b[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9) || at + 4 > n) return false;
    const int64_t length = (int64_t{b[at + 2]} << 8) | b[at + 3];
    if (length < 2 || at + 2 + length > n) return false;
    if (marker == 0xDA) return true;
    at += 2 + length;
  }
}

// Opens a source from the bytes identification read already. The header
// ends at the first scan; when that lies within the head, the head gives the
// very header the whole file gives, otherwise the whole file is read (from
// the same open file). Sizes the file reader refuses are refused here too.
int32_t OpenFromSource(const JpgLibrary& lib, Basic::ReadSource& source, bool whole) {
  const int64_t size = source.Size();
  if (size <= 0 || size > INT32_MAX) return 0;
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min<int64_t>(size, int64_t{65536})));
  if (source.ReadAt(0, bytes.data(), static_cast<int64_t>(bytes.size())) != static_cast<int64_t>(bytes.size()))
    return 0;
  if (static_cast<int64_t>(bytes.size()) < size &&
      (whole || !HeaderInside(bytes.data(), static_cast<int64_t>(bytes.size())))) {
    bytes.resize(static_cast<size_t>(size));
    if (source.ReadAt(0, bytes.data(), size) != size) return 0;
  }
  return lib.jpg_open_mem(bytes.data(), static_cast<int32_t>(bytes.size()));
}

}  // namespace

void JpgOpen(JpgFile& file, const std::string& path) { JpgOpenFrom(file, path, nullptr); }

void JpgOpenFrom(JpgFile& file, const std::string& path, Basic::ReadSource* wholeSource) {
  Errors::Monitored("FF_JPG.JpgOpen", [&] {
    const JpgLibrary& lib = BoundOrFail();
    if (wholeSource) {
      file.handle = OpenFromSource(lib, *wholeSource, true);
    } else if (Basic::ReadSource* source = Basic::ScopedSource(path)) {
      // Identification: the header is all that is asked of it.
      file.handle = OpenFromSource(lib, *source, false);
    } else {
      Basic::NoteOpen(path);
      file.handle = lib.jpg_open_file(path.c_str());
    }
    if (file.handle == 0) {
      Errors::SetLastFileName(path);
      Errors::SetError(7, 8, 1);
    }
    // The full path is kept: it is opened again for the file size.
    file.fileName = path;
    int32_t w = 0, h = 0, c = 0, dx = 0, dy = 0, token = 0;
    lib.jpg_info(file.handle, &w, &h, &c, &dx, &dy, &token);
    file.width = w;
    file.height = h;
    file.components = c;
    file.frameRefValue = c * 3;
    file.dpiX = dx > 0 ? static_cast<uint32_t>(dx) : 0;
    file.dpiY = dy > 0 ? static_cast<uint32_t>(dy) : 0;
    file.metadata = token;
    file.frameCount = 1;
    file.currentFrame = 1;
    file.memoryWriter = 0;
  });
}

void JpgInfo(JpgFile& file, FFBasic::FFInfoRec& info) {
  Errors::Monitored("FF_JPG.JpgInfo", [&] {
    const JpgLibrary& lib = BoundOrFail();
    FFBasic::FFStreamInfo& p = info.picture;
    int32_t dx = 0, dy = 0;
    if (lib.jpg_info(file.handle, &p.width, &p.height, &p.bytesPerPixel, &dx, &dy, &info.jpegMetadata) != 0)
      Errors::SetError(7, 8, 1);
    p.dpiX = dx > 0 ? static_cast<uint32_t>(dx) : 0;
    p.dpiY = dy > 0 ? static_cast<uint32_t>(dy) : 0;
    p.formatId = FileFmtDef::kFmtJPEG;
    int32_t f = Basic::kNoFile;
    Basic::FOpen(f, file.fileName, Basic::kOpenRead);
    p.fileSize = Basic::FSize(f);
    Basic::FClose(f);
    p.bitsPerPixel = p.bytesPerPixel * 8;
    p.srcBitsPerPixel = p.bytesPerPixel * 8;
    p.imageCount = 1;
    p.codecName = "JFIF 1.02";
    if (p.width > 0) {
      p.streamFlag = FFBasic::kTrue32;
      // CMYK and YCCK print files are not offered as pictures: they are copied.
      if (p.bytesPerPixel != 4) p.readableFlag = FFBasic::kTrue32;
    }
  });
}

void JpgLoad(JpgFile& file, Qimg& img) {
  Errors::Monitored("FF_JPG.JpgLoad", [&] {
    const JpgLibrary& lib = BoundOrFail();
    if (file.handle == 0) Errors::SetError(7, 8, 1);
    // A header can claim a huge picture with a few bytes behind it; such a
    // claim is refused before the pixels are allocated.
    FFChecks::CheckPackedData(static_cast<int64_t>(file.width) * file.height * file.components,
                              Basic::FileSizeByName(file.fileName), kMaxPixelsPerByte * std::max(file.components, 1), 5);
    ImgBasic::_imgalloc_(img, file.width, file.height, static_cast<uint32_t>(file.components) * 8, 2,
                         "FF_JPG.JpgLoad.img");
    int32_t result = lib.jpg_img_load(file.handle, img.data);
    // A stream that ends early is corrupt data; anything else a decode failure.
    if (result == JPG_ERR_TRUNCATED) Errors::SetError(7, 9, 3);
    if (result != JPG_OK) Errors::SetError(7, 3, 4);
    img.dpiX = file.dpiX;
    img.dpiY = file.dpiY;
    // Colour arrives blue first, as the image keeps it.
    if (file.components == 1) ImgBasic::ImgGreyPalette(img.palette);
  });
}

void JpgClose(JpgFile& file) {
  Errors::Monitored("FF_JPG.JpgClose", [&] {
    if (file.memoryWriter || file.handle == 0) return;
    int32_t handle = file.handle;
    file.handle = 0;
    file.metadata = 0;
    const JpgLibrary& lib = JpgLib();
    if (lib.bound && lib.jpg_close(handle) != JPG_OK) Errors::SetError(7, 6, 1);
  });
}

// ---------------------------------------------------------------------------
// Writing

bool JpgIsGreyImage(const Qimg& img) {
  if (img.bitsPerPixel != 8 || !img.data) return false;
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c)
      if (img.palette[i * 3 + c] != i) return false;
  return true;
}

void JpgCreateMem(JpgFile& file, void* outBuffer, int64_t outCapacity,
                  const FFBasic::QCodecOptions& options, int32_t metadata, JpgCarry carry) {
  Errors::Monitored("FF_JPG.JpgCreateMem", [&] {
    file = JpgFile{};
    file.outBuffer = outBuffer;
    file.outCapacity = outCapacity;
    file.frameCount = 1;
    file.currentFrame = 1;
    file.memoryWriter = FFBasic::kTrue32;
    file.options = options;
    file.options.buffer = nullptr;  // the copy owns no attached buffer
    file.metadata = metadata;
    file.carry = carry;
  });
}

int32_t JpgSave(JpgFile& file, Qimg& img) {
  return Errors::Monitored("FF_JPG.JpgSave", [&]() -> int32_t {
    int32_t result = 0;
    // Only a writer record may encode: a reader's file name is its source.
    if (!file.memoryWriter || file.handle != 0) Errors::SetError(7, 11, 1);
    const JpgLibrary& lib = BoundOrFail();

    double q = std::trunc(file.options.quality);
    int32_t quality = q < 0 ? 0 : (q > 100 ? 100 : static_cast<int32_t>(q));
    if (file.options.flag != 0) quality |= JPG_WRITE_PROGRESSIVE;
    if (file.options.compression == kJpgPlainQuantization) quality |= JPG_WRITE_PLAIN;
    if (file.carry == JpgCarry::ColourProfile) quality |= JPG_WRITE_PROFILE_ONLY;
    // The size slot carries the buffer's capacity in and the stream length out.
    int32_t size = file.outCapacity > 2147483647 ? 2147483647 : static_cast<int32_t>(file.outCapacity);
    const char* path = file.fileName.empty() ? nullptr : file.fileName.c_str();
    auto encode = [&](const void* pixels, int32_t width, int32_t height) {
      return lib.jpg_write_file(path, file.outBuffer, &size, pixels, width, height,
                                static_cast<int32_t>(file.options.dpiX), static_cast<int32_t>(file.options.dpiY),
                                quality, file.metadata);
    };

    int32_t rc;
    if (JpgIsGreyImage(img)) {
      // Grey levels go to the codec as they are: one component, no conversion.
      quality |= JPG_WRITE_GREY;
      rc = encode(img.data, img.width, img.height);
    } else {
      // The codec takes blue-first rows as the 24-bit image holds them.
      FFBasic::FFInitRec prep;
      FFBasic::FFInit(FileFmtDef::kFmtJPEG, prep, &img, 1);
      const Qimg& src = *prep.image;
      rc = encode(src.data, src.width, src.height);
      FFBasic::FFFree(prep);
    }
    if (rc != JPG_OK) Errors::SetError(7, 11, 3);
    result = size;
    return result;
  });
}

// ---------------------------------------------------------------------------
// Load dispatch

void JpgLoadFile(const std::string& path, Qimg& img, Qimg* /*alpha*/) {
  Errors::Monitored("FF_JPG.JpgLoadFile", [&] {
    JpgFile file;
    HandleGuard guard{file};
    JpgOpen(file, path);
    JpgLoad(file, img);
    JpgClose(file);
  });
}

void JpgInfoFile(const std::string& path, FFBasic::FFInfoRec& info) {
  Errors::Monitored("FF_JPG.JpgInfoFile", [&] {
    JpgFile file;
    HandleGuard guard{file};
    JpgOpen(file, path);
    JpgInfo(file, info);
    JpgClose(file);
  });
}

}  // namespace FF_JPG
