// Routines whose full implementation is still being built; they fail cleanly
// with "Cannot initialize image function." so that callers link and test.
#include "Errors.h"
#include "ImgBasic.h"
#include "PalOpt.h"

namespace ImgBasic {
namespace {
// Raises image error 6 inside a monitored scope under the given name, then throws EMon with the
// message, so the call never returns normally.
[[noreturn]] void Pending(const char* name) {
  Errors::Monitored(name, [] { Errors::SetError(Errors::kGroupImage, 6, 0); });
  throw Errors::EMon("Cannot initialize image function.");
}
}  // namespace
// ImgInitInfo and ImgInfo only reset the descriptor to its value-initialised state; no depths are
// set.
void ImgInitInfo(ImgOpInfo& info) { info = ImgOpInfo{}; }
void ImgInfoSetDepth(ImgOpInfo&, int32_t, int32_t) {}
void ImgInfoSetPaletteMode(ImgOpInfo&) {}
// Returns 24 for every source depth and descriptor.
int32_t ImgWorkingDepth(const ImgOpInfo&, uint32_t) { return 24; }
void ImgInfo(ImgOpInfo& info, uint32_t) { info = ImgOpInfo{}; }
void ImgInitEx(const ImgOpInfo&, ImgOpFrame&, Qimg&, Qimg*, int32_t, int32_t) { Pending("ImgBasic.ImgInitEx"); }
// ImgInit reports under the ImgInitEx name.
void ImgInit(const ImgOpInfo&, ImgOpFrame&, Qimg&, Qimg*) { Pending("ImgBasic.ImgInitEx"); }
// ImgDone does nothing and raises no error.
void ImgDone(ImgOpFrame&) {}
void ImgFlipV(Qimg&, Qimg&) { Pending("ImgBasic.ImgFlipV"); }
void ImgSwapRB(Qimg&, Qimg&) { Pending("ImgBasic.ImgSwapRB"); }
void ImgInsert(Qimg&, Qimg&, int32_t, int32_t) { Pending("ImgBasic.ImgInsert"); }
void ImgSprite(Qimg&, Qimg&, int32_t, int32_t, uint32_t) { Pending("ImgBasic.ImgSprite"); }
void AutoPut_(char, Qimg&, Qimg&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t) { Pending("ImgBasic.AutoPut_"); }
void MakeQimg(Qimg&, const void*, int32_t, int32_t, uint32_t, int64_t, bool) { Pending("ImgBasic.MakeQimg"); }
void DibToQimg(Qimg&, const void*, int64_t) { Pending("ImgBasic.DibToQimg"); }
void ImgConvBppEx(Qimg&, Qimg&, uint32_t, int) { Pending("ImgBasic.ImgConvBppEx"); }
void ImgConvBpp(Qimg&, Qimg&, uint32_t) { Pending("ImgBasic.ImgConvBpp"); }
void ImgResample(Qimg&, Qimg&, int32_t, int32_t) { Pending("ImgBasic.ImgResample"); }
}  // namespace ImgBasic
