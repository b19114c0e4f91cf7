// FF_JPG: JPEG reading and writing through our JPEG codec library
// (libjpg-1.2.0.so, bound at run time).
//
// Reading: JpgOpen, then JpgInfo and/or JpgLoad, then JpgClose. Writing into
// memory: JpgCreateMem, JpgSave, JpgClose. A metadata token taken from an open
// reader makes the writer copy that source's marker segments (EXIF, IPTC, XMP,
// comments) and its colour profile, or with JpgCarry::ColourProfile only the
// profile; the reader must stay open until JpgSave returns.
//
// CMYK and YCCK files are described (4 components, 32 bits) but not readable
// as pictures: re-encoding print data as RGB without colour management would
// change its colours, so the run copies them. An 8-bit image with the grey
// ramp as palette is written as a one-component JPEG. A non-zero `flag` in
// the writer's options asks for progressive scans; `compression` chooses how
// coefficients are quantized: ours, rate-distortion optimised (0, the
// default), or libjpeg-turbo's plain rounding (kJpgPlainQuantization).
//
// The writer never writes past the output buffer: JpgCreateMem takes its
// capacity, and a stream that would not fit fails with 7:11.
#pragma once

#include <cstdint>
#include <string>

#include "../codecs/jpg/jpg_codec.h"
#include "Basic.h"
#include "FFBasic.h"
#include "ImgBasic.h"

namespace FF_JPG {

inline constexpr const char* kJpgLibraryName = "libjpg-1.2.0.so";

// Values of the writer options' `compression`.
inline constexpr int32_t kJpgOurQuantization = 0;
inline constexpr int32_t kJpgPlainQuantization = 1;

// The bound codec functions; `bound` is true only when all six were found.
struct JpgLibrary {
  bool bound = false;
  jpg_open_file_fn jpg_open_file = nullptr;
  jpg_open_mem_fn jpg_open_mem = nullptr;
  jpg_info_fn jpg_info = nullptr;
  jpg_img_load_fn jpg_img_load = nullptr;
  jpg_close_fn jpg_close = nullptr;
  jpg_write_file_fn jpg_write_file = nullptr;
};

// Binds the codec library once (nothing to do when it is bound). A missing
// library or function removes format 8 from both tables and releases it.
void JpgBind();
void JpgUnbind();
// The bound functions, binding on first use.
const JpgLibrary& JpgLib();
// Library file the binder loads (tests point it elsewhere); unbinds first.
void JpgSetLibraryName(const std::string& fileName);

// What a writer takes from the source its metadata token names.
enum class JpgCarry { Everything, ColourProfile };

// The state of one open JPEG, reader or memory writer.
struct JpgFile {
  int32_t handle = 0;     // codec handle; 0 for a writer
  int32_t metadata = 0;   // metadata token; 0 = none
  JpgCarry carry = JpgCarry::Everything;  // writer: what the token contributes
  std::string fileName;   // path read; empty for a memory writer
  void* outBuffer = nullptr;
  int64_t outCapacity = 0;  // bytes available at outBuffer
  int32_t width = 0;
  int32_t height = 0;
  int32_t components = 0;   // 1 grey, 3 colour, 4 CMYK or YCCK
  int32_t frameRefValue = 0;  // components * 3, offered to the frame layer
  int32_t frameCount = 0;
  int32_t currentFrame = 0;
  int32_t memoryWriter = 0;   // -1: made by JpgCreateMem, owns no handle
  uint32_t dpiX = 0;
  uint32_t dpiY = 0;
  FFBasic::QCodecOptions options;
};

void JpgOpen(JpgFile& file, const std::string& path);
// JpgOpen reading the whole of `path` from `source` (a file opened already),
// for decoding. Under a Basic::SourceScope, JpgOpen itself reads only what
// the header needs.
void JpgOpenFrom(JpgFile& file, const std::string& path, Basic::ReadSource* source);
void JpgInfo(JpgFile& file, FFBasic::FFInfoRec& info);
void JpgLoad(JpgFile& file, ImgBasic::Qimg& img);
void JpgClose(JpgFile& file);
void JpgCreateMem(JpgFile& file, void* outBuffer, int64_t outCapacity,
                  const FFBasic::QCodecOptions& options, int32_t metadata,
                  JpgCarry carry = JpgCarry::Everything);
// Encoded length in bytes; 0 when nothing was written. The image is unchanged.
int32_t JpgSave(JpgFile& file, ImgBasic::Qimg& img);
// True for an 8-bit image whose palette is the grey ramp: JpgSave writes it
// as a one-component JPEG.
bool JpgIsGreyImage(const ImgBasic::Qimg& img);

// Load-dispatch entry points: open, load or describe, close.
void JpgLoadFile(const std::string& path, ImgBasic::Qimg& img, ImgBasic::Qimg* alpha);
void JpgInfoFile(const std::string& path, FFBasic::FFInfoRec& info);

}  // namespace FF_JPG
