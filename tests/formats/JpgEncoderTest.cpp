// The JPEG writer's rate-distortion quantization: the trellis against plain
// rounding and against an exhaustive search, the DC chain, pictures that
// decode close to their input (flat, gradient, noise, edges, odd sizes,
// grey), progressive against baseline, the baseline writer's own Huffman
// statistics against libjpeg's, and the plain writer's exact bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "FF_JPG.h"
#include "FileFmtDef.h"
#include "JpegFixtures.h"
#include "LibLoader.h"
#include "jpg_light.h"
#include "jpg_rdo.h"

namespace {

// Steps of the Annex K luminance table at quality 85 (natural order).
std::vector<uint16_t> LumaSteps(int quality) {
  static const int base[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                               14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                               18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                               49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
  int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
  std::vector<uint16_t> q(64);
  for (int k = 0; k < 64; ++k) q[k] = static_cast<uint16_t>(std::max(1, (base[k] * scale + 50) / 100));
  return q;
}

// A photo-like block: coefficients shrinking with frequency, Laplacian.
void RandomBlock(std::mt19937& rng, float coef[64], float strength) {
  std::exponential_distribution<float> mag(1.0f);
  std::bernoulli_distribution neg(0.5);
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      float m = mag(rng) * strength / (1.0f + 0.9f * static_cast<float>(u + v));
      coef[v * 8 + u] = neg(rng) ? -m : m;
    }
}

float Distortion(const float coef[64], const uint16_t* q, const int16_t out[64]) {
  float d = 0;
  for (int k = 1; k < 64; ++k) {
    float e = coef[k] / static_cast<float>(q[k]) - static_cast<float>(out[k]);
    d += e * e;
  }
  return d;
}

// A rate model from plain rounding of many random blocks.
JpgRate ModelFor(const std::vector<uint16_t>& q, float strength) {
  std::mt19937 rng(7);
  JpgSymbolCounts counts;
  std::memset(&counts, 0, sizeof counts);
  for (int i = 0; i < 400; ++i) {
    float coef[64];
    int16_t out[64] = {};
    RandomBlock(rng, coef, strength);
    jpg_rdo_round_ac(coef, q.data(), out);
    jpg_rdo_count_ac(out, &counts);
    out[0] = static_cast<int16_t>(i % 7);
  }
  for (int i = 0; i < 300; ++i) ++counts.dc[i % 9];
  JpgRate rate;
  jpg_rdo_rate_from_counts(&counts, &rate);
  return rate;
}

TEST(JpgTrellis, NeverCostsMoreBitsThanRoundingAndSavesSome) {
  const std::vector<uint16_t> q = LumaSteps(85);
  for (float strength : {8.0f, 40.0f, 200.0f}) {
    const JpgRate rate = ModelFor(q, strength);
    for (float lambda : {0.05f, 0.3f, 2.0f}) {
      SCOPED_TRACE(testing::Message() << "strength " << strength << " lambda " << lambda);
      std::mt19937 rng(static_cast<unsigned>(strength * 10 + lambda * 100));
      float roundBits = 0, trellisBits = 0;
      for (int i = 0; i < 500; ++i) {
        float coef[64];
        int16_t rounded[64] = {}, chosen[64] = {};
        RandomBlock(rng, coef, strength);
        jpg_rdo_round_ac(coef, q.data(), rounded);
        jpg_rdo_trellis_ac(coef, q.data(), &rate, lambda, chosen);
        float rb = jpg_rdo_ac_bits(rounded, &rate), tb = jpg_rdo_ac_bits(chosen, &rate);
        ASSERT_LE(tb, rb + 1e-3f) << "block " << i;
        ASSERT_GE(Distortion(coef, q.data(), chosen) + 1e-4f, Distortion(coef, q.data(), rounded)) << "block " << i;
        // Never moves a coefficient away from zero or across it.
        for (int k = 1; k < 64; ++k) {
          ASSERT_LE(std::abs(chosen[k]), std::abs(rounded[k])) << k;
          ASSERT_GE(chosen[k] * rounded[k], 0) << k;
        }
        roundBits += rb;
        trellisBits += tb;
      }
      EXPECT_LT(trellisBits, roundBits * (lambda >= 0.3f ? 0.97f : 0.999f));
    }
  }
}

TEST(JpgTrellis, LambdaZeroIsPlainRounding) {
  const std::vector<uint16_t> q = LumaSteps(80);
  const JpgRate rate = ModelFor(q, 40.0f);
  std::mt19937 rng(3);
  for (int i = 0; i < 200; ++i) {
    float coef[64];
    int16_t rounded[64] = {}, chosen[64] = {};
    RandomBlock(rng, coef, 40.0f);
    jpg_rdo_round_ac(coef, q.data(), rounded);
    jpg_rdo_trellis_ac(coef, q.data(), &rate, 0.0f, chosen);
    for (int k = 1; k < 64; ++k) ASSERT_EQ(chosen[k], rounded[k]) << "block " << i << " k " << k;
  }
}

// Blocks with few nonzero coefficients, where every choice of {0, rounded,
// rounded - 1} per position can be tried: the trellis finds the least cost.
TEST(JpgTrellis, FindsTheLeastCostOfAllChoices) {
  const std::vector<uint16_t> q = LumaSteps(85);
  const JpgRate rate = ModelFor(q, 20.0f);
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> pos(1, 63), count(1, 6);
  std::uniform_real_distribution<float> mag(0.5f, 4.0f);
  const float lambda = 0.4f;
  for (int i = 0; i < 300; ++i) {
    float coef[64] = {};
    int n = count(rng);
    for (int j = 0; j < n; ++j) {
      int k = pos(rng);
      coef[k] = mag(rng) * q[k] * (j % 2 ? -1.0f : 1.0f);
    }
    // A far run sometimes, to need ZRL symbols.
    if (i % 3 == 0) coef[63] = 1.2f * q[63];
    int16_t rounded[64] = {}, chosen[64] = {};
    jpg_rdo_round_ac(coef, q.data(), rounded);
    jpg_rdo_trellis_ac(coef, q.data(), &rate, lambda, chosen);
    std::vector<int> nz;
    for (int k = 1; k < 64; ++k)
      if (rounded[k]) nz.push_back(k);
    float best = 1e30f;
    int combos = 1;
    for (size_t j = 0; j < nz.size(); ++j) combos *= 3;
    for (int c = 0; c < combos; ++c) {
      int16_t trial[64];
      std::memcpy(trial, rounded, sizeof trial);
      int code = c;
      for (int k : nz) {
        int pick = code % 3;
        code /= 3;
        int m = std::abs(rounded[k]) - (pick == 1 ? 1 : 0);
        if (pick == 2) m = 0;
        trial[k] = static_cast<int16_t>(rounded[k] < 0 ? -m : m);
      }
      best = std::min(best, Distortion(coef, q.data(), trial) + lambda * jpg_rdo_ac_bits(trial, &rate));
    }
    float got = Distortion(coef, q.data(), chosen) + lambda * jpg_rdo_ac_bits(chosen, &rate);
    ASSERT_NEAR(got, best, 1e-3f) << "block " << i;
  }
}

TEST(JpgTrellis, DcChainNeverCostsMoreBitsThanRounding) {
  JpgRate rate;
  for (int s = 0; s <= 16; ++s) rate.dc[s] = 2.0f + 0.7f * s;
  for (float& b : rate.ac) b = 8.0f;
  std::mt19937 rng(5);
  std::normal_distribution<float> step(0.0f, 3.0f);
  for (float lambda : {0.0f, 0.2f, 1.0f}) {
    std::vector<float> dc(500);
    float level = 0;
    for (float& d : dc) d = (level += step(rng));
    std::vector<int16_t> rounded(dc.size()), chosen(dc.size());
    std::vector<uint8_t> scratch(dc.size() * 2);
    for (size_t i = 0; i < dc.size(); ++i) rounded[i] = static_cast<int16_t>(std::floor(dc[i] + 0.5f));
    std::vector<uint8_t> fixed(dc.size());
    for (size_t i = 0; i < fixed.size(); i += 17) fixed[i] = 1;
    jpg_rdo_trellis_dc(dc.data(), static_cast<int>(dc.size()), &rate, lambda, 1.0f, fixed.data(), chosen.data(),
                       scratch.data());
    float rb = jpg_rdo_dc_bits(rounded.data(), static_cast<int>(dc.size()), &rate);
    float cb = jpg_rdo_dc_bits(chosen.data(), static_cast<int>(dc.size()), &rate);
    EXPECT_LE(cb, rb + 1e-3f) << lambda;
    for (size_t i = 0; i < dc.size(); ++i) {
      ASSERT_LE(std::fabs(chosen[i] - dc[i]), 1.0f) << i;
      if (fixed[i]) {
        ASSERT_EQ(chosen[i], rounded[i]) << i;
      }
    }
    if (lambda == 0.0f) {
      EXPECT_EQ(chosen, rounded);
    }
    if (lambda >= 1.0f) {
      EXPECT_LT(cb, rb);
    }
  }
}

TEST(JpgTrellis, DctIsOrthonormal) {
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> s(-128.0f, 127.0f);
  float in[64], out[64];
  double e_in = 0, e_out = 0;
  for (float& v : in) v = s(rng), e_in += v * v;
  jpg_rdo_fdct(in, out);
  for (float v : out) e_out += v * v;
  EXPECT_NEAR(e_out, e_in, e_in * 1e-4);
  float flat[64], flatOut[64];
  for (float& v : flat) v = 10.0f;
  jpg_rdo_fdct(flat, flatOut);
  EXPECT_NEAR(flatOut[0], 80.0f, 1e-3f);  // DC = 8 x mean
  for (int k = 1; k < 64; ++k) EXPECT_NEAR(flatOut[k], 0.0f, 1e-3f);
}

TEST(JpgTrellis, FastDctMatchesTheDefinition) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> s(-128.0f, 127.0f);
  for (int t = 0; t < 200; ++t) {
    float in[64], want[64], got[64];
    for (int k = 0; k < 64; ++k) in[k] = t == 0 ? 127.0f : (t == 1 ? ((k + k / 8) % 2 ? 127.0f : -128.0f) : s(rng));
    jpg_rdo_fdct(in, want);
    jpg_rdo_fdct_fast(in, got);
    for (int k = 0; k < 64; ++k) ASSERT_NEAR(got[k], want[k], 2e-3f) << "block " << t << " coefficient " << k;
  }
}

