// GifLzw: GIF's LZW with codes read least significant bit first from data
// sub-blocks.
//
// Strings are never stored: each table entry names its prefix code, its last
// byte, its length and its first byte, so a string is written backwards from
// its last byte in one walk down the prefix chain. Every entry is built from
// a code that already exists, which keeps each chain exactly as long as its
// entry says; that is what makes the walk safe on hostile data.
// Tolerated as most decoders do: a stream without a leading clear code, a
// full table without a clear code (codes stay 12 bits, no new entries), a
// code beyond the next free one (taken as the "previous string plus its
// first byte" case), data after the last pixel. Not tolerated: a minimum code
// size above 11, or a stream whose first code (after a clear) is not a root.
#include "GifLzw.h"

#include <algorithm>

namespace FF_GIF {
namespace {

class BitReader {
 public:
  BitReader(const uint8_t* data, int64_t size) : data_(data), size_(size) {}

  bool ReadCode(int codeSize, int& code) {
    while (count_ < codeSize) {
      int byte;
      if (!NextByte(byte)) return false;
      bits_ |= static_cast<uint32_t>(byte) << count_;
      count_ += 8;
    }
    code = static_cast<int>(bits_ & ((1u << codeSize) - 1));
    bits_ >>= codeSize;
    count_ -= codeSize;
    return true;
  }

 private:
  // Sub-block length bytes are skipped; a zero length ends the data.
  bool NextByte(int& byte) {
    if (pos_ >= blockEnd_) {
      if (ended_ || pos_ >= size_) return false;
      int length = data_[pos_++];
      if (length == 0) {
        ended_ = true;
        return false;
      }
      blockEnd_ = std::min(size_, pos_ + length);
      if (pos_ >= blockEnd_) return false;
    }
    byte = data_[pos_++];
    return true;
  }

  const uint8_t* data_;
  int64_t size_;
  int64_t pos_ = 1;  // after the minimum code size
  int64_t blockEnd_ = 1;
  bool ended_ = false;
  uint32_t bits_ = 0;
  int count_ = 0;
};

}  // namespace

int64_t GIFUnpackLZW_(const uint8_t* data, int64_t size, uint8_t* out, int64_t outSize, LzwEntry* table) {
  if (size < 1 || data[0] > kLzwMaxMinCodeSize) return -1;
  const int minCodeSize = data[0];
  const int clearCode = 1 << minCodeSize;
  const int endCode = clearCode + 1;
  for (int i = 0; i < clearCode; ++i)
    table[i] = LzwEntry{0, 1, static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
  int codeSize = 0, nextCode = 0, maxCode = 0;
  auto reset = [&] {
    codeSize = minCodeSize + 1;
    nextCode = clearCode + 2;
    maxCode = (1 << codeSize) - 1;
  };
  reset();

  int64_t o = 0;
  // Writes the string of `code` at the output position; bytes past the end
  // of the frame are dropped.
  auto emit = [&](int code) {
    const int length = table[code].length;
    int c = code;
    for (int k = length - 1; k >= 0; --k) {
      if (o + k < outSize) out[o + k] = table[c].suffix;
      c = table[c].prefix;
    }
    o = std::min<int64_t>(o + length, outSize);
  };
  auto add = [&](int prefix, uint8_t suffix) {
    table[nextCode] = LzwEntry{static_cast<uint16_t>(prefix), static_cast<uint16_t>(table[prefix].length + 1),
                               suffix, table[prefix].first};
    ++nextCode;
    if (nextCode > maxCode && codeSize < 12) {
      ++codeSize;
      maxCode = (1 << codeSize) - 1;
    }
  };

  BitReader reader(data, size);
  int prev = -1;
  while (o < outSize) {
    int code;
    if (!reader.ReadCode(codeSize, code)) break;
    if (code == clearCode) {
      reset();
      prev = -1;
      continue;
    }
    if (code == endCode) break;
    if (prev < 0) {  // first code after a clear: a single byte
      if (code > clearCode) break;
      emit(code);
    } else if (code < nextCode) {
      emit(code);
      if (nextCode < kLzwCodes) add(prev, table[code].first);
    } else {  // not yet in the table: the previous string plus its first byte
      add(prev, table[prev].first);
      code = nextCode - 1;
      emit(code);
    }
    prev = code;
  }
  return o;
}

}  // namespace FF_GIF
