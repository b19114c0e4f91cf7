/* Encoding side of the JPEG codec library: packed RGB (or grey) rows to a
 * baseline or progressive JPEG with optimised Huffman tables, a JFIF header
 * carrying the resolution, and what a source carries (jpg_markers.c).
 *
 * The fixed-buffer destination never writes past the capacity it is given:
 * when libjpeg asks for more room the encode jumps out with JPG_ERR_NO_ROOM.
 * The setjmp point sits in jpg_encode, whose locals are plain C data.
 *
 * Unless the plain stream is asked for, the coefficients are ours: colour
 * conversion, 2 x 2 chroma means sharpened against the decoder's upsampling,
 * and the DCT (jpg_rdo.c) for one MCU row at a time, then rounding with a
 * dead zone that widens toward the high frequencies and a costly +-1 at a
 * block's end dropped, written straight into the arrays
 * jpeg_write_coefficients encodes. The chroma planes come first: luma is
 * then made knowing what the decoder will make of them, so that each pixel
 * keeps its light (jpg_light.h). A baseline stream's Huffman statistics
 * are counted as the blocks are made, so libjpeg needs no statistics pass of
 * its own: about 1.5 times the plain writer's time, the light taking a
 * sixth of it. With the same tables the trellis (jpg_rdo.h) gave the same
 * bytes at equal butteraugli and 3 % fewer at equal SSIM, for four times
 * the time: it is built only for the quality bench (PRESSOLA_JPG_TUNING),
 * without the light. */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <jerror.h>

#include "jpg_codec.h"
#include "jpg_internal.h"
#include "jpg_light.h"
#include "jpg_rdo.h"

typedef struct FixedDest {
  struct jpeg_destination_mgr pub;
  unsigned char* buffer;
  size_t capacity;
  int full;
} FixedDest;

static void fixed_init(j_compress_ptr cinfo) {
  FixedDest* d = (FixedDest*)cinfo->dest;
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = d->capacity;
}

static boolean fixed_empty(j_compress_ptr cinfo) {
  FixedDest* d = (FixedDest*)cinfo->dest;
  d->full = 1;
  ERREXIT(cinfo, JERR_BUFFER_SIZE);
  return FALSE;
}

static void fixed_term(j_compress_ptr cinfo) { (void)cinfo; }

static unsigned int jpg_clamp_density(int dpi) { return dpi > 65535 ? 65535u : (unsigned int)dpi; }


/* The Annex K tables the quality setting scales (the JPEG standard's
 * example tables, natural order). */