TEST(JpgTrellis, InverseDctUndoesTheDct) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> s(-128.0f, 127.0f);
  for (int t = 0; t < 50; ++t) {
    float in[64], coef[64], back[64];
    for (float& v : in) v = s(rng);
    jpg_rdo_fdct(in, coef);
    jpg_rdo_idct(coef, back);
    for (int k = 0; k < 64; ++k) ASSERT_NEAR(back[k], in[k], 1e-3f) << "block " << t << " sample " << k;
  }
}

// ---------------------------------------------------------------------------
// Luma that keeps each pixel's light through the decoder's chroma.


double SrgbToLinear(double v) {
  const double u = v / 255.0;
  return u <= 0.04045 ? u / 12.92 : std::pow((u + 0.055) / 1.055, 2.4);
}

double Light(double r, double g, double b) {
  return 0.2126 * SrgbToLinear(r) + 0.7152 * SrgbToLinear(g) + 0.0722 * SrgbToLinear(b);
}

// What a decoder shows for luma y (level shifted) and colour differences
// cb, cr: its light, the primaries unclamped (the cases stay inside).
double DecodedLight(double y, double cb, double cr) {
  y += 128.0;
  return Light(y + 1.402 * cr, y - 0.344136286 * cb - 0.714136286 * cr, y + 1.772 * cb);
}

