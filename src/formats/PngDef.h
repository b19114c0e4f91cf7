// PngDef: run-time binding of libpng (libpng16.so.16). The 28 functions the
// PNG reader and writer rows need are looked up by name; a missing library or
// function removes format 9 from both tables and releases the library.
#pragma once

#include <array>
#include <string>

#include <png.h>

namespace PngDef {

inline constexpr const char* kPngLibraryName = "libpng16.so.16";
inline constexpr int kPngFunctionCount = 28;

struct PngLibrary {
  bool bound = false;
  decltype(&::png_build_grayscale_palette) png_build_grayscale_palette = nullptr;
  decltype(&::png_create_info_struct) png_create_info_struct = nullptr;
  decltype(&::png_create_read_struct) png_create_read_struct = nullptr;
  decltype(&::png_create_write_struct) png_create_write_struct = nullptr;
  decltype(&::png_destroy_read_struct) png_destroy_read_struct = nullptr;
  decltype(&::png_destroy_write_struct) png_destroy_write_struct = nullptr;
  decltype(&::png_get_IHDR) png_get_IHDR = nullptr;
  decltype(&::png_get_PLTE) png_get_PLTE = nullptr;
  decltype(&::png_get_channels) png_get_channels = nullptr;
  decltype(&::png_sig_cmp) png_sig_cmp = nullptr;
  decltype(&::png_set_read_fn) png_set_read_fn = nullptr;
  decltype(&::png_read_info) png_read_info = nullptr;
  decltype(&::png_set_strip_16) png_set_strip_16 = nullptr;
  decltype(&::png_set_packing) png_set_packing = nullptr;
  decltype(&::png_set_bgr) png_set_bgr = nullptr;
  decltype(&::png_read_update_info) png_read_update_info = nullptr;
  decltype(&::png_get_rowbytes) png_get_rowbytes = nullptr;
  decltype(&::png_read_image) png_read_image = nullptr;
  decltype(&::png_read_end) png_read_end = nullptr;
  decltype(&::png_set_compression_level) png_set_compression_level = nullptr;
  decltype(&::png_set_write_fn) png_set_write_fn = nullptr;
  decltype(&::png_set_IHDR) png_set_IHDR = nullptr;
  decltype(&::png_set_PLTE) png_set_PLTE = nullptr;
  decltype(&::png_write_info) png_write_info = nullptr;
  decltype(&::png_write_image) png_write_image = nullptr;
  decltype(&::png_write_end) png_write_end = nullptr;
  decltype(&::png_get_pHYs) png_get_pHYs = nullptr;
  decltype(&::png_set_pHYs) png_set_pHYs = nullptr;
  // Looked up as well, but not required: without it libpng turns interlace
  // handling on by itself when the rows are read, with a warning.
  decltype(&::png_set_interlace_handling) png_set_interlace_handling = nullptr;
  // Optional too: lets the reader skip the chunks it has no use for.
  decltype(&::png_set_keep_unknown_chunks) png_set_keep_unknown_chunks = nullptr;
};

void PngBind();
void PngUnbind();
// The bound functions, binding on first use.
const PngLibrary& PngLib();

// Library file and function names the binder uses, in binding order; tests
// change them (unbind first, restore afterwards).
std::string& PngLibraryName();
std::array<std::string, kPngFunctionCount>& PngFunctionNames();
void PngRestoreNames();

}  // namespace PngDef
