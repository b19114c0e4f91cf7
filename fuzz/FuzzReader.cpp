// FuzzReader: feeds arbitrary bytes to one reader format through the same
// doors the optimizer uses (UniInfo, UniOpen, UniImgLoad, UniClose) and
// through ImgLoad with an alpha image. Built once per format with
// PRESSOLA_FUZZ_EXTENSION: the readers work on files, so every input is
// written to a scratch file with that extension.
//
// Beyond the sanitizers, an input fails when it leaves tracked memory or
// files behind, or a monitor frame open: every failure must release what it
// acquired.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Basic.h"
#include "Conform.h"
#include "Errors.h"
#include "ImgBasic.h"

#ifndef PRESSOLA_FUZZ_EXTENSION
#error "build with PRESSOLA_FUZZ_EXTENSION set to the format's extension"
#endif

namespace {

std::string& ScratchFolder() {
  static std::string folder;
  return folder;
}

void RemoveScratch() {
  std::error_code ec;
  std::filesystem::remove_all(ScratchFolder(), ec);
}

// Frames an animation is played to: enough to compose a few frames without
// making large inputs slow.
constexpr int32_t kMaxFramesPlayed = 256;

void ThroughUniLayer(const std::string& path) {
  Conform::UniInfoRec info;
  if (!Conform::UniInfo(path, info)) return;
  Conform::UniFile uf;
  ImgBasic::Qimg img{};
  try {
    Conform::UniOpen(uf, info);
    Conform::UniImgLoad(uf, img, 1);
    int32_t last = info.picture.imageCount;
    if (info.kind == Conform::kKindMulti && last >= 2) Conform::UniImgLoad(uf, img, last <= kMaxFramesPlayed ? last : 2);
  } catch (const Errors::EMon&) {
  }
  try {
    Conform::UniClose(uf);
  } catch (const Errors::EMon&) {
  }
  ImgBasic::ImgFree(img);
}

void ThroughImgLoad(const std::string& path) {
  ImgBasic::Qimg img{}, alpha{};
  try {
    Conform::ImgLoad(path, img, 2147483647, &alpha);
  } catch (const Errors::EMon&) {
  }
  ImgBasic::ImgFree(img);
  ImgBasic::ImgFree(alpha);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string templ = (std::filesystem::temp_directory_path() / "pressola-fuzz-XXXXXX").string();
  if (!::mkdtemp(templ.data())) std::abort();
  ScratchFolder() = templ;
  std::atexit(RemoveScratch);
  Conform::BindLibraries();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = ScratchFolder() + "/input" PRESSOLA_FUZZ_EXTENSION;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const int handles = Basic::MemHandleCount();
  const int files = Basic::OpenFileCount();
  ThroughUniLayer(path);
  ThroughImgLoad(path);
  if (Basic::MemHandleCount() != handles || Basic::OpenFileCount() != files || Errors::MonDepth() != 0) {
    std::fprintf(stderr, "tracked resources left behind: %d memory handles, %d files, monitor depth %d\n",
                 Basic::MemHandleCount() - handles, Basic::OpenFileCount() - files, Errors::MonDepth());
    std::abort();
  }
  return 0;
}
