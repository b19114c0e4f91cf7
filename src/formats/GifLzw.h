// GifLzw: the variable-length-code LZW decoder of the GIF reader.
#pragma once

#include <cstdint>

namespace FF_GIF {

// One code-table entry: the string of a code is the string of `prefix`
// followed by `suffix`; `first` is its first byte, `length` its length.
struct LzwEntry {
  uint16_t prefix;
  uint16_t length;
  uint8_t suffix;
  uint8_t first;
};

inline constexpr int kLzwCodes = 4096;
inline constexpr int kLzwMaxMinCodeSize = 11;  // a clear code of 4096 would not fit the table

// Decodes one frame's image data: `data` starts with the minimum code size,
// followed by data sub-blocks (length byte, bytes; a zero length ends them).
// Writes at most outSize pixels into `out` using `table` (kLzwCodes entries)
// and returns how many it wrote; fewer than outSize means the data ended (or
// turned invalid) early. Returns -1 when the minimum code size is unusable.
int64_t GIFUnpackLZW_(const uint8_t* data, int64_t size, uint8_t* out, int64_t outSize, LzwEntry* table);

}  // namespace FF_GIF
