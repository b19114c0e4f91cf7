/* Jp2Codec: the C interface of the JPEG-2000 codec library (libjp2-1.0.1.so).
 *
 * The library is loaded at run time by FF_JP2; these three functions are all
 * it exports. Pixels are delivered in the image record's order: rows top
 * first without padding, 8-bit grey or blue-green-red(-alpha).
 *
 * Component counts: 1 component gives 1 byte per pixel, 2 (grey and alpha)
 * give 1 (the alpha channel is dropped), 3 give 3, 4 give 4 (colour and
 * alpha) or 3 for CMYK pictures; more than 4 components are refused. Samples
 * of any precision are scaled to 8 bits.
 */
#ifndef PRESSOLA_JP2CODEC_H
#define PRESSOLA_JP2CODEC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the header of a JP2 file or raw code stream. On success returns
 * non-zero and sets the picture size, the bytes per pixel it decodes to, and
 * *codecName to a static text: "jp2" for a JP2 file, "jpc" for a code stream. */
typedef int (*jp2_info_fn)(const char* path, int32_t* width, int32_t* height,
                           int32_t* bytesPerPixel, const char** codecName);

/* Decodes the picture into dest, which holds destSize bytes. Fails (returns 0)
 * unless destSize is exactly width * height * bytesPerPixel as jp2_info
 * reports them, so a file replaced between the two calls cannot overrun it. */
typedef int (*jp2_read_fn)(const char* path, uint8_t* dest, int64_t destSize);

/* Encodes width x height pixels of bytesPerPixel (1, 3 or 4; the order of
 * jp2_read) to path: a raw code stream when the name ends in ".jpc", ".j2k" or
 * ".j2c", a JP2 file otherwise. quality is the rate of 1 to 10000 (10000 and
 * above: lossless; 1000: about one tenth of the raw size). Non-zero on success. */
typedef int (*jp2_write_fn)(const char* path, const uint8_t* src, int32_t width,
                            int32_t height, int32_t bytesPerPixel, double quality);

int jp2_info(const char* path, int32_t* width, int32_t* height, int32_t* bytesPerPixel,
             const char** codecName);
int jp2_read(const char* path, uint8_t* dest, int64_t destSize);
int jp2_write(const char* path, const uint8_t* src, int32_t width, int32_t height,
              int32_t bytesPerPixel, double quality);

#ifdef __cplusplus
}
#endif

#endif