struct AlignedLightTable {
  JpgLightTable* t = static_cast<JpgLightTable*>(std::aligned_alloc(32, sizeof(JpgLightTable)));
  AlignedLightTable() { jpg_light_table(t); }
  ~AlignedLightTable() { std::free(t); }
  AlignedLightTable(const AlignedLightTable&) = delete;
  AlignedLightTable& operator=(const AlignedLightTable&) = delete;
};

// Given the colour differences the decoder will have, the corrected luma
// gives each pixel its light back, dark or bright, grey or saturated, small
// errors or a colour edge's; strength 0 is the JFIF luma and 0.5 half way.
TEST(JpgLight, GivesEachPixelItsLightBack) {
  struct Case {
    uint8_t r, g, b;
    float cbError, crError;
  };
  const Case cases[] = {
      {128, 128, 128, 4, -3}, {200, 60, 50, -3, 5},   {40, 170, 60, 5, 4},     {30, 40, 160, -4, -4},
      {200, 60, 50, -1.5, 2.5}, {40, 170, 60, 2, 1.5}, {30, 40, 160, 1, -2},
      {230, 210, 90, 3, -2},  {20, 22, 25, 1.5, 1},   {90, 60, 140, -5, 3},    {180, 120, 70, 2, -5},
      {210, 40, 40, 3, -70},  {40, 180, 50, -5, 70},  {40, 60, 200, -60, 25},  {128, 128, 128, 30, 30},
  };
  AlignedLightTable table;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
    const uint8_t bgr[3] = {c.b, c.g, c.r};
    const double cb0 = -0.168735892 * c.r - 0.331264108 * c.g + 0.5 * c.b;
    const double cr0 = 0.5 * c.r - 0.418687589 * c.g - 0.081312411 * c.b;
    const float cb = static_cast<float>(cb0 + c.cbError), cr = static_cast<float>(cr0 + c.crError);
    float plain, corrected, half;
    jpg_light_luma_row(bgr, 1, &cb, &cr, 0.0f, 255.0f, table.t, &plain);
    jpg_light_luma_row(bgr, 1, &cb, &cr, 1.0f, 255.0f, table.t, &corrected);
    jpg_light_luma_row(bgr, 1, &cb, &cr, 0.5f, 255.0f, table.t, &half);
    EXPECT_NEAR(plain, 0.299 * c.r + 0.587 * c.g + 0.114 * c.b - 128.0, 1e-3);
    EXPECT_NEAR(half, 0.5f * (plain + corrected), 1e-3);
    const double want = Light(c.r, c.g, c.b);
    const double before = std::abs(DecodedLight(plain, cb, cr) - want);
    const double after = std::abs(DecodedLight(corrected, cb, cr) - want);
    EXPECT_GT(before, 1e-4) << "the case must change the light";
    EXPECT_LT(after, 0.1 * before + 2e-6);
  }
}

