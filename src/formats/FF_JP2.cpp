// FF_JP2: JPEG-2000 reading through the codec library.
//
// The codec reads the file twice (header, then pixels); it is handed the
// buffer's exact size, so a file that changes between the two calls makes
// the read fail instead of overrunning the image.
#include "FF_JP2.h"

#include <cstring>

#include "Basic.h"
#include "Errors.h"
#include "LibLoader.h"

namespace FF_JP2 {

namespace {

// Binds the JPEG-2000 codec library on first use through one shared Binding, and reads pictures
// through it. JP2Load first calls JP2Info for the size and depth, allocates the image from them,
// then asks the codec to fill exactly width × height × bytesPerPixel bytes. The unbound library, a
// failed info call and a failed pixel read all report image error 8, at locations 90, 1 and 2.
// JP2SetLibraryName unbinds before it changes the file name, so the next JP2Lib call loads the new
// file.
struct Binding {
  std::string fileName = kJp2LibraryName;
  LibLoader::LibHandle lib = nullptr;
  Jp2Library fns;
};

// A function-local static, so the binding is built on first call and shared by every later call.
Binding& B() {
  static Binding binding;
  return binding;
}

// Every failure of the codec is "Cannot open image file.".
void CannotOpen(const std::string& path, int32_t location) {
  Errors::SetLastFileName(path);
  Errors::SetError(Errors::kGroupImage, 8, location);
}

const Jp2Library& BoundOrFail(const std::string& path) {
  const Jp2Library& lib = JP2Lib();
  if (!lib.bound) CannotOpen(path, 90);
  return lib;
}

std::string CodecDescription(const char* codec) {
  if (codec && std::strcmp(codec, "jp2") == 0) return "JPEG-2000 JP2 File Format";
  if (codec && std::strcmp(codec, "jpc") == 0) return "JPEG-2000 Code Stream";
  return "Unknown";
}

}  // namespace

void JP2Bind() {
  Binding& b = B();
  // A non-null handle means binding already ran, so repeated calls do nothing.
  if (b.lib) return;
  b.fns = Jp2Library{};
  b.lib = LibLoader::LoadLib(b.fileName);
  // After the three binds, any value other than -1 counts as a missing function.
  int32_t allFound = -1;
  LibLoader::BindProc(b.lib, allFound, "jp2_info", b.fns.jp2_info);
  LibLoader::BindProc(b.lib, allFound, "jp2_read", b.fns.jp2_read);
  LibLoader::BindProc(b.lib, allFound, "jp2_write", b.fns.jp2_write);
  // On failure, the functions are cleared so that `bound` stays false.
  if (!b.lib || allFound != -1) {
    FFBasic::FFRemoveFormat(FileFmtDef::kFmtJP2, FFBasic::kReaders | FFBasic::kWriters);
    LibLoader::FreeLib(b.lib);
    b.fns = Jp2Library{};
    return;
  }
  b.fns.bound = true;
}

void JP2Unbind() {
  Binding& b = B();
  LibLoader::FreeLib(b.lib);
  b.fns = Jp2Library{};
}

const Jp2Library& JP2Lib() {
  JP2Bind();
  return B().fns;
}

void JP2SetLibraryName(const std::string& fileName) {
  JP2Unbind();
  B().fileName = fileName;
}

void JP2Info(const std::string& path, FFBasic::FFInfoRec& info) {
  Errors::Monitored("FF_JP2.JP2Info", [&] {
    const Jp2Library& lib = BoundOrFail(path);
    int32_t width = 0, height = 0, bytesPerPixel = 0;
    const char* codec = nullptr;
    Basic::NoteOpen(path);
    if (!lib.jp2_info(path.c_str(), &width, &height, &bytesPerPixel, &codec)) CannotOpen(path, 1);
    FFBasic::FFStreamInfo& pic = info.picture;
    pic.formatId = FileFmtDef::kFmtJP2;
    pic.fileSize = Basic::FileSizeByName(path);
    pic.width = width;
    pic.height = height;
    pic.bytesPerPixel = bytesPerPixel;
    // Bits follow the codec's byte count: for example, 3 bytes give 24 bits.
    pic.bitsPerPixel = 8 * bytesPerPixel;
    pic.srcBitsPerPixel = 8 * bytesPerPixel;
    pic.imageCount = 1;
    pic.codecName = CodecDescription(codec);
    // A width of zero or less marks the file as neither a stream nor readable.
    pic.streamFlag = width > 0 ? FFBasic::kTrue32 : 0;
    pic.readableFlag = width > 0 ? FFBasic::kTrue32 : 0;
  });
}

void JP2Load(const std::string& path, ImgBasic::Qimg& img) {
  Errors::Monitored("FF_JP2.JP2Load", [&] {
    FFBasic::FFInfoRec info;
    JP2Info(path, info);
    const FFBasic::FFStreamInfo& pic = info.picture;
    ImgBasic::_imgalloc_(img, pic.width, pic.height, static_cast<uint32_t>(pic.bitsPerPixel), 1,
                         "FF_JP2.JP2Load.img");
    // The product is taken in 64 bits: 40000 × 40000 × 4 is 6.4e9, which would overflow 32 bits.
    const int64_t bytes = int64_t{pic.width} * pic.height * pic.bytesPerPixel;
    Basic::NoteOpen(path);
    if (!JP2Lib().jp2_read(path.c_str(), img.data, bytes)) CannotOpen(path, 2);
    // Only 8-bit pictures get a palette (the grey ramp); 24- and 32-bit pictures keep none.
    if (pic.bitsPerPixel == 8) ImgBasic::ImgGreyPalette(img.palette);
  });
}

// There is no alpha plane, so the alpha argument is ignored.
void JP2LoadHook(const std::string& path, ImgBasic::Qimg& img, ImgBasic::Qimg*) { JP2Load(path, img); }

}  // namespace FF_JP2
