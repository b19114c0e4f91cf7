// Conform: load dispatch, identification and the uni source layer.
//
// Readers are reached only through the hook tables below: one line per
// format (id -> load and info routines). Formats whose reader is not built
// yet point at a stub that fails with "Image format not supported.". The
// fallback identification of UniInfo re-runs the information routines of
// other readers on the same file, so every information routine is called
// quietly and must fail cleanly on foreign data.
#include "Conform.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "Basic.h"
#include "Errors.h"
#include "FF_JPG.h"
#include "FF_PNG.h"
#include "GifDef.h"
#include "PngDef.h"

// Readers that live in their own units, included once they exist.
#if __has_include("FF_BMP.h")
#include "FF_BMP.h"
#endif
#if __has_include("FF_TGA.h")
#include "FF_TGA.h"
#endif
#if __has_include("FF_PCX.h")
#include "FF_PCX.h"
#endif
#if __has_include("FF_GIF.h")
#include "FF_GIF.h"
#endif
#if __has_include("FF_PNM.h")
#include "FF_PNM.h"
#endif
#if __has_include("FF_SGI.h")
#include "FF_SGI.h"
#endif
#if __has_include("FF_RAS.h")
#include "FF_RAS.h"
#endif
#if __has_include("FF_XPM.h")
#include "FF_XPM.h"
#endif
#if __has_include("FF_TIF.h")
#include "FF_TIF.h"
#endif
#if __has_include("FF_BAY.h")
#include "FF_BAY.h"
#endif
#if __has_include("FF_CVR.h")
#include "FF_CVR.h"
#endif
#if __has_include("FF_JP2.h")
#include "FF_JP2.h"
#endif