// A row is made four pixels at a time where the processor allows, the rest
// one by one: the same luma either way, small moves and large ones mixed.
TEST(JpgLight, RowMatchesPixelByPixel) {
  AlignedLightTable table;
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> level(0, 255);
  std::normal_distribution<float> error(0.0f, 8.0f);
  const int n = 37;
  std::vector<uint8_t> bgr(n * 3);
  std::vector<float> cb(n), cr(n), row(n);
  for (int x = 0; x < n; ++x) {
    for (int k = 0; k < 3; ++k) bgr[x * 3 + k] = static_cast<uint8_t>(level(rng));
    const float b = bgr[x * 3], g = bgr[x * 3 + 1], r = bgr[x * 3 + 2];
    cb[x] = -0.168735892f * r - 0.331264108f * g + 0.5f * b + error(rng);
    cr[x] = 0.5f * r - 0.418687589f * g - 0.081312411f * b + error(rng);
  }
  jpg_light_luma_row(bgr.data(), n, cb.data(), cr.data(), 0.7f, 12.0f, table.t, row.data());
  for (int x = 0; x < n; ++x) {
    float one;
    jpg_light_luma_row(&bgr[x * 3], 1, &cb[x], &cr[x], 0.7f, 12.0f, table.t, &one);
    EXPECT_NEAR(row[x], one, 1e-4f) << "pixel " << x;
  }
}

// A colour edge's large error asks for a large correction: it is held to
// the limit given.
TEST(JpgLight, HoldsTheCorrectionToItsLimit) {
  AlignedLightTable table;
  const uint8_t bgr[3] = {40, 40, 210}; /* red */
  const float cb = -0.168735892f * 210 - 0.331264108f * 40 + 0.5f * 40;
  const float cr = 0.5f * 210 - 0.418687589f * 40 - 0.081312411f * 40 - 72.0f; /* next to green */
  float plain, whole, held;
  jpg_light_luma_row(bgr, 1, &cb, &cr, 0.0f, 255.0f, table.t, &plain);
  jpg_light_luma_row(bgr, 1, &cb, &cr, 1.0f, 255.0f, table.t, &whole);
  jpg_light_luma_row(bgr, 1, &cb, &cr, 1.0f, 12.0f, table.t, &held);
  EXPECT_GT(std::abs(whole - plain), 12.0f) << "the case must ask for more than the limit";
  EXPECT_NEAR(std::abs(held - plain), 12.0f, 1e-4f);
  EXPECT_GT((held - plain) * (whole - plain), 0.0f) << "same direction";
}

// The writer's model of the decoder's chroma upsampling is libjpeg's own:
// the planes a decoder reads (raw) upsampled by the model against the
// upsampled planes libjpeg gives, for even and odd sizes.
TEST(JpgLight, UpsamplingIsLibjpegs) {
  for (auto [w, h] : {std::pair{32, 16}, std::pair{37, 23}, std::pair{1, 1}, std::pair{2, 3}, std::pair{4, 5},
                      std::pair{5, 4}, std::pair{6, 2}, std::pair{50, 9}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    std::mt19937 rng(static_cast<unsigned>(w * 100 + h));
    std::uniform_int_distribution<int> any(0, 255);
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (uint8_t& v : rgb) v = static_cast<uint8_t>(any(rng));
    const std::string jpeg = jpegfix::CjpegReference(rgb, w, h, 3, 90, false);

    auto open = [&](jpeg_decompress_struct& d, jpeg_error_mgr& e) {
      d.err = jpeg_std_error(&e);
      jpeg_create_decompress(&d);
      jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()));
      jpeg_read_header(&d, TRUE);
    };
    // The subsampled planes, as the upsampler gets them.
    jpeg_decompress_struct raw{};
    jpeg_error_mgr rawErr{};
    open(raw, rawErr);
    raw.raw_data_out = TRUE;
    jpeg_start_decompress(&raw);
    const int cw = static_cast<int>(raw.comp_info[1].downsampled_width);
    const int ch = static_cast<int>(raw.comp_info[1].downsampled_height);
    ASSERT_EQ(cw, (w + 1) / 2);
    ASSERT_EQ(ch, (h + 1) / 2);
    std::vector<std::vector<uint8_t>> planes(3);
    for (int ci = 0; ci < 3; ++ci)
      planes[ci].resize(static_cast<size_t>(raw.comp_info[ci].width_in_blocks) * 8 *
                        (raw.comp_info[ci].height_in_blocks + 2) * 8);
    while (raw.output_scanline < raw.output_height) {
      std::vector<JSAMPROW> rows[3];
      JSAMPARRAY arrays[3];
      for (int ci = 0; ci < 3; ++ci) {
        const jpeg_component_info& comp = raw.comp_info[ci];
        const size_t stride = static_cast<size_t>(comp.width_in_blocks) * 8;
        const size_t first = raw.output_scanline / 16 * comp.v_samp_factor * 8;
        for (int r = 0; r < comp.v_samp_factor * 8; ++r) rows[ci].push_back(planes[ci].data() + (first + r) * stride);
        arrays[ci] = rows[ci].data();
      }
      jpeg_read_raw_data(&raw, arrays, 16);
    }
    const size_t chromaStride = static_cast<size_t>(raw.comp_info[1].width_in_blocks) * 8;
    jpeg_finish_decompress(&raw);  // frees comp_info
    jpeg_destroy_decompress(&raw);

    // libjpeg's upsampled planes (no colour conversion).
    jpeg_decompress_struct up{};
    jpeg_error_mgr upErr{};
    open(up, upErr);
    up.out_color_space = JCS_YCbCr;
    up.do_fancy_upsampling = TRUE;
    jpeg_start_decompress(&up);
    std::vector<uint8_t> ycc(static_cast<size_t>(w) * h * 3);
    while (up.output_scanline < up.output_height) {
      JSAMPROW row = ycc.data() + static_cast<size_t>(up.output_scanline) * w * 3;
      jpeg_read_scanlines(&up, &row, 1);
    }
    jpeg_finish_decompress(&up);
    jpeg_destroy_decompress(&up);

    std::vector<float> here(cw), there(cw), mixed(cw), out(w);
    for (int ci = 1; ci < 3; ++ci)
      for (int y = 0; y < h; ++y) {
        const int cy = y / 2, near = std::clamp(cy + (y % 2 ? 1 : -1), 0, ch - 1);
        for (int x = 0; x < cw; ++x) {
          here[x] = planes[ci][cy * chromaStride + x];
          there[x] = planes[ci][near * chromaStride + x];
        }
        jpg_light_upsample_row(here.data(), there.data(), cw, w, mixed.data(), out.data());
        for (int x = 0; x < w; ++x)
          ASSERT_NEAR(out[x], ycc[(static_cast<size_t>(y) * w + x) * 3 + ci], 1.0f)
              << "component " << ci << " at " << x << "," << y;
      }
  }
}

