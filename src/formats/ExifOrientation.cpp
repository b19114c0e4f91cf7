// ExifOrientation: a bounds-checked walk to IFD0's orientation entry, and a
// walk over a JPEG file's header segments to find the EXIF block.
#include "ExifOrientation.h"

#include <cstring>
#include <fstream>
#include <vector>

#include "Basic.h"

namespace ExifOrientation {
namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kTypeShort = 3;
constexpr size_t kExifSignatureBytes = 6;  // "Exif\0\0"
constexpr size_t kIfdEntryBytes = 12;

// Reads 16- and 32-bit values in the block's byte order; the caller has
// checked that the bytes are inside the block.
struct TiffReader {
  const uint8_t* data;
  size_t size;
  bool bigEndian;
  uint16_t U16(size_t at) const {
    return bigEndian ? static_cast<uint16_t>(data[at] << 8 | data[at + 1])
                     : static_cast<uint16_t>(data[at + 1] << 8 | data[at]);
  }
  uint32_t U32(size_t at) const {
    uint32_t hi = U16(at), lo = U16(at + 2);
    return bigEndian ? (hi << 16 | lo) : (lo << 16 | hi);
  }
  bool Has(size_t at, size_t bytes) const { return at <= size && bytes <= size - at; }
};

}  // namespace

int32_t FromExif(const uint8_t* payload, size_t size) {
  if (!payload || size < kExifSignatureBytes || std::memcmp(payload, "Exif\0", 5) != 0) return kAsStored;
  // Offsets inside EXIF count from the TIFF header, which follows the signature.
  TiffReader tiff{payload + kExifSignatureBytes, size - kExifSignatureBytes, false};
  if (!tiff.Has(0, 8)) return kAsStored;
  if (tiff.data[0] == 'M' && tiff.data[1] == 'M')
    tiff.bigEndian = true;
  else if (!(tiff.data[0] == 'I' && tiff.data[1] == 'I'))
    return kAsStored;
  if (tiff.U16(2) != 42) return kAsStored;
  const size_t ifd = tiff.U32(4);
  if (!tiff.Has(ifd, 2)) return kAsStored;
  const size_t entries = tiff.U16(ifd);
  for (size_t i = 0; i < entries; ++i) {
    const size_t at = ifd + 2 + i * kIfdEntryBytes;
    if (!tiff.Has(at, kIfdEntryBytes)) break;
    if (tiff.U16(at) != kOrientationTag) continue;
    // A SHORT with count 1 sits in the first two bytes of the value field.
    if (tiff.U16(at + 2) != kTypeShort || tiff.U32(at + 4) != 1) return kAsStored;
    const uint16_t value = tiff.U16(at + 8);
    return value >= 1 && value <= 8 ? value : kAsStored;
  }
  return kAsStored;
}

int32_t FromJpegFile(const std::string& path) {
  Basic::NoteOpen(path);
  std::ifstream in(path, std::ios::binary);
  uint8_t head[4];
  if (!in.read(reinterpret_cast<char*>(head), 2) || head[0] != 0xFF || head[1] != 0xD8) return kAsStored;
  // Header segments until the first scan; each step moves forward, so the
  // walk ends at the end of the file at the latest.
  for (;;) {
    if (!in.read(reinterpret_cast<char*>(head), 2) || head[0] != 0xFF) return kAsStored;
    uint8_t code = head[1];
    while (code == 0xFF) {  // fill bytes before a marker
      if (!in.read(reinterpret_cast<char*>(&code), 1)) return kAsStored;
    }
    if (code == 0xDA || code == 0xD9) return kAsStored;  // scan or end: no EXIF before it
    if ((code >= 0xD0 && code <= 0xD7) || code == 0x01) continue;  // markers without length
    if (!in.read(reinterpret_cast<char*>(head), 2)) return kAsStored;
    const size_t length = static_cast<size_t>(head[0] << 8 | head[1]);
    if (length < 2) return kAsStored;
    const size_t payloadSize = length - 2;
    if (code == 0xE1) {
      std::vector<uint8_t> payload(payloadSize);
      if (!in.read(reinterpret_cast<char*>(payload.data()), static_cast<std::streamsize>(payloadSize)))
        return kAsStored;
      if (payloadSize >= kExifSignatureBytes && std::memcmp(payload.data(), "Exif\0", 5) == 0)
        return FromExif(payload.data(), payloadSize);
    } else if (!in.seekg(static_cast<std::streamoff>(payloadSize), std::ios::cur)) {
      return kAsStored;
    }
  }
}

}  // namespace ExifOrientation
