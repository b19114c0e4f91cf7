/* Encoding side of the JPEG codec library: packed RGB (or grey) rows to a
 * baseline or progressive JPEG with optimised Huffman tables, a JFIF header
 * carrying the resolution, and what a source carries (jpg_markers.c).
 *
 * The fixed-buffer destination never writes past the capacity it is given:
 * when libjpeg asks for more room the encode jumps out with JPG_ERR_NO_ROOM.
 * The setjmp point sits in jpg_encode, whose locals are plain C data. */
#include <stdlib.h>

#include <jerror.h>

#include "jpg_codec.h"
#include "jpg_internal.h"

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
  const int level = quality & JPG_WRITE_QUALITY_MASK;
  const int components = (flags & JPG_WRITE_GREY) ? 1 : 3;
  const size_t stride = (size_t)width * (size_t)components;

  *written = 0;
  dest.full = 0;
  cinfo.err = jpg_error_init(&err);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    if (!fixed) free(mem_buffer);
    return dest.full ? JPG_ERR_NO_ROOM : JPG_ERR_ENCODE;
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

  cinfo.image_width = (JDIMENSION)width;
  cinfo.image_height = (JDIMENSION)height;
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR; /* see jpg_codec.h */
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, level < 1 ? 1 : (level > 100 ? 100 : level), TRUE);
  cinfo.optimize_coding = TRUE;
  if (flags & JPG_WRITE_PROGRESSIVE) jpeg_simple_progression(&cinfo);
  if (dpi_x > 0 && dpi_y > 0) {
    cinfo.density_unit = 1;
    cinfo.X_density = (UINT16)jpg_clamp_density(dpi_x);
    cinfo.Y_density = (UINT16)jpg_clamp_density(dpi_y);
  }

  /* A carried EXIF segment comes straight after SOI, before any JFIF header. */
  leading_exif = jpg_leading_exif(carried, flags);
  if (leading_exif) cinfo.write_JFIF_header = FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  if (carried) jpg_write_carried(&cinfo, carried, flags, components, leading_exif);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = (JSAMPROW)(pixels + (size_t)cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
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
