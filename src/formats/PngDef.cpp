// PngDef: binds libpng by soname, every function through the shared loader.
#include "PngDef.h"

#include "FFBasic.h"
#include "LibLoader.h"

namespace PngDef {
namespace {

// The order of these names is the order of the bind calls in PngBind, which takes them by a
// running index. Adding a function means adding its name at the matching position, adding its bind
// call and raising kPngFunctionCount; the count is 28.
const std::array<std::string, kPngFunctionCount> kNames = {
    "png_build_grayscale_palette", "png_create_info_struct", "png_create_read_struct",
    "png_create_write_struct",     "png_destroy_read_struct", "png_destroy_write_struct",
    "png_get_IHDR",                "png_get_PLTE",           "png_get_channels",
    "png_sig_cmp",                 "png_set_read_fn",        "png_read_info",
    "png_set_strip_16",            "png_set_packing",        "png_set_bgr",
    "png_read_update_info",        "png_get_rowbytes",       "png_read_image",
    "png_read_end",                "png_set_compression_level", "png_set_write_fn",
    "png_set_IHDR",                "png_set_PLTE",           "png_write_info",
    "png_write_image",             "png_write_end",          "png_get_pHYs",
    "png_set_pHYs",
};

// The single binding state of the process. fileName and names start as the defaults and can be
// changed through the accessors.
struct Binding {
  LibLoader::LibHandle lib = nullptr;
  PngLibrary fns;
  std::string fileName = kPngLibraryName;
  std::array<std::string, kPngFunctionCount> names = kNames;
};

// The function-local static is built on the first call, so the accessors, PngBind and PngLib all
// share it.
Binding& B() {
  static Binding b;
  return b;
}

}  // namespace

std::string& PngLibraryName() { return B().fileName; }
std::array<std::string, kPngFunctionCount>& PngFunctionNames() { return B().names; }

// This only resets the names. A library that is already bound keeps the names it was bound with
// until PngUnbind and the next bind.
void PngRestoreNames() {
  B().fileName = kPngLibraryName;
  B().names = kNames;
}

void PngBind() {
  Binding& b = B();
  // Once a handle is held, PngBind returns at once, so names changed later take effect only after
  // PngUnbind.
  if (b.lib) return;
  b.fns = PngLibrary{};
  b.lib = LibLoader::LoadLib(b.fileName);
  // BindProc changes this flag when a lookup fails. Any value other than -1 after the calls counts
  // as a missing function.
  int32_t allFound = -1;
  PngLibrary& f = b.fns;
  int i = 0;
  // Each call consumes the next entry of names, so the call order below must match kNames.
  auto bind = [&](auto& slot) { LibLoader::BindProc(b.lib, allFound, b.names[static_cast<size_t>(i++)].c_str(), slot); };
  bind(f.png_build_grayscale_palette);
  bind(f.png_create_info_struct);
  bind(f.png_create_read_struct);
  bind(f.png_create_write_struct);
  bind(f.png_destroy_read_struct);
  bind(f.png_destroy_write_struct);
  bind(f.png_get_IHDR);
  bind(f.png_get_PLTE);
  bind(f.png_get_channels);
  bind(f.png_sig_cmp);
  bind(f.png_set_read_fn);
  bind(f.png_read_info);
  bind(f.png_set_strip_16);
  bind(f.png_set_packing);
  bind(f.png_set_bgr);
  bind(f.png_read_update_info);
  bind(f.png_get_rowbytes);
  bind(f.png_read_image);
  bind(f.png_read_end);
  bind(f.png_set_compression_level);
  bind(f.png_set_write_fn);
  bind(f.png_set_IHDR);
  bind(f.png_set_PLTE);
  bind(f.png_write_info);
  bind(f.png_write_image);
  bind(f.png_write_end);
  bind(f.png_get_pHYs);
  bind(f.png_set_pHYs);
  // The PNG format leaves both the reader and writer tables. The cleared table keeps bound false
  // and every pointer null.
  if (!b.lib || allFound != -1) {
    FFBasic::FFRemoveFormat(FileFmtDef::kFmtPNG, FFBasic::kReaders | FFBasic::kWriters);
    LibLoader::FreeLib(b.lib);
    b.fns = PngLibrary{};
    return;
  }
  // This flag is never checked, so a missing optional function only leaves its pointer null.
  int32_t optionalFound = -1;
  LibLoader::BindProc(b.lib, optionalFound, "png_set_interlace_handling", f.png_set_interlace_handling);
  LibLoader::BindProc(b.lib, optionalFound, "png_set_keep_unknown_chunks", f.png_set_keep_unknown_chunks);
  // bound is set only after all 28 required functions were found.
  f.bound = true;
}

void PngUnbind() {
  LibLoader::FreeLib(B().lib);
  B().fns = PngLibrary{};
}

// The bound table on success; on failure the cleared table, with bound false.
const PngLibrary& PngLib() {
  PngBind();
  return B().fns;
}

}  // namespace PngDef
