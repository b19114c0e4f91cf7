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

static void jpg_emit_message(j_common_ptr cinfo, int level) {
  JpgError* err = (JpgError*)cinfo->err;
  if (level >= 0) return; /* trace messages */
  if (err->pub.msg_code == JWRN_JPEG_EOF) err->hit_eof = 1;
  err->pub.num_warnings++;
}

struct jpeg_error_mgr* jpg_error_init(JpgError* err) {
  struct jpeg_error_mgr* pub = jpeg_std_error(&err->pub);
  pub->error_exit = jpg_error_exit;
  pub->output_message = jpg_output_message;
  pub->emit_message = jpg_emit_message;
  err->hit_eof = 0;
  return pub;
}
