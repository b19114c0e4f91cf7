/* Luma that keeps each pixel's light through the decoder's chroma.
 *
 * A decoder adds the colour differences it decoded to luma. Where they
 * differ from the pixel's own (the halved chroma resolution, quantization)
 * the pixel's light changes, though its luma is right, since luma weighs
 * gamma-encoded primaries: the eye sees that as dark or bright seams along
 * colour edges. Knowing what the decoder will add, the writer moves each
 * pixel's luma by the change that gives the pixel its light back. Where the
 * decoder moves the primaries little, as it mostly does, that is the light
 * the moves add over the light one level of luma adds, both from the
 * pixel's own slopes; where it moves them far (colour edges), one Halley
 * step from the plain luma on the sRGB curve itself, the primaries the
 * decoder clamps adding none. Light is linear luminance, the sum over the
 * primaries of 0.2126, 0.7152 and 0.0722 times the sRGB curve of each.
 *
 * Pure C, no libjpeg types: the writer (jpg_encode.c) and the tests use it. */
#ifndef PRESSOLA_JPG_LIGHT_H
#define PRESSOLA_JPG_LIGHT_H

#include "jpg_rdo.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What each level of each primary adds to a pixel's luma (level shifted),
 * colour differences, light and light slope (also weighted by how far each
 * colour difference moves the primary); one lane row per level, so that a
 * pixel's sums are three vector additions. Then the sRGB
 * curve and its slopes at the levels from -256 to 511 (0 and 1 beyond the
 * levels, slope 0: the decoder clamps). 32-byte aligned. */
#define JPG_LIGHT_CURVE 768
typedef struct JpgLightTable {
  JpgLanes level[3][256]; /* red, green, blue */
  float curve[JPG_LIGHT_CURVE][4]; /* value, slope and its slope per level; one spare */
} JpgLightTable;

void jpg_light_table(JpgLightTable* t);

/* One row's luma (level shifted) from blue-first pixels, moved toward the
 * pixels' light given the decoder's colour differences `cb`, `cr` for the
 * row (upsampled, level shifted): by `strength` (0: the plain JFIF luma, 1:
 * the whole correction) times the correction, which is held to `most`
 * levels either way. Where the light hardly moves with luma (the darkest
 * pixels, primaries the decoder clamps) the correction would be large and
 * would print the chroma's quantization errors into luma. */
void jpg_light_luma_row(const unsigned char* bgr, int width, const float* cb, const float* cr, float strength,
                        float most, const JpgLightTable* t, float* luma);

/* The decoder's upsampling of 2 x 2 subsampled chroma for one picture row:
 * `here` is the chroma row it lies in and `there` the nearest other (above
 * for an even picture row, below for an odd one, the same row at the
 * plane's edges), `n` samples each; each weighs 3/4 and 1/4, then each
 * sample makes two the same way with its left and right neighbour, the
 * plane's ends repeated; with n <= 2, as libjpeg does, each sample is just
 * repeated. `mixed` holds n floats; `out` gets `width` samples (2n - 1 or
 * 2n). */
void jpg_light_upsample_row(const float* here, const float* there, int n, int width, float* mixed, float* out);

#ifdef __cplusplus
}
#endif

#endif
