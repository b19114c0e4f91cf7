// FFBasic: table lookups, writer depths and preparation, codec options and
// in-memory pictures. See FFBasic.h for the extension matching rule.
#include "FFBasic.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <utility>

#include "Basic.h"
#include "Errors.h"
#include "FF_JPG.h"

namespace FFBasic {

using FileFmtDef::Readers;
using FileFmtDef::Writers;
using ImgBasic::Qimg;

namespace {

// Calls fn(row) for every row of the table, in table order, until it returns true.
template <class Fn>
void ForEachRow(FFTable table, Fn&& fn) {
  // Any table value other than kWriters walks the reader table, so callers passing kReaders or
  // another value both search readers.
  if (table == kWriters) {
    for (auto& row : Writers())
      if (fn(row)) return;
  } else {
    for (auto& row : Readers())
      if (fn(row)) return;
  }
}

// The row that lookups return when nothing matches; only its formatId is set, the other fields
// keep their defaults.
FileFmtEntry UnknownRow() {
  FileFmtEntry row;
  row.formatId = kUnknownFormat;
  return row;
}

}  // namespace

// Returns the last dot and what follows it, lowercased, or an empty string when there is no dot or
// the last dot lies before the last '/'; for example "pics/a.JPG" gives ".jpg" and "v1.2/readme"
// gives "". Only '/' counts as a folder separator.
std::string FFPathExtension(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Appending '.' to both the key and each row's list means a key matches only where a dot follows
// it in the list: ".jp." is not found in ".jpg.", while ".jpg." is. The first row in table order
// that matches wins, and rows with formatId 0 are skipped.
FileFmtEntry FFFindByExt(const std::string& path, FFTable table) {
  std::string key = FFPathExtension(path);
  FileFmtEntry found = UnknownRow();
  if (key.size() < 2) return found;  // no extension, or just "."
  key += '.';
  ForEachRow(table, [&](const FileFmtEntry& row) {
    if (row.formatId == 0 || (row.extensions + ".").find(key) == std::string::npos) return false;
    found = row;
    return true;
  });
  return found;
}

int32_t FFFormatOfFile(const std::string& path, FFTable table) {
  return FFFindByExt(path, table).formatId;
}

// Returns the first row with this id; the caller's row is left untouched when the result is false.
bool FFFindById(FFTable table, int32_t formatId, FileFmtEntry& row) {
  bool ok = false;
  if (formatId == 0) return false;  // removed rows carry id 0
  ForEachRow(table, [&](const FileFmtEntry& r) {
    if (r.formatId != formatId) return false;
    row = r;
    ok = true;
    return true;
  });
  return ok;
}

// Index is a raw table position, so removed rows (id 0) are returned too; callers must test
// formatId themselves.
bool FFRow(FFTable table, int index, FileFmtEntry& row) {
  int rows = table == kWriters ? FileFmtDef::kWriterRows : FileFmtDef::kReaderRows;
  if (index < 0 || index >= rows) return false;
  row = table == kWriters ? Writers()[static_cast<size_t>(index)] : Readers()[static_cast<size_t>(index)];
  return true;
}

std::string FFExtensions(int32_t formatId, FFTable table) {
  FileFmtEntry row;
  // kUnknownFormat is rejected before the search, so it never matches a row and yields an empty
  // list.
  if (formatId == kUnknownFormat || !FFFindById(table, formatId, row)) return {};
  return row.extensions;
}

// A mask of 0 takes every live row; otherwise a row is taken when any of its flag bits is in the
// mask. Lists are joined with nothing between them, in table order.
std::string FFExtensionList(uint32_t flagMask, FFTable table) {
  std::string list;
  ForEachRow(table, [&](const FileFmtEntry& row) {
    if (row.formatId != 0 && (flagMask == 0 || (row.flags & flagMask) != 0)) list += row.extensions;
    return false;
  });
  return list;
}

// The which argument is a bit set, so kReaders | kWriters clears both tables. Only the first row
// with this id in each table is reset, so a duplicate id further down stays active.
void FFRemoveFormat(int32_t formatId, int32_t which) {
  if (formatId == 0) return;
  auto clearFirst = [formatId](auto& table) {
    for (auto& row : table)
      if (row.formatId == formatId) {
        row = FileFmtEntry{};
        return;
      }
  };
  if (which & kReaders) clearFirst(Readers());
  if (which & kWriters) clearFirst(Writers());
}

// ---------------------------------------------------------------------------
// Writer depths

const std::array<WriterDepthRow, 22>& WriterDepths() {
  // Each row is a format id and the depth the writer needs for an input of 8, 15, 16, 24, 32 and
  // any other bit depth; a depth of 0 means the image is handed on unconverted.
  static const std::array<WriterDepthRow, 22> rows = {{
      {6, {8, 15, 24, 24, 32, 24}},
      {3, {8, 15, 24, 24, 32, 24}},
      {5, {8, 8, 8, 8, 8, 8}},
      {23, {24, 24, 24, 24, 24, 24}},
      {8, {24, 24, 24, 24, 24, 24}},
      {2, {8, 24, 24, 24, 24, 24}},
      {9, {8, 24, 24, 24, 32, 24}},
      {1, {8, 15, 24, 24, 32, 24}},
      {11, {24, 24, 24, 24, 24, 24}},
      {12, {0, 0, 0, 0, 0, 0}},
      {13, {24, 24, 24, 24, 32, 24}},
      {14, {8, 24, 24, 24, 32, 24}},
      {15, {24, 24, 24, 24, 24, 24}},
      {10, {8, 24, 24, 24, 32, 24}},
      {17, {24, 24, 24, 24, 24, 24}},
      {4, {8, 8, 8, 8, 8, 8}},
      {18, {0, 0, 0, 0, 0, 0}},
      {19, {0, 0, 0, 0, 0, 0}},
      {21, {0, 0, 0, 0, 0, 0}},
      {26, {0, 0, 0, 0, 0, 0}},
      {27, {24, 24, 24, 24, 24, 24}},
      {25, {24, 24, 24, 24, 24, 24}},
  }};
  return rows;
}

// For example format 6 with a 15-bit image gives 15, and format 5 with 24 bits gives 8. An id with
// no row gives kUnknownFormat, which FFInit reports as error 14:1:1.
int32_t FFWriterDepth(int32_t formatId, uint32_t bitsPerPixel) {
  for (const auto& row : WriterDepths()) {
    if (row.formatId != formatId) continue;
    switch (bitsPerPixel) {
      case 8: return row.depths[0];
      case 15: return row.depths[1];
      case 16: return row.depths[2];
      case 24: return row.depths[3];
      case 32: return row.depths[4];
      default: return row.depths[5];
    }
  }
  return kUnknownFormat;
}

// ---------------------------------------------------------------------------
// Writer preparation

void FFInit(int32_t formatId, FFInitRec& prep, Qimg* image, int32_t blockSize) {
  Errors::Monitored("FFBasic.FFInit", [&] {
    // Releases any temporary left from an earlier call, so one FFInitRec can be reused without
    // leaking.
    FFFree(prep);
    int32_t depth = kUnknownFormat;
    if (image && ImgBasic::ImgAssigned(*image)) {
      Qimg* current = image;
      if (blockSize > 1 && (image->width % blockSize != 0 || image->height % blockSize != 0)) {
        // Round each dimension to the nearest multiple of the block size.
        auto nearest = [blockSize](int32_t v) {
          // With a block size of 8, a width of 13 becomes (13+4)/8*8 = 16, a width of 11 becomes
          // 8, and a width of 3 rounds to 0, which the next line raises to 8.
          int32_t r = (v + blockSize / 2) / blockSize * blockSize;
          return r < blockSize ? blockSize : r;
        };
        ImgBasic::_imgalloc_(prep.temp, nearest(image->width), nearest(image->height),
                             image->bitsPerPixel, 1, "FFBasic.FFInit.ffi.temp_img");
        // The padding outside the copied picture is zero-filled.
        std::memset(prep.temp.data, 0, static_cast<size_t>(prep.temp.size));
        ImgBasic::ImgCopyPalette(*image, prep.temp);
        prep.temp.dpiX = image->dpiX;
        prep.temp.dpiY = image->dpiY;
        ImgBasic::ImgInsert(*image, prep.temp, 0, 0);
        prep.tempInUse = kTrue32;
        current = &prep.temp;
      }
      depth = FFWriterDepth(formatId, current->bitsPerPixel);
      // Depth 0 or a depth equal to the current one leaves the picture as it is.
      if (depth != kUnknownFormat && depth > 0 && static_cast<uint32_t>(depth) != current->bitsPerPixel) {
        ImgBasic::ImgConvBpp(*current, prep.temp, static_cast<uint32_t>(depth));
        prep.tempInUse = kTrue32;
      }
    }
    // prep.image is set before the error check, so after a failure it can still point at the
    // caller's image or the temporary.
    prep.image = prep.tempInUse ? &prep.temp : image;
    if (!image || !ImgBasic::ImgAssigned(*image) || depth == kUnknownFormat) Errors::SetError(14, 1, 1);
  });
}

void FFFree(FFInitRec& prep) {
  // Only a temporary this record allocated is freed; the caller's image is never released here.
  if (prep.tempInUse) ImgBasic::ImgFree(prep.temp);
  prep.image = nullptr;
  prep.tempInUse = 0;
}

// ---------------------------------------------------------------------------
// Codec options

void FFVideoInit(QCodecOptions& options, int32_t formatId) {
  // Every field is reset before the format's defaults are applied, so options from a previous
  // format never carry over.
  FFVideoFree(options);
  options.formatId = formatId;
  switch (formatId) {
    case 8: options.quality = 85.0; break;
    case 9: options.compression = 7; break;
    case 10: options.compression = 5; break;
    case 23: options.quality = 1000.0; break;
    case 1:
    case 13:
    case 14:
    case 15:
      options.compression = 1;
      options.flag = kTrue32;
      break;
    default: break;
  }
  options.codecName = FFVideoGetCodecName(options);
}

void FFVideoSetQuality(QCodecOptions& options, double quality) {
  options.quality = quality;
  options.codecName = FFVideoGetCodecName(options);
}

std::string FFVideoGetCodecName(const QCodecOptions& options) {
  const int32_t code = options.compression;
  auto truncated = [&options] {
    double q = std::trunc(options.quality);
    // Clamps to the 32-bit range before the cast, so an extreme or NaN quality cannot overflow; a
    // NaN becomes the lowest value.
    if (!(q > -2147483648.0)) q = -2147483648.0;  // also NaN
    if (q > 2147483647.0) q = 2147483647.0;
    return static_cast<int64_t>(q);
  };
  switch (options.formatId) {
    case 1:
    case 3:
    case 13:
    case 14: return code != 0 ? "Run Length Encoding (RLE)" : "Uncompressed, full frames";
    case 2: return "Run Length Encoding (RLE)";
    case 4: return "LZW compression";
    case 5: return "RLE + pixel difference from previous frame";
    // For example a quality of 85.7 gives "JPEG Quality: 85%".
    case 8: return "JPEG Quality: " + std::to_string(truncated()) + "%";
    case 9: return "PNG Compression Level: " + std::to_string(code) + " of 9";
    case 10:
      switch (code) {
        case 1: return "Uncompressed, full frames";
        case 2: return "CCITT modified Huffman RLE";
        case 3: return "CCITT Group 3 fax encoding";
        case 4: return "CCITT Group 4 fax encoding";
        case 5: return "Variable-Length-Code LZW";
        case 7: return "JPEG DCT compression";
        case 32773: return "PackBits (Macintosh RLE)";
        case 32946: return "Deflate compression (ZIP)";
        default: return "N/A";
      }
    case 15: return code != 0 ? "Binary encoded" : "ASCII encoded";
    case 17: return "Uncompressed, full frames";
    case 23: return "JPEG-2000 Rate: " + Basic::FormatInt(truncated(), 100) + " of 10,000";
    default: return "N/A";
  }
}

void FFVideoFree(QCodecOptions& options) {
  if (options.buffer) Basic::MemFree(options.buffer);
  // The record is reset to its defaults after the buffer is freed, so the old pointer cannot be
  // freed twice.
  options = QCodecOptions{};
}

// ---------------------------------------------------------------------------
// In-memory pictures

bool ImgFromBin(void* bin, int64_t binBytes, Qimg& img) {
  Errors::MonitoredQuiet("FFBasic.ImgFromBin", [&] {
    QBinHeader header{};
    if (!bin || binBytes < static_cast<int64_t>(sizeof header)) Errors::SetError(7, 4, 1);
    std::memcpy(&header, bin, sizeof header);
    const uint8_t* data = static_cast<const uint8_t*>(bin) + sizeof header;
    // The payload must be non-empty and must fit in the bytes that follow the header.
    if (header.dataSize <= 0 || header.dataSize > binBytes - static_cast<int64_t>(sizeof header))
      Errors::SetError(7, 4, 2);
    // Only codec id 8 is accepted here, since decoding goes through the JPEG library alone.
    if (header.codecId != 8) Errors::SetError(7, 1, 3);

    const FF_JPG::JpgLibrary& lib = FF_JPG::JpgLib();
    if (!lib.bound) Errors::SetError(7, 1, 4);
    struct HandleGuard {  // closes the codec handle however the frame is left
      const FF_JPG::JpgLibrary& lib;
      int32_t handle;
      ~HandleGuard() {
        if (handle != 0) lib.jpg_close(handle);
      }
    } guard{lib, lib.jpg_open_mem(data, header.dataSize)};
    if (guard.handle == 0) Errors::SetError(7, 8, 5);
    int32_t components = 0, dpiX = 0, dpiY = 0, token = 0;
    lib.jpg_info(guard.handle, &header.width, &header.height, &components, &dpiX, &dpiY, &token);
    header.bitsPerPixel = components * 8;
    // Writes the width, height and depth that the codec reported back into the caller's buffer,
    // replacing what the header carried.
    std::memcpy(bin, &header, sizeof header);
    // The image is sized from what the codec reports, never from the carried
    // header, so the decoder cannot write past the buffer.
    ImgBasic::_imgalloc_(img, header.width, header.height, static_cast<uint32_t>(header.bitsPerPixel), 6,
                         "FFBasic.ImgFromBin.img");
    int32_t result = lib.jpg_img_load(guard.handle, img.data);
    if (result != 0) Errors::SetError(7, 3, 7);
    // The codec delivers colour blue first; a picture held in memory has
    // always been handed on red first, as it came from the codec.
    if (components == 3) {
      uint8_t* p = img.data;
      // Each 3-byte pixel has its first and third bytes swapped, width times height times in all;
      // single-component pictures are left unchanged.
      for (int64_t i = static_cast<int64_t>(img.width) * img.height; i > 0; --i, p += 3) std::swap(p[0], p[2]);
    }
  });
  // The result is true only when nothing in the monitored block recorded an error.
  return Errors::NoError();
}

}  // namespace FFBasic
