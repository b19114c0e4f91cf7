/* libjpeg error handling for the codec library: errors jump back to the
 * setjmp point of the calling routine, warnings are only counted. Nothing is
 * ever printed and the process is never ended. */
#include "jpg_internal.h"

#include <jerror.h>

static void jpg_error_exit(j_common_ptr cinfo) {
  JpgError* err = (JpgError*)cinfo->err;
  longjmp(err->jump, 1);
}

static void jpg_output_message(j_common_ptr cinfo) { (void)cinfo; }

/* The end of the data is only damage when picture data is missing. A Huffman
 * decoder that still needs bits when it meets the end marker (the file's own,
 * or the fake one libjpeg inserts where the data ends) reports "hit marker":
 * the data ended inside a scan. Other markers met that way (restart markers in
 * damaged data) are resynchronised by libjpeg and are not a missing end. The
 * arithmetic decoder reads ahead and never says so, so for it the end of the
 * data itself counts. A stream missing only its end marker meets neither case.
 * When decoding, the first sign of missing data ends the decode at once
 * instead of filling every remaining row with grey. */
static void jpg_emit_message(j_common_ptr cinfo, int level) {
  JpgError* err = (JpgError*)cinfo->err;
  if (level >= 0) return; /* trace messages */
  err->pub.num_warnings++;
  if (!cinfo->is_decompressor) return;
  if (err->pub.msg_code == JWRN_JPEG_EOF) {
    err->hit_eof = 1;
    if (((j_decompress_ptr)cinfo)->arith_code) err->data_missing = 1;
  } else if (err->pub.msg_code == JWRN_HIT_MARKER && ((j_decompress_ptr)cinfo)->unread_marker == JPEG_EOI) {
    err->data_missing = 1;
  }
  if (err->data_missing && err->stop_at_end) longjmp(err->jump, 1);
}

struct jpeg_error_mgr* jpg_error_init(JpgError* err) {
  struct jpeg_error_mgr* pub = jpeg_std_error(&err->pub);
  pub->error_exit = jpg_error_exit;
  pub->output_message = jpg_output_message;
  pub->emit_message = jpg_emit_message;
  err->hit_eof = 0;
  err->stop_at_end = 0;
  err->data_missing = 0;
  return pub;
}
