// GifDef: run-time binding of giflib (libgif.so.7) for the GIF writer row.
// Nothing in the optimizer writes GIF files; the binding only decides whether
// the writer row stays. A missing library or function removes format 4 from
// the writer table (GIF reading needs no library). giflib 5 renamed the
// extension-block writers; their equivalents are bound.
#pragma once

#include <array>
#include <string>

#include <gif_lib.h>

namespace GifDef {

inline constexpr const char* kGifLibraryName = "libgif.so.7";
inline constexpr int kGifFunctionCount = 10;

struct GifLibrary {
  bool bound = false;
  decltype(&::EGifOpenFileName) EGifOpenFileName = nullptr;
  decltype(&::EGifPutScreenDesc) EGifPutScreenDesc = nullptr;
  decltype(&::EGifPutImageDesc) EGifPutImageDesc = nullptr;
  decltype(&::EGifPutLine) EGifPutLine = nullptr;
  decltype(&::EGifCloseFile) EGifCloseFile = nullptr;
  decltype(&::EGifSetGifVersion) EGifSetGifVersion = nullptr;
  decltype(&::EGifPutExtension) EGifPutExtension = nullptr;
  decltype(&::EGifPutExtensionLeader) EGifPutExtensionFirst = nullptr;  // giflib 4: ...First
  decltype(&::EGifPutExtensionBlock) EGifPutExtensionNext = nullptr;    // giflib 4: ...Next
  decltype(&::EGifPutExtensionTrailer) EGifPutExtensionLast = nullptr;  // giflib 4: ...Last
};

void GifBind();
void GifUnbind();
const GifLibrary& GifLib();

// Library file and function names, in binding order (tests change them).
std::string& GifLibraryName();
std::array<std::string, kGifFunctionCount>& GifFunctionNames();
void GifRestoreNames();

}  // namespace GifDef
