/* Luma that keeps each pixel's light through the decoder's chroma (see
 * jpg_light.h). */
#include "jpg_light.h"

#include <math.h>
#include <string.h>

enum { ADD_LUMA, ADD_CB, ADD_CR, ADD_LIGHT, ADD_SLOPE, ADD_BY_CR, ADD_BY_CB };

static const float light_weight[3] = {0.2126f, 0.7152f, 0.0722f}; /* red, green, blue */

static double srgb_to_linear(double u) { return u <= 0.04045 ? u / 12.92 : pow((u + 0.055) / 1.055, 2.4); }

void jpg_light_table(JpgLightTable* t) {
  static const float luma[3] = {0.299f, 0.587f, 0.114f};
  static const float cb[3] = {-0.168735892f, -0.331264108f, 0.5f};
  static const float cr[3] = {0.5f, -0.418687589f, -0.081312411f};
  /* How far one level of each colour difference moves each primary: the
   * decoder makes luma + 1.402 cr, luma - 0.344 cb - 0.714 cr, luma +
   * 1.772 cb. */
  static const float from_cr[3] = {1.402f, -0.714136286f, 0.0f};
  static const float from_cb[3] = {0.0f, -0.344136286f, 1.772f};
  int c, v, i;
  memset(t, 0, sizeof *t);
  for (v = 0; v < 256; ++v)
    for (c = 0; c < 3; ++c) {
      JpgLanes* add = &t->level[c][v];
      (*add)[ADD_LUMA] = luma[c] * (float)v - (c == 0 ? 128.0f : 0.0f); /* level shifted once */
      (*add)[ADD_CB] = cb[c] * (float)v;
      (*add)[ADD_CR] = cr[c] * (float)v;
      (*add)[ADD_LIGHT] = light_weight[c] * (float)srgb_to_linear(v / 255.0);
    }
  for (i = 0; i < JPG_LIGHT_CURVE; ++i) {
    const double level = i - 256.0;
    if (level > 255.0) {
      t->curve[i][0] = 1.0f;
    } else if (level >= 0.0) {
      const double u = level / 255.0, base = (u + 0.055) / 1.055;
      t->curve[i][0] = (float)srgb_to_linear(u);
      if (u > 0.04045) {
        t->curve[i][1] = (float)(2.4 / 1.055 * pow(base, 1.4) / 255.0);
        t->curve[i][2] = (float)(2.4 * 1.4 / (1.055 * 1.055) * pow(base, 0.4) / (255.0 * 255.0));
      } else {
        t->curve[i][1] = (float)(1.0 / 12.92 / 255.0);
      }
    }
  }
  for (v = 0; v < 256; ++v)
    for (c = 0; c < 3; ++c) {
      const float slope = light_weight[c] * t->curve[v + 256][1];
      t->level[c][v][ADD_SLOPE] = slope;
      t->level[c][v][ADD_BY_CR] = slope * from_cr[c];
      t->level[c][v][ADD_BY_CB] = slope * from_cb[c];
    }
}

/* The curve's entry nearest a level (half a level at most away); `off`
 * gets how far. The levels stay well inside int's range. */
static const float* curve_near(const JpgLightTable* t, float level, float* off) {
  int at = (int)(level + 256.5f);
  at = at < 0 ? 0 : at;
  at = at > JPG_LIGHT_CURVE - 1 ? JPG_LIGHT_CURVE - 1 : at;
  *off = level - (float)(at - 256);
  return t->curve[at];
}

/* The correction for a pixel whose primaries the decoder moves by
 * `move`: one Halley step from the plain luma, miss d1 / (d1^2 + miss d2 /
 * 2), Newton's shortened where the curve bends toward the target (it
 * would overshoot on a colour edge's large errors), never to less than
 * half; 0 where no primary moves with luma. */
