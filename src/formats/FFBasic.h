// FFBasic: lookups over the format tables, the pixel depths each writer
// accepts, the preparation of an image for a writer, the codec options record
// and the format information record that every reader's information routine
// fills.
//
// Extension matching is the subtle part: the path's last extension is
// lower-cased and a "." appended, and a row matches when its list with "."
// appended contains that text. The trailing dot keeps ".tif" from matching a
// row that only lists ".tiff"; the lists themselves are not lower-cased, so
// the ".J" entry of the JPEG row never matches.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "FileFmtDef.h"
#include "ImgBasic.h"

namespace FFBasic {

using FileFmtDef::FileFmtEntry;

// Which table a lookup uses; also the bits of FFRemoveFormat's `which`.
enum FFTable : int32_t {
  kReaders = 1,
  kWriters = 2,
};

inline constexpr int32_t kUnknownFormat = FileFmtDef::kFmtUnknown;
inline constexpr int32_t kTrue32 = -1;  // 32-bit boolean "set"

// Table lookups -------------------------------------------------------------
FileFmtEntry FFFindByExt(const std::string& path, FFTable table);  // id 2147483647: no match
int32_t FFFormatOfFile(const std::string& path, FFTable table);
bool FFFindById(FFTable table, int32_t formatId, FileFmtEntry& row);
bool FFRow(FFTable table, int index, FileFmtEntry& row);
std::string FFExtensions(int32_t formatId, FFTable table);
// Extension lists of all rows whose flags share a bit with mask (0: every row).
std::string FFExtensionList(uint32_t flagMask, FFTable table);
// Clears the first row with the id in the readers (bit 1) and/or writers (bit 2).
void FFRemoveFormat(int32_t formatId, int32_t which);
// The path's last extension, lower-cased, with its dot ("" when it has none).
std::string FFPathExtension(const std::string& path);

// Writer depths --------------------------------------------------------------
// Depth a source of 8, 15, 16, 24, 32 or any other depth is converted to
// before the format writes it; 0 = the format writes no pictures.
struct WriterDepthRow {
  int32_t formatId;
  std::array<int32_t, 6> depths;  // for 8, 15, 16, 24, 32, other
};
const std::array<WriterDepthRow, 22>& WriterDepths();
int32_t FFWriterDepth(int32_t formatId, uint32_t bitsPerPixel);  // 2147483647: no row

// Writer preparation -----------------------------------------------------------
struct FFInitRec {
  ImgBasic::Qimg* image = nullptr;  // what the writer writes
  ImgBasic::Qimg temp;              // converted or padded copy
  int32_t tempInUse = 0;            // -1 when temp holds the image to write
};
// Pads the image to a multiple of blockSize (to the nearest multiple) and
// converts it to the writer's depth, in a temporary when anything changes.
// Error 14:1 when the image is not assigned or the format has no writer row.
void FFInit(int32_t formatId, FFInitRec& prep, ImgBasic::Qimg* image, int32_t blockSize);
void FFFree(FFInitRec& prep);

// Codec options record ----------------------------------------------------------
struct QCodecOptions {
  int32_t formatId = 0;
  int32_t compression = 0;
  int32_t bitRate = 0;       // media writers
  int32_t audioBitRate = 0;  // media writers
  double frameRate = 0.0;    // media writers
  uint32_t dpiX = 0;         // resolution written by still-image writers
  uint32_t dpiY = 0;
  double quality = 0.0;
  int32_t flag = 0;
  std::string codecName;     // from FFVideoGetCodecName
  void* buffer = nullptr;    // attached tracked buffer, released by FFVideoFree
};
void FFVideoInit(QCodecOptions& options, int32_t formatId);
void FFVideoSetQuality(QCodecOptions& options, double quality);
std::string FFVideoGetCodecName(const QCodecOptions& options);
void FFVideoFree(QCodecOptions& options);

// Format information record ------------------------------------------------------
// One stream block; the picture and sound blocks share the layout.
struct FFStreamInfo {
  int32_t formatId = 0;
  int64_t fileSize = 0;
  int32_t mediaField = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPerPixel = 0;  // of the loaded image
  int32_t bitsPerPixel = 0;   // of the loaded image, at least 8
  int32_t srcBitsPerPixel = 0;  // as stored in the file (1 for a bilevel PNG)
  uint32_t dpiX = 0;          // 0 when unknown
  uint32_t dpiY = 0;
  int32_t media1 = 0;
  int32_t media2 = 0;
  int32_t imageCount = 0;     // 1 for a still image, frames for animations
  std::array<int32_t, 7> timing{};  // animated and video formats (GIF: 5th and 6th)
  std::string codecName;
  int32_t streamFlag = 0;     // -1: the stream is present
  int32_t readableFlag = 0;   // -1: the stream can be read
};

inline constexpr int kTagAreaBytes = 1536;

struct FFInfoRec {
  FFStreamInfo picture;
  FFStreamInfo sound;
  std::array<uint8_t, kTagAreaBytes> tags{};
  std::string description;  // the reader row's description
  int32_t cancelled = 0;
  int32_t jpegMetadata = 0;  // JPEG metadata token
};

// In-memory pictures ------------------------------------------------------------
// Header of a picture carried in memory; `dataSize` bytes of data follow it.
struct QBinHeader {
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;
  int32_t dataSize;
  int32_t codecParam;
  int32_t codecId;  // 8: JPEG
};
// Decodes the picture at `bin` (header then data, `binBytes` in all) into img.
// The JPEG codec's red-first order is kept. True when no error occurred.
bool ImgFromBin(void* bin, int64_t binBytes, ImgBasic::Qimg& img);

}  // namespace FFBasic