// The dead zone moves a value at most one step toward zero, only when its
// fraction is under 0.5 + zone, and a zone of 0 is plain rounding.
TEST(JpgDeadZone, RoundsTowardZeroOnlyInsideTheZone) {
  const std::vector<uint16_t> q = LumaSteps(85);
  float recip[64], none[64], zone[64];
  for (int k = 0; k < 64; ++k) {
    recip[k] = 1.0f / static_cast<float>(q[k]);
    none[k] = 0.0f;
    zone[k] = 0.05f + 0.3f * static_cast<float>(k) / 63.0f;
  }
  std::mt19937 rng(4);
  int moved = 0;
  for (float strength : {5.0f, 40.0f, 300.0f})
    for (int t = 0; t < 300; ++t) {
      float coef[64];
      int16_t rounded[64] = {}, plain[64] = {}, dz[64] = {};
      RandomBlock(rng, coef, strength);
      jpg_rdo_round_ac(coef, q.data(), rounded);
      jpg_rdo_deadzone_ac(coef, recip, none, plain);
      const int nonzero = jpg_rdo_deadzone_ac(coef, recip, zone, dz);
      int counted = 0;
      for (int k = 1; k < 64; ++k) {
        ASSERT_EQ(plain[k], rounded[k]) << "zone 0 is rounding, coefficient " << k;
        const float a = std::fabs(coef[k]) / static_cast<float>(q[k]);
        const float frac = a - std::floor(a);
        const int expect = std::abs(rounded[k]) - ((frac >= 0.5f && frac < 0.5f + zone[k] - 1e-4f) ? 1 : 0);
        // Values within float noise of either threshold may go either way.
        const bool clear = std::fabs(frac - 0.5f - zone[k]) > 1e-3f && std::fabs(frac - 0.5f) > 1e-3f;
        ASSERT_TRUE(!clear || std::abs(dz[k]) == expect) << "coefficient " << k << " at " << a << " steps";
        ASSERT_TRUE(dz[k] == 0 || (dz[k] < 0) == (coef[k] < 0));
        moved += dz[k] != rounded[k];
        counted += dz[k] != 0;
      }
      ASSERT_EQ(nonzero, counted);
    }
  EXPECT_GT(moved, 0);
}

// A natural-order block in zigzag order.
template <typename T>
void ToZigzag(const T* natural, T* zigzag) {
  for (int k = 0; k < 64; ++k) zigzag[k] = natural[jpg_rdo_zigzag[k]];
}

