// ExifOrientation: the one EXIF value the optimizer needs itself, the
// orientation of IFD0 (tag 0x0112), which says how the stored pixels must be
// turned to display as the camera meant: 1 as stored, 2 mirrored, 3 turned
// 180 degrees, 4 flipped, 5 transposed, 6 turned 90 degrees clockwise, 7
// transversed, 8 turned 90 degrees anticlockwise.
//
// Only IFD0 is read, in either byte order; every offset and count is checked
// against the block before it is used, so a damaged or hostile block can only
// give "as stored" (1), never a read outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ExifOrientation {

inline constexpr int32_t kAsStored = 1;

// From the payload of an APP1 segment (starting with "Exif\0\0" and the TIFF
// header). 1 when the block has no valid orientation.
int32_t FromExif(const uint8_t* payload, size_t size);

// From the first EXIF segment of a JPEG file's header (the segments before
// the first scan). 1 when the file has none or cannot be read.
int32_t FromJpegFile(const std::string& path);

}  // namespace ExifOrientation