static const unsigned int annex_k_luma[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
static const unsigned int annex_k_chroma[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

/* The rate-distortion writer's choices for one quality. */
typedef struct RdoParams {
  int quality_luma, quality_chroma; /* qualities of the tables written */
  float flat_luma, flat_chroma;     /* 0: Annex K shape; 1: flat at the DC step */
  float dc_luma, dc_chroma;         /* DC step against the table's own */
  float sharpen;                    /* chroma sharpened against the decoder's upsampling (0: plain averages) */
  float zone_luma[2], zone_chroma[2]; /* dead zone at the lowest and highest frequency, in steps */
  float masking;                    /* 0: off; else the dead zone narrows in blocks calmer than `busy`, to this power */
  float busy;                       /* activity (AC energy in squared steps) from which the zone is as given */
  float trim_luma, trim_chroma;     /* rate weight (squared steps per bit) for dropping a costly trailing +-1 */
  float keep_light;                 /* 0 to 1: luma corrected for the decoder's chroma (jpg_light.h) */
  float keep_light_most;            /* the most the correction moves luma, in levels */
#ifdef JPG_RDO_TUNING
  int trellis;                      /* 1: the trellis instead of the dead zone (bench comparison) */
  float lambda_luma, lambda_chroma; /* trellis: rate weight, in squared steps per bit */
  float dc_weight;                  /* trellis: weight of DC error against AC error */
  int passes;                       /* trellis: passes, each refining the rate model */
  float slack;                      /* trellis: allowed error over plain rounding's at the standard tables */
  float guard_weight;               /* trellis: the error check weighs a frequency by 1 / plain step^(2 x this) */
#endif
} RdoParams;

static int clamp_quality(int q) { return q < 1 ? 1 : (q > 100 ? 100 : q); }

#ifdef JPG_RDO_TUNING
/* Bench hook: PRESSOLA_JPG_RDO="name=value ..." over the defaults; quality
 * offsets (dql, dqc) are relative to the setting. */
static void tuned(RdoParams* p, int level) {
  const char* tune = getenv("PRESSOLA_JPG_RDO");
  char buf[1024], *item, *save = NULL;
  if (!tune || !*tune) return;
  snprintf(buf, sizeof buf, "%s", tune);
  for (item = strtok_r(buf, " ", &save); item; item = strtok_r(NULL, " ", &save)) {
    char name[32];
    float v;
    if (sscanf(item, "%31[^=]=%f", name, &v) != 2) continue;
    if (!strcmp(name, "dql")) p->quality_luma = clamp_quality(level + (int)v);
    else if (!strcmp(name, "dqc")) p->quality_chroma = clamp_quality(level + (int)v);
    else if (!strcmp(name, "flatl")) p->flat_luma = v;
    else if (!strcmp(name, "flatc")) p->flat_chroma = v;
    else if (!strcmp(name, "dcl")) p->dc_luma = v;
    else if (!strcmp(name, "dcc")) p->dc_chroma = v;
    else if (!strcmp(name, "sharpen")) p->sharpen = v;
    else if (!strcmp(name, "zll")) p->zone_luma[0] = v;
    else if (!strcmp(name, "zlh")) p->zone_luma[1] = v;
    else if (!strcmp(name, "zcl")) p->zone_chroma[0] = v;
    else if (!strcmp(name, "zch")) p->zone_chroma[1] = v;
    else if (!strcmp(name, "masking")) p->masking = v;
    else if (!strcmp(name, "busy")) p->busy = v;
    else if (!strcmp(name, "trim")) p->trim_luma = v;
    else if (!strcmp(name, "trimc")) p->trim_chroma = v;
    else if (!strcmp(name, "light")) p->keep_light = v;
    else if (!strcmp(name, "lcap")) p->keep_light_most = v;
    else if (!strcmp(name, "trellis")) p->trellis = (int)v;
    else if (!strcmp(name, "laml")) p->lambda_luma = v;
    else if (!strcmp(name, "lamc")) p->lambda_chroma = v;
    else fprintf(stderr, "PRESSOLA_JPG_RDO: unknown %s\n", name);
  }
}
#endif

static RdoParams rdo_params(int level) {
  /* Chosen with bench/quality.sh on its tuning sets (thirty-nine pictures):
   * - luma: a table half way to flat at 5 quality points below the setting
   *   (finer high frequencies, coarser low ones) with a DC step half its
   *   own, since steps between blocks show in smooth gradients; a dead zone
   *   of 0.12 to 0.25 steps, narrowed in calm blocks; a costly +-1 at the
   *   end of a block dropped at 0.05 squared steps per bit (the finer
   *   table then keeps more of what counts for the same bytes);
   * - chroma: a table less than half way to flat at 16 quality points
   *   below the setting with a DC step 3/4 of its own (flat colour shifts
   *   between blocks show), a narrow dead zone, the tail dropped at 0.1,
   *   and averages sharpened against the decoder's upsampling, which buys
   *   more of its colour edges than finer steps would;
   * - luma keeping 0.7 of each pixel's light through the decoder's chroma,
   *   at most 12 levels either way: with the chroma above, 8 % fewer bytes
   *   at equal butteraugli; the whole correction costs more SSIM on luma
   *   than it gains, and larger ones print the chroma's quantization
   *   errors into luma. */
  RdoParams p;
  p.quality_luma = clamp_quality(level - 5);
  p.quality_chroma = clamp_quality(level - 16);
  p.flat_luma = 0.5f;
  p.flat_chroma = 0.4f;
  p.dc_luma = 0.5f;
  p.dc_chroma = 0.75f;
  p.sharpen = 1.0f;
  p.zone_luma[0] = 0.12f;
  p.zone_luma[1] = 0.25f;
  p.zone_chroma[0] = 0.05f;
  p.zone_chroma[1] = 0.15f;
  p.masking = 0.5f;
  p.busy = 10.0f;
  p.trim_luma = 0.05f;
  p.trim_chroma = 0.1f;
  p.keep_light = 0.7f;
  p.keep_light_most = 12.0f;
#ifdef JPG_RDO_TUNING
  p.trellis = 0;
  p.lambda_luma = 0.05f;
  p.lambda_chroma = 0.05f;
  p.dc_weight = 1.0f;
  p.passes = 1;
  p.slack = 1.25f;
  p.guard_weight = 0.0f;
  tuned(&p, level);
#endif
  return p;
}

/* A table of Annex K's shape moved toward a flat one at its DC step. */
static void shaped(const unsigned int* base, float flat, unsigned int* out) {
  int k;
  for (k = 0; k < 64; ++k)
    out[k] = (unsigned int)(powf((float)base[k], 1.0f - flat) * powf((float)base[0], flat) + 0.5f);
}

static void set_tables(j_compress_ptr cinfo, const RdoParams* p) {
  unsigned int luma[64], chroma[64];
  shaped(annex_k_luma, p->flat_luma, luma);
  shaped(annex_k_chroma, p->flat_chroma, chroma);
  luma[0] = (unsigned int)((float)luma[0] * p->dc_luma + 0.5f);
  chroma[0] = (unsigned int)((float)chroma[0] * p->dc_chroma + 0.5f);
  jpeg_add_quant_table(cinfo, 0, luma, jpeg_quality_scaling(p->quality_luma), TRUE);
  jpeg_add_quant_table(cinfo, 1, chroma, jpeg_quality_scaling(p->quality_chroma), TRUE);
}

/* The largest sampling factors over the components (libjpeg sets its own
 * copies only once compression starts). */
static void max_sampling(j_compress_ptr cinfo, int* h, int* v) {
  int ci;
  *h = *v = 1;
  for (ci = 0; ci < cinfo->num_components; ++ci) {
    if (cinfo->comp_info[ci].h_samp_factor > *h) *h = cinfo->comp_info[ci].h_samp_factor;
    if (cinfo->comp_info[ci].v_samp_factor > *v) *v = cinfo->comp_info[ci].v_samp_factor;
  }
}

/* Blocks of a component that cover `pixels` samples of the picture. */
static long blocks_inside(int pixels, int factor, int most) {
  return (pixels * (long)factor + most * 8L - 1) / (most * 8L);
}

/* A block count rounded up to whole MCUs of `factor` blocks. */
static JDIMENSION whole_mcus(long blocks, int factor) {
  return (JDIMENSION)((blocks + factor - 1) / factor * factor);
}

/* Where a component's blocks lie: those inside the picture (as libjpeg
 * counts them), those wholly inside it, and the coefficient rows libjpeg
 * keeps for them. */
typedef struct PlaneGeometry {
  int wib, hib;     /* blocks across and down inside the picture */
  int wfull, hfull; /* blocks across and down wholly inside the picture */
  JBLOCKARRAY blocks;
} PlaneGeometry;

static void plane_geometry(j_compress_ptr cinfo, jvirt_barray_ptr* arrays, int width, int height,
                           PlaneGeometry* geo) {
  int ci, max_h, max_v;
  max_sampling(cinfo, &max_h, &max_v);
  for (ci = 0; ci < cinfo->num_components; ++ci) {
    jpeg_component_info* comp = &cinfo->comp_info[ci];
    PlaneGeometry* g = &geo[ci];
    g->wib = (int)blocks_inside(width, comp->h_samp_factor, max_h);
    g->hib = (int)blocks_inside(height, comp->v_samp_factor, max_v);
    g->wfull = (int)((width * (long)comp->h_samp_factor / max_h) / 8);
    g->hfull = (int)((height * (long)comp->v_samp_factor / max_v) / 8);
    g->blocks = (*cinfo->mem->access_virt_barray)((j_common_ptr)cinfo, arrays[ci], 0,
                                                  whole_mcus(g->hib, comp->v_samp_factor), TRUE);
  }
}

/* Visits a component's blocks inside the picture in DC coding order: MCU by
 * MCU of h x v blocks in an interleaved scan, row by row (h = v = 1) in a
 * scan of its own. */
typedef void (*ChainVisit)(void* ctx, int bx, int by);

static void walk_chain(const PlaneGeometry* g, int h, int v, ChainVisit visit, void* ctx) {
  int mr, mc, by, bx;
  for (mr = 0; mr * v < g->hib; ++mr)
    for (mc = 0; mc * h < g->wib; ++mc)
      for (by = mr * v; by < mr * v + v && by < g->hib; ++by)
        for (bx = mc * h; bx < mc * h + h && bx < g->wib; ++bx) visit(ctx, bx, by);
}

/* Receives each block's samples (rows of `stride`) as the transform makes them. */
typedef void (*BlockSink)(void* ctx, int plane, int bx, int by, const float* samples, int stride);

static void gather(const float* samples, int stride, float in[64]) {
  int y;
  for (y = 0; y < 8; ++y) memcpy(in + y * 8, samples + (size_t)y * (size_t)stride, 8 * sizeof(float));
}

/* One chroma plane on its way to the blocks: 2 x 2 averages of a strip of
 * 16 picture rows (8 chroma rows), held until the strip below is known and
 * then sharpened against the decoder's view. A decoder doubles chroma with
 * the triangle filter (3/4, 1/4 each way); averaging that again gives the
 * averages blurred by [1/8 3/4 1/8] in each direction, so the writer undoes
 * that blur in part: out = avg + sharpen * (avg - blur(avg)). Colour edges
 * then come back from the decoder nearly as sharp as plain averages would
 * be without the blur. */
typedef struct ChromaRows {
  int half;       /* samples across */
  float sharpen;  /* 0: the plain averages */
  float* cur;     /* 8 rows: averages of the newest strip */
  float* held;    /* 8 rows: the strip before, waiting for the row below it */
  float* above;   /* the row above `held` */
  float* out;     /* 8 rows: `held` sharpened, what the blocks are made of */
  float* across;  /* one row: the vertical blur of a row */
  int held_strip; /* strip in `held`; -1 when none */
  float* memory;  /* all of the above */
} ChromaRows;

static int chroma_rows_init(ChromaRows* c, int half, float sharpen) {
  c->half = half;
  c->sharpen = sharpen;
  c->held_strip = -1;
  c->memory = c->cur = (float*)malloc(sizeof(float) * (size_t)half * 26u);
  if (!c->memory) return 0;
  c->held = c->cur + (size_t)half * 8u;
  c->out = c->held + (size_t)half * 8u;
  c->above = c->out + (size_t)half * 8u;
  c->across = c->above + half;
  return 1;
}

/* Sharpens `held`, given the row below it. */
static void chroma_sharpen(ChromaRows* c, const float* below) {
  const int n = c->half;
  const float a = c->sharpen;
  int r, x;
  if (a == 0.0f) {
    memcpy(c->out, c->held, sizeof(float) * (size_t)n * 8u);
    return;
  }
  for (r = 0; r < 8; ++r) {
    const float* h = c->held + (size_t)r * (size_t)n;
    const float* up = r == 0 ? c->above : h - n;
    const float* dn = r == 7 ? below : h + n;
    float* o = c->out + (size_t)r * (size_t)n;
    float* v = c->across;
    for (x = 0; x < n; ++x) v[x] = 0.125f * (up[x] + dn[x]) + 0.75f * h[x];
    /* The ends repeat their sample; the loop between them has no test. */
    o[0] = h[0] + a * (h[0] - (0.875f * v[0] + 0.125f * v[n > 1 ? 1 : 0]));
    for (x = 1; x + 1 < n; ++x) o[x] = h[x] + a * (h[x] - (0.125f * (v[x - 1] + v[x + 1]) + 0.75f * v[x]));
    if (n > 1) o[n - 1] = h[n - 1] + a * (h[n - 1] - (0.875f * v[n - 1] + 0.125f * v[n - 2]));
    for (x = 0; x < n; ++x) o[x] = o[x] < -128.0f ? -128.0f : (o[x] > 127.0f ? 127.0f : o[x]);
  }
}

/* Sharpens the held strip, given the row below it, and hands its blocks on. */
static void chroma_emit(ChromaRows* c, const float* below, int plane, const PlaneGeometry* g, BlockSink sink,
                        void* ctx) {
  int bx;
  chroma_sharpen(c, below);
  if (c->held_strip < g->hib)
    for (bx = 0; bx < g->wib; ++bx) sink(ctx, plane, bx, c->held_strip, c->out + (size_t)bx * 8u, c->half);
}

/* Moves the newest strip in: the held one is finished and its blocks go to
 * the sink. With `last`, the newest strip is finished too (the row below it
 * repeats its last). */
static void chroma_push(ChromaRows* c, int strip, int last, int plane, const PlaneGeometry* g, BlockSink sink,
                        void* ctx) {
  const size_t n = (size_t)c->half;
  float* t;
  if (c->held_strip >= 0) {
    chroma_emit(c, c->cur, plane, g, sink, ctx);
    memcpy(c->above, c->held + n * 7u, sizeof(float) * n);
  } else {
    memcpy(c->above, c->cur, sizeof(float) * n); /* the top row stands for the one above */
  }
  t = c->held;
  c->held = c->cur;
  c->cur = t;
  c->held_strip = strip;
  if (last) chroma_emit(c, c->held + n * 7u, plane, g, sink, ctx);
}

/* Luma by the JFIF equation as a table: what each value of one primary
 * adds (level shifted). */
typedef struct LumaTable {
  float red[256], green[256], blue[256];
} LumaTable;

static void luma_table(LumaTable* t) {
  int v;
  for (v = 0; v < 256; ++v) {
    t->red[v] = 0.299f * (float)v - 128.0f;
    t->green[v] = 0.587f * (float)v;
    t->blue[v] = 0.114f * (float)v;
  }
}

/* A chroma plane as the decoder sees it: its quantized blocks transformed
 * back, one block row at a time, three block rows kept (the luma strip's
 * own and the rows on either side), and doubled as the decoder's upsampler
 * does (the triangle filter, edges repeated). */
typedef struct DecodedChroma {
  const PlaneGeometry* g;
  const float* steps;  /* the plane's quantization steps, natural order */
  int width, height;   /* samples the decoder upsamples: half the picture's, rounded up */
  size_t stride;       /* samples across a block row */
  float* rows;         /* three block rows of 8 sample rows; block row b in slot b % 3 */
  int slot_row[3];     /* the block row in each slot, -1 when none */
  float* across;       /* one row mixed vertically */
} DecodedChroma;

static int decoded_chroma_init(DecodedChroma* d, const PlaneGeometry* g, const float* steps, int width, int height) {
  d->g = g;
  d->steps = steps;
  d->width = (width + 1) / 2;
  d->height = (height + 1) / 2;
  d->stride = (size_t)g->wib * 8u;
  d->slot_row[0] = d->slot_row[1] = d->slot_row[2] = -1;
  d->rows = (float*)malloc(sizeof(float) * (d->stride * 24u + d->stride));
  d->across = d->rows ? d->rows + d->stride * 24u : NULL;
  return d->rows != NULL;
}

/* Decoded sample row `y` (0 <= y < height) of the plane. */
static const float* decoded_row(DecodedChroma* d, int y) {
  const int by = y / 8, slot = by % 3;
  float* base = d->rows + (size_t)slot * 8u * d->stride;
  if (d->slot_row[slot] != by) {
    int bx, k, r, ac;
    for (bx = 0; bx < d->g->wib; ++bx) {
      const JCOEF* block = d->g->blocks[by][bx];
      float coef[64], samples[64];
      for (ac = 0, k = 1; k < 64; ++k) ac |= block[k];
      if (ac) {
        for (k = 0; k < 64; ++k) coef[k] = (float)block[k] * d->steps[k];
        jpg_rdo_idct(coef, samples);
      } else { /* flat, as most chroma blocks are */
        const float level = (float)block[0] * d->steps[0] * 0.125f;
        for (k = 0; k < 64; ++k) samples[k] = level;
      }
      for (r = 0; r < 8; ++r) {
        float* out = base + (size_t)r * d->stride + (size_t)bx * 8u;
        for (k = 0; k < 8; ++k) {
          const float s = samples[r * 8 + k];
          out[k] = s < -128.0f ? -128.0f : (s > 127.0f ? 127.0f : s);
        }
      }
    }
    d->slot_row[slot] = by;
  }
  return base + (size_t)(y % 8) * d->stride;
}

/* The decoder's chroma for picture row `y`, `width` samples across. */
static void decoded_upsampled(DecodedChroma* d, int y, int width, float* out) {
  const int cy = y / 2;
  int near = cy + (y % 2 ? 1 : -1);
  const float *here, *there;
  near = near < 0 ? 0 : (near >= d->height ? d->height - 1 : near);
  here = decoded_row(d, cy);
  there = decoded_row(d, near); /* a neighbouring block row at most: both stay */
  jpg_light_upsample_row(here, there, d->width, width, d->across, out);
}

/* Luma corrected for the decoder's chroma (NULL: plain luma). */
typedef struct LightKeeping {
  float strength;     /* 0 to 1 of the correction (jpg_light.h) */
  float most;         /* the most it moves luma, in levels */
  float steps[2][64]; /* quantization steps of Cb and Cr, natural order */
} LightKeeping;

/* The chroma planes: 2 x 2 averages (summed as bytes and converted once,
 * since the colour differences are linear in the primaries), sharpened,
 * and their blocks handed on strip by strip. */
static int chroma_planes(const unsigned char* pixels, int width, int height, const PlaneGeometry* geo, float sharpen,
                         BlockSink sink, void* ctx) {
  const int wpad = (width + 15) / 16 * 16, half = wpad / 2;
  const int strips = (height + 15) / 16;
  ChromaRows chroma[2];
  int strip, r, x, c, ok = 1;
  memset(chroma, 0, sizeof chroma);
  if (!chroma_rows_init(&chroma[0], half, sharpen) || !chroma_rows_init(&chroma[1], half, sharpen)) {
    ok = 0;
    goto done;
  }
  for (strip = 0; strip < strips; ++strip) {
    float* cb = chroma[0].cur;
    float* cr = chroma[1].cur;
    for (r = 0; r < 8; ++r) {
      const int y0 = strip * 16 + 2 * r, y1 = y0 + 1;
      const unsigned char* top = pixels + (size_t)(y0 < height ? y0 : height - 1) * (size_t)width * 3u;
      const unsigned char* bot = pixels + (size_t)(y1 < height ? y1 : height - 1) * (size_t)width * 3u;
      for (x = 0; x < half; ++x) {
        const int x0 = 2 * x < width ? 2 * x : width - 1, x1 = 2 * x + 1 < width ? 2 * x + 1 : width - 1;
        const unsigned char *a = top + 3 * x0, *b = top + 3 * x1, *c2 = bot + 3 * x0, *d = bot + 3 * x1;
        const float blue = (float)(a[0] + b[0] + c2[0] + d[0]) * 0.25f;
        const float green = (float)(a[1] + b[1] + c2[1] + d[1]) * 0.25f;
        const float red = (float)(a[2] + b[2] + c2[2] + d[2]) * 0.25f;
        cb[r * half + x] = -0.168735892f * red - 0.331264108f * green + 0.5f * blue;
        cr[r * half + x] = 0.5f * red - 0.418687589f * green - 0.081312411f * blue;
      }
    }
    for (c = 0; c < 2; ++c) chroma_push(&chroma[c], strip, strip + 1 == strips, c + 1, &geo[c + 1], sink, ctx);
  }
done:
  free(chroma[0].memory);
  free(chroma[1].memory);
  return ok;
}

/* The luma plane, strip by strip of the MCU's height: the JFIF equation
 * (level shifted), corrected for the decoder's chroma when asked (the
 * chroma blocks are then already quantized). */
static int luma_plane(const unsigned char* pixels, int width, int height, int components, const PlaneGeometry* geo,
                      const LightKeeping* keep, BlockSink sink, void* ctx) {
  const int mcu = components == 1 ? 8 : 16;
  const int wpad = (width + mcu - 1) / mcu * mcu;
  const int strips = (height + mcu - 1) / mcu;
  float* rows = (float*)malloc(sizeof(float) * (size_t)wpad * (size_t)(mcu + 2));
  float* up_cb = rows ? rows + (size_t)wpad * (size_t)mcu : NULL; /* the decoder's chroma for one row */
  float* up_cr = up_cb ? up_cb + wpad : NULL;
  LumaTable luma;
  JpgLightTable* light = NULL;
  DecodedChroma decoded[2];
  int strip, r, x, ok = 1;
  memset(decoded, 0, sizeof decoded);
  if (components == 3) luma_table(&luma);
  if (!rows) {
    ok = 0;
    goto done;
  }
  if (keep && components == 3) {
    light = (JpgLightTable*)aligned_alloc(32, sizeof(JpgLightTable));
    if (!light || !decoded_chroma_init(&decoded[0], &geo[1], keep->steps[0], width, height) ||
        !decoded_chroma_init(&decoded[1], &geo[2], keep->steps[1], width, height)) {
      ok = 0;
      goto done;
    }
    jpg_light_table(light);
  }
  for (strip = 0; strip < strips; ++strip) {
    for (r = 0; r < mcu; ++r) {
      const int y = strip * mcu + r < height ? strip * mcu + r : height - 1; /* below: the last row again */
      const unsigned char* src = pixels + (size_t)y * (size_t)width * (size_t)components;
      float* yr = rows + (size_t)r * (size_t)wpad;
      if (components == 1) {
        for (x = 0; x < width; ++x) yr[x] = (float)src[x] - 128.0f;
      } else if (light) {
        decoded_upsampled(&decoded[0], y, width, up_cb);
        decoded_upsampled(&decoded[1], y, width, up_cr);
        jpg_light_luma_row(src, width, up_cb, up_cr, keep->strength, keep->most, light, yr);
      } else {
        for (x = 0; x < width; ++x) {
          const unsigned char* p = src + 3 * x; /* blue, green, red */
          yr[x] = luma.red[p[2]] + luma.green[p[1]] + luma.blue[p[0]];
        }
      }
      for (x = width; x < wpad; ++x) yr[x] = yr[width - 1];
    }
    for (r = 0; r < mcu / 8; ++r) {
      int by = strip * (mcu / 8) + r, bx;
      if (by >= geo[0].hib) break;
      for (bx = 0; bx < geo[0].wib; ++bx) sink(ctx, 0, bx, by, rows + (size_t)r * 8u * (size_t)wpad + (size_t)bx * 8u, wpad);
    }
  }
done:
  free(rows);
  free(light);
  free(decoded[0].rows);
  free(decoded[1].rows);
  return ok;
}

/* Every block of the picture: the chroma planes first, so that luma can be
 * corrected for what the decoder makes of them. Samples beyond the picture
 * repeat its last row and column, as libjpeg pads. */
static int rdo_transform(const unsigned char* pixels, int width, int height, int components, const PlaneGeometry* geo,
                         float sharpen, const LightKeeping* keep, BlockSink sink, void* ctx) {
  if (components == 3 && !chroma_planes(pixels, width, height, geo, sharpen, sink, ctx)) return 0;
  return luma_plane(pixels, width, height, components, geo, keep, sink, ctx);
}

static int16_t clamp_coef(int v, int limit) { return (int16_t)(v < -limit ? -limit : (v > limit ? limit : v)); }

#ifdef JPG_RDO_TUNING
/* The trellis writer, which the quality bench can select to compare with the
 * one-pass writer below. */

/* The steps a table of `quality` has, as jpeg_add_quant_table makes them. */
static void table_steps(const unsigned int* base, int quality, uint16_t* out) {
  long scale = jpeg_quality_scaling(quality), t;
  int k;
  for (k = 0; k < 64; ++k) {
    t = ((long)base[k] * scale + 50L) / 100L;
    if (t <= 0L) t = 1L;
    if (t > 255L) t = 255L; /* baseline */
    out[k] = (uint16_t)t;
  }
}

/* One component's blocks: raw DCT coefficients (times RAW_SCALE) of the
 * blocks inside the picture, and their order in the DC chain. */
#define RAW_SCALE 16.0f
typedef struct RdoPlane {
  const PlaneGeometry* g;
  int16_t* raw;     /* wib * hib * 64, natural order */
  int32_t* order;   /* block indices in coding order */
  int ordered;      /* how many `order` holds */
  uint8_t* partial; /* per coding position: the block reaches past the picture */
  uint16_t q[64];   /* steps written */
  float plain[64];     /* steps of the plain tables, for the error check */
  float plain_recip[64]; /* 1 / plain step */
  float plain_inv[64]; /* weight of a frequency in the error check */
  int table;        /* 0 luma, 1 chroma */
} RdoPlane;

static void append_to_order(void* ctx, int bx, int by) {
  RdoPlane* pl = (RdoPlane*)ctx;
  pl->order[pl->ordered++] = by * pl->g->wib + bx;
}

/* DC coding order of a component's blocks. */
static void chain_order(RdoPlane* pl, int h, int v) {
  pl->ordered = 0;
  walk_chain(pl->g, h, v, append_to_order, pl);
}

/* Marks the blocks that reach past the picture: their padding is not seen,
 * so an error measure over the whole block does not hold there and they are
 * only rounded. */
static void mark_partial(RdoPlane* pl) {
  int i, n = pl->g->wib * pl->g->hib;
  for (i = 0; i < n; ++i) {
    int32_t b = pl->order[i];
    pl->partial[i] = (uint8_t)(b % pl->g->wib >= pl->g->wfull || b / pl->g->wib >= pl->g->hfull);
  }
}

/* Keeps a block's raw coefficients for the trellis's passes. */
static void store_block(void* ctx, int plane, int bx, int by, const float* samples, int stride) {
  RdoPlane* pl = &((RdoPlane*)ctx)[plane];
  int16_t* raw = pl->raw + ((size_t)by * (size_t)pl->g->wib + (size_t)bx) * 64u;
  float in[64], out[64];
  int k;
  gather(samples, stride, in);
  jpg_rdo_fdct_fast(in, out);
  /* Rounded without a branch: the offset keeps the sum positive, where
   * truncation is floor. */
  for (k = 0; k < 64; ++k) raw[k] = (int16_t)((int)(out[k] * RAW_SCALE + 32768.5f) - 32768);
}

static void raw_block(const RdoPlane* pl, int32_t b, float* coef) {
  const int16_t* raw = pl->raw + (size_t)b * 64u;
  int k;
  for (k = 0; k < 64; ++k) coef[k] = (float)raw[k] * (1.0f / RAW_SCALE);
}

/* Quantizes every block into the coefficient arrays. `rates` holds the
 * model per table; `counts` (may be NULL) gathers the statistics of the
 * result. Returns the error against the plain steps (sum of squared
 * errors divided by the plain step squared). */
static double rdo_quantize(RdoPlane* planes, int nplanes, const JpgRate* rates,
                           const RdoParams* p, float lambda_scale, JpgSymbolCounts* counts, float* dcs,
                           int16_t* dcv, uint8_t* scratch) {
  double err = 0.0;
  int ci, i, k;
  for (ci = 0; ci < nplanes; ++ci) {
    RdoPlane* pl = &planes[ci];
    const JpgRate* rate = &rates[pl->table];
    const float lambda = (pl->table ? p->lambda_chroma : p->lambda_luma) * lambda_scale;
    const int n = pl->g->wib * pl->g->hib;
    for (i = 0; i < n; ++i) {
      int32_t b = pl->order[i];
      float coef[64], block_err = 0.0f;
      int16_t out[64];
      JCOEF* dst = pl->g->blocks[b / pl->g->wib][b % pl->g->wib];
      raw_block(pl, b, coef);
      if (lambda > 0.0f && !pl->partial[i])
        jpg_rdo_trellis_ac(coef, pl->q, rate, lambda, out);
      else
        jpg_rdo_round_ac(coef, pl->q, out);
      for (k = 1; k < 64; ++k) {
        float e = coef[k] - (float)out[k] * (float)pl->q[k];
        dst[k] = clamp_coef(out[k], 1023);
        block_err += e * e * pl->plain_inv[k];
      }
      err += (double)block_err;
      if (counts) jpg_rdo_count_ac(out, &counts[pl->table]);
      dcs[i] = coef[0] / (float)pl->q[0];
    }
    if (lambda > 0.0f) {
      jpg_rdo_trellis_dc(dcs, n, rate, lambda, p->dc_weight, pl->partial, dcv, scratch);
    } else {
      for (i = 0; i < n; ++i) dcv[i] = (int16_t)floorf(dcs[i] + 0.5f);
    }
    for (i = 0; i < n; ++i) {
      int32_t b = pl->order[i];
      float e = (dcs[i] - (float)dcv[i]) * (float)pl->q[0];
      dcv[i] = clamp_coef(dcv[i], 2047);
      pl->g->blocks[b / pl->g->wib][b % pl->g->wib][0] = dcv[i];
      err += (double)(e * e * pl->plain_inv[0]);
    }
    if (counts) jpg_rdo_count_dc(dcv, n, &counts[pl->table]);
  }
  return err;
}

/* Plain rounding at the plain steps: the statistics for the first rate
 * model, and the error the result may not exceed. */
static double rdo_plain_error(RdoPlane* planes, int nplanes, const uint16_t (*ours)[64], JpgSymbolCounts* counts,
                              int16_t* dcv) {
  double err = 0.0;
  int ci, i, k;
  for (ci = 0; ci < nplanes; ++ci) {
    RdoPlane* pl = &planes[ci];
    const int n = pl->g->wib * pl->g->hib;
    for (i = 0; i < n; ++i) {
      float coef[64], block_err = 0.0f;
      int16_t out[64];
      raw_block(pl, pl->order[i], coef);
      /* The error plain rounding leaves at the plain steps. */
      for (k = 0; k < 64; ++k) {
        float x = coef[k] * pl->plain_recip[k];
        float e = (x - (float)((int)(x + 32768.5f) - 32768)) * pl->plain[k];
        block_err += e * e * pl->plain_inv[k];
      }
      err += (double)block_err;
      /* The symbols rounding at our steps gives. */
      jpg_rdo_round_ac(coef, ours[ci], out);
      jpg_rdo_count_ac(out, &counts[pl->table]);
      dcv[i] = (int16_t)floorf(coef[0] / (float)ours[ci][0] + 0.5f);
    }
    jpg_rdo_count_dc(dcv, n, &counts[pl->table]);
  }
  return err;
}

/* Chooses the coefficients of every component and puts them into the
 * arrays jpeg_write_coefficients encodes. 0 when memory ran out. */
static int rdo_fill(j_compress_ptr cinfo, jvirt_barray_ptr* arrays, const unsigned char* pixels, int width,
                    int height, int level, const RdoParams* p) {
  RdoPlane planes[3];
  PlaneGeometry geo[3];
  uint16_t steps[3][64];
  const int nplanes = cinfo->num_components;
  const int interleaved = nplanes > 1;
  JpgSymbolCounts counts[2];
  JpgRate rates[2];
  float* dcs = NULL;
  int16_t* dcv = NULL;
  uint8_t* scratch = NULL;
  size_t most = 0;
  int ci, k, ok = 0, pass, attempt;
  double plain_err, err = 0.0;
  static const float backoff[] = {1.0f, 0.5f, 0.25f, 0.0f};
  uint16_t plain_luma[64], plain_chroma[64];

  plane_geometry(cinfo, arrays, width, height, geo);
  table_steps(annex_k_luma, level, plain_luma);
  table_steps(annex_k_chroma, level, plain_chroma);
  memset(planes, 0, sizeof planes);
  for (ci = 0; ci < nplanes; ++ci) {
    jpeg_component_info* comp = &cinfo->comp_info[ci];
    JQUANT_TBL* tbl = cinfo->quant_tbl_ptrs[comp->quant_tbl_no];
    RdoPlane* pl = &planes[ci];
    size_t nb;
    pl->g = &geo[ci];
    pl->table = comp->quant_tbl_no ? 1 : 0;
    for (k = 0; k < 64; ++k) {
      uint16_t plain = pl->table ? plain_chroma[k] : plain_luma[k];
      pl->q[k] = (uint16_t)tbl->quantval[k];
      steps[ci][k] = pl->q[k];
      pl->plain[k] = (float)plain;
      pl->plain_recip[k] = 1.0f / (float)plain;
      pl->plain_inv[k] = powf((float)plain * (float)plain, -p->guard_weight);
    }
    nb = (size_t)pl->g->wib * (size_t)pl->g->hib;
    if (nb > most) most = nb;
    pl->raw = (int16_t*)malloc(nb * 64u * sizeof(int16_t));
    pl->order = (int32_t*)malloc(nb * sizeof(int32_t));
    pl->partial = (uint8_t*)malloc(nb);
    if (!pl->raw || !pl->order || !pl->partial) goto done;
    chain_order(pl, interleaved ? comp->h_samp_factor : 1, interleaved ? comp->v_samp_factor : 1);
    mark_partial(pl);
  }
  dcs = (float*)malloc(most * sizeof(float));
  dcv = (int16_t*)malloc(most * sizeof(int16_t));
  scratch = (uint8_t*)malloc(most * 2u);
  if (!dcs || !dcv || !scratch) goto done;
  if (!rdo_transform(pixels, width, height, nplanes, geo, p->sharpen, NULL, store_block, planes)) goto done;

  memset(counts, 0, sizeof counts);
  plain_err = rdo_plain_error(planes, nplanes, (const uint16_t(*)[64])steps, counts, dcv);
  /* The trellis; should its error exceed plain rounding's at the standard
   * steps (beyond the slack), lambda backs off, down to plain rounding at
   * our steps; beyond that the caller writes the plain stream. */
  for (attempt = 0; attempt < 4; ++attempt) {
    JpgSymbolCounts model[2];
    memcpy(model, counts, sizeof model);
    const int passes = p->passes < 1 ? 1 : p->passes;
    for (pass = 0; pass < passes; ++pass) {
      JpgSymbolCounts next[2];
      jpg_rdo_rate_from_counts(&model[0], &rates[0]);
      jpg_rdo_rate_from_counts(&model[1], &rates[1]);
      memset(next, 0, sizeof next);
      /* The last pass's statistics would refine nothing. */
      err = rdo_quantize(planes, nplanes, rates, p, backoff[attempt], pass + 1 < passes ? next : NULL, dcs,
                         dcv, scratch);
      memcpy(model, next, sizeof model);
    }
    if (getenv("PRESSOLA_JPG_RDO_TRACE"))
      fprintf(stderr, "rdo attempt %d: error %.4f of plain's\n", attempt, err / (plain_err > 0 ? plain_err : 1));
    if (err <= plain_err * p->slack) break;
  }
  ok = err <= plain_err * p->slack ? 1 : -1;
done:
  for (ci = 0; ci < nplanes; ++ci) {
    free(planes[ci].raw);
    free(planes[ci].order);
    free(planes[ci].partial);
  }
  free(dcs);
  free(dcv);
  free(scratch);
  return ok;
}
#endif

/* The one-pass writer: every block is quantized with a dead zone as the
 * transform makes it, straight into the arrays libjpeg encodes. */
typedef struct FastPlane {
  float recip[64]; /* 1 / step */
  float zone[64];  /* dead zone per frequency, 0 to 0.45 (zigzag order) */
  float zigzag_recip[64]; /* recip in zigzag order */
  float trim;      /* rate weight for the block's tail; 0: kept as rounded */
  int fine;        /* some step is below 2 */
  int huffman;     /* the Huffman tables the component is coded with */
} FastPlane;

typedef struct FastFill {
  FastPlane planes[3];
  PlaneGeometry geo[3];
  const RdoParams* p;
  JpgSymbolCounts* counts; /* per Huffman table, as the blocks are made; NULL: libjpeg gathers them */
} FastFill;

static void quantize_block(void* ctx, int plane, int bx, int by, const float* samples, int stride) {
  const FastFill* f = (const FastFill*)ctx;
  const FastPlane* pl = &f->planes[plane];
  const PlaneGeometry* g = &f->geo[plane];
  float in[64], coef[64], zigzag[64], zone[64], grow = 1.0f;
  int16_t q[64];
  JCOEF* dst = g->blocks[by][bx];
  uint64_t nonzero = 0, mask;
  int k;
  gather(samples, stride, in);
  jpg_rdo_fdct_fast(in, coef);
  if (bx >= g->wfull || by >= g->hfull) {
    /* A block reaching past the picture is mostly padding, repeated edge
     * samples: the few seen keep plain rounding's accuracy. */
    grow = 0.0f;
  } else if (f->p->masking > 0.0f) {
    /* Errors show in smooth blocks (a lost small coefficient turns a
     * gradient into steps): their dead zone narrows. */
    JpgLanes sum = {0}, c, r;
    float energy = 0.0f;
    for (k = 0; k < 64; k += 8) {
      memcpy(&c, coef + k, sizeof c);
      memcpy(&r, pl->recip + k, sizeof r);
      c *= r;
      sum += c * c;
    }
    for (k = 0; k < 8; ++k) energy += sum[k];
    energy -= coef[0] * pl->recip[0] * coef[0] * pl->recip[0];
    if (energy + 1.0f < f->p->busy) grow = powf((energy + 1.0f) / f->p->busy, f->p->masking);
  }
  if (grow < 1.0f)
    for (k = 0; k < 64; ++k) zone[k] = pl->zone[k] * grow;
  /* The rest works in coding order: the block's nonzero values become a bit
   * mask that the tail, the symbol counts and the store walk. */
  for (k = 0; k < 64; ++k) zigzag[jpg_rdo_zigzag_rank[k]] = coef[k];
  q[0] = clamp_coef((int)floorf(coef[0] * pl->recip[0] + 0.5f), 2047);
  if (jpg_rdo_deadzone_ac(zigzag, pl->zigzag_recip, grow < 1.0f ? zone : pl->zone, q)) {
    nonzero = jpg_rdo_nonzero_ac(q);
    /* A lone +-1 far down the block costs a long run's symbol: dropped when
     * that buys more than its error, less readily in calm blocks (grow is 0
     * for the blocks past the picture, which keep their rounding). */
    if (grow > 0.0f) nonzero = jpg_rdo_trim_tail(zigzag, pl->zigzag_recip, pl->trim * grow, q, nonzero);
  }
  memset(dst, 0, sizeof(JBLOCK));
  dst[0] = q[0];
  for (mask = nonzero; mask; mask &= mask - 1) {
    const int z = __builtin_ctzll(mask);
    if (pl->fine) q[z] = clamp_coef(q[z], 1023); /* steps of 1 can exceed what baseline codes */
    dst[jpg_rdo_zigzag[z]] = q[z];
  }
  if (f->counts) jpg_rdo_count_zigzag_ac(q, nonzero, &f->counts[pl->huffman]);
}

typedef struct DcChain {
  const PlaneGeometry* g;
  JpgSymbolCounts* counts;
  int last; /* the DC before, 0 at the start of the scan */
} DcChain;

static void count_one_dc(void* ctx, int bx, int by) {
  DcChain* c = (DcChain*)ctx;
  const int dc = c->g->blocks[by][bx][0];
  ++c->counts->dc[jpg_rdo_size(dc - c->last)];
  c->last = dc;
}

/* The DC symbols of a baseline scan: differences along each component's
 * blocks in coding order, and libjpeg's dummy blocks that fill the last
 * MCUs of an interleaved scan on the right and at the bottom (each repeats
 * the DC before it and has no AC: a 0 difference and an EOB). */
static void count_dc(j_compress_ptr cinfo, const PlaneGeometry* geo, JpgSymbolCounts* counts) {
  const int interleaved = cinfo->num_components > 1;
  int ci;
  for (ci = 0; ci < cinfo->num_components; ++ci) {
    const jpeg_component_info* comp = &cinfo->comp_info[ci];
    const int h = interleaved ? comp->h_samp_factor : 1, v = interleaved ? comp->v_samp_factor : 1;
    const PlaneGeometry* g = &geo[ci];
    const uint32_t dummies =
        (uint32_t)(whole_mcus(g->wib, h) * whole_mcus(g->hib, v)) - (uint32_t)(g->wib * g->hib);
    DcChain chain;
    chain.g = g;
    chain.counts = &counts[comp->dc_tbl_no];
    chain.last = 0;
    walk_chain(g, h, v, count_one_dc, &chain);
    counts[comp->dc_tbl_no].dc[0] += dummies;
    counts[comp->ac_tbl_no].ac[0x00] += dummies;
  }
}

/* libjpeg's optimal Huffman code for symbol counts. Every libjpeg since
 * version 6 exports it (its progressive writer calls it), but jpeglib.h
 * does not declare it: a weak reference, so that a libjpeg without it
 * leaves the statistics to libjpeg's own pass instead of failing to load. */
extern void jpeg_gen_optimal_table(j_compress_ptr cinfo, JHUFF_TBL* htbl, long freq[]) __attribute__((weak));

/* One optimal Huffman table from `n` symbol counts. */
static void optimal_table(j_compress_ptr cinfo, JHUFF_TBL* table, const uint32_t* counts, int n) {
  long freq[257]; /* the routine's size: 256 symbols and a reserved one */
  int k;
  memset(freq, 0, sizeof freq);
  for (k = 0; k < n; ++k) freq[k] = (long)counts[k];
  jpeg_gen_optimal_table(cinfo, table, freq);
}

/* Optimal Huffman tables from the counts, for the tables the components use:
 * what libjpeg's own statistics pass would find, without that pass. */
static void optimal_tables(j_compress_ptr cinfo, const JpgSymbolCounts* counts) {
  int ci, t, dc_used, ac_used;
  for (t = 0; t < 2; ++t) {
    dc_used = ac_used = 0;
    for (ci = 0; ci < cinfo->num_components; ++ci) {
      dc_used |= cinfo->comp_info[ci].dc_tbl_no == t;
      ac_used |= cinfo->comp_info[ci].ac_tbl_no == t;
    }
    if (dc_used) optimal_table(cinfo, cinfo->dc_huff_tbl_ptrs[t], counts[t].dc, 17);
    if (ac_used) optimal_table(cinfo, cinfo->ac_huff_tbl_ptrs[t], counts[t].ac, 256);
  }
}

static int fast_fill(j_compress_ptr cinfo, jvirt_barray_ptr* arrays, const unsigned char* pixels, int width,
                     int height, const RdoParams* p) {
  FastFill f;
  JpgSymbolCounts counts[2];
  LightKeeping keep;
  int ci, k, ok;
  memset(&f, 0, sizeof f);
  memset(&keep, 0, sizeof keep);
  memset(counts, 0, sizeof counts);
  f.p = p;
  f.counts = cinfo->optimize_coding ? NULL : counts;
  plane_geometry(cinfo, arrays, width, height, f.geo);
  for (ci = 0; ci < cinfo->num_components; ++ci) {
    const JQUANT_TBL* tbl = cinfo->quant_tbl_ptrs[cinfo->comp_info[ci].quant_tbl_no];
    const int chroma = cinfo->comp_info[ci].quant_tbl_no != 0;
    const float* range = chroma ? p->zone_chroma : p->zone_luma;
    FastPlane* pl = &f.planes[ci];
    pl->trim = chroma ? p->trim_chroma : p->trim_luma;
    pl->huffman = cinfo->comp_info[ci].ac_tbl_no;
    for (k = 0; k < 64; ++k) {
      const float t = (float)(k / 8 + k % 8) / 14.0f; /* 0 at DC, 1 at the highest frequency */
      const float zone = k ? range[0] + (range[1] - range[0]) * t : 0.0f;
      pl->recip[k] = 1.0f / (float)tbl->quantval[k];
      pl->zigzag_recip[jpg_rdo_zigzag_rank[k]] = pl->recip[k];
      pl->zone[jpg_rdo_zigzag_rank[k]] = zone < 0.0f ? 0.0f : (zone > 0.45f ? 0.45f : zone);
      if (tbl->quantval[k] < 2) pl->fine = 1;
    }
  }
  /* The decoder model is 4:2:0's (luma 2 x 2, chroma 1 x 1), what
   * jpeg_set_defaults chose. */
  if (cinfo->num_components == 3 && p->keep_light > 0.0f && cinfo->comp_info[0].h_samp_factor == 2 &&
      cinfo->comp_info[0].v_samp_factor == 2 && cinfo->comp_info[1].h_samp_factor == 1 &&
      cinfo->comp_info[1].v_samp_factor == 1 && cinfo->comp_info[2].h_samp_factor == 1 &&
      cinfo->comp_info[2].v_samp_factor == 1) {
    keep.strength = p->keep_light;
    keep.most = p->keep_light_most;
    for (ci = 0; ci < 2; ++ci) {
      const JQUANT_TBL* tbl = cinfo->quant_tbl_ptrs[cinfo->comp_info[ci + 1].quant_tbl_no];
      for (k = 0; k < 64; ++k) keep.steps[ci][k] = (float)tbl->quantval[k];
    }
  }
  ok = rdo_transform(pixels, width, height, cinfo->num_components, f.geo, p->sharpen,
                     keep.strength > 0.0f ? &keep : NULL, quantize_block, &f);
  if (ok && f.counts) {
    count_dc(cinfo, f.geo, counts);
    optimal_tables(cinfo, counts);
  }
  return ok;
}

/* Sets up a compressor for the picture: colour space, tables, scans,
 * resolution. */
static void setup(j_compress_ptr cinfo, int width, int height, int components, int level, int flags, int dpi_x,
                  int dpi_y) {
  cinfo->image_width = (JDIMENSION)width;
  cinfo->image_height = (JDIMENSION)height;
  cinfo->input_components = components;
  cinfo->in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR; /* see jpg_codec.h */
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, level, TRUE);
  cinfo->optimize_coding = TRUE;
  if (flags & JPG_WRITE_PROGRESSIVE) jpeg_simple_progression(cinfo);
  if (dpi_x > 0 && dpi_y > 0) {
    cinfo->density_unit = 1;
    cinfo->X_density = (UINT16)jpg_clamp_density(dpi_x);
    cinfo->Y_density = (UINT16)jpg_clamp_density(dpi_y);
  }
}

int jpg_encode(const unsigned char* pixels, int width, int height, int dpi_x, int dpi_y,
               int quality, const JpgSource* carried, unsigned char* fixed, size_t capacity,
               size_t* written, unsigned char** grown, size_t* grown_size) {
  struct jpeg_compress_struct cinfo;
  JpgError err;
  FixedDest dest;
  unsigned long mem_size = 0;
  unsigned char* mem_buffer = NULL;
  const JpgMarker* leading_exif;
  const int flags = quality & ~JPG_WRITE_QUALITY_MASK;
  int level = quality & JPG_WRITE_QUALITY_MASK;
  const int components = (flags & JPG_WRITE_GREY) ? 1 : 3;
  const size_t stride = (size_t)width * (size_t)components;
  const int plain = (flags & JPG_WRITE_PLAIN) != 0;
  jvirt_barray_ptr arrays[3];
  volatile int out_of_memory = 0;
  int ci;

  level = clamp_quality(level);
  *written = 0;
  dest.full = 0;
  cinfo.err = jpg_error_init(&err);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    if (!fixed) free(mem_buffer);
    return dest.full ? JPG_ERR_NO_ROOM : (out_of_memory ? JPG_ERR_MEMORY : JPG_ERR_ENCODE);
  }
  jpeg_create_compress(&cinfo);
  if (fixed) {
    dest.pub.init_destination = fixed_init;
    dest.pub.empty_output_buffer = fixed_empty;
    dest.pub.term_destination = fixed_term;
    dest.buffer = fixed;
    dest.capacity = capacity;
    cinfo.dest = &dest.pub;
  } else {
    jpeg_mem_dest(&cinfo, &mem_buffer, &mem_size);
  }
  setup(&cinfo, width, height, components, level, flags, dpi_x, dpi_y);

  /* A carried EXIF segment comes straight after SOI, before any JFIF header. */
  leading_exif = jpg_leading_exif(carried, flags);
  if (leading_exif) cinfo.write_JFIF_header = FALSE;
  if (plain) {
    jpeg_start_compress(&cinfo, TRUE);
  } else {
    RdoParams p = rdo_params(level);
    int filled, max_h, max_v;
    set_tables(&cinfo, &p);
    max_sampling(&cinfo, &max_h, &max_v);
    for (ci = 0; ci < cinfo.num_components; ++ci) {
      jpeg_component_info* comp = &cinfo.comp_info[ci];
      const JDIMENSION rows = whole_mcus(blocks_inside(height, comp->v_samp_factor, max_v), comp->v_samp_factor);
      arrays[ci] = (*cinfo.mem->request_virt_barray)(
          (j_common_ptr)&cinfo, JPOOL_IMAGE, TRUE,
          whole_mcus(blocks_inside(width, comp->h_samp_factor, max_h), comp->h_samp_factor), rows, rows);
    }
    /* A baseline scan's Huffman statistics are counted as the blocks are
     * made (a progressive one's scans need libjpeg's own pass). */
#ifdef JPG_RDO_TUNING
    if (!p.trellis)
#endif
      if (!(flags & JPG_WRITE_PROGRESSIVE) && jpeg_gen_optimal_table) cinfo.optimize_coding = FALSE;
    jpeg_write_coefficients(&cinfo, arrays);
#ifdef JPG_RDO_TUNING
    filled = p.trellis ? rdo_fill(&cinfo, arrays, pixels, width, height, level, &p)
                       : fast_fill(&cinfo, arrays, pixels, width, height, &p);
#else
    filled = fast_fill(&cinfo, arrays, pixels, width, height, &p);
#endif
    if (filled == 0) {
      out_of_memory = 1;
      ERREXIT(&cinfo, JERR_OUT_OF_MEMORY);
    }
    if (filled < 0) {
      /* The trellis's steps could not match plain rounding's error: the plain stream. */
      jpeg_destroy_compress(&cinfo);
      if (!fixed) free(mem_buffer);
      return jpg_encode(pixels, width, height, dpi_x, dpi_y, quality | JPG_WRITE_PLAIN, carried, fixed,
                        capacity, written, grown, grown_size);
    }
  }
  if (carried) jpg_write_carried(&cinfo, carried, flags, components, leading_exif);
  if (plain) {
    while (cinfo.next_scanline < cinfo.image_height) {
      JSAMPROW row = (JSAMPROW)(pixels + (size_t)cinfo.next_scanline * stride);
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
  }
  jpeg_finish_compress(&cinfo);

  if (fixed) {
    *written = capacity - dest.pub.free_in_buffer;
  } else {
    *grown = mem_buffer;
    *grown_size = mem_size;
    *written = mem_size;
  }
  jpeg_destroy_compress(&cinfo);
  return JPG_OK;
}
