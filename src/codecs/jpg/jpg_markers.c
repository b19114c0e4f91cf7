/* Marker segments that travel from a source into a new stream.
 *
 * Reading keeps every APPn and COM segment except three kinds: APP0 (JFIF)
 * and APP14 (Adobe) describe the source's own encoding, the multi-picture
 * index (APP2 "MPF") points at pictures stored after the source's end marker,
 * which a new stream does not carry, and the colour profile (APP2
 * "ICC_PROFILE" chunks) is reassembled by libjpeg and kept whole, apart from
 * the list, because it is colour data rather than metadata.
 *
 * Writing puts the first EXIF segment directly after SOI, as cameras do and
 * strict EXIF readers expect; the JFIF header then follows it only when it
 * has a resolution to say. The profile is written only when its colour space
 * is the new stream's own (a grey profile on grey data, an RGB profile on
 * colour data); a profile for another space would misdescribe the pixels. */
#include <string.h>

#include "jpg_codec.h"
#include "jpg_internal.h"

#define JPG_ICC_HEADER_BYTES 128
#define JPG_ICC_SPACE_OFFSET 16

static int has_signature(const unsigned char* data, unsigned int length, const char* sig,
                         unsigned int sig_length) {
  return length >= sig_length && memcmp(data, sig, sig_length) == 0;
}

static int is_profile_chunk(int code, const unsigned char* data, unsigned int length) {
  return code == JPEG_APP0 + 2 && has_signature(data, length, "ICC_PROFILE\0", 12);
}

static int is_picture_index(int code, const unsigned char* data, unsigned int length) {
  return code == JPEG_APP0 + 2 && has_signature(data, length, "MPF\0", 4);
}

static int is_exif(const JpgMarker* m) {
  return m->code == JPEG_APP0 + 1 && has_signature(m->data, m->length, "Exif\0", 5);
}

int jpg_marker_is_kept(int code, const unsigned char* data, unsigned int length) {
  if (code == JPEG_APP0 || code == JPEG_APP0 + 14) return 0;
  return !is_profile_chunk(code, data, length) && !is_picture_index(code, data, length);
}

int jpg_source_has_carried_data(const JpgSource* src) {
  return src->markers != NULL || src->profile != NULL;
}

const JpgMarker* jpg_leading_exif(const JpgSource* src, int flags) {
  const JpgMarker* m;
  if (!src || (flags & JPG_WRITE_PROFILE_ONLY)) return NULL;
  for (m = src->markers; m; m = m->next)
    if (is_exif(m)) return m;
  return NULL;
}

static int profile_fits(const JpgSource* src, int components) {
  const unsigned char* space;
  if (!src->profile || src->profile_length < JPG_ICC_HEADER_BYTES) return 0;
  space = src->profile + JPG_ICC_SPACE_OFFSET;
  return memcmp(space, components == 1 ? "GRAY" : "RGB ", 4) == 0;
}

/* The JFIF header libjpeg would have written, for streams that lead with EXIF. */
static void write_jfif(j_compress_ptr cinfo) {
  unsigned char jfif[14] = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  jfif[7] = cinfo->density_unit;
  jfif[8] = (unsigned char)(cinfo->X_density >> 8);
  jfif[9] = (unsigned char)(cinfo->X_density & 0xFF);
  jfif[10] = (unsigned char)(cinfo->Y_density >> 8);
  jfif[11] = (unsigned char)(cinfo->Y_density & 0xFF);
  jpeg_write_marker(cinfo, JPEG_APP0, jfif, sizeof jfif);
}

void jpg_write_carried(j_compress_ptr cinfo, const JpgSource* src, int flags, int components,
                       const JpgMarker* leading_exif) {
  const JpgMarker* m;
  if (leading_exif) {
    jpeg_write_marker(cinfo, leading_exif->code, leading_exif->data, leading_exif->length);
    if (cinfo->density_unit != 0) write_jfif(cinfo);
  }
  if (profile_fits(src, components))
    jpeg_write_icc_profile(cinfo, src->profile, src->profile_length);
  if (flags & JPG_WRITE_PROFILE_ONLY) return;
  for (m = src->markers; m; m = m->next)
    if (m != leading_exif) jpeg_write_marker(cinfo, m->code, m->data, m->length);
}
