/* The JPEG codec library's exported interface (libjpg-1.2.0.so).
 *
 * Six C functions with 32-bit integers, bound at run time by FF_JPG. Handles
 * are small positive numbers, never reused while the library is loaded; 0
 * means "no handle". Results of 0 mean success.
 *
 * Metadata token: jpg_info reports the handle itself as the token when the
 * source carries marker segments worth keeping (every APPn and COM except
 * APP0/JFIF, APP14/Adobe and APP2/MPF) or a colour profile, else 0.
 * jpg_write_file then carries them into the new stream: the first EXIF
 * segment directly after SOI (a JFIF header follows it only when a resolution
 * is given), the colour profile when its colour space is the new stream's
 * (GRAY for one component, RGB for three; other profiles are dropped), then
 * the other segments in their original order. The multi-picture index
 * (APP2/MPF) is never carried: the pictures it points to are not either. The
 * token is valid only while its handle is open; a token naming no open handle
 * fails the write.
 *
 * Components: jpg_info reports 1 (grey), 3 (colour) or 4 (CMYK and YCCK
 * sources, delivered as the four stored channels without any colour
 * conversion; such print files are meant to be copied, not re-encoded).
 *
 * Colour pixels are blue, green, red, both ways: jpg_img_load delivers them
 * in that order and jpg_write_file takes them in that order, the byte order
 * of the program's image records. libjpeg-turbo converts between BGR and
 * YCbCr itself (its extended colour spaces) with the same arithmetic as for
 * RGB, so the streams are the ones RGB rows would give, and no pass over the
 * pixels is needed to exchange red and blue on either side.
 *
 * Threads: every function may be called from several threads at once;
 * decodes and writes run concurrently (a source in use stays alive until its
 * last user is done, even when it is closed meanwhile).
 *
 * Write options: the quality argument of jpg_write_file holds the quality
 * (1..100) in its low 8 bits and JPG_WRITE_ flags above them; a plain quality
 * writes a baseline colour stream carrying everything the token offers.
 *   JPG_WRITE_PROGRESSIVE   progressive scans (Huffman tables are optimised
 *                           either way); the same pixels, usually fewer bytes.
 *   JPG_WRITE_GREY          pixels are 1 grey byte each and the stream has one
 *                           component.
 *   JPG_WRITE_PROFILE_ONLY  of the token's source carry only the colour profile
 *                           (for writers that drop EXIF, IPTC, XMP and comments).
 *   JPG_WRITE_PLAIN         libjpeg-turbo's own quantization at the quality's
 *                           tables (exactly what `cjpeg -quality Q -optimize`
 *                           writes). Without it our own DCT coefficients are
 *                           quantized for fewer bits at the same look
 *                           (jpg_rdo.h): tables of our own shape, a
 *                           rate-distortion trellis, and a check that the
 *                           squared error stays within 1.25 times plain
 *                           rounding's at the quality's standard tables (the
 *                           trellis backs off, and at last the plain stream
 *                           is written).
 *
 * Output capacity: with a null path, *out_size holds the capacity of
 * out_buffer in bytes on entry (it must be above 0) and the stream length on
 * return. A stream that would not fit fails with JPG_ERR_NO_ROOM and nothing is
 * written past the capacity.
 */
#ifndef PRESSOLA_JPG_CODEC_H
#define PRESSOLA_JPG_CODEC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(JPG_CODEC_BUILD)
#define JPG_EXPORT __attribute__((visibility("default")))
#else
#define JPG_EXPORT
#endif

/* Results of jpg_info, jpg_img_load, jpg_close and jpg_write_file. */
enum {
  JPG_OK = 0,
  JPG_ERR_ARGUMENT = 1,  /* null pointer, bad size or unknown handle */
  JPG_ERR_DECODE = 2,    /* libjpeg refused the data */
  JPG_ERR_TRUNCATED = 3, /* the stream ended before the picture was complete */
  JPG_ERR_ENCODE = 4,    /* libjpeg failed while encoding */
  JPG_ERR_NO_ROOM = 5,   /* the stream does not fit the output buffer */
  JPG_ERR_TOKEN = 6,     /* the metadata token names no open source */
  JPG_ERR_FILE = 7,      /* the output file cannot be written */
  JPG_ERR_MEMORY = 8     /* out of memory */
};

/* Parts of the quality argument of jpg_write_file (see above). */
enum {
  JPG_WRITE_QUALITY_MASK = 0xFF,
  JPG_WRITE_PROGRESSIVE = 0x100,
  JPG_WRITE_GREY = 0x200,
  JPG_WRITE_PROFILE_ONLY = 0x400,
  JPG_WRITE_PLAIN = 0x800
};

JPG_EXPORT int32_t jpg_open_file(const char* path);
JPG_EXPORT int32_t jpg_open_mem(const void* data, int32_t length);
JPG_EXPORT int32_t jpg_info(int32_t handle, int32_t* width, int32_t* height, int32_t* components,
                            int32_t* dpi_x, int32_t* dpi_y, int32_t* metadata);
/* pixels: width * height * components bytes; rows top first, red first
 * (CMYK sources: the four stored channels). */
JPG_EXPORT int32_t jpg_img_load(int32_t handle, void* pixels);
JPG_EXPORT int32_t jpg_close(int32_t handle);
/* pixels: packed rows, top first, 3 bytes red, green, blue (1 grey byte with
 * JPG_WRITE_GREY); quality: quality | JPG_WRITE_ flags. */
JPG_EXPORT int32_t jpg_write_file(const char* path, void* out_buffer, int32_t* out_size,
                                  const void* pixels, int32_t width, int32_t height,
                                  int32_t dpi_x, int32_t dpi_y, int32_t quality,
                                  int32_t metadata);

/* Function types for binders. */
typedef int32_t (*jpg_open_file_fn)(const char*);
typedef int32_t (*jpg_open_mem_fn)(const void*, int32_t);
typedef int32_t (*jpg_info_fn)(int32_t, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*);
typedef int32_t (*jpg_img_load_fn)(int32_t, void*);
typedef int32_t (*jpg_close_fn)(int32_t);
typedef int32_t (*jpg_write_file_fn)(const char*, void*, int32_t*, const void*, int32_t, int32_t,
                                     int32_t, int32_t, int32_t, int32_t);

#ifdef __cplusplus
}
#endif

#endif
