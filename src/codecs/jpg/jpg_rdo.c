/* Rate-distortion quantization of DCT blocks (see jpg_rdo.h). */
#include "jpg_rdo.h"

#include <float.h>
#include <math.h>
#include <string.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

const uint8_t jpg_rdo_zigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

const uint8_t jpg_rdo_zigzag_rank[64] = {
    0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42, 3,  8,  12, 17, 25, 30,
    41, 43, 9,  11, 18, 24, 31, 40, 44, 53, 10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38,
    46, 51, 55, 60, 21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};

/* cos_table[u][x] = c(u) / 2 * cos((2x + 1) u pi / 16), c(0) = 1 / sqrt 2. */
static const float cos_table[8][8] = {
    {0.353553391f, 0.353553391f, 0.353553391f, 0.353553391f, 0.353553391f, 0.353553391f, 0.353553391f,
     0.353553391f},
    {0.490392640f, 0.415734806f, 0.277785117f, 0.097545161f, -0.097545161f, -0.277785117f, -0.415734806f,
     -0.490392640f},
    {0.461939766f, 0.191341716f, -0.191341716f, -0.461939766f, -0.461939766f, -0.191341716f, 0.191341716f,
     0.461939766f},
    {0.415734806f, -0.097545161f, -0.490392640f, -0.277785117f, 0.277785117f, 0.490392640f, 0.097545161f,
     -0.415734806f},
    {0.353553391f, -0.353553391f, -0.353553391f, 0.353553391f, 0.353553391f, -0.353553391f, -0.353553391f,
     0.353553391f},
    {0.277785117f, -0.490392640f, 0.097545161f, 0.415734806f, -0.415734806f, -0.097545161f, 0.490392640f,
     -0.277785117f},
    {0.191341716f, -0.461939766f, 0.461939766f, -0.191341716f, -0.191341716f, 0.461939766f, -0.461939766f,
     0.191341716f},
    {0.097545161f, -0.277785117f, 0.415734806f, -0.490392640f, 0.490392640f, -0.415734806f, 0.277785117f,
     -0.097545161f}};

int jpg_rdo_size(int v) {
  unsigned int a = (unsigned int)(v < 0 ? -v : v);
  return a ? 32 - __builtin_clz(a) : 0;
}

void jpg_rdo_fdct(const float in[64], float out[64]) {
  float tmp[64];
  int y, u, x, v;
  /* Rows: tmp[y][u] = sum_x C[u][x] in[y][x]. */
  for (y = 0; y < 8; ++y)
    for (u = 0; u < 8; ++u) {
      float s = 0.0f;
      for (x = 0; x < 8; ++x) s += cos_table[u][x] * in[y * 8 + x];
      tmp[y * 8 + u] = s;
    }
  /* Columns: out[v][u] = sum_y C[v][y] tmp[y][u]. */
  for (v = 0; v < 8; ++v)
    for (u = 0; u < 8; ++u) {
      float s = 0.0f;
      for (y = 0; y < 8; ++y) s += cos_table[v][y] * tmp[y * 8 + u];
      out[v * 8 + u] = s;
    }
}

