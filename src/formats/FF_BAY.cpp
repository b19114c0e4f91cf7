// FF_BAY: raw Bayer mosaics of early digital cameras.
//
// Variants: a bare 307,200-byte 640 x 480 mosaic (no trailer); "100K" files of
// 512 x 384 or 512 x 144 stored as 2 x 2 blocks of 4 consecutive bytes; "BAY 2"
// files whose trailer gives the size, stored row by row. Anything else, a
// trailer that promises more samples than the file holds, or a colour mosaic
// narrower or lower than one 2 x 2 block, is refused as an invalid image.
//
// Demosaicing works on a copy of the mosaic with a one-sample border, filled
// from samples of the same colour, so that every site sees a full 3 x 3
// neighbourhood and no edge case needs code of its own. Each site takes its
// three channels from a per-type pattern of interpolation modes, then a fixed
// saturation boost. Only whole 2 x 2 blocks are demosaiced; an odd last column
// or row repeats its neighbour.
#include "FF_BAY.h"

#include <array>
#include <cmath>
#include <cstring>

#include "Basic.h"
#include "Errors.h"

namespace FF_BAY {

using ImgBasic::Qimg;

namespace {

constexpr int32_t kTrue = -1;
constexpr int32_t kHundredKWidth = 512;
constexpr int64_t kHundredKTallBytes = 197632;   // 512 x 384 + trailer
constexpr int64_t kHundredKShortBytes = 74752;   // 512 x 144 + trailer
constexpr double kSaturationBoost = 1.4;

// Trailer offsets.
constexpr int kTrailerMaker = 0;
constexpr int kTrailerSignature = 3;
constexpr int kTrailerColourMode = 8;
constexpr int kTrailerSpeedCode = 11;
constexpr int kTrailerWidth = 235;
constexpr int kTrailerHeight = 237;

// Interpolation modes: how one channel of a site is taken from its 3 x 3
// neighbourhood (integer means, truncating).
enum Mode : uint8_t {
  kOwn = 0,        // the site's own sample
  kDiagonal = 1,   // the four diagonal neighbours
  kCross = 2,      // the four orthogonal neighbours
  kVertical = 3,   // upper and lower
  kHorizontal = 4, // left and right
  kLeftWedge = 5,  // left, upper-right, lower-right
  kRightWedge = 6, // right, upper-left, lower-left
  kLeftFan = 7,    // lower, upper, left, upper-right, lower-right
  kRightFan = 8,   // lower, right, upper, upper-left, lower-left
};

// Modes for the output bytes blue, green, red of one site.
using SiteModes = std::array<Mode, 3>;
// Sites of a block: top-left, top-right, bottom-left, bottom-right.
using Pattern = std::array<SiteModes, 4>;

Pattern PatternOf(int32_t type) {
  switch (type) {
    case kMosaicGRBG:
      return {{{kVertical, kOwn, kHorizontal}, {kDiagonal, kCross, kOwn},
               {kOwn, kCross, kDiagonal}, {kHorizontal, kOwn, kVertical}}};
    case kMosaicRGGB:
      return {{{kDiagonal, kCross, kOwn}, {kVertical, kOwn, kHorizontal},
               {kHorizontal, kOwn, kVertical}, {kOwn, kCross, kDiagonal}}};
    case kMosaicGBRG:
      return {{{kHorizontal, kOwn, kVertical}, {kOwn, kCross, kDiagonal},
               {kDiagonal, kCross, kOwn}, {kVertical, kOwn, kHorizontal}}};
    case kMosaicCvr5:
      return {{{kRightWedge, kOwn, kVertical}, {kOwn, kLeftFan, kRightWedge},
               {kLeftWedge, kRightFan, kOwn}, {kVertical, kOwn, kLeftWedge}}};
    default:  // kMosaicCvr6
      return {{{kOwn, kRightFan, kLeftWedge}, {kLeftWedge, kOwn, kVertical},
               {kVertical, kOwn, kRightWedge}, {kRightWedge, kLeftFan, kOwn}}};
  }
}

// Entry [m][v]: the channel value v pushed away from the pixel's mean m.
const std::array<uint8_t, 65536>& SaturationTable() {
  static const std::array<uint8_t, 65536> table = [] {
    std::array<uint8_t, 65536> t{};
    for (int m = 0; m < 256; ++m)
      for (int v = 0; v < 256; ++v) {
        long boosted = std::lround(m + (v - m) * kSaturationBoost);
        t[m * 256 + v] = static_cast<uint8_t>(Basic::Clamp(static_cast<int>(boosted), 0, 255));
      }
    return t;
  }();
  return table;
}

// One channel of the site at p in the bordered mosaic, whose rows are
// `stride` samples apart.
int Interpolate(Mode mode, const uint8_t* p, int64_t stride) {
  const int up = p[-stride], down = p[stride], left = p[-1], right = p[1];
  const int upLeft = p[-stride - 1], upRight = p[-stride + 1];
  const int downLeft = p[stride - 1], downRight = p[stride + 1];
  switch (mode) {
    case kOwn: return p[0];
    case kDiagonal: return (upLeft + upRight + downLeft + downRight) / 4;
    case kCross: return (up + down + left + right) / 4;
    case kVertical: return (up + down) / 2;
    case kHorizontal: return (left + right) / 2;
    case kLeftWedge: return (left + upRight + downRight) / 3;
    case kRightWedge: return (right + upLeft + downLeft) / 3;
    case kLeftFan: return (down + up + left + upRight + downRight) / 5;
    case kRightFan: return (down + right + up + upLeft + downLeft) / 5;
  }
  return p[0];
}

void Fail(int32_t group, int32_t number, int32_t location) { Errors::SetError(group, number, location); }

}  // namespace

double BaySpeed_(const std::string& maker, int speedCode) {
  static const double kFast[] = {30, 60, 125, 250, 500, 1000, 2000, 3000, 5000, 10000, 50000, 100000};
  static const double kSlow[] = {250, 500, 1000};
  if (maker == "ML" || maker == "HG") {
    if (speedCode >= 1 && speedCode <= 12) return kFast[speedCode - 1];
  } else if (maker == "EK" || maker == "RO") {
    if (speedCode >= 1 && speedCode <= 3) return kSlow[speedCode - 1];
  }
  return 0.0;
}

std::string BayCodecName_(const std::string& maker, int32_t bytesPerPixel) {
  std::string name = maker;
  if (maker == "EK") name = bytesPerPixel == 1 ? "HR" : "HRC";
  else if (maker == "ML") name = "HG";
  if (bytesPerPixel == 1) name += " (monochrome)";
  else if (bytesPerPixel == 3) name += " (color)";
  return name;
}

void BayOpen_(BayFile& bay, const std::string& path) {
  Errors::Monitored("FF_BAY.BayOpen_", [&] {
    bay = BayFile{};
    Basic::FOpen(bay.file, path, Basic::kOpenRead);
    bay.fileSize = Basic::FSize(bay.file);

    if (bay.fileSize == kPlainVgaBytes) {
      bay.width = 640;
      bay.height = 480;
      bay.bytesPerPixel = 3;
      bay.mosaicType = kMosaicRGGB;
      bay.rowByRow = kTrue;
    } else {
      if (bay.fileSize < kTrailerBytes) Fail(Errors::kGroupImage, 2, 1);
      uint8_t t[kTrailerBytes];
      Basic::FSeek(bay.file, bay.fileSize - kTrailerBytes);
      Basic::FRead(bay.file, t, kTrailerBytes);

      char sig[6] = {};
      std::memcpy(sig, t + kTrailerSignature, 5);
      const std::string signature(sig);  // up to the first zero
      const bool hundredK = signature == "100K";
      if (!hundredK && signature != "BAY 2") Fail(Errors::kGroupImage, 2, 2);

      for (int i = kTrailerMaker; i < kTrailerMaker + 2 && t[i] != 0; ++i)
        bay.maker += static_cast<char>(t[i]);
      bay.speed = BaySpeed_(bay.maker, t[kTrailerSpeedCode]);
      switch (t[kTrailerColourMode]) {
        case 1:
          bay.bytesPerPixel = 3;
          bay.mosaicType = hundredK ? kMosaicGRBG : kMosaicGBRG;
          break;
        case 2:
          bay.bytesPerPixel = 1;
          bay.mosaicType = kMosaicMono;
          break;
        default:
          bay.bytesPerPixel = 0;
          break;
      }

      if (hundredK) {
        bay.width = kHundredKWidth;
        if (bay.fileSize == kHundredKTallBytes) bay.height = 384;
        else if (bay.fileSize == kHundredKShortBytes) bay.height = 144;
        else Fail(Errors::kGroupImage, 2, 3);
        bay.rowByRow = 0;
      } else {
        bay.width = (t[kTrailerWidth] << 8) | t[kTrailerWidth + 1];
        bay.height = (t[kTrailerHeight] << 8) | t[kTrailerHeight + 1];
        bay.rowByRow = kTrue;
        // The mosaic must be in the file, and a colour mosaic needs one whole block.
        const int64_t samples = int64_t{bay.width} * bay.height;
        const int32_t minSide = bay.mosaicType == kMosaicMono ? 1 : 2;
        if (bay.width < minSide || bay.height < minSide || samples > bay.fileSize - kTrailerBytes)
          Fail(Errors::kGroupImage, 2, 4);
      }
    }
    bay.supported = bay.bytesPerPixel != 0 ? kTrue : 0;
    Basic::FSeek(bay.file, 0);
  });
}

void FixCmpsData(const uint8_t* blocks, uint8_t* rows, int32_t width, int32_t height) {
  const int64_t w = width;
  const int32_t blocksPerRow = width / 2;
  for (int32_t pair = 0; pair + 1 < height; pair += 2) {
    const uint8_t* in = blocks + pair * w;
    uint8_t* top = rows + pair * w;
    uint8_t* bottom = top + w;
    for (int32_t k = 0; k < blocksPerRow; ++k, in += 4) {
      top[2 * k] = in[0];
      top[2 * k + 1] = in[1];
      bottom[2 * k] = in[2];
      bottom[2 * k + 1] = in[3];
    }
    // An odd last column has no block; its two samples follow the blocks.
    if (width % 2 != 0) {
      top[w - 1] = in[0];
      bottom[w - 1] = in[1];
    }
  }
  if (height % 2 != 0) std::memcpy(rows + (height - 1) * w, blocks + (height - 1) * w, w);
}

// Copies the even-sized part of the mosaic (we x he samples) into `big`, of
// (we + 2) x (he + 2) samples, and fills its border from same-coloured sites.
void ReorganizeCmpsData_(const uint8_t* mosaic, int32_t width, int32_t we, int32_t he,
                         int32_t type, uint8_t* big) {
  const int64_t bw = we + 2;
  auto at = [&](int32_t row, int32_t col) { return mosaic[int64_t{row} * width + col]; };
  for (int32_t y = 0; y < he; ++y) std::memcpy(big + (y + 1) * bw + 1, mosaic + int64_t{y} * width, we);

  const bool greenFirst = type == kMosaicGRBG || type == kMosaicGBRG;
  const int32_t w = we, h = he;
  for (int32_t k = 0; 2 * k < h; ++k) {
    const int32_t r0 = 2 * k, r1 = 2 * k + 1;
    uint8_t* left0 = big + (r0 + 1) * bw;
    uint8_t* left1 = big + (r1 + 1) * bw;
    if (greenFirst) {
      left0[0] = at(r0, 1);
      left1[0] = at(r0, 0);
      left0[w + 1] = at(r1, w - 1);
      left1[w + 1] = at(r1, w - 2);
    } else {
      left0[0] = at(r1, 0);
      left1[0] = at(r1, 1);
      left0[w + 1] = at(r0, w - 2);
      left1[w + 1] = at(r0, w - 1);
    }
  }
  uint8_t* above = big;
  uint8_t* below = big + (h + 1) * bw;
  for (int32_t m = 0; 2 * m < w; ++m) {
    const int32_t c0 = 2 * m, c1 = 2 * m + 1;
    if (greenFirst) {
      above[c0 + 1] = at(1, c0);
      above[c1 + 1] = at(0, c0);
      below[c0 + 1] = at(h - 1, c1);
      below[c1 + 1] = at(h - 2, c1);
    } else {
      above[c0 + 1] = at(0, c1);
      above[c1 + 1] = at(1, c1);
      below[c0 + 1] = at(h - 2, c0);
      below[c1 + 1] = at(h - 1, c0);
    }
  }
  above[0] = at(1, 1);
  above[w + 1] = at(1, w - 2);
  below[0] = at(h - 2, 1);
  below[w + 1] = at(h - 2, w - 2);
}

void BayColor_(const uint8_t* mosaic, int32_t width, int32_t height, int32_t mosaicType,
               Qimg& img) {
  Errors::Monitored("FF_BAY.BayColor_", [&] {
    const int32_t we = width & ~1, he = height & ~1;
    if (we < 2 || he < 2 || img.bytesPerPixel != 3 || img.width != width || img.height != height)
      Fail(Errors::kGroupImage, 2, 1);
    const auto& boost = SaturationTable();

    uint8_t* big = nullptr;
    const int64_t bw = we + 2;
    Basic::MemAlloc(big, bw * (he + 2), 1, "FF_BAY.ReorganizeCmpsData_.bigCmpsDataOrigP");
    ReorganizeCmpsData_(mosaic, width, we, he, mosaicType, big);

    Pattern pattern = PatternOf(mosaicType);
    const bool alternating = mosaicType == kMosaicCvr5 || mosaicType == kMosaicCvr6;
    const int64_t line = int64_t{width} * 3;
    for (int32_t by = 0; by < he; by += 2) {
      for (int32_t bx = 0; bx < we; bx += 2) {
        for (int site = 0; site < 4; ++site) {
          const int32_t y = by + site / 2, x = bx + site % 2;
          const uint8_t* p = big + (y + 1) * bw + (x + 1);
          int bgr[3];
          for (int c = 0; c < 3; ++c) bgr[c] = Interpolate(pattern[site][c], p, bw);
          const int m = (bgr[0] + bgr[1] + bgr[2] + 1) / 3;
          uint8_t* out = img.data + y * line + int64_t{x} * 3;
          for (int c = 0; c < 3; ++c) out[c] = boost[m * 256 + bgr[c]];
        }
        // The recorder layouts shift by one row from block to block.
        if (alternating) {
          std::swap(pattern[0], pattern[2]);
          std::swap(pattern[1], pattern[3]);
        }
      }
    }
    Basic::MemFree(big);

    // An odd last column or row repeats its neighbour rather than stay undefined.
    if (width != we)
      for (int32_t y = 0; y < he; ++y)
        std::memcpy(img.data + y * line + int64_t{we} * 3, img.data + y * line + int64_t{we - 1} * 3, 3);
    if (height != he) std::memcpy(img.data + int64_t{he} * line, img.data + int64_t{he - 1} * line, line);
  });
}

void BayDecode(const BayFile& bay, const uint8_t* mosaic, Qimg& img) {
  Errors::Monitored("FF_BAY.BayDecode", [&] {
    const int64_t samples = int64_t{bay.width} * bay.height;
    uint8_t* rows = nullptr;
    if (!bay.rowByRow) {
      Basic::MemAlloc(rows, samples, 1, "FF_BAY.BayDecode.newCmpsDataP");
      FixCmpsData(mosaic, rows, bay.width, bay.height);
      mosaic = rows;
    }
    if (bay.mosaicType == kMosaicMono) std::memcpy(img.data, mosaic, static_cast<size_t>(samples));
    else BayColor_(mosaic, bay.width, bay.height, bay.mosaicType, img);
    if (rows) Basic::MemFree(rows);
  });
}

void BayLoad(const std::string& path, Qimg& img) {
  Errors::Monitored("FF_BAY.BayLoad", [&] {
    BayFile bay;
    BayOpen_(bay, path);
    if (!bay.supported) Fail(Errors::kGroupImage, 1, 1);
    ImgBasic::_imgalloc_(img, bay.width, bay.height, 8 * bay.bytesPerPixel, 2, "FF_BAY.BayLoad.img");
    uint8_t* mosaic = nullptr;
    const int64_t samples = int64_t{bay.width} * bay.height;
    Basic::MemAlloc(mosaic, samples, 3, "FF_BAY.BayLoad.cmpsData");
    Basic::FRead(bay.file, mosaic, samples);
    Basic::FClose(bay.file);
    BayDecode(bay, mosaic, img);
    Basic::MemFree(mosaic);
    if (bay.mosaicType == kMosaicMono) ImgBasic::ImgGreyPalette(img.palette);
  });
}

void BayLoadHook(const std::string& path, Qimg& img, Qimg*) { BayLoad(path, img); }

void BayInfo(const std::string& path, FFBasic::FFInfoRec& info) {
  Errors::Monitored("FF_BAY.BayInfo", [&] {
    BayFile bay;
    BayOpen_(bay, path);
    Basic::FClose(bay.file);
    FFBasic::FFStreamInfo& pic = info.picture;
    pic.formatId = FileFmtDef::kFmtBayer;
    pic.fileSize = bay.fileSize;
    pic.width = bay.width;
    pic.height = bay.height;
    pic.bytesPerPixel = bay.bytesPerPixel;
    pic.bitsPerPixel = 8 * bay.bytesPerPixel;
    pic.srcBitsPerPixel = 8 * bay.bytesPerPixel;
    pic.imageCount = 1;
    // The speed value is a 64-bit float across the fifth and sixth timing fields.
    std::memcpy(&pic.timing[4], &bay.speed, sizeof bay.speed);
    pic.timing[6] = bay.mosaicType;
    pic.codecName = BayCodecName_(bay.maker, bay.bytesPerPixel);
    pic.streamFlag = pic.width > 0 ? kTrue : 0;
    pic.readableFlag = bay.supported;
  });
}

}  // namespace FF_BAY
