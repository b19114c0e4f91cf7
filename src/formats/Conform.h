// Conform: the single door through which the application reads picture
// files. It finds a file's format from its extension, asks the format's
// information routine to describe it, and loads pictures through the right
// reader, hiding three kinds of sources behind one "uni" interface: single
// images, numbered sequences of single-image files, and multi-frame sources
// (animations, and JPEG opened through the frame layer so that its source
// stays open for the metadata copy).
//
// READER CONTRACT (for every format reader hooked into the dispatch)
// - Declare in your FF_<NAME>.h, in namespace FF_<NAME>:
//     void XxxLoad(const std::string& path, ImgBasic::Qimg& img, ImgBasic::Qimg* alpha);
//     void XxxInfo(const std::string& path, FFBasic::FFInfoRec& info);
//   Load opens, reads and closes the file itself. `alpha` is null or an image
//   to fill; only readers hooked with fillsAlpha = true (GIF) touch it, for the
//   others the dispatch builds it (opaque, or from the 4th byte of 32-bit).
// - Hook it by replacing your format's line in kReaderHooks (Conform.cpp):
//     {FileFmtDef::kFmtTGA, FF_TGA::TGALoad, FF_TGA::TGAInfo, false},
//   Conform.cpp already includes FF_BMP.h FF_TGA.h FF_PCX.h FF_GIF.h FF_PNM.h
//   FF_SGI.h FF_RAS.h FF_XPM.h FF_TIF.h FF_BAY.h FF_CVR.h FF_JP2.h when they
//   exist. A format bound to a run-time library replaces its line in
//   kLibraryBinders too (bind + unbind; the binder removes its format from
//   the tables when the library or a function is missing). A multi-frame
//   format may add a line to kMviHooks; without one, frame 1 of a kind-3
//   source is loaded through the still reader and frame 2 is "End of movie".
// - Errors: wrap each routine in Errors::Monitored("FF_XXX.Routine", ...) and
//   fail with Errors::SetError(group, number, location): 7:2 wrong signature,
//   7:4 bad header, 7:9 corrupt data, 6:3 short read (Basic::FRead raises it).
//   Never crash and never read past the data on any input.
// - Info: fill info.picture: formatId, fileSize, width, height, bytesPerPixel
//   and bitsPerPixel of the image Load will produce (at least 8),
//   srcBitsPerPixel as stored, dpiX/dpiY (0 when unknown), imageCount (1 for a
//   still), codecName, and streamFlag = readableFlag = -1 when width > 0.
//   Leave `description` alone: FFInfo copies it from the reader table.
// - Signature: a test of the file's first bytes (FileHead) that is true for
//   every file the information routine can accept; identification skips a
//   reader whose test fails. It may say yes too often, never too seldom.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "FFBasic.h"
#include "FileHead.h"
#include "ImgBasic.h"