static float halley_step(const JpgLightTable* t, const unsigned char* p, const float move[3], float light) {
  float off[3], below;
  const float* red = curve_near(t, (float)p[2] + move[0], &off[0]);
  const float* green = curve_near(t, (float)p[1] + move[1], &off[1]);
  const float* blue = curve_near(t, (float)p[0] + move[2], &off[2]);
  /* Each entry moved along its slope: rounding to a level alone would
   * weigh as much as the small errors corrected. */
  const float miss = light - (light_weight[0] * (red[0] + red[1] * off[0]) +
                              light_weight[1] * (green[0] + green[1] * off[1]) +
                              light_weight[2] * (blue[0] + blue[1] * off[2]));
  const float d1 = light_weight[0] * red[1] + light_weight[1] * green[1] + light_weight[2] * blue[1];
  const float d2 = light_weight[0] * red[2] + light_weight[1] * green[2] + light_weight[2] * blue[2];
  below = d1 * d1 + 0.5f * miss * d2;
  below = below > 0.5f * d1 * d1 ? below : 0.5f * d1 * d1;
  return below > 1e-30f ? miss * d1 / below : 0.0f;
}

void jpg_light_luma_row(const unsigned char* bgr, int width, const float* cb, const float* cr, float strength,
                        float most, const JpgLightTable* t, float* luma, float* scratch) {
  float* ecb = scratch; /* the decoder's colour differences less the pixel's own */
  float* ecr = ecb + width;
  float* by_cr = ecr + width; /* light per level of each colour difference, and of luma */
  float* by_cb = by_cr + width;
  float* slope = by_cb + width;
  int x;
  /* The look-ups, pixel by pixel. */
  for (x = 0; x < width; ++x) {
    const unsigned char* p = bgr + 3 * x;
    const JpgLanes sum = t->level[0][p[2]] + t->level[1][p[1]] + t->level[2][p[0]];
    luma[x] = sum[ADD_LUMA];
    ecb[x] = cb[x] - sum[ADD_CB];
    ecr[x] = cr[x] - sum[ADD_CR];
    by_cr[x] = sum[ADD_BY_CR];
    by_cb[x] = sum[ADD_BY_CB];
    slope[x] = sum[ADD_SLOPE];
  }
  /* Small moves, as most are: to first order, the light they add over the
   * light a level of luma adds, from the pixel's own slopes. Branch-free,
   * so that it vectorises; large moves are marked (slope 0) for the exact
   * step below. The decoder moves the primaries by 1.402 cr, -0.344 cb -
   * 0.714 cr and 1.772 cb. */
  for (x = 0; x < width; ++x) {
    const float moved = fabsf(1.402f * ecr[x]) + fabsf(0.344136286f * ecb[x] + 0.714136286f * ecr[x]) +
                        fabsf(1.772f * ecb[x]);
    float dy = -(by_cr[x] * ecr[x] + by_cb[x] * ecb[x]) / slope[x], y;
    dy = dy < most ? dy : most;
    dy = dy > -most ? dy : -most;
    y = luma[x] + strength * dy;
    y = y < 127.0f ? y : 127.0f;
    luma[x] = y > -128.0f ? y : -128.0f;
    slope[x] = moved < 12.0f ? slope[x] : 0.0f;
  }
  /* Large moves (colour edges): the Halley step. */
  for (x = 0; x < width; ++x)
    if (slope[x] == 0.0f) {
      const unsigned char* p = bgr + 3 * x;
      const JpgLanes sum = t->level[0][p[2]] + t->level[1][p[1]] + t->level[2][p[0]];
      const float move[3] = {1.402f * ecr[x], -0.344136286f * ecb[x] - 0.714136286f * ecr[x], 1.772f * ecb[x]};
      float dy = halley_step(t, p, move, sum[ADD_LIGHT]), y;
      dy = dy < most ? dy : most;
      dy = dy > -most ? dy : -most;
      y = sum[ADD_LUMA] + strength * dy;
      y = y < 127.0f ? y : 127.0f;
      luma[x] = y > -128.0f ? y : -128.0f;
    }
}

void jpg_light_upsample_row(const float* here, const float* there, int n, int width, float* mixed, float* out) {
  int x;
  if (n <= 2) { /* libjpeg's triangle filter needs three samples across; with fewer it repeats them */
    for (x = 0; x < width; ++x) out[x] = here[x / 2];
    return;
  }
  for (x = 0; x < n; ++x) mixed[x] = 0.75f * here[x] + 0.25f * there[x];
  /* The ends repeat themselves; the loop between them has no test. */
  out[0] = mixed[0];
  for (x = 1; x < n; ++x) {
    out[2 * x - 1] = 0.75f * mixed[x - 1] + 0.25f * mixed[x];
    out[2 * x] = 0.75f * mixed[x] + 0.25f * mixed[x - 1];
  }
  if (2 * n - 1 < width) out[2 * n - 1] = mixed[n - 1];
}
