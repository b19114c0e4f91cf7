// Building GIF files for the reader's tests: an LZW encoder (the usual one,
// with a clear code when the table is full, or without for the full-table
// case) and a file builder of frames with their extensions.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ClassicTestUtil.h"

// LZW image data: minimum code size, sub-blocks, zero length.
inline std::string GifLzwEncode(const std::vector<uint8_t>& pixels, int minCodeSize, bool clearWhenFull = true,
                                bool endCode = true) {
  std::string packed;
  uint32_t bits = 0;
  int count = 0;
  const int clear = 1 << minCodeSize, end = clear + 1;
  int size = minCodeSize + 1;
  int decoderNext = clear + 2;  // what the decoder's next code will be
  bool firstAfterClear = true;
  std::map<std::pair<int, int>, int> table;
  int next = clear + 2;
  auto put = [&](int code) {
    bits |= static_cast<uint32_t>(code) << count;
    count += size;
    while (count >= 8) {
      packed.push_back(static_cast<char>(bits & 0xFF));
      bits >>= 8;
      count -= 8;
    }
    // The decoder adds an entry for every code but the first after a clear,
    // and widens its codes once the next entry passes the largest code.
    if (code == clear) {
      size = minCodeSize + 1;
      decoderNext = clear + 2;
      firstAfterClear = true;
      return;
    }
    if (!firstAfterClear && decoderNext < 4096) {
      ++decoderNext;
      if (decoderNext > (1 << size) - 1 && size < 12) ++size;
    }
    firstAfterClear = false;
  };
  put(clear);
  int prefix = -1;
  for (uint8_t p : pixels) {
    if (prefix < 0) {
      prefix = p;
      continue;
    }
    auto it = table.find({prefix, p});
    if (it != table.end()) {
      prefix = it->second;
      continue;
    }
    put(prefix);
    if (next < 4096) {
      table[{prefix, p}] = next++;
    } else if (clearWhenFull) {
      put(clear);
      table.clear();
      next = clear + 2;
    }
    prefix = p;
  }
  if (prefix >= 0) put(prefix);
  if (endCode) put(end);
  if (count > 0) packed.push_back(static_cast<char>(bits & 0xFF));
  std::string out(1, static_cast<char>(minCodeSize));
  for (size_t i = 0; i < packed.size(); i += 255) {
    std::string block = packed.substr(i, 255);
    out.push_back(static_cast<char>(block.size()));
    out += block;
  }
  out.push_back(0);
  return out;
}

struct GifFrameRecipe {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> pixels;       // width * height, display order
  bool control = false;              // graphic control extension
  int disposal = 0;
  int delay = 0;
  int transparent = -1;              // -1: flag clear
  int transparentByte = 0;           // index byte written when the flag is clear
  bool interlaced = false;
  std::vector<uint8_t> localTable;   // red-first entries, a power of two
  std::string before;                // bytes written before the frame (extensions)
};

// Stream order of the rows of an interlaced frame.
inline std::vector<uint8_t> GifInterlaceRows(const std::vector<uint8_t>& px, int w, int h) {
  std::vector<uint8_t> out;
  const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int y = start[pass]; y < h; y += step[pass]) out.insert(out.end(), px.begin() + y * w, px.begin() + (y + 1) * w);
  return out;
}

inline int GifTableBits(size_t bytes) {
  int n = 0;
  while ((3u << (n + 1)) < bytes) ++n;
  return n;
}

// A whole file: screen, optional global table (red first) and background.
inline std::string GifFile(int w, int h, const std::vector<uint8_t>& globalTable, int background,
                           const std::vector<GifFrameRecipe>& frames, const std::string& version = "89a",
                           bool trailer = true) {
  Bytes b;
  b.str("GIF" + version).le16(w).le16(h);
  b.u8(globalTable.empty() ? 0 : 0x80 | 0x70 | GifTableBits(globalTable.size())).u8(background).u8(0);
  b.raw(globalTable);
  for (const GifFrameRecipe& f : frames) {
    b.str(f.before);
    if (f.control) {
      int flags = (f.disposal << 2) | (f.transparent >= 0 ? 1 : 0);
      b.u8(0x21).u8(0xF9).u8(4).u8(flags).le16(f.delay).u8(f.transparent >= 0 ? f.transparent : f.transparentByte).u8(0);
    }
    int flags = (f.interlaced ? 0x40 : 0) | (f.localTable.empty() ? 0 : 0x80 | GifTableBits(f.localTable.size()));
    b.u8(',').le16(f.left).le16(f.top).le16(f.width).le16(f.height).u8(flags);
    b.raw(f.localTable);
    b.str(GifLzwEncode(f.interlaced ? GifInterlaceRows(f.pixels, f.width, f.height) : f.pixels, 8));
  }
  if (trailer) b.u8(';');
  return b.get();
}

// A global table of n entries: entry i = (red i, green 2i, blue 3i).
inline std::vector<uint8_t> GifRamp(int n) {
  std::vector<uint8_t> t;
  for (int i = 0; i < n; ++i) t.insert(t.end(), {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i)});
  return t;
}