namespace Conform {

using FFBasic::FFInfoRec;
using FFBasic::FFStreamInfo;
using ImgBasic::Qimg;

// Source kinds.
enum UniKind : int32_t {
  kKindNone = 0,
  kKindSingle = 1,    // single image file
  kKindSequence = 2,  // numbered sequence of image files
  kKindMulti = 3,     // multi-frame source
};
int32_t UniKindOf(int32_t formatId, int32_t imageCount);

// Progress callback handed through to media readers: nonzero cancels.
using UniProgressFn = int32_t (*)(void* arg, int64_t position, int64_t total);

// Sequence description: prefix + zero-padded number + suffix.
struct SeqDesc {
  std::string prefix;   // folder and the name up to the digits
  std::string suffix;   // the rest after the digits, extension included
  int32_t digits = 0;   // 0..6; 0 = the name has no usable number
  int32_t firstNumber = 0;
  int32_t secondExists = 0;  // -1 when the sequence's second file exists
};
// Option bits of sequence options.
inline constexpr int32_t kSeqMinPosMask = 1023;
inline constexpr int32_t kSeqEnable = 1024;
inline constexpr int32_t kSeqNegative = 2048;

void SeqSplit(SeqDesc& seq, const std::string& path, int32_t options);
std::string SeqName(const SeqDesc& seq, int32_t index);
bool SeqCheck(SeqDesc& seq, const std::string& path, int32_t options);

// What UniInfo produces.
struct UniInfoRec {
  int32_t formatId = 0;
  int32_t kind = 0;
  std::string path;
  int64_t fileSize = 0;
  std::string description;
  FFStreamInfo picture;
  FFStreamInfo sound;
  std::array<uint8_t, FFBasic::kTagAreaBytes> tags{};
  int32_t jpegMetadata = 0;  // JPEG metadata token
  int32_t cancelled = 0;
  int32_t mediaField = 0;
  SeqDesc seq;
  UniProgressFn callback = nullptr;
  void* callbackArg = nullptr;
};

// Multi-frame state: the format's own open record and the values the uni
// layer reads the same way for every format.
struct MviFile {
  int32_t formatId = 0;
  std::shared_ptr<void> record;  // the format's open record (JPEG: FF_JPG::JpgFile)
  std::string path;
  int32_t width = 0;
  int32_t height = 0;
  int32_t components = 0;
  int32_t frameCount = 0;
  int32_t currentFrame = 0;
  int32_t endFlag = 0;    // -1: no more frames
  int32_t metadata = 0;   // JPEG metadata token of the open source
  int32_t loaded = 0;
};

// An open source.
struct UniFile {
  int32_t formatId = 0;
  int32_t kind = 0;
  std::string path;
  std::string currentFileName;
  FFStreamInfo picture;
  FFStreamInfo sound;
  int32_t loaded = 0;
  int32_t currentFrame = 0;
  double timePosition = 0.0;  // seconds
  MviFile mvi;
  SeqDesc seq;
  FFBasic::QCodecOptions options;
  void* soundBuffer = nullptr;  // tracked, released by UniCloseEx
};

// Hooks ----------------------------------------------------------------------
using ReaderLoadFn = void (*)(const std::string& path, Qimg& img, Qimg* alpha);
using ReaderInfoFn = void (*)(const std::string& path, FFInfoRec& info);
using ReaderSignatureFn = bool (*)(FileHead::QFileHead& head);
struct ReaderHook {
  int32_t formatId;
  ReaderLoadFn load;
  ReaderInfoFn info;
  bool fillsAlpha;  // the reader fills the alpha image itself (GIF)
  ReaderSignatureFn signature = nullptr;  // nullptr: every file may be one
};
const ReaderHook* FindReaderHook(int32_t formatId);

using MviOpenFn = void (*)(MviFile& mf, const std::string& path);
using MviLoadFn = void (*)(MviFile& mf, Qimg& img, int32_t frame, Qimg* alpha);
using MviCloseFn = void (*)(MviFile& mf);
struct MviHook {
  int32_t formatId;
  MviOpenFn open;
  MviLoadFn load;
  MviCloseFn close;
};

// Runs every codec library binder once (application start-up), and releases
// them (shutdown).
void BindLibraries();
void FreeLibraries();

// Loading --------------------------------------------------------------------
// Format id 2147483647: found from the extension.
void ImgLoad(const std::string& path, Qimg& img, int32_t formatId, Qimg* alpha = nullptr);
void FFInfo(const std::string& path, int32_t formatId, FFInfoRec& info,
            UniProgressFn callback = nullptr, void* callbackArg = nullptr);

// Identification: the extension's reader describes the file; when it cannot,
// the other readers that carry the same kind of stream are tried in table
// order. The file is opened and its head read once; every reader looks at
// those bytes (a reader whose signature test fails is not asked at all).
bool UniInfo(const std::string& path, UniInfoRec& info, int32_t seqOptions = 0,
             UniProgressFn callback = nullptr, void* callbackArg = nullptr);
// The same from a head read already (its path names the file).
bool UniInfoFromHead(FileHead::QFileHead& head, UniInfoRec& info, int32_t seqOptions = 0,
                     UniProgressFn callback = nullptr, void* callbackArg = nullptr);
// Tests only: false makes every reader open the file itself and skips the
// signature tests, the way identification worked before heads were shared.
void SetSharedHeads(bool enabled);
void UniOpen(UniFile& uf, UniInfoRec& info);
void UniImgLoad_(UniFile& uf, Qimg& img, int32_t frame, int32_t mediaArg, Qimg* alpha);
void UniImgLoad(UniFile& uf, Qimg& img, int32_t frame, int32_t mediaArg = 0);
void UniCloseEx(UniFile& uf, int32_t media1, int32_t media2, int32_t media3);
void UniClose(UniFile& uf);

void MviOpen(MviFile& mf, const std::string& path, int32_t formatId, UniInfoRec& info);
void MviImgLoad(MviFile& mf, Qimg& img, int32_t frame, Qimg* alpha);
void MviClose(MviFile& mf);

}  // namespace Conform
