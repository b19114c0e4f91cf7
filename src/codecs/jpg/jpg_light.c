/* Luma that keeps each pixel's light through the decoder's chroma (see
 * jpg_light.h). */
#include "jpg_light.h"

#include <math.h>
#include <string.h>

#ifdef __SSE2__
#include <xmmintrin.h>
#endif

enum { ADD_LUMA, ADD_CB, ADD_CR, ADD_LIGHT, ADD_SLOPE, ADD_BY_CR, ADD_BY_CB };

/* How far one level of each colour difference moves the primaries a
 * decoder makes: luma + 1.402 cr, luma - 0.344 cb - 0.714 cr, luma + 1.772
 * cb. */
#define CR_TO_RED 1.402f
#define CB_TO_GREEN 0.344136286f
#define CR_TO_GREEN 0.714136286f
#define CB_TO_BLUE 1.772f

/* Moves of the primaries, in levels summed, from which a pixel takes the
 * Halley step instead of the first-order one. */
#define LARGE_MOVE 12.0f

static const float light_weight[3] = {0.2126f, 0.7152f, 0.0722f}; /* red, green, blue */

static double srgb_to_linear(double u) { return u <= 0.04045 ? u / 12.92 : pow((u + 0.055) / 1.055, 2.4); }

void jpg_light_table(JpgLightTable* t) {
  static const float luma[3] = {0.299f, 0.587f, 0.114f};
  static const float cb[3] = {-0.168735892f, -0.331264108f, 0.5f};
  static const float cr[3] = {0.5f, -0.418687589f, -0.081312411f};
  static const float from_cr[3] = {CR_TO_RED, -CR_TO_GREEN, 0.0f};
  static const float from_cb[3] = {0.0f, -CB_TO_GREEN, CB_TO_BLUE};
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

/* One pixel's luma, given its correction. */
static float corrected(float plain, float dy, float strength, float most) {
  float y;
  dy = dy < most ? dy : most;
  dy = dy > -most ? dy : -most;
  y = plain + strength * dy;
  y = y < 127.0f ? y : 127.0f;
  return y > -128.0f ? y : -128.0f;
}

/* The luma of pixel p (plain luma `plain`, light `light`) whose colour
 * differences the decoder gets wrong by ecb, ecr, by the Halley step. */
static float large_move(const JpgLightTable* t, const unsigned char* p, float plain, float light, float ecb,
                        float ecr, float strength, float most) {
  const float move[3] = {CR_TO_RED * ecr, -CB_TO_GREEN * ecb - CR_TO_GREEN * ecr, CB_TO_BLUE * ecb};
  return corrected(plain, halley_step(t, p, move, light), strength, most);
}

/* How far the decoder moves the primaries in all. */
static float moved(float ecb, float ecr) {
  return fabsf(CR_TO_RED * ecr) + fabsf(CB_TO_GREEN * ecb + CR_TO_GREEN * ecr) + fabsf(CB_TO_BLUE * ecb);
}

void jpg_light_luma_row(const unsigned char* bgr, int width, const float* cb, const float* cr, float strength,
                        float most, const JpgLightTable* t, float* luma) {
  int x = 0;
#ifdef __SSE2__
  /* Four pixels at a time: their table rows summed, then turned into one
   * register per quantity. */
  const __m128 large = _mm_set1_ps(LARGE_MOVE), top = _mm_set1_ps(most), bottom = _mm_set1_ps(-most);
  const __m128 high = _mm_set1_ps(127.0f), low = _mm_set1_ps(-128.0f), by = _mm_set1_ps(strength);
  const __m128 sign = _mm_set1_ps(-0.0f);
  for (; x + 4 <= width; x += 4) {
    __m128 a[4], b[4], ecb, ecr, dy, y, far;
    int i, marks;
    for (i = 0; i < 4; ++i) {
      const unsigned char* p = bgr + 3 * (x + i);
      const float* r = (const float*)&t->level[0][p[2]];
      const float* g = (const float*)&t->level[1][p[1]];
      const float* u = (const float*)&t->level[2][p[0]];
      a[i] = _mm_add_ps(_mm_add_ps(_mm_load_ps(r), _mm_load_ps(g)), _mm_load_ps(u));
      b[i] = _mm_add_ps(_mm_add_ps(_mm_load_ps(r + 4), _mm_load_ps(g + 4)), _mm_load_ps(u + 4));
    }
    _MM_TRANSPOSE4_PS(a[0], a[1], a[2], a[3]); /* luma, cb, cr, light */
    _MM_TRANSPOSE4_PS(b[0], b[1], b[2], b[3]); /* slope, by cr, by cb, - */
    ecb = _mm_sub_ps(_mm_loadu_ps(cb + x), a[ADD_CB]);
    ecr = _mm_sub_ps(_mm_loadu_ps(cr + x), a[ADD_CR]);
    /* Small moves, as most are: to first order, the light they add over
     * the light a level of luma adds, from the pixel's own slopes. */
    dy = _mm_div_ps(_mm_add_ps(_mm_mul_ps(b[ADD_BY_CR - 4], ecr), _mm_mul_ps(b[ADD_BY_CB - 4], ecb)),
                    b[ADD_SLOPE - 4]);
    dy = _mm_max_ps(_mm_min_ps(_mm_xor_ps(dy, sign), top), bottom);
    y = _mm_add_ps(a[ADD_LUMA], _mm_mul_ps(by, dy));
    _mm_storeu_ps(luma + x, _mm_max_ps(_mm_min_ps(y, high), low));
    far = _mm_add_ps(_mm_add_ps(_mm_andnot_ps(sign, _mm_mul_ps(_mm_set1_ps(CR_TO_RED), ecr)),
                                _mm_andnot_ps(sign, _mm_add_ps(_mm_mul_ps(_mm_set1_ps(CB_TO_GREEN), ecb),
                                                               _mm_mul_ps(_mm_set1_ps(CR_TO_GREEN), ecr)))),
                     _mm_andnot_ps(sign, _mm_mul_ps(_mm_set1_ps(CB_TO_BLUE), ecb)));
    marks = _mm_movemask_ps(_mm_cmpge_ps(far, large));
    /* Large moves (colour edges): the Halley step. */
    if (marks) {
      float plain[4], light[4], eb[4], er[4];
      _mm_storeu_ps(plain, a[ADD_LUMA]);
      _mm_storeu_ps(light, a[ADD_LIGHT]);
      _mm_storeu_ps(eb, ecb);
      _mm_storeu_ps(er, ecr);
      for (; marks; marks &= marks - 1) {
        const int k = __builtin_ctz((unsigned)marks);
        luma[x + k] = large_move(t, bgr + 3 * (x + k), plain[k], light[k], eb[k], er[k], strength, most);
      }
    }
  }
#endif
  for (; x < width; ++x) {
    const unsigned char* p = bgr + 3 * x;
    const JpgLanes sum = t->level[0][p[2]] + t->level[1][p[1]] + t->level[2][p[0]];
    const float ecb = cb[x] - sum[ADD_CB], ecr = cr[x] - sum[ADD_CR]; /* the decoder's errors */
    if (moved(ecb, ecr) < LARGE_MOVE)
      luma[x] = corrected(sum[ADD_LUMA], -(sum[ADD_BY_CR] * ecr + sum[ADD_BY_CB] * ecb) / sum[ADD_SLOPE], strength,
                          most);
    else
      luma[x] = large_move(t, p, sum[ADD_LUMA], sum[ADD_LIGHT], ecb, ecr, strength, most);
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