namespace Conform {

using FileFmtDef::FileFmtEntry;

namespace {

// Adapters for readers whose routines keep their own signatures. The still
// GIF reader opens in quick mode (only the first frame is indexed); its
// information routine indexes every frame, which also fills the cache the
// frame layer's full open then reuses.
void TGALoadHook(const std::string& path, Qimg& img, Qimg*) { TGALoad_(path, img); }
void PCXLoadHook(const std::string& path, Qimg& img, Qimg*) { PCXLoad_(path, img); }
void DIBLoadHook(const std::string& path, Qimg& img, Qimg*) { DIBLoad_(path, img); }
void GIFLoadHook(const std::string& path, Qimg& img, Qimg* alpha) {
  FF_GIF::GifFile gif;
  FF_GIF::GIFOpen(gif, path, true);
  FF_GIF::GIFLoadNext(gif, img, alpha);
  FF_GIF::GIFClose(gif);
}
void GIFInfoHook(const std::string& path, FFInfoRec& info) { FF_GIF::GIFInfo(path, info, true); }
void SGILoadHook(const std::string& path, Qimg& img, Qimg*) { FF_SGI::SGILoad(path, img); }
void RASLoadHook(const std::string& path, Qimg& img, Qimg*) { FF_RAS::RASLoad(path, img); }
void PnmLoadHook(const std::string& path, Qimg& img, Qimg*) {
  FF_PNM::PnmFile pf;
  FF_PNM::PnmOpen(pf, path);
  FF_PNM::PnmLoad(pf, img, 0);
  FF_PNM::PnmClose(pf);
}
void XPMLoadHook(const std::string& path, Qimg& img, Qimg*) { FF_XPM::XPMLoad(path, img); }

// Signature tests: the least each reader's information routine checks before
// it accepts a file (its first test that can refuse one). They only spare a
// reader that would refuse the file anyway.
bool Begins(FileHead::QFileHead& head, int64_t minSize, const char* bytes, size_t count) {
  if (head.Size() < minSize || head.Size() < static_cast<int64_t>(count)) return false;
  const uint8_t* b = head.Bytes(static_cast<int64_t>(count));
  return head.Loaded() >= static_cast<int64_t>(count) && std::memcmp(b, bytes, count) == 0;
}
uint8_t ByteAt(FileHead::QFileHead& head, int64_t at) {  // `at` below Size()
  const uint8_t* b = head.Bytes(at + 1);
  return head.Loaded() > at ? b[at] : 0;
}
bool TgaSignature(FileHead::QFileHead& h) {  // 18-byte header, a type it reads
  if (h.Size() < 18) return false;
  const uint8_t type = ByteAt(h, 2);
  return type == 1 || type == 2 || type == 9 || type == 10;
}
bool PcxSignature(FileHead::QFileHead& h) { return h.Size() >= 128 && ByteAt(h, 0) == 10; }
bool BmpSignature(FileHead::QFileHead& h) { return Begins(h, 18, "BM", 2); }
bool GifSignature(FileHead::QFileHead& h) { return Begins(h, 13, "GIF87a", 6) || Begins(h, 13, "GIF89a", 6); }
bool SgiSignature(FileHead::QFileHead& h) { return Begins(h, 108, "\x01\xDA", 2); }
bool RasSignature(FileHead::QFileHead& h) { return Begins(h, 32, "\x59\xA6\x6A\x95", 4); }
bool PnmSignature(FileHead::QFileHead& h) {  // "P" after blanks and comments
  if (h.Size() < 1) return false;
  const uint8_t c = ByteAt(h, 0);
  return c == 'P' || c == '#' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool XpmSignature(FileHead::QFileHead&) { return FF_XPM::XPMHasDecoder(); }
bool JpegSignature(FileHead::QFileHead& h) { return Begins(h, 2, "\xFF\xD8", 2); }
bool PngSignature(FileHead::QFileHead& h) { return Begins(h, 4, "\x89PNG", 4); }
bool TiffSignature(FileHead::QFileHead& h) {
  return Begins(h, 2, "II", 2) || Begins(h, 2, "MM", 2) || Begins(h, 2, "EP", 2);
}
bool BayerSignature(FileHead::QFileHead& h) {  // its size, or the trailer's mark
  if (h.Size() == FF_BAY::kPlainVgaBytes) return true;
  if (h.Size() < FF_BAY::kTrailerBytes) return false;
  std::vector<uint8_t> tail;
  if (!h.Tail(FF_BAY::kTrailerBytes, tail)) return true;  // the reader meets the error itself
  const uint8_t* mark = tail.data() + 3;
  return (std::memcmp(mark, "100K", 4) == 0 && mark[4] == 0) || std::memcmp(mark, "BAY 2", 5) == 0;
}
bool CineSignature(FileHead::QFileHead&) { return false; }  // no decoder: refuses every file
bool Jp2Signature(FileHead::QFileHead& h) {
  return Begins(h, 12, "\x00\x00\x00\x0CjP  \r\n\x87\n", 12) || Begins(h, 4, "\xFF\x4F\xFF\x51", 4);
}

// Format id -> reader. Keep one line per format, each under its own comment.
const ReaderHook kReaderHooks[] = {
    // TGA
    {FileFmtDef::kFmtTGA, TGALoadHook, TGAInfo, false, TgaSignature},
    // PCX
    {FileFmtDef::kFmtPCX, PCXLoadHook, PCXInfo, false, PcxSignature},
    // BMP / DIB
    {FileFmtDef::kFmtBMP, DIBLoadHook, DIBInfo, false, BmpSignature},
    // GIF (fills the alpha image itself)
    {FileFmtDef::kFmtGIF, GIFLoadHook, GIFInfoHook, true, GifSignature},
    // SGI
    {FileFmtDef::kFmtSGI, SGILoadHook, FF_SGI::SGIInfo, false, SgiSignature},
    // Sun raster
    {FileFmtDef::kFmtRAS, RASLoadHook, FF_RAS::RASInfo, false, RasSignature},
    // PNM
    {FileFmtDef::kFmtPNM, PnmLoadHook, FF_PNM::PnmInfo, false, PnmSignature},
    // XPM
    {FileFmtDef::kFmtXPM, XPMLoadHook, FF_XPM::XPMInfo, false, XpmSignature},
    // JPEG
    {FileFmtDef::kFmtJPEG, FF_JPG::JpgLoadFile, FF_JPG::JpgInfoFile, false, JpegSignature},
    // PNG
    {FileFmtDef::kFmtPNG, FF_PNG::PNGLoadHook, FF_PNG::PNGInfo, false, PngSignature},
    // TIFF
    {FileFmtDef::kFmtTIFF, FF_TIF::TIFLoadHook, FF_TIF::TIFInfo, false, TiffSignature},
    // Bayer raw
    {FileFmtDef::kFmtBayer, FF_BAY::BayLoadHook, FF_BAY::BayInfo, false, BayerSignature},
    // Cine raw
    {FileFmtDef::kFmtCine, FF_CVR::CvrLoadHook, FF_CVR::CvrInfo, false, CineSignature},
    // JPEG-2000
    {FileFmtDef::kFmtJP2, FF_JP2::JP2LoadHook, FF_JP2::JP2Info, false, Jp2Signature},
};

// Multi-frame formats with frame access of their own.
void JpgMviOpen(MviFile& mf, const std::string& path);
void JpgMviLoad(MviFile& mf, Qimg& img, int32_t frame, Qimg* alpha);
void JpgMviClose(MviFile& mf);

// GIF: frames (in ticks of the shortest delay) from a fully indexed file.
FF_GIF::GifFile& GifRecord(MviFile& mf) { return *static_cast<FF_GIF::GifFile*>(mf.record.get()); }
void GifMviOpen(MviFile& mf, const std::string& path) {
  auto rec = std::make_shared<FF_GIF::GifFile>();
  FF_GIF::GIFOpen(*rec, path, false);
  mf.record = rec;
  mf.width = rec->width;
  mf.height = rec->height;
  mf.components = rec->bytesPerPixel;
  mf.frameCount = rec->totalTicks;
}
void GifMviLoad(MviFile& mf, Qimg& img, int32_t frame, Qimg* alpha) {
  FF_GIF::GIFLoad(GifRecord(mf), img, frame, alpha);
  mf.currentFrame = GifRecord(mf).ticksDone;
}
void GifMviClose(MviFile& mf) {
  if (mf.record) FF_GIF::GIFClose(GifRecord(mf));
  mf.record.reset();
}

// PNM: the images of a file holding several.
FF_PNM::PnmFile& PnmRecord(MviFile& mf) { return *static_cast<FF_PNM::PnmFile*>(mf.record.get()); }
void PnmMviOpen(MviFile& mf, const std::string& path) {
  auto rec = std::make_shared<FF_PNM::PnmFile>();
  FF_PNM::PnmOpen(*rec, path);
  mf.record = rec;
  mf.width = rec->width;
  mf.height = rec->height;
  mf.components = rec->bytesPerPixel;
  mf.frameCount = rec->imageCount;
}
void PnmMviLoad(MviFile& mf, Qimg& img, int32_t frame, Qimg*) {
  FF_PNM::PnmLoad(PnmRecord(mf), img, frame);
  mf.currentFrame = frame;
}
void PnmMviClose(MviFile& mf) {
  if (mf.record) FF_PNM::PnmClose(PnmRecord(mf));
  mf.record.reset();
}

const MviHook kMviHooks[] = {
    // JPEG: the source stays open so that a writer can copy its markers
    {FileFmtDef::kFmtJPEG, JpgMviOpen, JpgMviLoad, JpgMviClose},
    // GIF
    {FileFmtDef::kFmtGIF, GifMviOpen, GifMviLoad, GifMviClose},
    // PNM
    {FileFmtDef::kFmtPNM, PnmMviOpen, PnmMviLoad, PnmMviClose},
    // Cine raw
    {0, nullptr, nullptr, nullptr},
};

struct LibraryBinder {
  void (*bind)();
  void (*unbind)();
};

// Codec library binders, run once at start-up.
const LibraryBinder kLibraryBinders[] = {
    // JPEG codec
    {FF_JPG::JpgBind, FF_JPG::JpgUnbind},
    // PNG (libpng16)
    {PngDef::PngBind, PngDef::PngUnbind},
    // GIF writer (giflib)
    {GifDef::GifBind, GifDef::GifUnbind},
    // TIFF (libtiff)
    {FF_TIF::TIFBind, FF_TIF::TIFUnbind},
    // JPEG-2000 codec
    {FF_JP2::JP2Bind, FF_JP2::JP2Unbind},
};

const MviHook* FindMviHook(int32_t formatId) {
  for (const MviHook& h : kMviHooks)
    if (h.formatId != 0 && h.formatId == formatId) return &h;
  return nullptr;
}

FF_JPG::JpgFile& JpgRecord(MviFile& mf) { return *static_cast<FF_JPG::JpgFile*>(mf.record.get()); }

void JpgMviOpen(MviFile& mf, const std::string& path) {
  auto rec = std::make_shared<FF_JPG::JpgFile>();
  FF_JPG::JpgOpen(*rec, path);
  mf.record = rec;
  mf.width = rec->width;
  mf.height = rec->height;
  mf.components = rec->components;
  mf.frameCount = rec->frameCount;
  mf.currentFrame = rec->currentFrame;
  mf.endFlag = rec->memoryWriter;
  mf.metadata = rec->metadata;
}

void JpgMviLoad(MviFile& mf, Qimg& img, int32_t /*frame: a JPEG has one*/, Qimg* /*alpha*/) {
  FF_JPG::JpgLoad(JpgRecord(mf), img);
  mf.currentFrame = JpgRecord(mf).currentFrame;
}

void JpgMviClose(MviFile& mf) {
  if (mf.record) FF_JPG::JpgClose(JpgRecord(mf));
  mf.record.reset();
}

// The alpha image of a reader that does not make one: opaque, or the 4th
// byte of each 32-bit pixel.
void BuildAlpha(const Qimg& img, Qimg& alpha) {
  ImgBasic::_imgalloc_(alpha, img.width, img.height, 8, 10, "Conform.ImgLoad.imgAlpha^");
  ImgBasic::ImgGreyPalette(alpha.palette);
  const int64_t pixels = static_cast<int64_t>(img.width) * img.height;
  if (img.bitsPerPixel == 32) {
    for (int64_t i = 0; i < pixels; ++i) alpha.data[i] = img.data[i * 4 + 3];
  } else {
    std::fill(alpha.data, alpha.data + pixels, uint8_t{255});
  }
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

const ReaderHook* FindReaderHook(int32_t formatId) {
  for (const ReaderHook& h : kReaderHooks)
    if (h.formatId == formatId) return &h;
  return nullptr;
}

void BindLibraries() {
  for (const LibraryBinder& b : kLibraryBinders)
    if (b.bind) b.bind();
}

void FreeLibraries() {
  for (const LibraryBinder& b : kLibraryBinders)
    if (b.unbind) b.unbind();
}

int32_t UniKindOf(int32_t formatId, int32_t imageCount) {
  const bool many = imageCount >= 2;
  switch (formatId) {
    case 0: return kKindNone;
    case 1: case 2: case 3: case 9: case 10: case 13: case 14: case 16: case 17: case 23:
      return many ? kKindSequence : kKindSingle;
    case 8: return many ? kKindSequence : kKindMulti;
    case 15: return many ? kKindMulti : kKindSingle;
    default: return formatId > 0 && formatId <= 27 ? kKindMulti : kKindNone;
  }
}

// ---------------------------------------------------------------------------
// Single pictures and information

void ImgLoad(const std::string& path, Qimg& img, int32_t formatId, Qimg* alpha) {
  Errors::Monitored("Conform.ImgLoad", [&] {
    if (formatId == FFBasic::kUnknownFormat) formatId = FFBasic::FFFormatOfFile(path, FFBasic::kReaders);
    const ReaderHook* hook = FindReaderHook(formatId);
    if (!hook) Errors::SetError(7, 2, 1);
    hook->load(path, img, alpha);
    if (alpha && !hook->fillsAlpha) BuildAlpha(img, *alpha);
  });
}

void FFInfo(const std::string& path, int32_t formatId, FFInfoRec& info, UniProgressFn, void*) {
  Errors::Monitored("Conform.FFInfo", [&] {
    info = FFInfoRec{};
    const int32_t byExt = FFBasic::FFFormatOfFile(path, FFBasic::kReaders);
    if (formatId == FFBasic::kUnknownFormat) formatId = byExt;
    const ReaderHook* hook = FindReaderHook(formatId);
    // Media formats and unknown ids would go to the general video reader,
    // which this build does not have.
    if (!hook) Errors::SetError(14, 2, 1);
    hook->info(path, info);
    FileFmtEntry row;
    if (FFBasic::FFFindById(FFBasic::kReaders, formatId, row)) info.description = row.description;
    if (info.picture.codecName.empty()) info.picture.codecName = "Uncompressed, full frames";
    if (info.sound.codecName.empty()) info.sound.codecName = "PCM, uncompressed";
  });
}

// ---------------------------------------------------------------------------
// Identification

namespace {

std::atomic<bool> g_sharedHeads{true};

// One file being identified: its head when heads are shared, and whether a
// reader may be asked at all.
struct Identification {
  const std::string& path;
  FileHead::QFileHead* head;  // nullptr: every reader opens the file itself
  UniProgressFn callback;
  void* callbackArg;

  // False when the reader's signature test refuses the file: the reader
  // would have refused it too.
  bool MayAsk(int32_t formatId) const {
    if (!head) return true;
    const ReaderHook* hook = FindReaderHook(formatId);
    return !hook || !hook->signature || hook->signature(*head);
  }
  void Describe(int32_t formatId, FFInfoRec& out) const { FFInfo(path, formatId, out, callback, callbackArg); }
};

// Tries other readers on a file its own reader could not describe; true when
// one supplied the missing stream (its information then replaces `info`).
bool TryOtherReaders(const Identification& file, const FileFmtEntry& first, int32_t triedId, bool needPicture,
                     bool needSound, FFInfoRec& info) {
  auto supplies = [&](const FFInfoRec& candidate) {
    return (needPicture && candidate.picture.readableFlag != 0) ||
           (needSound && candidate.sound.readableFlag != 0);
  };
  auto attempt = [&](int32_t id) {
    // A format without a reader here, or whose signature does not match,
    // cannot supply anything.
    if (file.head && (!FindReaderHook(id) || !file.MayAsk(id))) return false;
    FFInfoRec candidate;
    Errors::MonQuietNext();
    file.Describe(id, candidate);
    if (!Errors::NoError() || !supplies(candidate)) return false;
    info = candidate;
    return true;
  };
  // The general video reader first, then every reader row that carries the
  // same kind of stream, in table order.
  if (triedId != FileFmtDef::kFmtAVI && attempt(FileFmtDef::kFmtAVI)) return true;
  const uint32_t streams = first.flags & (FileFmtDef::kFlagPictures | FileFmtDef::kFlagSound);
  for (const FileFmtEntry& row : FileFmtDef::Readers()) {
    if (row.formatId == 0 || row.formatId == triedId || row.formatId == FileFmtDef::kFmtAVI) continue;
    if ((row.flags & streams) == 0) continue;
    if (attempt(row.formatId)) return true;
  }
  return false;
}

int64_t CountSequence(UniInfoRec& info, int32_t& files) {
  int64_t total = 0;
  files = 0;
  // The numbers run from the first one up to the last existing file (at most
  // the largest number the digits can write).
  int64_t limit = 1;
  for (int i = 0; i < info.seq.digits; ++i) limit *= 10;
  for (int64_t index = 1; index <= limit; ++index) {
    std::string name = SeqName(info.seq, static_cast<int32_t>(index));
    int64_t size = Basic::FileSizeByName(name);
    if (size < 0 || !FileExists(name)) break;
    total += size;
    ++files;
    if (info.callback && info.callback(info.callbackArg, index, 0) != 0) {
      info.cancelled = FFBasic::kTrue32;
      break;
    }
  }
  return total;
}

bool Identify(const std::string& path, FileHead::QFileHead* head, UniInfoRec& info, int32_t seqOptions,
              UniProgressFn callback, void* callbackArg) {
  bool ok = false;
  // No reader recognised the file. Said by returning, not by raising: most
  // files a run meets that no reader recognises are simply copied, and an
  // exception for each costs more than the rest of their identification.
  bool unrecognised = false;
  Errors::MonitoredQuiet("Conform.UniInfo", [&] {
    info = UniInfoRec{};
    info.callback = callback;
    info.callbackArg = callbackArg;
    // While the scope lasts, every reader that opens `path` reads the head.
    std::optional<Basic::SourceScope> scope;
    if (head) scope.emplace(path, *head);
    const Identification file{path, head, callback, callbackArg};
    int32_t formatId = FFBasic::FFFormatOfFile(path, FFBasic::kReaders);
    FileFmtEntry first;
    FFBasic::FFFindById(FFBasic::kReaders, formatId, first);

    FFInfoRec ffi;
    bool failed = true;
    if (file.MayAsk(formatId)) {
      Errors::MonQuietNext();
      file.Describe(formatId, ffi);
      if (ffi.cancelled) {
        info.cancelled = ffi.cancelled;
        Errors::MonExit();
      }
      failed = !Errors::NoError();
      if (failed && Errors::LastErrorGroup() == 14 && Errors::LastErrorNumber() == 2) Errors::SetError(14, 2, 2);
    }
    if (!failed) formatId = ffi.picture.formatId != 0 ? ffi.picture.formatId : formatId;

    const bool skipSound = path.find(".m2v") != std::string::npos || formatId == 6 || formatId == 7;
    const bool needPicture = (first.flags & FileFmtDef::kFlagPictures) && ffi.picture.readableFlag == 0;
    const bool needSound = !skipSound && (first.flags & FileFmtDef::kFlagSound) && ffi.sound.readableFlag == 0;
    if (failed || needPicture || needSound) {
      if (needPicture) Errors::TraceNote("Video format not supported directly? Checking all formats and DSW");
      if (needSound) Errors::TraceNote("Audio format not supported directly? Checking all formats and DSW");
      if (!TryOtherReaders(file, first, formatId, failed || needPicture, needSound, ffi)) {
        if (failed) {
          unrecognised = true;
          return;
        }
      } else {
        Errors::ClearError();
        formatId = ffi.picture.formatId;
      }
    }

    info.formatId = formatId;
    info.path = path;
    info.description = ffi.description;
    info.fileSize = ffi.picture.fileSize;
    info.picture = ffi.picture;
    info.sound = ffi.sound;
    info.tags = ffi.tags;
    info.jpegMetadata = ffi.jpegMetadata;
    info.cancelled = ffi.cancelled;
    info.mediaField = ffi.picture.mediaField;
    info.kind = UniKindOf(formatId, info.picture.imageCount);
    scope.reset();

    // Numbered sequences of single pictures.
    if ((info.kind == kKindSingle || formatId == FileFmtDef::kFmtJPEG) && seqOptions > 1023 &&
        SeqCheck(info.seq, path, seqOptions)) {
      int32_t files = 0;
      int64_t total = CountSequence(info, files);
      if (files > 0) info.fileSize = total;
      if (files > 1) {
        info.kind = kKindSequence;
        info.picture.imageCount = files;
      }
    }
    ok = true;
  });
  if (!ok || unrecognised || !Errors::NoError()) {
    Errors::ClearError();
    Errors::SetWarning(6, 9, 1);
    return false;
  }
  return true;
}

bool NotIdentified(UniInfoRec& info) {
  info = UniInfoRec{};
  Errors::ClearError();
  Errors::SetWarning(6, 9, 1);
  return false;
}

}  // namespace

void SetSharedHeads(bool enabled) { g_sharedHeads.store(enabled); }

bool UniInfo(const std::string& path, UniInfoRec& info, int32_t seqOptions, UniProgressFn callback,
             void* callbackArg) {
  if (!g_sharedHeads.load()) return Identify(path, nullptr, info, seqOptions, callback, callbackArg);
  FileHead::QFileHead head;
  // A file that cannot be opened and read is nothing any reader could describe.
  if (!head.Open(path)) return NotIdentified(info);
  return Identify(path, &head, info, seqOptions, callback, callbackArg);
}

bool UniInfoFromHead(FileHead::QFileHead& head, UniInfoRec& info, int32_t seqOptions, UniProgressFn callback,
                     void* callbackArg) {
  if (!g_sharedHeads.load()) return Identify(head.Path(), nullptr, info, seqOptions, callback, callbackArg);
  return Identify(head.Path(), &head, info, seqOptions, callback, callbackArg);
}

// ---------------------------------------------------------------------------
// Uni sources

void UniOpen(UniFile& uf, UniInfoRec& info) {
  Errors::Monitored("Conform.UniOpen", [&] {
    uf = UniFile{};
    uf.formatId = info.formatId;
    uf.kind = info.kind;
    uf.path = info.path;
    uf.picture = info.picture;
    uf.sound = info.sound;
    switch (uf.kind) {
      case kKindSingle: break;
      case kKindSequence: uf.seq = info.seq; break;
      case kKindMulti: MviOpen(uf.mvi, uf.path, uf.formatId, info); break;
      default: Errors::SetError(16, 1, 1);
    }
  });
}

void UniImgLoad_(UniFile& uf, Qimg& img, int32_t frame, int32_t /*mediaArg*/, Qimg* alpha) {
  Errors::Monitored("Conform.UniImgLoad_", [&] {
    uf.loaded = 0;
    if (uf.picture.readableFlag == 0) Errors::SetError(12, 5, 1);
    switch (uf.kind) {
      case kKindSingle:
        uf.currentFileName = uf.path;
        ImgLoad(uf.path, img, uf.formatId, alpha);
        uf.loaded = FFBasic::kTrue32;
        uf.currentFrame = 1;
        break;
      case kKindSequence:
        uf.currentFileName = SeqName(uf.seq, frame);
        ImgLoad(uf.currentFileName, img, uf.formatId, alpha);
        uf.currentFrame = frame;
        uf.loaded = FFBasic::kTrue32;
        break;
      case kKindMulti:
        MviImgLoad(uf.mvi, img, frame, alpha);
        uf.currentFrame = uf.mvi.currentFrame;
        uf.loaded = uf.mvi.loaded;
        break;
      default:
        uf.currentFileName = "INVALID FILE";
        Errors::SetError(16, 1, 2);
    }
    // Still pictures carry no frame rate: every frame sits at time 0.
    uf.timePosition = 0.0;
  });
}

void UniImgLoad(UniFile& uf, Qimg& img, int32_t frame, int32_t mediaArg) {
  UniImgLoad_(uf, img, frame, mediaArg, nullptr);
}

void UniCloseEx(UniFile& uf, int32_t, int32_t, int32_t) {
  Errors::Monitored("Conform.UniCloseEx", [&] {
    switch (uf.kind) {
      case kKindMulti: MviClose(uf.mvi); break;
      case kKindNone:
      case kKindSingle:
      case kKindSequence: break;
      default: Errors::SetError(16, 1, 1);
    }
    if (uf.soundBuffer) Basic::MemFree(uf.soundBuffer);
    FFBasic::FFVideoFree(uf.options);
    uf = UniFile{};
  });
}

void UniClose(UniFile& uf) { UniCloseEx(uf, 0, 0, 0); }

// ---------------------------------------------------------------------------
// Multi-frame layer

void MviOpen(MviFile& mf, const std::string& path, int32_t formatId, UniInfoRec& info) {
  Errors::Monitored("Conform.MviOpen", [&] {
    mf = MviFile{};
    mf.formatId = formatId;
    mf.path = path;
    if (const MviHook* hook = FindMviHook(formatId)) {
      hook->open(mf, path);
      if (formatId == FileFmtDef::kFmtJPEG) info.jpegMetadata = mf.metadata;
      return;
    }
    // A format without frame access of its own: its still reader gives frame 1.
    if (!FindReaderHook(formatId)) Errors::SetError(12, 1, 1);
    mf.width = info.picture.width;
    mf.height = info.picture.height;
    mf.components = info.picture.bytesPerPixel;
    mf.frameCount = 1;
    mf.currentFrame = 1;
  });
}

void MviImgLoad(MviFile& mf, Qimg& img, int32_t frame, Qimg* alpha) {
  Errors::Monitored("Conform.MviImgLoad", [&] {
    if (mf.endFlag) Errors::MonExit();
    if (frame > mf.frameCount) Errors::SetError(12, 7, 1);
    mf.loaded = 0;
    const ReaderHook* reader = FindReaderHook(mf.formatId);
    bool fillsAlpha = reader && reader->fillsAlpha;
    if (const MviHook* hook = FindMviHook(mf.formatId)) {
      hook->load(mf, img, frame, alpha);
    } else {
      if (!reader) Errors::SetError(12, 1, 2);
      reader->load(mf.path, img, alpha);
      mf.currentFrame = 1;
    }
    if (alpha && !fillsAlpha) BuildAlpha(img, *alpha);
    mf.loaded = FFBasic::kTrue32;
  });
}

void MviClose(MviFile& mf) {
  Errors::Monitored("Conform.MviClose", [&] {
    if (const MviHook* hook = FindMviHook(mf.formatId)) hook->close(mf);
    mf = MviFile{};
  });
}

// ---------------------------------------------------------------------------
// Numbered sequences

void SeqSplit(SeqDesc& seq, const std::string& path, int32_t options) {
  Errors::Monitored("Conform.SeqSplit", [&] {
    seq = SeqDesc{};
    std::error_code ec;
    std::string full = std::filesystem::absolute(path, ec).string();
    if (ec) full = path;
    const size_t slash = full.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
    const size_t minPos = static_cast<size_t>(options & kSeqMinPosMask);
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };

    // From the last dot, back to the last digit, then over at most 6 digits.
    size_t dot = name.find_last_of('.');
    size_t end = dot == std::string::npos ? name.size() : dot;  // one past the last digit
    while (end > 0 && !isDigit(name[end - 1])) --end;
    size_t start = end;
    while (start > 0 && start - 1 >= minPos && isDigit(name[start - 1]) && end - start < 6) --start;
    if (start == end) {
      const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
      seq.suffix = ext;
      seq.prefix = folder + name.substr(0, name.size() - ext.size());
      return;
    }
    bool negative = (options & kSeqNegative) && start > 0 && name[start - 1] == '-';
    seq.digits = static_cast<int32_t>(end - start);
    seq.firstNumber = std::stoi(name.substr(start, end - start)) * (negative ? -1 : 1);
    seq.prefix = folder + name.substr(0, negative ? start - 1 : start);
    seq.suffix = name.substr(end);
  });
}

std::string SeqName(const SeqDesc& seq, int32_t index) {
  const int64_t value = static_cast<int64_t>(seq.firstNumber) + index - 1;
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (static_cast<int32_t>(digits.size()) < seq.digits)
    digits.insert(0, static_cast<size_t>(seq.digits) - digits.size(), '0');
  return seq.prefix + (value < 0 ? "-" : "") + digits + seq.suffix;
}

bool SeqCheck(SeqDesc& seq, const std::string& path, int32_t options) {
  SeqSplit(seq, path, options);
  seq.secondExists = 0;
  if (seq.digits == 0) return false;
  const bool negativeOnly = (options & kSeqNegative) && !(options & kSeqEnable);
  if (negativeOnly && seq.firstNumber >= 0) return false;
  if (FileExists(SeqName(seq, 2))) seq.secondExists = FFBasic::kTrue32;
  return seq.secondExists != 0;
}

}  // namespace Conform