// Tail thresholding only ever zeroes +-1 at the end of a block, each one
// worth less than its run's bits at the given weight, stops at the first
// value it keeps, and reports what is left nonzero.
TEST(JpgTailTrim, DropsOnlyCostlyTrailingOnes) {
  const std::vector<uint16_t> q = LumaSteps(80);
  float recip[64], zone[64];
  for (int k = 0; k < 64; ++k) {
    recip[k] = 1.0f / static_cast<float>(q[jpg_rdo_zigzag[k]]);
    zone[k] = 0.1f;
  }
  std::mt19937 rng(7);
  int dropped = 0;
  for (float lambda : {0.0f, 0.05f, 0.3f})
    for (float strength : {5.0f, 40.0f, 300.0f})
      for (int t = 0; t < 300; ++t) {
        float natural[64], coef[64];
        int16_t before[64] = {}, after[64] = {};
        RandomBlock(rng, natural, strength);
        ToZigzag(natural, coef);
        before[0] = after[0] = 7;
        jpg_rdo_deadzone_ac(coef, recip, zone, before);
        std::memcpy(after, before, sizeof after);
        const uint64_t left = jpg_rdo_trim_tail(coef, recip, lambda, after, jpg_rdo_nonzero_ac(before));
        ASSERT_EQ(left, jpg_rdo_nonzero_ac(after));
        ASSERT_EQ(after[0], 7) << "DC is not the tail's";
        // The last one kept, and all changes after it.
        int kept = 0;
        for (int k = 1; k < 64; ++k)
          if (after[k] != 0) kept = k;
        for (int k = 1; k < 64; ++k) {
          if (after[k] == before[k]) continue;
          ASSERT_GT(k, kept) << "only the tail changes";
          ASSERT_EQ(after[k], 0);
          ASSERT_EQ(std::abs(before[k]), 1) << "only +-1 are dropped";
          ASSERT_GT(lambda, 0.0f) << "a weight of 0 keeps the block as rounded";
          ++dropped;
        }
      }
  EXPECT_GT(dropped, 0);
}

TEST(JpgTailTrim, WeighsTheRunAgainstTheError) {
  const std::vector<uint16_t> q = LumaSteps(80);
  float recip[64];
  for (int k = 0; k < 64; ++k) recip[k] = 1.0f / static_cast<float>(q[jpg_rdo_zigzag[k]]);
  struct Case {
    const char* what;
    int pos;       // zigzag position of the lone +-1 (one more nonzero at 1)
    float steps;   // its value before rounding, in steps
    float lambda;
    bool dropped;
  };
  const Case cases[] = {
      {"barely rounded up, after a long run", 40, 0.55f, 0.05f, true},
      {"nearly a whole step, after a long run", 40, 1.45f, 0.05f, false},
      {"barely rounded up, right after the last value", 2, 0.55f, 0.01f, false},
      {"barely rounded up, right after the last value, heavy weight", 2, 0.55f, 0.2f, true},
      {"past sixteen zeros (ZRL)", 30, 0.9f, 0.1f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    float coef[64] = {};
    int16_t out[64] = {};
    coef[1] = 3.0f / recip[1];
    coef[c.pos] = -c.steps / recip[c.pos];
    out[1] = 3;
    out[c.pos] = -1;
    jpg_rdo_trim_tail(coef, recip, c.lambda, out, jpg_rdo_nonzero_ac(out));
    EXPECT_EQ(out[c.pos], c.dropped ? 0 : -1);
    EXPECT_EQ(out[1], 3) << "a value above 1 ends the tail";
  }
}

// ---------------------------------------------------------------------------
// Whole pictures through the codec library.

class JpgEncoder : public ::testing::Test {
 protected:
  void SetUp() override {
    FileFmtDef::FFRestoreTables();
    FF_JPG::JpgBind();
    ASSERT_TRUE(FF_JPG::JpgLib().bound) << LibLoader::LastLoaderNote();
  }
  // pixels: blue-first colour or grey bytes.
  static std::string Write(const std::vector<uint8_t>& pixels, int w, int h, bool grey, int quality, int flags) {
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4 + 65536);
    int32_t size = static_cast<int32_t>(out.size());
    int rc = FF_JPG::JpgLib().jpg_write_file(nullptr, out.data(), &size, pixels.data(), w, h, 0, 0,
                                             quality | flags | (grey ? JPG_WRITE_GREY : 0), 0);
    EXPECT_EQ(rc, JPG_OK);
    if (rc != JPG_OK) return {};
    return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(size));
  }
};

struct Picture {
  const char* name;
  int w, h;
  bool grey;
  double meanTolerance;  // mean absolute difference to the input, per byte
};

std::vector<uint8_t> Make(const Picture& p) {
  const int c = p.grey ? 1 : 3;
  std::vector<uint8_t> px(static_cast<size_t>(p.w) * p.h * c);
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> any(0, 255);
  const std::string name = p.name;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x)
      for (int k = 0; k < c; ++k) {
        int v;
        if (name == "flat") {
          v = k == 0 ? 200 : (k == 1 ? 90 : 30);
        } else if (name == "noise") {
          v = any(rng);
        } else if (name == "edges") {
          v = ((x / 5 + y / 7) % 2) ? 230 - 40 * k : 20 + 30 * k;
        } else {
          v = (x * 255 / std::max(1, p.w - 1) * (k + 1) / 3 + y * 255 / std::max(1, p.h - 1) * (3 - k) / 3) / 2;
        }
        px[(static_cast<size_t>(y) * p.w + x) * c + k] = static_cast<uint8_t>(v);
      }
  return px;
}

double MeanAbs(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double s = 0;
  for (size_t i = 0; i < a.size(); ++i) s += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
  return s / static_cast<double>(a.size());
}

double Squared(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double s = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
    s += d * d;
  }
  return s / static_cast<double>(a.size());
}

