// GifDef: binds giflib by soname for the GIF writer row.
#include "GifDef.h"

#include "FFBasic.h"
#include "LibLoader.h"

namespace GifDef {
namespace {

// The i-th name binds the i-th slot in GifBind's bind() sequence, so the two orders must match.
// The last three names fill the slots called First, Next and Last.
const std::array<std::string, kGifFunctionCount> kNames = {
    "EGifOpenFileName",       "EGifPutScreenDesc",     "EGifPutImageDesc",
    "EGifPutLine",            "EGifCloseFile",         "EGifSetGifVersion",
    "EGifPutExtension",       "EGifPutExtensionLeader", "EGifPutExtensionBlock",
    "EGifPutExtensionTrailer",
};

// fileName and names can be edited through GifLibraryName and GifFunctionNames before binding;
// GifRestoreNames puts the defaults back.
struct Binding {
  LibLoader::LibHandle lib = nullptr;
  GifLibrary fns;
  std::string fileName = kGifLibraryName;
  std::array<std::string, kGifFunctionCount> names = kNames;
};

Binding& B() {
  static Binding b;
  return b;
}

}  // namespace

std::string& GifLibraryName() { return B().fileName; }
std::array<std::string, kGifFunctionCount>& GifFunctionNames() { return B().names; }

void GifRestoreNames() {
  B().fileName = kGifLibraryName;
  B().names = kNames;
}

// Does nothing while a library is loaded. If the library or any single function is missing,
// allFound stops being -1, the GIF writer row is removed and the function table is cleared, so
// bound stays false.
void GifBind() {
  Binding& b = B();
  if (b.lib) return;
  b.fns = GifLibrary{};
  b.lib = LibLoader::LoadLib(b.fileName);
  int32_t allFound = -1;
  GifLibrary& f = b.fns;
  int i = 0;
  // Each call advances i, so every slot takes the name at its own call position.
  auto bind = [&](auto& slot) { LibLoader::BindProc(b.lib, allFound, b.names[static_cast<size_t>(i++)].c_str(), slot); };
  bind(f.EGifOpenFileName);
  bind(f.EGifPutScreenDesc);
  bind(f.EGifPutImageDesc);
  bind(f.EGifPutLine);
  bind(f.EGifCloseFile);
  bind(f.EGifSetGifVersion);
  bind(f.EGifPutExtension);
  bind(f.EGifPutExtensionFirst);
  bind(f.EGifPutExtensionNext);
  bind(f.EGifPutExtensionLast);
  if (!b.lib || allFound != -1) {
    FFBasic::FFRemoveFormat(FileFmtDef::kFmtGIF, FFBasic::kWriters);
    LibLoader::FreeLib(b.lib);
    b.fns = GifLibrary{};
    return;
  }
  f.bound = true;
}

void GifUnbind() {
  LibLoader::FreeLib(B().lib);
  B().fns = GifLibrary{};
}

// Binds on first use; callers should check bound before calling any function.
const GifLibrary& GifLib() {
  GifBind();
  return B().fns;
}

}  // namespace GifDef
