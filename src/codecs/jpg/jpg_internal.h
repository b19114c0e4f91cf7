/* Shared pieces of the JPEG codec library: the open-source record, the
 * libjpeg error manager that jumps back instead of ending the process, and
 * the decode/encode entry points used by jpg_api.c. */
#ifndef PRESSOLA_JPG_INTERNAL_H
#define PRESSOLA_JPG_INTERNAL_H

#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <jpeglib.h>

/* One kept marker segment (APPn or COM), copied out of libjpeg's pool because
 * libjpeg frees its saved markers when a decode finishes. The colour profile
 * is not among them: it is kept whole in JpgSource. */
typedef struct JpgMarker {
  int code;
  unsigned int length;
  unsigned char* data;
  struct JpgMarker* next;
} JpgMarker;

/* An open source: the whole stream in memory, its header facts and markers. */
typedef struct JpgSource {
  int32_t handle;
  unsigned char* data;
  size_t size;
  int width, height, components; /* components as delivered: 1, 3 or 4 (CMYK) */
  int dpi_x, dpi_y;
  JpgMarker* markers;
  unsigned char* profile; /* reassembled ICC profile, or NULL */
  unsigned int profile_length;
  int users;  /* decodes and writes using it now (guarded by the handle table's lock) */
  int closed; /* closed while in use: the last user frees it */
} JpgSource;

/* libjpeg's error_exit jumps to `jump`; warnings are counted, never printed. */
typedef struct JpgError {
  struct jpeg_error_mgr pub;
  jmp_buf jump;
  int hit_eof;        /* libjpeg met the end of data and inserted a fake EOI */
  int stop_at_end;    /* decoding: jump out as soon as picture data is missing */
  int data_missing;   /* the data ended inside a scan */
} JpgError;

struct jpeg_error_mgr* jpg_error_init(JpgError* err);

/* Parses the header, fills the facts and copies the markers. 0 on success. */
int jpg_source_read_header(JpgSource* src);
/* Decodes the whole picture into pixels. JPG_OK or a JPG_ERR_ code. */
int jpg_source_decode(const JpgSource* src, unsigned char* pixels);
void jpg_free_markers(JpgMarker* list);

/* Encodes packed RGB rows (grey bytes with JPG_WRITE_GREY); `quality` carries
 * the JPG_WRITE_ flags. Carries what `carried` (may be NULL) allows. With
 * `fixed` the stream goes to fixed[0..capacity), else into a malloc'ed buffer
 * returned through grown/grown_size. */
int jpg_encode(const unsigned char* pixels, int width, int height, int dpi_x, int dpi_y,
               int quality, const JpgSource* carried, unsigned char* fixed, size_t capacity,
               size_t* written, unsigned char** grown, size_t* grown_size);

/* Marker selection (jpg_markers.c). */
/* Whether a saved segment goes into the kept list. */
int jpg_marker_is_kept(int code, const unsigned char* data, unsigned int length);
/* Whether a source has anything a writer could carry (the metadata token). */
int jpg_source_has_carried_data(const JpgSource* src);
/* The EXIF segment that leads a new stream, or NULL (none, or profile only). */
const JpgMarker* jpg_leading_exif(const JpgSource* src, int flags);
/* Writes the carried segments right after jpeg_start_compress. */
void jpg_write_carried(j_compress_ptr cinfo, const JpgSource* src, int flags, int components,
                       const JpgMarker* leading_exif);

#endif
