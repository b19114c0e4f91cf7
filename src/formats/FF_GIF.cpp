// FF_GIF: GIF 87a and 89a. Indexing walks the block structure without
// decoding pixels; loading composes frames on a logical-screen canvas.
//
// The frame search is lenient the way old files need: zero bytes between
// blocks are skipped and, before the first frame, stray bytes are passed over
// up to the image separator. Extensions are skipped by their sub-blocks, so
// binary payloads (colour profiles, application data) cannot be mistaken for
// a frame. After the first frame a separator must follow directly, else the
// index ends there; a truncated file ends the index at the last complete
// frame header.
// Composition: disposal 2 fills the previous frame's rectangle with the
// background index (0 without a global colour table), disposal 3 restores the
// saved area; frames are clipped to the screen; transparent pixels of partial
// frames and of later full frames keep the canvas below. The first frame is
// drawn on a canvas cleared to the background index (or 0).
// Every size read from the file is held against the file before it sizes a
// buffer: a frame's packed data is read only up to the end of the file, and
// a canvas or frame larger than its data could ever fill is refused. A frame
// is decoded only as far as it lies on the screen (rows below the screen are
// never decoded), and a frame rectangle far larger than the screen is refused
// before anything is allocated.
#include "FF_GIF.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Errors.h"
#include "FFChecks.h"
#include "GifLzw.h"

namespace FF_GIF {
namespace {

constexpr int64_t kIndexBufferBytes = 65536;
constexpr int kMaxFrames = kFrameBlockEntries * kMaxFrameBlocks;
// An LZW code of 12 bits yields at most 4,096 pixels.
constexpr int64_t kMaxLzwExpansion = 4096;
constexpr int32_t kMaxFrameTicks = 65535;
// A frame may be larger than the screen (it is clipped), but not by more than
// this many times its area, beyond a size that is always allowed.
constexpr int64_t kMaxFrameToScreen = 4;
constexpr int64_t kAlwaysAllowedFramePixels = int64_t{1} << 20;
constexpr int kGroupMovie = 12;

// Buffered reading of the open file, from any position.
class GifReader_ {
 public:
  GifReader_(int32_t file, uint8_t* buffer, int64_t capacity) : file_(file), buf_(buffer), cap_(capacity) {}

  int64_t Pos() const { return base_ + at_; }
  // Reads up to count bytes; returns how many there were.
  int64_t ReadSome(uint8_t* dest, int64_t count) {
    int64_t done = 0;
    while (done < count) {
      if (at_ == fill_ && !GIFGetNewCmpsData_()) break;
      int64_t n = std::min(count - done, fill_ - at_);
      std::memcpy(dest + done, buf_ + at_, static_cast<size_t>(n));
      at_ += n;
      done += n;
    }
    return done;
  }
  void Seek(int64_t position) {
    if (position >= base_ && position <= base_ + fill_) {
      at_ = position - base_;
    } else {
      base_ = position;
      fill_ = at_ = 0;
    }
  }
  // -1 at the end of the file.
  int Get() {
    if (at_ == fill_ && !GIFGetNewCmpsData_()) return -1;
    return buf_[at_++];
  }
  bool Read(uint8_t* dest, int64_t count) { return ReadSome(dest, count) == count; }
  void Skip(int64_t count) { Seek(Pos() + count); }
  // Data sub-blocks up to and including the zero length; false at the end of the file.
  bool SkipSubBlocks() {
    for (;;) {
      int length = Get();
      if (length < 0) return false;
      if (length == 0) return true;
      Skip(length);
    }
  }

 private:
  // Refills the buffer from the current position.
  bool GIFGetNewCmpsData_() {
    base_ += fill_;
    fill_ = at_ = 0;
    int64_t got = 0;
    if (base_ >= Basic::FSize(file_)) return false;
    Basic::FSeek(file_, base_);
    Basic::FReadTry(file_, buf_, cap_, got);
    fill_ = got;
    return got > 0;
  }

