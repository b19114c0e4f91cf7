// Inputs the fuzzers once broke a reader with, kept in
// tests/formats/fuzz-regressions/<format>/ (README.md there names each
// defect). Each goes through the same doors as in the fuzzer and must give a
// clean error or a picture, leaving no tracked memory or file behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "Basic.h"
#include "ClassicTestUtil.h"
#include "Conform.h"
#include "Errors.h"
#include "FileFmtDef.h"

namespace {

TEST(FuzzRegressions, EveryKeptInputFailsCleanlyOrLoads) {
  FileFmtDef::FFRestoreTables();
  Conform::BindLibraries();
  const std::filesystem::path root = std::filesystem::path(PRESSOLA_SOURCE_DIR) / "tests/formats/fuzz-regressions";
  int inputs = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
    const std::string path = entry.path().string();
    SCOPED_TRACE(path);
    TrackedBaseline before;
    Conform::UniInfoRec info;
    ImgBasic::Qimg img{}, alpha{};
    if (Conform::UniInfo(path, info)) {
      Conform::UniFile uf;
      try {
        Conform::UniOpen(uf, info);
        Conform::UniImgLoad(uf, img, 1);
        if (info.kind == Conform::kKindMulti && info.picture.imageCount >= 2) Conform::UniImgLoad(uf, img, 2);
      } catch (const Errors::EMon& e) {
        EXPECT_FALSE(std::string(e.what()).empty());
      }
      try {
        Conform::UniClose(uf);
      } catch (const Errors::EMon&) {
      }
    }
    ImgBasic::ImgFree(img);
    LoadOutcome(path, img, &alpha);
    ImgBasic::ImgFree(img);
    ImgBasic::ImgFree(alpha);
    EXPECT_TRUE(before.Unchanged());
    EXPECT_EQ(Errors::MonDepth(), 0);
    ++inputs;
  }
  EXPECT_GT(inputs, 0);
}

}  // namespace