/* One 8-point AAN pass down the columns of 8 rows; outputs in the AAN scale. */
static void aan_columns(const JpgLanes d[8], JpgLanes o[8]) {
  const JpgLanes tmp0 = d[0] + d[7], tmp7 = d[0] - d[7];
  const JpgLanes tmp1 = d[1] + d[6], tmp6 = d[1] - d[6];
  const JpgLanes tmp2 = d[2] + d[5], tmp5 = d[2] - d[5];
  const JpgLanes tmp3 = d[3] + d[4], tmp4 = d[3] - d[4];
  /* Even part. */
  const JpgLanes e10 = tmp0 + tmp3, e13 = tmp0 - tmp3;
  const JpgLanes e11 = tmp1 + tmp2, e12 = tmp1 - tmp2;
  const JpgLanes z1 = (e12 + e13) * 0.707106781f;
  /* Odd part. */
  const JpgLanes o10 = tmp4 + tmp5, o11 = tmp5 + tmp6, o12 = tmp6 + tmp7;
  const JpgLanes z5 = (o10 - o12) * 0.382683433f;
  const JpgLanes z2 = o10 * 0.541196100f + z5;
  const JpgLanes z4 = o12 * 1.306562965f + z5;
  const JpgLanes z3 = o11 * 0.707106781f;
  const JpgLanes z11 = tmp7 + z3, z13 = tmp7 - z3;
  o[0] = e10 + e11;
  o[4] = e10 - e11;
  o[2] = e13 + z1;
  o[6] = e13 - z1;
  o[5] = z13 + z2;
  o[3] = z13 - z2;
  o[1] = z11 + z4;
  o[7] = z11 - z4;
}

/* scale[v * 8 + u]: AAN output to the orthonormal DCT, 1 / (8 s(u) s(v)),
 * s(0) = 1, s(k) = sqrt 2 cos(k pi / 16). */
static const float aan_scale[64] = {
    0.125000000f, 0.090119978f, 0.095670858f, 0.106303762f, 0.125000000f, 0.159094823f, 0.230969883f, 0.453063723f,
    0.090119978f, 0.064972883f, 0.068974845f, 0.076640741f, 0.090119978f, 0.114700975f, 0.166520006f, 0.326640741f,
    0.095670858f, 0.068974845f, 0.073223305f, 0.081361377f, 0.095670858f, 0.121765906f, 0.176776695f, 0.346759961f,
    0.106303762f, 0.076640741f, 0.081361377f, 0.090403918f, 0.106303762f, 0.135299025f, 0.196423740f, 0.385299025f,
    0.125000000f, 0.090119978f, 0.095670858f, 0.106303762f, 0.125000000f, 0.159094823f, 0.230969883f, 0.453063723f,
    0.159094823f, 0.114700975f, 0.121765906f, 0.135299025f, 0.159094823f, 0.202489301f, 0.293968901f, 0.576640741f,
    0.230969883f, 0.166520006f, 0.176776695f, 0.196423740f, 0.230969883f, 0.293968901f, 0.426776695f, 0.837152602f,
    0.453063723f, 0.326640741f, 0.346759961f, 0.385299025f, 0.453063723f, 0.576640741f, 0.837152602f, 1.642133898f,
};

void jpg_rdo_fdct_fast(const float in[64], float out[64]) {
  JpgLanes rows[8], cols[8], t[8];
  int i, j;
  memcpy(rows, in, sizeof rows);
  aan_columns(rows, cols); /* cols[v][x]: vertical frequency v at column x */
  for (i = 0; i < 8; ++i)
    for (j = 0; j < 8; ++j) t[j][i] = cols[i][j]; /* t[x][v] */
  aan_columns(t, rows); /* rows[u][v] */
  for (i = 0; i < 8; ++i)
    for (j = 0; j < 8; ++j) out[j * 8 + i] = rows[i][j] * aan_scale[j * 8 + i];
}

void jpg_rdo_idct(const float in[64], float out[64]) {
  JpgLanes basis[8], tmp[8], row;
  int u, v, y;
  memcpy(basis, cos_table, sizeof basis);
  /* Across: tmp[v] = sum_u in[v][u] C[u] (a row of 8 samples per v). */
  for (v = 0; v < 8; ++v) {
    tmp[v] = basis[0] * in[v * 8];
    for (u = 1; u < 8; ++u) tmp[v] += basis[u] * in[v * 8 + u];
  }
  /* Down: out[y] = sum_v C[v][y] tmp[v]. */
  for (y = 0; y < 8; ++y) {
    row = tmp[0] * cos_table[0][y];
    for (v = 1; v < 8; ++v) row += tmp[v] * cos_table[v][y];
    memcpy(out + y * 8, &row, sizeof row);
  }
}

