// FF_XPM: X pixmaps through an external decoding function, called once for
// the size and once more with the image's buffer as destination. The size it
// reports is checked like any header before the buffer is allocated.
#include "FF_XPM.h"

#include "Basic.h"
#include "Errors.h"
#include "FFChecks.h"

namespace FF_XPM {
namespace {

XpmDecodeFn& Decoder() {
  static XpmDecodeFn decoder = nullptr;
  return decoder;
}

// Calls the decoding function; any failure (or no function) is 7:8.
void Decode(const std::string& path, XpmDecodeRec& rec, int32_t location) {
  rec.reserved1 = 0;
  rec.reserved2 = 0;
  if (Decoder()) Basic::NoteOpen(path);
  if (!Decoder() || Decoder()(path.c_str(), &rec) != 0) Errors::SetError(Errors::kGroupImage, 8, location);
}

}  // namespace

void XPMSetDecoder(XpmDecodeFn decoder) { Decoder() = decoder; }

bool XPMHasDecoder() { return Decoder() != nullptr; }

void XPMLoad(const std::string& path, ImgBasic::Qimg& img) {
  Errors::Monitored("FF_XPM.XPMLoad", [&] {
    XpmDecodeRec rec{};
    Decode(path, rec, 1);
    FFChecks::CheckImageGeometry(rec.width, rec.height, 24, 2);
    ImgBasic::_imgalloc_(img, rec.width, rec.height, 24, 3, "FF_XPM.XPMLoad.img");
    rec.pixels = img.data;
    Decode(path, rec, 4);
  });
}

void XPMInfo(const std::string& path, FFBasic::FFInfoRec& info) {
  Errors::Monitored("FF_XPM.XPMInfo", [&] {
    XpmDecodeRec rec{};
    Decode(path, rec, 1);
    FFBasic::FFStreamInfo& p = info.picture;
    p.formatId = 17;
    p.fileSize = Basic::FileSizeByName(path);
    p.width = rec.width;
    p.height = rec.height;
    p.bytesPerPixel = 3;
    p.bitsPerPixel = 24;
    p.srcBitsPerPixel = 24;
    p.imageCount = 1;
    p.streamFlag = rec.width > 0 ? FFBasic::kTrue32 : 0;
    p.readableFlag = rec.width > 0 ? FFBasic::kTrue32 : 0;
  });
}

}  // namespace FF_XPM
