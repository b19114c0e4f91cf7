/* Rate-distortion quantization for the JPEG writer: our own forward DCT and
 * the choice of each quantized coefficient, made so that a block costs the
 * fewest bits for the error it leaves (libjpeg-turbo then writes the chosen
 * coefficients, its Huffman tables and scans untouched).
 *
 * Distortion is measured in quantizer steps: a coefficient c quantized to v
 * with step q leaves (c/q - v)^2, so the quantization table's own weighting
 * of the frequencies is the perceptual weighting. Rate is measured in bits
 * from a model of the Huffman code lengths (symbol statistics of a first
 * pass). For one block the AC coefficients are chosen by a trellis over the
 * (run, size) symbols the block will be coded with: each nonzero position is
 * a state, reached from any earlier nonzero position (the zeros between cost
 * their distortion, the symbol and its ZRL prefixes their bits), and the
 * block ends with EOB after the best last state. Every coefficient may keep
 * its rounded value, drop by one step toward zero, or become zero. The DC
 * coefficients, coded as differences along the scan order, are chosen by a
 * Viterbi pass over each component's chain (rounded down or up).
 *
 * With lambda 0 the result is plain rounding; with any lambda >= 0 the
 * chosen block never costs more bits than plain rounding under the same
 * rate model (rounding leaves the least distortion, so a lower cost can only
 * come from fewer bits).
 *
 * The writer's default is cheaper: the fast transform and a dead zone
 * (rounding that needs more than half a step before it rounds up, the more
 * so at high frequencies) and a costly +-1 at a block's end dropped
 * (jpg_rdo_trim_tail), which the quality bench found as good as the trellis
 * at equal butteraugli, about 2 % behind it at equal SSIM, for a quarter of its
 * time.
 *
 * Pure C, no libjpeg types: the writer (jpg_encode.c) and the tests use it. */
#ifndef PRESSOLA_JPG_RDO_H
#define PRESSOLA_JPG_RDO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Eight lanes of floats: the compiler keeps them in vector registers. */
typedef float JpgLanes __attribute__((vector_size(32)));

/* Zigzag position -> natural (row-major) index, the JPEG coding order, and
 * natural index -> zigzag position. */
extern const uint8_t jpg_rdo_zigzag[64];
extern const uint8_t jpg_rdo_zigzag_rank[64];

/* Code lengths in bits of one Huffman table pair's symbols: ac[run << 4 |
 * size] (0x00 EOB, 0xF0 ZRL), dc[size]. The size's extra bits are not
 * included. */
typedef struct JpgRate {
  float ac[256];
  float dc[17];
} JpgRate;

/* Symbol counts of coded blocks, the statistics a rate model is made from. */
typedef struct JpgSymbolCounts {
  uint32_t ac[256];
  uint32_t dc[17];
} JpgSymbolCounts;

/* Bit length of |v| (the JPEG size category); 0 for 0. */
int jpg_rdo_size(int v);

/* Orthonormal 8x8 DCT-II (the JPEG definition) of level-shifted samples;
 * rows of 8 in, natural order out. */
void jpg_rdo_fdct(const float in[64], float out[64]);

/* The same transform by the Arai-Agui-Nakajima factorisation (5 multiplies
 * per 8 points, then one scale per coefficient), eight lanes at a time: what
 * the writer uses; jpg_rdo_fdct is its reference. */
void jpg_rdo_fdct_fast(const float in[64], float out[64]);

/* Its inverse: coefficients (natural order, times their steps) back to
 * level-shifted samples, rows of 8. */
void jpg_rdo_idct(const float in[64], float out[64]);

/* Rounding of the AC coefficients 1..63 (natural or zigzag order) with a
 * dead zone: out = sign(c) * floor(|c| / q + 0.5 - zone[k]), 0 <= zone[k] <
 * 0.5; `recip` holds 1 / q. out[0] is left alone. Returns the number of
 * nonzero values. */
int jpg_rdo_deadzone_ac(const float coef[64], const float recip[64], const float zone[64], int16_t out[64]);

/* Bit k set for each nonzero AC value block[k] (bit 0, the DC, never). */
uint64_t jpg_rdo_nonzero_ac(const int16_t block[64]);

/* Rate-distortion thresholding of a quantized block's tail, in zigzag order
 * (coef, recip = 1 / q and out all zigzag; `nonzero` is out's
 * jpg_rdo_nonzero_ac): from the last nonzero back, a +-1 is dropped while
 * the error that adds, (2a - 1) squared steps for a value a steps from zero,
 * is less than lambda times the bits it costs (its run's symbol in the
 * standard luma table and one magnitude bit). The first value kept ends it.
 * Returns the nonzero AC values left. */
uint64_t jpg_rdo_trim_tail(const float coef[64], const float recip[64], float lambda, int16_t out[64],
                           uint64_t nonzero);

/* Plain rounding of the AC coefficients 1..63 (natural order) by the steps q;
 * out[0] is left alone. */
void jpg_rdo_round_ac(const float coef[64], const uint16_t q[64], int16_t out[64]);

/* Trellis choice of the AC coefficients 1..63 minimising
 *   sum (coef/q - out)^2 + lambda * bits
 * under `rate`; out[0] is left alone. */
void jpg_rdo_trellis_ac(const float coef[64], const uint16_t q[64], const JpgRate* rate, float lambda,
                        int16_t out[64]);

/* Adds the AC symbols of a quantized block (natural order) to `counts`, as
 * a baseline scan codes them. */
void jpg_rdo_count_ac(const int16_t block[64], JpgSymbolCounts* counts);
/* The same for a block in zigzag order, given its jpg_rdo_nonzero_ac. */
void jpg_rdo_count_zigzag_ac(const int16_t zigzag[64], uint64_t nonzero, JpgSymbolCounts* counts);
/* Bits of the AC part of a quantized block under `rate` (extra bits included). */
float jpg_rdo_ac_bits(const int16_t block[64], const JpgRate* rate);

/* DC chain: dc[i] is the i-th block's DC coefficient divided by its step, in
 * coding order; out[i] gets the chosen values, minimising
 *   sum w * (dc - out)^2 + lambda * bits(out[i] - out[i-1])
 * with out[-1] = 0. Blocks with fixed[i] set (fixed may be NULL) keep the
 * rounded value. `scratch` holds 2 * n bytes. */
void jpg_rdo_trellis_dc(const float* dc, int n, const JpgRate* rate, float lambda, float w, const uint8_t* fixed,
                        int16_t* out, uint8_t* scratch);
/* Bits of a DC chain (extra bits included). */
float jpg_rdo_dc_bits(const int16_t* dc, int n, const JpgRate* rate);
void jpg_rdo_count_dc(const int16_t* dc, int n, JpgSymbolCounts* counts);

/* A rate model from symbol counts: about -log2 of each symbol's share,
 * between 1 and 16 bits; unseen symbols cost as much as the rarest seen. */
void jpg_rdo_rate_from_counts(const JpgSymbolCounts* counts, JpgRate* rate);

#ifdef __cplusplus
}
#endif

#endif