int jpg_rdo_deadzone_ac(const float coef[64], const float recip[64], const float zone[64], int16_t out[64]) {
  int16_t dc = out[0];
  int k, nonzero = 0;
  /* All 64 in one branch-free loop (vectorised), then DC put back. */
  for (k = 0; k < 64; ++k) {
    float a = fabsf(coef[k]) * recip[k] + (0.5f - zone[k]);
    int r = (int)(a < 32767.0f ? a : 32767.0f);
    out[k] = (int16_t)(coef[k] < 0.0f ? -r : r);
    nonzero += r != 0;
  }
  nonzero -= out[0] != 0;
  out[0] = dc;
  return nonzero;
}

/* Bits of a (run, size 1) symbol with its magnitude bit in the standard
 * luma AC table, sixteen zeros at a time by ZRL: a fixed model is enough to
 * tell a cheap +-1 from a costly one, and needs no statistics pass. */
static float run_one_bits(int run) {
  static const float code[16] = {2, 4, 5, 6, 6, 7, 7, 8, 9, 9, 9, 10, 10, 11, 16, 16};
  return 11.0f * (float)(run / 16) + code[run % 16] + 1.0f;
}

uint64_t jpg_rdo_nonzero_ac(const int16_t block[64]) {
  uint64_t mask = 0;
  int i;
#ifdef __SSE2__
  /* Sixteen values at a time: packing to bytes saturates, so nonzero stays
   * nonzero. */
  for (i = 0; i < 64; i += 16) {
    const __m128i lo = _mm_loadu_si128((const __m128i*)(block + i));
    const __m128i hi = _mm_loadu_si128((const __m128i*)(block + i + 8));
    const __m128i zero = _mm_cmpeq_epi8(_mm_packs_epi16(lo, hi), _mm_setzero_si128());
    mask |= (uint64_t)(~(unsigned)_mm_movemask_epi8(zero) & 0xFFFFu) << i;
  }
#else
  for (i = 0; i < 64; ++i) mask |= (uint64_t)(block[i] != 0) << i;
#endif
  return mask & ~(uint64_t)1;
}

/* Highest set bit's position; mask is not 0. */
static int highest(uint64_t mask) { return 63 - __builtin_clzll(mask); }

uint64_t jpg_rdo_trim_tail(const float coef[64], const float recip[64], float lambda, int16_t out[64],
                           uint64_t nonzero) {
  while (nonzero) {
    const int k = highest(nonzero);
    const uint64_t before = nonzero & ~((uint64_t)1 << k);
    const int prev = before ? highest(before) : 0;
    const float a = fabsf(coef[k]) * recip[k];
    if (out[k] != 1 && out[k] != -1) break;
    if (2.0f * a - 1.0f >= lambda * run_one_bits(k - prev - 1)) break;
    out[k] = 0;
    nonzero = before;
  }
  return nonzero;
}

static int16_t round_step(float c, uint16_t q) {
  float a = fabsf(c) / (float)q + 0.5f;
  int r = a > 32767.0f ? 32767 : (int)a;
  return (int16_t)(c < 0 ? -r : r);
}

void jpg_rdo_round_ac(const float coef[64], const uint16_t q[64], int16_t out[64]) {
  int k;
  for (k = 1; k < 64; ++k) out[k] = round_step(coef[k], q[k]);
}

/* Bits of a symbol with `run` zeros before a value of size `size`. */
static float run_bits(const JpgRate* rate, int run, int size) {
  return (float)(run >> 4) * rate->ac[0xF0] + rate->ac[((run & 15) << 4) | size] + (float)size;
}

