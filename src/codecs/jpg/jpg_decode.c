/* Decoding side of the JPEG codec library: header facts, kept markers and the
 * whole-picture decode, all from a stream held in memory.
 *
 * Every routine that calls libjpeg sets its own setjmp point and keeps only
 * plain C data, so a libjpeg error (corrupt or truncated data) jumps back,
 * releases the decompressor and becomes a result code. A stream that ends
 * before the picture is complete (libjpeg would pad it with grey) is a
 * failure, not a success; one that lacks only its closing marker is complete.
 * CMYK and YCCK pictures are delivered as their four stored channels:
 * converting print data to RGB without colour management would shift its
 * colours, so callers copy such files instead. */
#include <stdlib.h>
#include <string.h>

#include "jpg_codec.h"
#include "jpg_internal.h"

/* Decoder working memory ceiling; larger whole-image buffers (progressive
 * files claiming huge sizes) fail instead of exhausting the machine. */
#define JPG_MAX_DECODER_MEMORY (1536L * 1024L * 1024L)

static void jpg_keep_markers(j_decompress_ptr cinfo) {
  int m;
  jpeg_save_markers(cinfo, JPEG_COM, 0xFFFF);
  /* APP0 (JFIF) and APP14 (Adobe) describe this stream's own encoding; the
   * encoder writes its own where needed, so they are not kept. APP2 is saved
   * for the colour profile, which libjpeg reassembles from it. */
  for (m = 1; m < 16; m++)
    if (m != 14) jpeg_save_markers(cinfo, JPEG_APP0 + m, 0xFFFF);
}

static J_COLOR_SPACE jpg_output_space(J_COLOR_SPACE in) {
  if (in == JCS_GRAYSCALE) return JCS_GRAYSCALE;
  if (in == JCS_CMYK || in == JCS_YCCK) return JCS_CMYK;
  return JCS_EXT_BGR; /* the image records' byte order, see jpg_codec.h */
}

static int jpg_density_to_dpi(int unit, int density) {
  if (unit == 1) return density;
  if (unit == 2) return (int)(density * 2.54 + 0.5);
  return 0;
}

void jpg_free_markers(JpgMarker* list) {
  while (list) {
    JpgMarker* next = list->next;
    free(list->data);
    free(list);
    list = next;
  }
}

/* Copies libjpeg's saved markers (in file order) into our own list. */
static int jpg_copy_markers(j_decompress_ptr cinfo, JpgMarker** out) {
  jpeg_saved_marker_ptr m;
  JpgMarker** tail = out;
  *out = NULL;
  for (m = cinfo->marker_list; m; m = m->next) {
    JpgMarker* k;
    if (m->data_length == 0 || !jpg_marker_is_kept(m->marker, m->data, m->data_length)) continue;
    k = (JpgMarker*)calloc(1, sizeof *k);
    if (!k) goto fail;
    k->data = (unsigned char*)malloc(m->data_length);
    if (!k->data) {
      free(k);
      goto fail;
    }
    memcpy(k->data, m->data, m->data_length);
    k->code = m->marker;
    k->length = m->data_length;
    *tail = k;
    tail = &k->next;
  }
  return 0;
fail:
  jpg_free_markers(*out);
  *out = NULL;
  return -1;
}

