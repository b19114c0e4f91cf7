// FF_PNM: portable grey maps and pixmaps, ASCII and binary, with "#"
// comments anywhere in the header and several images of one size per file.
//
// Samples are brought to 8 bits by a shift: value << s for maximum values up
// to 255 (15 gives 240, 1 gives 128), and value >> (bits - 8) for maximum
// values up to 65535, whose binary samples take two bytes, most significant
// first. The scan over the images ends quietly at trailing bytes that are not
// a further image, at an image of another size or type, and at an image the
// file does not hold completely; a first image that is incomplete is a read
// error, one with a broken header an error of its own.
// Not loaded: "P1" and "P4" bitmaps, "P7" (1, "Image format not supported.").
#include "FF_PNM.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "Errors.h"
#include "FFChecks.h"

namespace FF_PNM {
namespace {

constexpr int kMagicLength = 2;
constexpr int kTokenLength = 511;
constexpr int32_t kMaxSampleValue = 65535;

bool IsSpace(int c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Next byte (-1 at the end); a comment reads as the line end that closes it.
int GetChar(PnmFile& pf) {
  if (pf.at >= pf.fill) {
    PNMReadBuf_(pf);
    if (pf.endOfData) return -1;
  }
  int c = pf.buffer[pf.at++];
  ++pf.consumed;
  if (c != '#') return c;
  do {
    if (pf.at >= pf.fill) {
      PNMReadBuf_(pf);
      if (pf.endOfData) return -1;
    }
    c = pf.buffer[pf.at++];
    ++pf.consumed;
  } while (c != '\n' && c != '\r');
  return c;
}

// Skips leading whitespace; the whitespace that ends a token is consumed; a
// token is cut (without consuming more) after maxLength characters.
std::string GetToken(PnmFile& pf, int maxLength) {
  std::string token;
  int c;
  do {
    c = GetChar(pf);
  } while (c >= 0 && IsSpace(c));
  while (c >= 0 && !IsSpace(c)) {
    token.push_back(static_cast<char>(c));
    if (static_cast<int>(token.size()) >= maxLength) break;
    c = GetChar(pf);
  }
  return token;
}

bool ParseInt(const std::string& token, int64_t& value) {
  if (token.empty() || token.size() > 12) return false;
  size_t i = token[0] == '-' || token[0] == '+' ? 1 : 0;
  if (i == token.size()) return false;
  value = 0;
  for (; i < token.size(); ++i) {
    if (token[i] < '0' || token[i] > '9') return false;
    value = value * 10 + (token[i] - '0');
  }
  if (token[0] == '-') value = -value;
  return value >= INT32_MIN && value <= INT32_MAX;
}

// The conversion error of a token that is not a number.
void ConversionError(const std::string& token, int32_t location) {
  Errors::SetErrorText(Errors::kGroupForeign, "'" + token + "' is not a valid integer value", location);
}

void Restart(PnmFile& pf, int64_t position) {
  Basic::FSeek(pf.file, position);
  pf.fill = pf.at = 0;
  pf.consumed = position;
  pf.endOfData = false;
}

// One sample brought to 8 bits.
uint8_t Scale(const PnmFile& pf, int64_t value) {
  value = std::clamp<int64_t>(value, 0, kMaxSampleValue);
  if (pf.maxValue > 255) {
    int drop = std::bit_width(static_cast<uint32_t>(pf.maxValue)) - 8;
    return static_cast<uint8_t>(std::min<int64_t>(value >> drop, 255));
  }
  return static_cast<uint8_t>((value << pf.shift) & 255);
}

struct ImageHeader {
  bool ascii = false;
  int32_t bitsPerPixel = 0;
  int64_t width = 0, height = 0, maxValue = 0;
};

// Reads one header. False (or, for the first image, an error) when it is
// not a usable image header.
bool ReadHeader(PnmFile& pf, ImageHeader& h, bool first) {
  std::string magic = GetToken(pf, kMagicLength);
  if (magic.empty() || magic[0] != 'P') {
    if (first) Errors::SetError(Errors::kGroupImage, 2, 1);
    return false;
  }
  char kind = magic.size() > 1 ? magic[1] : 0;
  h.ascii = kind == '2' || kind == '3';
  h.bitsPerPixel = kind == '2' || kind == '5' ? 8 : kind == '3' || kind == '6' ? 24 : 0;
  int64_t* fields[3] = {&h.width, &h.height, &h.maxValue};
  // Bitmaps have no maximum value; they are not loaded, so their header ends here.
  const int count = h.bitsPerPixel ? 3 : 2;
  for (int i = 0; i < count; ++i) {
    std::string token = GetToken(pf, kTokenLength);
    if (!token.empty() && ParseInt(token, *fields[i])) continue;
    if (first) ConversionError(token, 2);
    return false;
  }
  if (h.bitsPerPixel == 0) return true;
  if (h.width <= 0 || h.height <= 0 || h.maxValue <= 0 || h.maxValue > kMaxSampleValue) {
    if (first) Errors::SetError(Errors::kGroupImage, 4, 3);
    return false;
  }
  // An image too large for the record is refused before its size is used.
  if (FFChecks::ImageBytes(h.width, h.height, h.bitsPerPixel) < 0) {
    if (first) Errors::SetError(Errors::kGroupImage, 1, 4);
    return false;
  }
  return true;
}

}  // namespace

int32_t PnmValueShift(int32_t maxValue) {
  if (maxValue == 1) return 7;  // bilevel grey: 0 and 128, not two shades of black
  for (int32_t s = 0; s <= 6; ++s)
    if ((maxValue >> (7 - s)) != 0) return s;
  return 0;
}

void PNMReadBuf_(PnmFile& pf) {
  int64_t got = 0;
  Basic::FReadTry(pf.file, pf.buffer, kReadBufferBytes, got);
  pf.fill = static_cast<int32_t>(got);
  pf.at = 0;
  pf.endOfData = got == 0;
}

void PnmOpen(PnmFile& pf, const std::string& path) {
  Errors::Monitored("FF_PNM.PnmOpen", [&] {
    pf = PnmFile{};
    Basic::FOpen(pf.file, path, Basic::kOpenRead);
    pf.fileSize = Basic::FSize(pf.file);
    for (;;) {
      const bool first = pf.imageCount == 0;
      ImageHeader h;
      if (!ReadHeader(pf, h, first)) break;
      const int32_t bytesPerPixel = h.bitsPerPixel / 8;
      const int32_t sampleBytes = h.maxValue > 255 ? 2 : 1;
      const int32_t shift = PnmValueShift(static_cast<int32_t>(h.maxValue));
      if (first) {
        pf.width = static_cast<int32_t>(std::min<int64_t>(h.width, INT32_MAX));
        pf.height = static_cast<int32_t>(std::min<int64_t>(h.height, INT32_MAX));
        pf.bitsPerPixel = h.bitsPerPixel;
        pf.bytesPerPixel = bytesPerPixel;
        pf.ascii = h.ascii;
        pf.shift = shift;
        pf.maxValue = static_cast<int32_t>(h.maxValue);
        pf.sampleBytes = sampleBytes;
      } else if (h.width != pf.width || h.height != pf.height || h.bitsPerPixel != pf.bitsPerPixel ||
                 shift != pf.shift || h.ascii != pf.ascii || sampleBytes != pf.sampleBytes) {
        break;
      }
      if (bytesPerPixel == 0) {  // a variant that is not loaded: nothing further is read
        ++pf.imageCount;
        pf.positions.push_back(pf.consumed);
        break;
      }
      const int64_t position = pf.consumed;
      const int64_t samples = h.width * h.height * bytesPerPixel;
      bool complete = true;
      if (h.ascii) {
        for (int64_t i = 0; i < samples && complete; ++i) complete = !GetToken(pf, kTokenLength).empty();
      } else {
        int64_t next = position + samples * sampleBytes;
        complete = next <= pf.fileSize;
        if (complete) Restart(pf, next);
      }
      if (!complete) {
        pf.truncated = first;
        break;
      }
      pf.positions.push_back(position);
      ++pf.imageCount;
    }
    pf.supported = pf.imageCount >= 1 && pf.bytesPerPixel > 0;
  });
}

void PnmLoad(PnmFile& pf, ImgBasic::Qimg& img, int32_t index) {
  Errors::Monitored("FF_PNM.PnmLoad", [&] {
    if (pf.truncated) Errors::SetError(Errors::kGroupFile, 3, 1);
    if (!pf.supported) Errors::SetError(Errors::kGroupImage, 1, 2);
    index = std::clamp(index, 1, pf.imageCount);
    FFChecks::CheckImageGeometry(pf.width, pf.height, pf.bitsPerPixel, 3);
    const int64_t samples = static_cast<int64_t>(pf.width) * pf.height * pf.bytesPerPixel;
    const int64_t position = pf.positions[index - 1];
    if (!pf.ascii) FFChecks::CheckStoredData(position, samples * pf.sampleBytes, pf.fileSize, 4);
    ImgBasic::_imgalloc_(img, pf.width, pf.height, pf.bitsPerPixel, 5, "FF_PNM.PnmLoad.img");
    Restart(pf, position);
    if (pf.ascii) {
      for (int64_t i = 0; i < samples; ++i) {
        std::string token = GetToken(pf, kTokenLength);
        int64_t value = 0;
        if (token.empty()) Errors::SetError(Errors::kGroupFile, 3, 6);
        if (!ParseInt(token, value)) ConversionError(token, 7);
        img.data[i] = Scale(pf, value);
      }
    } else if (pf.sampleBytes == 1) {
      Basic::FRead(pf.file, img.data, samples);
      if (pf.shift)
        for (int64_t i = 0; i < samples; ++i) img.data[i] = static_cast<uint8_t>(img.data[i] << pf.shift);
    } else {  // two bytes per sample, most significant first, row by row
      const int64_t rowSamples = static_cast<int64_t>(pf.width) * pf.bytesPerPixel;
      std::vector<uint8_t> row(static_cast<size_t>(rowSamples * 2));
      for (int64_t y = 0; y < pf.height; ++y) {
        Basic::FRead(pf.file, row.data(), rowSamples * 2);
        uint8_t* out = img.data + y * rowSamples;
        for (int64_t i = 0; i < rowSamples; ++i) out[i] = Scale(pf, (row[2 * i] << 8) | row[2 * i + 1]);
      }
    }
    if (pf.bitsPerPixel == 8) ImgBasic::ImgGreyPalette(img.palette);
    else ImgBasic::ImgSwapRB(img, img);
    pf.nextImage = index + 1;
  });
}

void PnmClose(PnmFile& pf) {
  if (pf.file != Basic::kNoFile) Basic::FClose(pf.file);
  pf.positions.clear();
  pf.imageCount = 0;
  pf.supported = false;
}

void PnmInfo(const std::string& path, FFBasic::FFInfoRec& info) {
  Errors::Monitored("FF_PNM.PnmInfo", [&] {
    PnmFile pf;
    PnmOpen(pf, path);
    FFBasic::FFStreamInfo& p = info.picture;
    p.formatId = 15;
    p.fileSize = pf.fileSize;
    p.width = pf.width;
    p.height = pf.height;
    p.bytesPerPixel = pf.bytesPerPixel;
    p.bitsPerPixel = 8 * pf.bytesPerPixel;
    p.srcBitsPerPixel = 8 * pf.bytesPerPixel;
    p.imageCount = pf.imageCount;
    p.codecName = pf.ascii ? "Ascii encoded" : "Binary encoded";
    p.timing[6] = pf.ascii ? 0 : 1;
    p.streamFlag = pf.width > 0 ? FFBasic::kTrue32 : 0;
    p.readableFlag =
        pf.supported && FFChecks::ImageBytes(pf.width, pf.height, pf.bitsPerPixel) > 0 ? FFBasic::kTrue32 : 0;
    PnmClose(pf);
  });
}

}  // namespace FF_PNM