void jpg_rdo_trellis_ac(const float coef[64], const uint16_t q[64], const JpgRate* rate, float lambda,
                        int16_t out[64]) {
  float a[64];       /* |coef| / q in zigzag order, position 0 unused */
  float zsum[64];    /* zsum[k]: distortion of zeroing positions 1..k */
  int16_t top[64];   /* rounded magnitude */
  int sign[64];
  int ends[64];      /* candidate end positions: 0 (nothing coded yet) and every nonzero */
  float best[64];    /* best cost with the last nonzero at ends[i] */
  int from[64];      /* index into ends of the previous nonzero */
  int16_t chosen[64];
  int n_ends = 1, k, i, j, last;
  float total, best_total;

  zsum[0] = 0.0f;
  for (k = 1; k < 64; ++k) {
    int nat = jpg_rdo_zigzag[k];
    float v = fabsf(coef[nat]) / (float)q[nat];
    a[k] = v;
    sign[k] = coef[nat] < 0;
    v += 0.5f;
    top[k] = (int16_t)(v > 32767.0f ? 32767 : (int)v);
    zsum[k] = zsum[k - 1] + a[k] * a[k];
    if (top[k] > 0) ends[n_ends++] = k;
  }
  ends[0] = 0;
  best[0] = 0.0f;
  from[0] = -1;
  chosen[0] = 0;
  for (i = 1; i < n_ends; ++i) {
    int pos = ends[i], cand;
    best[i] = FLT_MAX;
    from[i] = 0;
    chosen[i] = top[pos];
    /* The rounded value, and one step toward zero (zero itself is the case
     * where this position is not an end at all). */
    for (cand = 0; cand < 2; ++cand) {
      int v = top[pos] - cand, size;
      float d;
      if (v < 1) break;
      size = jpg_rdo_size(v);
      d = (a[pos] - (float)v) * (a[pos] - (float)v);
      for (j = 0; j < i; ++j) {
        int prev = ends[j];
        float c = best[j] + (zsum[pos - 1] - zsum[prev]) + lambda * run_bits(rate, pos - prev - 1, size) + d;
        if (c < best[i]) {
          best[i] = c;
          from[i] = j;
          chosen[i] = (int16_t)v;
        }
      }
    }
  }
  /* The block ends after its last nonzero, with EOB unless that is 63. */
  last = 0;
  best_total = FLT_MAX;
  for (i = 0; i < n_ends; ++i) {
    int pos = ends[i];
    total = best[i] + (zsum[63] - zsum[pos]) + (pos < 63 ? lambda * rate->ac[0x00] : 0.0f);
    if (total < best_total) {
      best_total = total;
      last = i;
    }
  }
  for (k = 1; k < 64; ++k) out[jpg_rdo_zigzag[k]] = 0;
  for (i = last; i > 0; i = from[i]) {
    int pos = ends[i];
    out[jpg_rdo_zigzag[pos]] = (int16_t)(sign[pos] ? -chosen[i] : chosen[i]);
  }
}

void jpg_rdo_count_zigzag_ac(const int16_t zigzag[64], uint64_t nonzero, JpgSymbolCounts* counts) {
  int prev = 0;
  while (nonzero) {
    const int k = __builtin_ctzll(nonzero);
    int run = k - prev - 1;
    nonzero &= nonzero - 1;
    counts->ac[0xF0] += (uint32_t)(run >> 4); /* ZRL per sixteen zeros */
    run &= 15;
    ++counts->ac[(run << 4) | jpg_rdo_size(zigzag[k])];
    prev = k;
  }
  if (prev < 63) ++counts->ac[0x00];
}

void jpg_rdo_count_ac(const int16_t block[64], JpgSymbolCounts* counts) {
  int16_t zigzag[64];
  int k;
  for (k = 0; k < 64; ++k) zigzag[k] = block[jpg_rdo_zigzag[k]];
  jpg_rdo_count_zigzag_ac(zigzag, jpg_rdo_nonzero_ac(zigzag), counts);
}

float jpg_rdo_ac_bits(const int16_t block[64], const JpgRate* rate) {
  int k, run = 0;
  float bits = 0.0f;
  for (k = 1; k < 64; ++k) {
    int v = block[jpg_rdo_zigzag[k]];
    if (v == 0) {
      ++run;
      continue;
    }
    bits += run_bits(rate, run, jpg_rdo_size(v));
    run = 0;
  }
  if (run > 0) bits += rate->ac[0x00];
  return bits;
}

