/* Luma that keeps each pixel's light through the decoder's chroma (see
 * jpg_light.h). */
#include "jpg_light.h"

#include <math.h>
#include <string.h>

enum { ADD_LUMA, ADD_CB, ADD_CR, ADD_LIGHT, ADD_RED, ADD_GREEN, ADD_BLUE };

static const float light_weight[3] = {0.2126f, 0.7152f, 0.0722f}; /* red, green, blue */

static double srgb_to_linear(double u) { return u <= 0.04045 ? u / 12.92 : pow((u + 0.055) / 1.055, 2.4); }

void jpg_light_table(JpgLightTable* t) {
  static const float luma[3] = {0.299f, 0.587f, 0.114f};
  static const float cb[3] = {-0.168735892f, -0.331264108f, 0.5f};
  static const float cr[3] = {0.5f, -0.418687589f, -0.081312411f};
  int c, v, i;
  memset(t, 0, sizeof *t);
  for (v = 0; v < 256; ++v)
    for (c = 0; c < 3; ++c) {
      JpgLanes* add = &t->level[c][v];
      (*add)[ADD_LUMA] = luma[c] * (float)v - (c == 0 ? 128.0f : 0.0f); /* level shifted once */
      (*add)[ADD_CB] = cb[c] * (float)v;
      (*add)[ADD_CR] = cr[c] * (float)v;
      (*add)[ADD_LIGHT] = light_weight[c] * (float)srgb_to_linear(v / 255.0);
      (*add)[ADD_RED + c] = (float)v;
    }
  for (i = 0; i < JPG_LIGHT_CURVE; ++i) {
    const double level = i / 4.0 - 256.0;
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
}

/* The curve's entry nearest a level (a quarter at most away); `off` gets
 * how far. */
static const float* curve_near(const JpgLightTable* t, float level, float* off) {
  float at = (level + 256.0f) * 4.0f + 0.5f;
  at = at < 0.0f ? 0.0f : (at > (float)(JPG_LIGHT_CURVE - 1) ? (float)(JPG_LIGHT_CURVE - 1) : at);
  *off = level - ((float)(int)at * 0.25f - 256.0f);
  return t->curve[(int)at];
}

void jpg_light_luma_row(const unsigned char* bgr, int width, const float* cb, const float* cr, float strength,
                        float most, const JpgLightTable* t, float* luma) {
  int x;
  for (x = 0; x < width; ++x) {
    const unsigned char* p = bgr + 3 * x;
    const JpgLanes sum = t->level[0][p[2]] + t->level[1][p[1]] + t->level[2][p[0]];
    const float ecb = cb[x] - sum[ADD_CB], ecr = cr[x] - sum[ADD_CR]; /* the decoder's errors */
    /* The decoder's primaries with the plain luma: luma + 1.402 cr,
     * luma - 0.344 cb - 0.714 cr, luma + 1.772 cb. */
    float off[3];
    const float* red = curve_near(t, sum[ADD_RED] + 1.402f * ecr, &off[0]);
    const float* green = curve_near(t, sum[ADD_GREEN] - 0.344136286f * ecb - 0.714136286f * ecr, &off[1]);
    const float* blue = curve_near(t, sum[ADD_BLUE] + 1.772f * ecb, &off[2]);
    /* The light shown (each entry moved along its slope: a quarter's
     * rounding alone would weigh as much as the small errors corrected),
     * and its first and second derivative in luma. */
    const float shown = light_weight[0] * (red[0] + red[1] * off[0]) + light_weight[1] * (green[0] + green[1] * off[1]) +
                        light_weight[2] * (blue[0] + blue[1] * off[2]);
    const float d1 = light_weight[0] * red[1] + light_weight[1] * green[1] + light_weight[2] * blue[1];
    const float d2 = light_weight[0] * red[2] + light_weight[1] * green[2] + light_weight[2] * blue[2];
    const float miss = sum[ADD_LIGHT] - shown;
    float y = sum[ADD_LUMA];
    if (d1 > 1e-7f) {
      /* Halley's step: Newton's, shortened where the curve bends toward
       * the target (it would overshoot on a colour edge's large errors). */
      const float bend = 1.0f + miss * d2 / (2.0f * d1 * d1);
      float dy = miss / d1 / (bend > 0.5f ? bend : 0.5f);
      dy = dy > most ? most : (dy < -most ? -most : dy);
      y += strength * dy;
    }
    luma[x] = y < -128.0f ? -128.0f : (y > 127.0f ? 127.0f : y);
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