// Blue-first to red-first, as decoders give colour.
std::vector<uint8_t> Rgb(std::vector<uint8_t> px, bool grey) {
  if (!grey)
    for (size_t i = 0; i + 2 < px.size(); i += 3) std::swap(px[i], px[i + 2]);
  return px;
}

// Tolerances: what 4:2:0 JPEG at quality 80 leaves on such content (noise
// and saturated colour edges lose most to the halved chroma resolution).
const Picture kPictures[] = {
    {"flat", 32, 24, false, 1.0},    {"gradient", 61, 37, false, 2.0},  {"noise", 40, 40, false, 50.0},
    {"edges", 45, 29, false, 16.0},  {"gradient", 1, 1, false, 2.0},    {"edges", 17, 9, false, 16.0},
    {"gradient", 33, 19, true, 1.5}, {"noise", 23, 41, true, 40.0},     {"edges", 31, 15, true, 10.0},
    {"flat", 1, 1, true, 1.0},       {"gradient", 250, 3, false, 10.0}, {"edges", 3, 250, false, 16.0},
    {"noise", 130, 70, false, 50.0}, {"gradient", 300, 200, false, 2.0}};

TEST_F(JpgEncoder, DecodesCloseToTheInputAndNoWorseThanPlain) {
  for (const Picture& p : kPictures)
    for (int quality : {80, 85}) {
      SCOPED_TRACE(testing::Message() << p.name << " " << p.w << "x" << p.h << (p.grey ? " grey" : "") << " q"
                                      << quality);
      std::vector<uint8_t> px = Make(p);
      std::string ours = Write(px, p.w, p.h, p.grey, quality, 0);
      std::string plain = Write(px, p.w, p.h, p.grey, quality, JPG_WRITE_PLAIN);
      ASSERT_FALSE(ours.empty());
      jpegfix::Decoded d = jpegfix::Decode(ours), dp = jpegfix::Decode(plain);
      ASSERT_EQ(d.width, p.w);
      ASSERT_EQ(d.height, p.h);
      ASSERT_EQ(d.components, p.grey ? 1 : 3);
      const std::vector<uint8_t> want = Rgb(px, p.grey);
      EXPECT_LE(MeanAbs(d.pixels, want), p.meanTolerance) << "plain " << MeanAbs(dp.pixels, want);
      // Its dead zone is narrow and blocks reaching past the picture are
      // rounded plainly, so the squared error stays near plain's (a strip
      // three pixels high, all edge blocks, went over without that, 84
      // against 59). The coarser chroma and the luma that keeps each
      // pixel's light move a flat colour or a gradient by a level or so.
      EXPECT_LE(Squared(d.pixels, want), Squared(dp.pixels, want) * 1.3 + 2.0);
    }
}

TEST_F(JpgEncoder, ProgressiveDecodesToTheSamePixelsAsBaseline) {
  for (const Picture& p : kPictures) {
    SCOPED_TRACE(testing::Message() << p.name << " " << p.w << "x" << p.h << (p.grey ? " grey" : ""));
    std::vector<uint8_t> px = Make(p);
    jpegfix::Decoded a = jpegfix::Decode(Write(px, p.w, p.h, p.grey, 85, 0));
    jpegfix::Decoded b = jpegfix::Decode(Write(px, p.w, p.h, p.grey, 85, JPG_WRITE_PROGRESSIVE));
    EXPECT_FALSE(a.progressive);
    EXPECT_TRUE(b.progressive);
    EXPECT_EQ(a.pixels, b.pixels);
  }
}

TEST_F(JpgEncoder, PlainWritesLibjpegTurbosExactBytes) {
  for (const Picture& p : kPictures)
    for (int quality : {80, 85})
      for (bool progressive : {false, true}) {
        SCOPED_TRACE(testing::Message() << p.name << " " << p.w << "x" << p.h << (p.grey ? " grey" : "") << " q"
                                        << quality << (progressive ? " progressive" : ""));
        std::vector<uint8_t> px = Make(p);
        std::string plain =
            Write(px, p.w, p.h, p.grey, quality, JPG_WRITE_PLAIN | (progressive ? JPG_WRITE_PROGRESSIVE : 0));
        EXPECT_EQ(plain, jpegfix::CjpegReference(Rgb(px, p.grey), p.w, p.h, p.grey ? 1 : 3, quality, progressive));
      }
}

// A stream's quantized coefficients as libjpeg reads them, held while the
// reader lives.
struct CoefficientReader {
  jpeg_decompress_struct src{};
  jpeg_error_mgr err{};
  jvirt_barray_ptr* arrays = nullptr;

  explicit CoefficientReader(const std::string& jpeg) {
    src.err = jpeg_std_error(&err);
    jpeg_create_decompress(&src);
    jpeg_mem_src(&src, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&src, TRUE);
    arrays = jpeg_read_coefficients(&src);
  }
  ~CoefficientReader() {
    jpeg_finish_decompress(&src);
    jpeg_destroy_decompress(&src);
  }
  CoefficientReader(const CoefficientReader&) = delete;
  CoefficientReader& operator=(const CoefficientReader&) = delete;
};