  int32_t file_;
  uint8_t* buf_;
  int64_t cap_;
  int64_t base_ = 0, fill_ = 0, at_ = 0;
};

struct GifFrameHeader_ {
  int64_t position = 0;      // of the graphic control extension, or of the separator
  bool hasControl = false;
  uint8_t controlFlags = 0;
  int32_t delay = 0;
  int32_t transparentIndex = 0;
  GifRect rect;
  uint8_t flags = 0;         // image descriptor flags
};

int LocalTableBytes(uint8_t flags) { return (flags & 0x80) ? 3 << ((flags & 7) + 1) : 0; }

// Finds the next frame from the reader's position; `framesFound` frames
// precede it. False when there is none.
bool GIFGetImgHdr_(GifReader_& r, int32_t framesFound, GifFrameHeader_& h) {
  h = GifFrameHeader_{};
  int64_t separator = -1;
  bool searchSeparator = false;
  while (separator < 0 && !searchSeparator) {
    int64_t p = r.Pos();
    int b = r.Get();
    if (b < 0) return false;
    if (b == 0) continue;
    if (b == ',') {
      separator = p;
    } else if (b == '!') {
      int label = r.Get();
      if (label < 0) return false;
      if (label != 0xF9) {
        if (!r.SkipSubBlocks()) return false;
        continue;
      }
      uint8_t block[255] = {};
      int size = r.Get();
      if (size < 0 || !r.Read(block, size) || !r.SkipSubBlocks()) return false;
      h.position = p;
      h.hasControl = true;
      h.controlFlags = block[0];
      h.delay = block[1] | (block[2] << 8);
      h.transparentIndex = block[3];
      searchSeparator = true;
    } else {  // a stray byte: only tolerated before the first frame
      if (framesFound > 0) return false;
      searchSeparator = true;
    }
  }
  while (separator < 0) {
    int64_t p = r.Pos();
    int b = r.Get();
    if (b < 0) return false;
    if (b == ',') separator = p;
    else if (framesFound > 0) return false;
  }
  uint8_t d[9];
  if (!r.Read(d, sizeof d)) return false;
  if (!h.hasControl) h.position = separator;
  h.rect = GifRect{d[0] | (d[1] << 8), d[2] | (d[3] << 8), d[4] | (d[5] << 8), d[6] | (d[7] << 8)};
  h.flags = d[8];
  return true;
}

bool CoversScreen(const GifFile& gif, const GifRect& r) {
  return (r.left == 0 || r.left >= gif.width) && (r.top == 0 || r.top >= gif.height) && r.width >= gif.width &&
         r.height >= gif.height;
}

// Makes room for frame `index`; false beyond the last indexable frame.
bool GIFChk4ImgFPos_(GifFile& gif, int32_t index) {
  if (index >= kMaxFrames) return false;
  if (index >= static_cast<int32_t>(gif.frames.size()))
    gif.frames.resize((static_cast<size_t>(index) / kFrameBlockEntries + 1) * kFrameBlockEntries);
  return true;
}

int64_t FileDate(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Durations in ticks of the smallest non-zero delay; without delays every
// frame lasts one tick.
void ComputeTiming(GifFile& gif, int32_t smallestDelay) {
  int64_t total = 0;
  gif.frameRate = smallestDelay > 0 ? 100.0 / smallestDelay : 0.0;
  for (int32_t i = 0; i < gif.frameCount; ++i) {
    GifFrameEntry& e = gif.frames[i];
    int32_t ticks = 1;
    if (smallestDelay > 0 && e.delay > 0)
      ticks = static_cast<int32_t>(std::clamp(std::nearbyint(gif.frameRate / (100.0 / e.delay)), 1.0,
                                              static_cast<double>(kMaxFrameTicks)));
    e.delay = ticks;
    total += ticks;
  }
  gif.totalTicks = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

// The process-wide copy of the last fully indexed file.
struct FrameCache {
  bool valid = false;
  GifFile state;
};
FrameCache& Cache() {
  static FrameCache cache;
  return cache;
}

void IndexFrames(GifFile& gif, GifReader_& r) {
  int32_t smallestDelay = 0;
  GifFrameHeader_ h;
  while (GIFChk4ImgFPos_(gif, gif.frameCount) && GIFGetImgHdr_(r, gif.frameCount, h)) {
    gif.frames[gif.frameCount] = GifFrameEntry{h.position, h.delay};
    if (h.delay > 0 && (smallestDelay == 0 || h.delay < smallestDelay)) smallestDelay = h.delay;
    if (gif.frameCount > 0 && !CoversScreen(gif, h.rect)) gif.partialFrames = true;
    int disposal = (h.controlFlags >> 2) & 7;
    if (gif.partialFrames || disposal > 2) gif.simple = false;
    ++gif.frameCount;
    r.Skip(LocalTableBytes(h.flags));
    if (r.Get() < 0 || !r.SkipSubBlocks()) break;  // minimum code size, data
    int64_t after = r.Pos();
    if (r.Get() == ';') break;
    r.Seek(after);
  }
  ComputeTiming(gif, smallestDelay);
}

// Clipped windows of the canvas ------------------------------------------------

GifRect ClipToCanvas(const GifRect& r, int32_t width, int32_t height) {
  int64_t x0 = std::clamp<int64_t>(r.left, 0, width), y0 = std::clamp<int64_t>(r.top, 0, height);
  int64_t x1 = std::clamp<int64_t>(static_cast<int64_t>(r.left) + r.width, 0, width);
  int64_t y1 = std::clamp<int64_t>(static_cast<int64_t>(r.top) + r.height, 0, height);
  return GifRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
                 static_cast<int32_t>(y1 - y0)};
}

void FillWin_(ImgBasic::Qimg& canvas, const GifRect& rect, uint8_t value) {
  GifRect c = ClipToCanvas(rect, canvas.width, canvas.height);
  for (int32_t y = 0; y < c.height; ++y)
    std::memset(canvas.data + static_cast<int64_t>(c.top + y) * canvas.width + c.left, value, c.width);
}

// Saves the clipped area under rect.
void ExtractWin_(const ImgBasic::Qimg& canvas, const GifRect& rect, GifRect& saved, std::vector<uint8_t>& area) {
  saved = ClipToCanvas(rect, canvas.width, canvas.height);
  area.resize(static_cast<size_t>(saved.width) * saved.height);
  if (area.empty()) return;  // the frame lies outside the screen
  for (int32_t y = 0; y < saved.height; ++y)
    std::memcpy(area.data() + static_cast<size_t>(y) * saved.width,
                canvas.data + static_cast<int64_t>(saved.top + y) * canvas.width + saved.left, saved.width);
}

// Puts `src` (rect.width x rect.height bytes) on the canvas at rect's corner,
// clipped; pixels equal to `key` (when 0..255) are left out.
void InsertWin_(ImgBasic::Qimg& canvas, const GifRect& rect, const uint8_t* src, int32_t key) {
  GifRect c = ClipToCanvas(rect, canvas.width, canvas.height);
  for (int32_t y = 0; y < c.height; ++y) {
    const uint8_t* s = src + static_cast<int64_t>(c.top - rect.top + y) * rect.width + (c.left - rect.left);
    uint8_t* d = canvas.data + static_cast<int64_t>(c.top + y) * canvas.width + c.left;
    if (key < 0) {
      std::memcpy(d, s, c.width);
    } else {
      for (int32_t x = 0; x < c.width; ++x)
        if (s[x] != key) d[x] = s[x];
    }
  }
}

void MakeAlpha(const ImgBasic::Qimg& img, int32_t transparent, ImgBasic::Qimg& alpha) {
  ImgBasic::_imgalloc_(alpha, img.width, img.height, 8, 20, "FF_GIF.GIFLoadNext.imgAlpha^");
  ImgBasic::ImgGreyPalette(alpha.palette);
  for (int64_t i = 0; i < static_cast<int64_t>(img.pixelCount); ++i)
    alpha.data[i] = transparent >= 0 && img.data[i] == transparent ? 0 : 255;
}

void ResetPlayback(GifFile& gif) {
  gif.ticksDone = 0;
  gif.nextFrame = 0;
  gif.repeatTicks = 0;
  gif.prevDisposal = 0;
  gif.savedArea.clear();
  gif.prevCanvas.clear();
  gif.transparent = -1;
}

// Copies the minimum code size and the data sub-blocks (with their length
// bytes) at the reader's position into `data` (owner
// "FF_GIF.GIFLoadNext.gf.GIFCmpsBuf"), at most `limit` bytes. Returns the
// number of bytes copied.
int64_t ReadFrameData_(GifReader_& r, int64_t limit, uint8_t*& data) {
  if (limit <= 0) return 0;
  int64_t capacity = std::min<int64_t>(limit, 65536), n = 0;
  Basic::MemAlloc(data, capacity, 30, "FF_GIF.GIFLoadNext.gf.GIFCmpsBuf");
  auto reserve = [&](int64_t need) {
    if (need <= capacity) return;
    capacity = std::min(limit, std::max(need, 2 * capacity));
    Basic::MemAlloc(data, capacity, 31, "FF_GIF.GIFLoadNext.gf.GIFCmpsBuf");
  };
  int first = r.Get();
  if (first < 0) return 0;
  data[n++] = static_cast<uint8_t>(first);
  for (;;) {
    int length = r.Get();
    if (length < 0) break;
    reserve(std::min(limit, n + 1 + length));
    if (n >= capacity) break;
    data[n++] = static_cast<uint8_t>(length);
    if (length == 0) break;
    int64_t want = std::min<int64_t>(length, capacity - n);
    int64_t read = r.ReadSome(data + n, want);
    n += read;
    if (read < length) break;
  }
  return n;
}

// Reads the header of frame `index` through `r`; image error 9 when it is gone.
void ReadFrameHeader(const GifFile& gif, int32_t index, GifReader_& r, GifFrameHeader_& h) {
  r.Seek(gif.frames[index].position);
  if (!GIFGetImgHdr_(r, index, h)) Errors::SetError(Errors::kGroupImage, 9, 10);
}

// A frame rectangle far larger than the screen: "Image header invalid." (7:4).
void CheckFrameRect(const GifFile& gif, const GifRect& rect) {
  const int64_t frame = static_cast<int64_t>(rect.width) * rect.height;
  const int64_t screen = static_cast<int64_t>(gif.width) * gif.height;
  if (frame > std::max(kMaxFrameToScreen * screen, kAlwaysAllowedFramePixels))
    Errors::SetError(Errors::kGroupImage, 4, 13);
}

// Rows of the frame that must be decoded to draw it: none when it lies off the
// screen, else down to the screen's bottom. Interlaced rows arrive out of
// order, so an interlaced frame is decoded whole.
int32_t RowsToDecode(const ImgBasic::Qimg& canvas, const GifRect& rect, bool interlaced) {
  const GifRect visible = ClipToCanvas(rect, canvas.width, canvas.height);
  if (visible.width <= 0 || visible.height <= 0) return 0;
  return interlaced ? rect.height : visible.top + visible.height - rect.top;
}

// Decodes frame `index` onto the canvas in img.
void DrawFrame(GifFile& gif, ImgBasic::Qimg& img, int32_t index) {
  uint8_t headerBuffer[4096];
  GifReader_ r(gif.file, headerBuffer, sizeof headerBuffer);
  GifFrameHeader_ h;
  ReadFrameHeader(gif, index, r, h);
  CheckFrameRect(gif, h.rect);
  const GifRect& rect = h.rect;
  const bool interlaced = (h.flags & 0x40) != 0;
  const int32_t transparent = h.hasControl && (h.controlFlags & 1) ? h.transparentIndex : -1;
  gif.transparent = transparent;

  // Palette: the frame's own table, or the global one.
  if (int tableBytes = LocalTableBytes(h.flags)) {
    uint8_t table[768];
    if (!r.Read(table, tableBytes)) Errors::SetError(Errors::kGroupImage, 9, 11);
    std::memset(img.palette, 0, sizeof img.palette);
    ImgBasic::PalImport(table, img.palette, tableBytes / 3, 3, true);
    gif.paletteChanged = true;
  } else {
    std::memcpy(img.palette, gif.palette, sizeof img.palette);
    gif.paletteChanged = false;
  }

  // Packed data, gathered by its sub-blocks: exactly the frame's data, and
  // never more than the file holds.
  uint8_t* cmps = nullptr;
  const int64_t got = ReadFrameData_(r, gif.fileSize - r.Pos(), cmps);
  if (got <= 0) Errors::SetError(Errors::kGroupImage, 9, 12);
  // Only the rows that reach the screen are decoded.
  const GifRect drawn{rect.left, rect.top, rect.width, RowsToDecode(img, rect, interlaced)};
  const int64_t pixels = static_cast<int64_t>(drawn.width) * drawn.height;

  // Disposal of this frame, applied before the next one is drawn.
  gif.prevDisposal = h.hasControl ? (h.controlFlags >> 2) & 7 : 0;
  gif.prevRect = rect;
  if (gif.prevDisposal == 3) ExtractWin_(img, rect, gif.savedRect, gif.savedArea);

  if (pixels > 0) {
    FFChecks::CheckPackedData(pixels, got, kMaxLzwExpansion, 15);
    const bool direct = rect.left == 0 && rect.top == 0 && rect.width == img.width && rect.height == img.height &&
                        !interlaced && (index == 0 || transparent < 0);
    uint8_t* out = img.data;
    uint8_t* temp = nullptr;
    if (!direct) {
      Basic::MemAlloc(temp, pixels, 16, "FF_GIF.GIFLoadNext.ih_temp");
      out = temp;
    }
    LzwEntry* table = nullptr;
    Basic::MemAlloc(table, int64_t{kLzwCodes} * sizeof(LzwEntry), 17, "FF_GIF.GIFLoadNext.gf.GIFLZWChBuf");
    if (GIFUnpackLZW_(cmps, got, out, pixels, table) < pixels) Errors::SetError(Errors::kGroupImage, 3, 18);
    Basic::MemFree(table);
    if (interlaced) {
      uint8_t* sprite = nullptr;
      Basic::MemAlloc(sprite, pixels, 19, "FF_GIF.GIFLoadNext.ih_sprite");
      GIFunInterlace_(temp, sprite, rect.width, rect.height);
      Basic::MemFree(temp);
      temp = sprite;
    }
    if (!direct) {
      InsertWin_(img, drawn, temp, transparent);
      Basic::MemFree(temp);
    }
  }
  Basic::MemFree(cmps);
}

}  // namespace

void GIFunInterlace_(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height) {
  static constexpr int kStart[4] = {0, 4, 2, 1};
  static constexpr int kStep[4] = {8, 8, 4, 2};
  int64_t row = 0;
  for (int pass = 0; pass < 4; ++pass)
    for (int64_t y = kStart[pass]; y < height; y += kStep[pass])
      std::memcpy(dst + y * width, src + row++ * width, static_cast<size_t>(width));
}

void GIFDropCache() { Cache() = FrameCache{}; }

void GIFOpen(GifFile& gif, const std::string& path, bool quick) {
  Errors::Monitored("FF_GIF.GIFOpen", [&] {
    gif = GifFile{};
    Basic::FOpen(gif.file, path, Basic::kOpenRead);
    uint8_t h[13];
    Basic::FRead(gif.file, h, sizeof h);
    if (std::memcmp(h, "GIF", 3) != 0 || (std::memcmp(h + 3, "87a", 3) != 0 && std::memcmp(h + 3, "89a", 3) != 0))
      Errors::SetError(Errors::kGroupImage, 2, 1);
    gif.name = path.substr(0, 255);
    gif.fileSize = Basic::FSize(gif.file);
    gif.fileDate = FileDate(path);
    gif.width = h[6] | (h[7] << 8);
    gif.height = h[8] | (h[9] << 8);
    if (h[10] & 0x80) {
      int entries = 2 << (h[10] & 7);
      uint8_t table[768];
      Basic::FRead(gif.file, table, 3 * entries);
      ImgBasic::PalImport(table, gif.palette, entries, 3, true);
      gif.background = h[11];
    }
    const int64_t firstBlock = Basic::FPos(gif.file);

    if (!quick) {
      FrameCache& cache = Cache();
      if (cache.valid && cache.state.name == gif.name && cache.state.fileSize == gif.fileSize &&
          cache.state.fileDate == gif.fileDate) {
        int32_t file = gif.file;
        gif = cache.state;
        gif.file = file;
        return;
      }
      cache = FrameCache{};
    }

    uint8_t* buffer = nullptr;
    Basic::MemAlloc(buffer, kIndexBufferBytes, 2, "FF_GIF.GIFOpen.gf.GIFCmpsBuf");
    GifReader_ r(gif.file, buffer, kIndexBufferBytes);
    r.Seek(firstBlock);
    if (quick) {
      GifFrameHeader_ fh;
      if (GIFGetImgHdr_(r, 0, fh)) {
        GIFChk4ImgFPos_(gif, 0);
        gif.frames[0] = GifFrameEntry{fh.position, 1};
        gif.frameCount = 1;
        gif.totalTicks = 1;
        gif.frameRate = fh.delay > 0 ? 100 / fh.delay : 0;
      }
    } else {
      IndexFrames(gif, r);
    }
    Basic::MemFree(buffer);
    if (!quick) {
      Cache().state = gif;
      Cache().state.file = Basic::kNoFile;
      Cache().valid = true;
    }
  });
}

void GIFLoadNext(GifFile& gif, ImgBasic::Qimg& img, ImgBasic::Qimg* alpha) {
  Errors::Monitored("FF_GIF.GIFLoadNext", [&] {
    if (gif.repeatTicks <= 0 && gif.nextFrame >= gif.frameCount) Errors::SetError(kGroupMovie, 7, 1);
    const int64_t canvasBytes = FFChecks::CheckImageGeometry(gif.width, gif.height, 8, 2);
    FFChecks::CheckPackedData(canvasBytes, gif.fileSize, kMaxLzwExpansion, 3);
    if (gif.repeatTicks <= 0) {  // a new frame: its rectangle is checked before the canvas exists
      uint8_t headerBuffer[512];
      GifReader_ r(gif.file, headerBuffer, sizeof headerBuffer);
      GifFrameHeader_ h;
      ReadFrameHeader(gif, gif.nextFrame, r, h);
      CheckFrameRect(gif, h.rect);
    }
    ImgBasic::_imgalloc_(img, gif.width, gif.height, 8, 4, "FF_GIF.GIFLoadNext.ih");
    const uint8_t background = gif.background >= 0 ? static_cast<uint8_t>(gif.background) : 0;
    if (gif.prevCanvas.size() == static_cast<size_t>(canvasBytes))
      std::memcpy(img.data, gif.prevCanvas.data(), static_cast<size_t>(canvasBytes));
    else
      std::memset(img.data, background, static_cast<size_t>(canvasBytes));

    ++gif.ticksDone;
    if (gif.repeatTicks > 0) {  // the current frame lasts another tick
      --gif.repeatTicks;
      std::memcpy(img.palette, gif.canvasPalette, sizeof img.palette);
    } else {
      const int32_t index = gif.nextFrame;
      gif.repeatTicks = gif.frames[index].delay - 1;
      ++gif.nextFrame;
      if (gif.prevDisposal == 2) FillWin_(img, gif.prevRect, background);
      if (gif.prevDisposal == 3 && !gif.savedArea.empty()) InsertWin_(img, gif.savedRect, gif.savedArea.data(), -1);
      DrawFrame(gif, img, index);
      std::memcpy(gif.canvasPalette, img.palette, sizeof img.palette);
    }
    if (alpha) MakeAlpha(img, gif.transparent, *alpha);
    gif.prevCanvas.assign(img.data, img.data + canvasBytes);
  });
}

void GIFLoad(GifFile& gif, ImgBasic::Qimg& img, int32_t index, ImgBasic::Qimg* alpha) {
  Errors::Monitored("FF_GIF.GIFLoad", [&] {
    if (index < 0 || index > gif.totalTicks) Errors::SetError(kGroupMovie, 1, 1);
    index = std::max(index, 1);
    if (gif.simple) {
      // Every frame covers the screen: start at the frame that holds the tick.
      int32_t frame = 0;
      int64_t firstTick = 1;
      while (frame + 1 < gif.frameCount && firstTick + gif.frames[frame].delay <= index)
        firstTick += gif.frames[frame++].delay;
      ResetPlayback(gif);
      gif.nextFrame = frame;
      GIFLoadNext(gif, img, alpha);
      gif.ticksDone = index;
      gif.repeatTicks = static_cast<int32_t>(std::max<int64_t>(0, firstTick + gif.frames[frame].delay - 1 - index));
      return;
    }
    if (index <= gif.ticksDone) ResetPlayback(gif);
    while (gif.ticksDone < index) {
      // Repeated ticks before the wanted one show nothing new: pass over them.
      if (gif.repeatTicks > 0 && gif.ticksDone + 1 < index) {
        int32_t skip = std::min(gif.repeatTicks, index - gif.ticksDone - 1);
        gif.repeatTicks -= skip;
        gif.ticksDone += skip;
        continue;
      }
      GIFLoadNext(gif, img, alpha);
    }
  });
}

void GIFInfo(const std::string& path, FFBasic::FFInfoRec& info, bool full) {
  Errors::Monitored("FF_GIF.GIFInfo", [&] {
    GifFile gif;
    GIFOpen(gif, path, !full);
    FFBasic::FFStreamInfo& p = info.picture;
    p.formatId = 4;
    p.fileSize = gif.fileSize;
    p.width = gif.width;
    p.height = gif.height;
    p.bytesPerPixel = 1;
    p.bitsPerPixel = 8;
    p.srcBitsPerPixel = 8;
    p.imageCount = gif.totalTicks;
    static_assert(sizeof(double) == 2 * sizeof(int32_t));
    std::memcpy(&p.timing[4], &gif.frameRate, sizeof gif.frameRate);
    p.codecName = "Variable-Length-Code LZW (Lempel-Ziv & Welch)";
    p.streamFlag = gif.width > 0 ? FFBasic::kTrue32 : 0;
    p.readableFlag = gif.width > 0 && gif.frameCount > 0 && FFChecks::ImageBytes(gif.width, gif.height, 8) > 0
                         ? FFBasic::kTrue32
                         : 0;
    GIFClose(gif);
  });
}

void GIFClose(GifFile& gif) {
  if (gif.file != Basic::kNoFile) Basic::FClose(gif.file);
  gif = GifFile{};
}

}  // namespace FF_GIF
