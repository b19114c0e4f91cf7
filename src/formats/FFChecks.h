// FFChecks: the checks every reader makes on header fields before they size a
// read or an allocation, so that a file that lies about its contents gives a
// clear error instead of a crash or an allocation of gigabytes.
//
// Stored (uncompressed) pixels must lie inside the file. Packed pixels cannot
// be measured before decoding, so the decoded size is held against the most
// a codec can expand its input (a run-length packet of a few bytes yields at
// most a few hundred pixels). Some codecs can leave areas undefined (end of
// bitmap, shared rows, small frames on a large screen), so images up to
// kSmallImageBytes are allowed whatever their packed size.
#pragma once

#include <cstdint>

namespace FFChecks {

// Decoded bytes always allowed, whatever the packed size.
inline constexpr int64_t kSmallImageBytes = int64_t{16} << 20;

// Byte size of an image of this geometry, or -1 when a dimension is not
// positive or the image would not fit a Qimg. Safe for any 64-bit inputs.
int64_t ImageBytes(int64_t width, int64_t height, uint32_t bitsPerPixel);

// Dimensions that are not positive (or beyond 32 bits) give "Image header
// invalid." (7:4); an image whose byte size does not fit a Qimg gives
// "Image format not supported." (7:1), as the image record itself would.
// Returns the byte size.
int64_t CheckImageGeometry(int64_t width, int64_t height, uint32_t bitsPerPixel, int32_t location);

// `needed` stored bytes at `offset` must lie inside a file of `fileSize`
// bytes: otherwise "Cannot read from file." (6:3), the error a short read
// gives, raised before anything is allocated.
void CheckStoredData(int64_t offset, int64_t needed, int64_t fileSize, int32_t location);

// `decodedBytes` of pixels cannot come out of `packedBytes` of input when the
// codec expands at most `maxExpansion` times: "Cannot decompress image data."
// (7:3).
void CheckPackedData(int64_t decodedBytes, int64_t packedBytes, int64_t maxExpansion, int32_t location);

}  // namespace FFChecks
