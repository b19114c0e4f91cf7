// FF_GIF: the GIF 87a/89a reader (format id 4): frame index, process-wide
// cache of the last fully indexed file, and frame composition on a
// logical-screen canvas.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Basic.h"
#include "FFBasic.h"
#include "ImgBasic.h"

namespace FF_GIF {

// One indexed frame: file position of its graphic control extension (or of
// its image descriptor when it has none) and its delay in hundredths of a
// second, replaced by its duration in ticks once the file is indexed.
struct GifFrameEntry {
  int64_t position = 0;
  int32_t delay = 0;
};

inline constexpr int kFrameBlockEntries = 256;
inline constexpr int kMaxFrameBlocks = 256;  // at most 65,536 frames are indexed

struct GifRect {
  int32_t left = 0, top = 0, width = 0, height = 0;
};

// The state of one open GIF file. Buffers that live between calls are owned
// here (RAII), so a failed call never leaves the state pointing at memory a
// monitor frame released.
struct GifFile {
  int32_t width = 0;          // logical screen
  int32_t height = 0;
  int32_t bytesPerPixel = 1;
  int32_t bitsPerPixel = 8;
  int32_t totalTicks = 0;     // sum of the frame durations
  int32_t frameCount = 0;
  int32_t ticksDone = 0;      // ticks delivered so far
  int32_t nextFrame = 0;      // frames delivered so far (index of the next one, 0-based)
  int32_t repeatTicks = 0;    // ticks still to repeat the current frame
  double frameRate = 0.0;     // frames per second; 0 without delays
  int64_t fileSize = 0;
  int64_t fileDate = 0;       // modification time, nanoseconds
  int32_t background = -1;    // -1: no global colour table
  int32_t transparent = -1;   // of the current frame
  GifRect prevRect;           // previous frame, for its disposal
  int32_t prevDisposal = 0;
  GifRect savedRect;          // disposal 3: the area saved before the frame was drawn
  std::vector<uint8_t> savedArea;
  bool paletteChanged = false;  // the current frame brought a local colour table
  bool partialFrames = false;   // some frame after the first does not cover the screen
  bool simple = true;           // frames can be decoded without replaying earlier ones
  ImgBasic::QPalette palette = {};  // global colour table, blue first
  int32_t file = Basic::kNoFile;
  std::string name;
  std::vector<GifFrameEntry> frames;
  std::vector<uint8_t> prevCanvas;  // the last delivered canvas (empty before the first)
  ImgBasic::QPalette canvasPalette = {};  // the palette delivered with it
};

// Opens and indexes a file; in quick mode only the first frame.
void GIFOpen(GifFile& gif, const std::string& path, bool quick);
// Delivers the next tick of the animation into img (screen-sized, 8 bits) and,
// when alpha is given, an 8-bit alpha plane (0 where the canvas holds the
// frame's transparent index, 255 elsewhere).
void GIFLoadNext(GifFile& gif, ImgBasic::Qimg& img, ImgBasic::Qimg* alpha);
// Delivers tick `index` (1-based).
void GIFLoad(GifFile& gif, ImgBasic::Qimg& img, int32_t index, ImgBasic::Qimg* alpha);
void GIFInfo(const std::string& path, FFBasic::FFInfoRec& info, bool full);
void GIFClose(GifFile& gif);

// Helpers with their own names, open for tests.
// Rows of an interlaced frame (stream order) into display order.
void GIFunInterlace_(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height);
// Forgets the cached index (the next full open indexes the file again).
void GIFDropCache();

}  // namespace FF_GIF