// The stream's coefficients written again by libjpeg with its own Huffman
// optimization (what `jpegtran -optimize` does).
std::string ReoptimizedByLibjpeg(const std::string& jpeg) {
  CoefficientReader in(jpeg);
  jpegfix::MemoryCompressor out;
  jpeg_copy_critical_parameters(&in.src, &out.cinfo);
  out.cinfo.optimize_coding = TRUE;
  jpeg_write_coefficients(&out.cinfo, in.arrays);
  return out.Finish();
}

// Every quantized coefficient of a stream, component by component.
std::vector<JCOEF> Coefficients(const std::string& jpeg) {
  CoefficientReader in(jpeg);
  std::vector<JCOEF> all;
  for (int ci = 0; ci < in.src.num_components; ++ci) {
    const jpeg_component_info& comp = in.src.comp_info[ci];
    for (JDIMENSION y = 0; y < comp.height_in_blocks; ++y) {
      JBLOCKARRAY row =
          (*in.src.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&in.src), in.arrays[ci], y, 1, FALSE);
      for (JDIMENSION x = 0; x < comp.width_in_blocks; ++x) all.insert(all.end(), row[0][x], row[0][x] + DCTSIZE2);
    }
  }
  return all;
}

// The baseline writer counts the Huffman symbols itself as it makes the
// blocks (edge MCUs' dummy blocks included). Its tables must be the ones
// libjpeg's own statistics pass finds, or the stream grows; a symbol it did
// not count gets no code, which libjpeg-turbo writes without complaint as a
// stream that decodes to other coefficients than the progressive one (whose
// tables libjpeg counts) holds.
TEST_F(JpgEncoder, BaselineHuffmanTablesAreLibjpegsOptimalOnes) {
  std::vector<Picture> pictures(std::begin(kPictures), std::end(kPictures));
  std::mt19937 rng(11);
  for (int i = 0; i < 8; ++i) /* odd sizes: partial MCUs with dummy blocks on both edges */
    pictures.push_back({i % 2 ? "noise" : "edges", 1 + static_cast<int>(rng() % 90), 1 + static_cast<int>(rng() % 90),
                        i % 4 == 3, 0});
  for (const Picture& p : pictures)
    for (int quality : {80, 85}) {
      SCOPED_TRACE(testing::Message() << p.name << " " << p.w << "x" << p.h << (p.grey ? " grey" : "") << " q"
                                      << quality);
      const std::vector<uint8_t> px = Make(p);
      const std::string ours = Write(px, p.w, p.h, p.grey, quality, 0);
      ASSERT_FALSE(ours.empty());
      EXPECT_EQ(Coefficients(ours), Coefficients(Write(px, p.w, p.h, p.grey, quality, JPG_WRITE_PROGRESSIVE)));
      EXPECT_EQ(ours, ReoptimizedByLibjpeg(ours));
    }
}

// Colour detail finer than the halved chroma: the decoder's colour
// differences are the pair's mean, and with plain luma each pixel shows
// another light than its own; the writer's luma gives it back.
TEST_F(JpgEncoder, KeepsTheLightOfColourDetailFinerThanChroma) {
  struct Pattern {
    const char* name;
    uint8_t a[3], b[3]; /* red, green, blue */
    bool checker;
  };
  const Pattern patterns[] = {{"red and green stripes", {210, 40, 40}, {40, 180, 50}, false},
                              {"blue and yellow checks", {40, 60, 200}, {220, 200, 60}, true}};
  const int w = 64, h = 32;
  for (const Pattern& pat : patterns)
    for (int quality : {80, 85}) {
      SCOPED_TRACE(testing::Message() << pat.name << " q" << quality);
      std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint8_t* c = ((pat.checker ? x + y : x) % 2) ? pat.b : pat.a;
          uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 3];
          p[0] = c[2], p[1] = c[1], p[2] = c[0];
        }
      auto lightError = [&](const std::string& jpeg) {
        const jpegfix::Decoded d = jpegfix::Decode(jpeg);
        double sum = 0;
        for (size_t i = 0; i + 2 < d.pixels.size(); i += 3)
          sum += std::abs(Light(d.pixels[i], d.pixels[i + 1], d.pixels[i + 2]) -
                          Light(px[i + 2], px[i + 1], px[i]));
        return sum / (d.pixels.size() / 3);
      };
      const double ours = lightError(Write(px, w, h, false, quality, 0));
      const double plain = lightError(Write(px, w, h, false, quality, JPG_WRITE_PLAIN));
      EXPECT_LT(ours, 0.75 * plain);
    }
}

// The writer's own quantization applies, not libjpeg-turbo's.
TEST_F(JpgEncoder, OursIsNotThePlainStream) {
  for (bool grey : {false, true}) {
    std::vector<uint8_t> px = Make({"noise", 64, 48, grey, 0});
    EXPECT_NE(Write(px, 64, 48, grey, 85, 0), Write(px, 64, 48, grey, 85, JPG_WRITE_PLAIN)) << grey;
  }
}

}  // namespace
