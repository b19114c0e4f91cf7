// PalOpt: reduction of a true-colour image (or re-indexing of an 8-bit one) to
// 8 bits with a palette of at most 256 colours built from the image itself.
//
// The palette comes from a 64x64x64 histogram of 6-bit colour cells cut into
// boxes, always splitting the box and axis of largest weighted variance at its
// midpoint. After the palette is built the histogram array is reused as the
// inverse map (cell -> palette index). Pixels are then remapped by nearest
// colour, by damped error diffusion or by an ordered 128x128 threshold matrix.
//
// The working area is one process-wide tracked block: one reduction at a time.
#pragma once

#include <cstdint>

#include "ImgBasic.h"

namespace PalOpt {

inline constexpr int kCells = 262144;     // 64 * 64 * 64
inline constexpr int kMaxBoxes = 256;
inline constexpr int kMatrixSize = 128;   // threshold matrix side
// Colour distance weights: squares of the luminance shares 30, 59, 11 (%).
inline constexpr int kWeightR = 900;
inline constexpr int kWeightG = 3481;
inline constexpr int kWeightB = 121;

// Remap modes.
enum RemapMode : int { kRemapNearest = 0, kRemapDither = 1, kRemapDiffuse = 2 };

// A sub-cube of the cell space, inclusive 6-bit bounds.
struct Box {
  int32_t r0 = 0, r1 = 0, g0 = 0, g1 = 0, b0 = 0, b1 = 0;
  int32_t extentR = 0, extentG = 0, extentB = 0;
  int32_t diagonal = 0;  // extentR^2*900 + extentG^2*3481 + extentB^2*121
  double varianceR = 0.0, varianceG = 0.0, varianceB = 0.0;
  int32_t midR = 0, midG = 0, midB = 0;
};

// The working area.
struct WorkArea {
  // Counting: -1 empty, else pixel count - 1 (saturating). After PalOptimize:
  // palette index per cell, -1 for a cell not mapped yet.
  int32_t cells[kCells];
  int32_t usedCells;
  ImgBasic::QPalette palette;
  int32_t correction[256];  // 6-bit level * 4 -> 8-bit value (0..3 -> 0)
  int32_t boxCount;
  Box boxes[kMaxBoxes];
  int32_t target;           // palette entries wanted, 2..256
};

// Packed cell number of an 8-bit colour.
inline int CellOf(int r, int g, int b) { return (r >> 2) + ((g >> 2) << 6) + ((b >> 2) << 12); }

// Whole reduction: PalInit, PalHistogram, PalOptimize(256), PalRemap, release.
void PalConvTo8(ImgBasic::Qimg& src, ImgBasic::Qimg& dst, int remapMode);

void PalInit();                               // allocate if needed, clear counts
void PalDone();                               // release the working area
void PalHistogram(const ImgBasic::Qimg& img);  // count pixels into cells
void PalOptimize(int target);                 // palette and inverse map
// Remaps src into dst (8-bit, allocated here); src and dst must differ. The
// source is only read: error diffusion keeps its adjusted rows in buffers.
void PalRemap(ImgBasic::Qimg& src, ImgBasic::Qimg& dst, int mode);
// Index of the nearest of the first `count` entries (ties: lower index).
int PalNearest(int r, int g, int b, const uint8_t* palette, int count);

// The working area, or null when none is allocated (tests look inside).
WorkArea* PalWorkArea();

// Steps of PalOptimize.
void SplitBoxes();
void ShrinkBox(Box& box);
// 6-bit mode: rounded mean cell (r6, g6, b6); palette mode: corrected 8-bit
// channels. Returned as {r, g, b}.
void CalcBoxColor(const Box& box, bool paletteMode, int32_t rgb[3]);
void CreateInverseBoxMap(const Box& box, int32_t index);
void CreateCorrectionMap();
void CreateHighPalette();
void CreateLowPalette();
void SetDarkColorFirst();

// Amount of an error diffused with weight w (of 16): damped so that large
// errors (edges) spread little and errors of 58 or more not at all.
int DiffusedError(int error, int weight);

// The 128 x 128 ordered-dither threshold matrix, row-major.
const uint8_t* DitherMatrix();

}  // namespace PalOpt