static float dc_diff_bits(const JpgRate* rate, int diff) {
  int size = jpg_rdo_size(diff);
  if (size > 16) size = 16;
  return rate->dc[size] + (float)size;
}

void jpg_rdo_trellis_dc(const float* dc, int n, const JpgRate* rate, float lambda, float w, const uint8_t* fixed,
                        int16_t* out, uint8_t* scratch) {
  /* Two states per block: the value rounded down or up. */
  float cost[2] = {0.0f, 0.0f};
  int16_t prev_val[2] = {0, 0};
  int i, s, t;
  if (n <= 0) return;
  for (i = 0; i < n; ++i) {
    float lo = floorf(dc[i]);
    int16_t val[2];
    float next[2];
    val[0] = (int16_t)lo;
    val[1] = (int16_t)(lo + 1.0f);
    /* A fixed block has one value: both states hold it. */
    if (fixed && fixed[i]) val[0] = val[1] = (int16_t)floorf(dc[i] + 0.5f);
    for (s = 0; s < 2; ++s) {
      float d = w * (dc[i] - (float)val[s]) * (dc[i] - (float)val[s]);
      next[s] = FLT_MAX;
      scratch[2 * i + s] = 0;
      for (t = 0; t < (i == 0 ? 1 : 2); ++t) {
        int pred = i == 0 ? 0 : prev_val[t];
        float c = (i == 0 ? 0.0f : cost[t]) + d + lambda * dc_diff_bits(rate, val[s] - pred);
        if (c < next[s]) {
          next[s] = c;
          scratch[2 * i + s] = (uint8_t)t;
        }
      }
    }
    cost[0] = next[0];
    cost[1] = next[1];
    prev_val[0] = val[0];
    prev_val[1] = val[1];
  }
  s = cost[1] < cost[0] ? 1 : 0;
  for (i = n - 1; i >= 0; --i) {
    out[i] = (fixed && fixed[i]) ? (int16_t)floorf(dc[i] + 0.5f) : (int16_t)(floorf(dc[i]) + (float)s);
    s = scratch[2 * i + s];
  }
}

float jpg_rdo_dc_bits(const int16_t* dc, int n, const JpgRate* rate) {
  float bits = 0.0f;
  int i, pred = 0;
  for (i = 0; i < n; ++i) {
    bits += dc_diff_bits(rate, dc[i] - pred);
    pred = dc[i];
  }
  return bits;
}

void jpg_rdo_count_dc(const int16_t* dc, int n, JpgSymbolCounts* counts) {
  int i, pred = 0;
  for (i = 0; i < n; ++i) {
    int size = jpg_rdo_size(dc[i] - pred);
    ++counts->dc[size > 16 ? 16 : size];
    pred = dc[i];
  }
}

static void rate_of(const uint32_t* counts, int n, float* bits) {
  double total = 0.0;
  float rarest = 1.0f;
  int i;
  for (i = 0; i < n; ++i) total += counts[i];
  for (i = 0; i < n; ++i) {
    float b;
    if (!counts[i]) continue;
    b = (float)(-log2((double)counts[i] / total));
    if (b < 1.0f) b = 1.0f;
    if (b > 16.0f) b = 16.0f;
    bits[i] = b;
    if (b > rarest) rarest = b;
  }
  for (i = 0; i < n; ++i)
    if (!counts[i]) bits[i] = total > 0.0 ? (rarest + 1.0f > 16.0f ? 16.0f : rarest + 1.0f) : 8.0f;
}

void jpg_rdo_rate_from_counts(const JpgSymbolCounts* counts, JpgRate* rate) {
  rate_of(counts->ac, 256, rate->ac);
  rate_of(counts->dc, 17, rate->dc);
}