int jpg_source_read_header(JpgSource* src) {
  struct jpeg_decompress_struct cinfo;
  JpgError err;
  volatile int result = JPG_OK;

  cinfo.err = jpg_error_init(&err);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return JPG_ERR_DECODE;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, src->data, (unsigned long)src->size);
  jpg_keep_markers(&cinfo);
  jpeg_read_header(&cinfo, TRUE);

  src->width = (int)cinfo.image_width;
  src->height = (int)cinfo.image_height;
  switch (jpg_output_space(cinfo.jpeg_color_space)) {
    case JCS_GRAYSCALE: src->components = 1; break;
    case JCS_CMYK: src->components = 4; break;
    default: src->components = 3; break;
  }
  if (cinfo.saw_JFIF_marker) {
    src->dpi_x = jpg_density_to_dpi(cinfo.density_unit, cinfo.X_density);
    src->dpi_y = jpg_density_to_dpi(cinfo.density_unit, cinfo.Y_density);
  }
  if (jpg_copy_markers(&cinfo, &src->markers) != 0) result = JPG_ERR_MEMORY;
  /* A damaged or incomplete chunk set gives no profile (and only a warning). */
  if (!jpeg_read_icc_profile(&cinfo, &src->profile, &src->profile_length)) {
    src->profile = NULL;
    src->profile_length = 0;
  }
  jpeg_destroy_decompress(&cinfo);
  return result;
}

/* Every block of every component costs at least one bit in a Huffman-coded
 * stream (its DC code, in the first scan that carries it), so a stream holds
 * at most 8 blocks per byte. A header that claims more blocks than that is a
 * lie; arithmetic coding has no such floor. */
static int jpg_size_plausible(j_decompress_ptr cinfo, size_t stream_size) {
  double blocks = 0.0;
  int c;
  if (cinfo->arith_code) return 1;
  for (c = 0; c < cinfo->num_components; c++)
    blocks += (double)cinfo->comp_info[c].width_in_blocks * (double)cinfo->comp_info[c].height_in_blocks;
  return blocks <= (double)stream_size * 8.0;
}

/* A progressive stream that ended between scans still gives every row, but
 * refinement scans are missing: some coefficient never reached full
 * precision (libjpeg keeps -1 for "no data yet", else the bit position last
 * refined, 0 when complete). */
static int jpg_progressive_complete(j_decompress_ptr cinfo) {
  int c, k;
  if (!cinfo->coef_bits) return 0;
  for (c = 0; c < cinfo->num_components; c++)
    for (k = 0; k < DCTSIZE2; k++)
      if (cinfo->coef_bits[c][k] != 0) return 0;
  return 1;
}

int jpg_source_decode(const JpgSource* src, unsigned char* pixels) {
  struct jpeg_decompress_struct cinfo;
  JpgError err;
  size_t stride;

  cinfo.err = jpg_error_init(&err);
  err.stop_at_end = 1;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return err.data_missing ? JPG_ERR_TRUNCATED : JPG_ERR_DECODE;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = JPG_MAX_DECODER_MEMORY;
  jpeg_mem_src(&cinfo, src->data, (unsigned long)src->size);
  jpeg_read_header(&cinfo, TRUE);
  if (!jpg_size_plausible(&cinfo, src->size)) {
    jpeg_destroy_decompress(&cinfo);
    return JPG_ERR_TRUNCATED;
  }
  cinfo.out_color_space = jpg_output_space(cinfo.jpeg_color_space);
  jpeg_start_decompress(&cinfo);
  /* A stream of several scans is read whole by now; one that ended early is
   * missing scans unless every coefficient is already complete. */
  if (err.hit_eof && jpeg_has_multiple_scans(&cinfo) &&
      !(cinfo.progressive_mode && jpg_progressive_complete(&cinfo))) {
    jpeg_destroy_decompress(&cinfo);
    return JPG_ERR_TRUNCATED;
  }

  /* The caller sized its buffer from the header facts: never write more. */
  if ((int)cinfo.output_width != src->width || (int)cinfo.output_height != src->height ||
      cinfo.output_components != src->components) {
    jpeg_destroy_decompress(&cinfo);
    return JPG_ERR_DECODE;
  }
  stride = (size_t)src->width * (size_t)src->components;
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels + (size_t)cinfo.output_scanline * stride;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
  }
  /* Rows not delivered are missing picture data; a missing end marker alone
   * (met while finishing) is not. */
  if (cinfo.output_scanline < cinfo.output_height) err.data_missing = 1;
  else jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return err.data_missing ? JPG_ERR_TRUNCATED : JPG_OK;
}
