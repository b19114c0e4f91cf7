#include "RunOptions.h"

#include <gtest/gtest.h>

#include "OptionTables.h"
#include "TextFormat.h"

namespace {

RunOptions::QRunOptions WithLimit(int32_t mpix, bool panoramas = true) {
  Options::QOptions o;
  o.mpixRow = OptionTables::MpixToRow(mpix);
  o.panoramicExtension = panoramas;
  return RunOptions::Make(o, ExtLists::QExtLists{.jpeg = ".jpg.jpeg", .readable = ".jpg.jpeg.png.avi",
                                                 .convertible = ".jpg.jpeg.png"});
}

TEST(RunOptions, DerivedLimitsRoundHalfToEven) {
  auto run = WithLimit(8000000);
  EXPECT_TRUE(run.resizeEnabled);
  EXPECT_EQ(run.sizeThreshold, 8400000);
  EXPECT_EQ(run.panoLimit3, 12400000);
  EXPECT_EQ(run.panoLimit5, 20400000);
  EXPECT_EQ(RunOptions::RoundHalfEven(2.5), 2);
  EXPECT_EQ(RunOptions::RoundHalfEven(3.5), 4);
  EXPECT_FALSE(WithLimit(OptionTables::kKeepDimensions).resizeEnabled);
}

TEST(RunOptions, ActiveListFollowsConvertOther) {
  Options::QOptions o;
  ExtLists::QExtLists lists{.jpeg = ".jpg", .readable = ".jpg.png.avi", .convertible = ".jpg.png"};
  EXPECT_EQ(RunOptions::Make(o, lists).activeExtList, ".jpg");
  o.convertOtherFormats = true;
  EXPECT_EQ(RunOptions::Make(o, lists).activeExtList, ".jpg.png");
}

TEST(RunOptions, SizeLimitTargets) {
  struct Case {
    int32_t w, h;
    bool panoramas;
    int32_t ew, eh;
  } cases[] = {
      {4000, 3000, true, 3266, 2449},   // reduced to the limit itself
      {3400, 2450, true, 3400, 2450},   // within the 5 % tolerance
      {12000, 3000, true, 7043, 1761},  // aspect 4: panorama limit x 1.55
      {12000, 3000, false, 5657, 1414},
      {3000, 12000, true, 1414, 5657},  // a tall strip is no panorama
      {10000, 2000, true, 10000, 2000}, // aspect 5: limit x 2.55 = 20.4 Mpix, within it
      {25000, 5000, true, 10100, 2020}, // aspect 5, reduced against 20.4 Mpix
      {1, 40000000, true, 1, 17888544},  // a thin strip keeps at least one pixel
  };
  for (const auto& c : cases) {
    auto t = RunOptions::SizeLimitTarget(c.w, c.h, WithLimit(8000000, c.panoramas));
    EXPECT_EQ(t.width, c.ew) << c.w << "x" << c.h;
    EXPECT_EQ(t.height, c.eh) << c.w << "x" << c.h;
  }
}

TEST(RunOptions, ThresholdBoundary) {
  auto run = WithLimit(1000000);  // threshold 1,050,000
  EXPECT_FALSE(RunOptions::SizeLimitTarget(1050, 1000, run).reduce);
  EXPECT_TRUE(RunOptions::SizeLimitTarget(1050, 1001, run).reduce);
  // Aspect exactly 3 is a panorama, reduced to exactly limit x 1.55.
  auto pano = RunOptions::SizeLimitTarget(3000, 1000, run);
  EXPECT_EQ(pano.width, 2156);
  EXPECT_EQ(pano.height, 719);
  // Just below aspect 3 it is an ordinary picture.
  auto ordinary = RunOptions::SizeLimitTarget(2990, 1000, run);
  EXPECT_EQ(ordinary.width, 1729);
}

TEST(RunOptions, OptionsLine) {
  WinUtils::SetNumberSeparators(",", ".");
  auto run = WithLimit(8000000);
  EXPECT_EQ(RunOptions::OptionsLine(run),
            "Image quality is set to high.  Picture dimensions are limited to 8 mpix.  Keeping JPEG EXIF info.");
  Options::QOptions o;
  o.mpixRow = OptionTables::MpixToRow(OptionTables::kKeepDimensions);
  o.qualityRow = OptionTables::QualityToRow(80);
  o.keepExif = false;
  EXPECT_EQ(RunOptions::OptionsLine(RunOptions::Make(o, {})),
            "Image quality is set to standard.  Keeping original image dimensions.  Not keeping extra image info.");
  WinUtils::ResetNumberSeparators();
}

RunOptions::QRunOptions WithEdge(int32_t maxEdge, bool panoramas = true) {
  Options::QOptions o;
  o.maxEdge = maxEdge;
  o.panoramicExtension = panoramas;
  return RunOptions::Make(o, {});
}

TEST(RunOptions, LongEdgeTargets) {
  struct Case {
    int32_t w, h, edge;
    int32_t ew, eh;
    bool reduce;
  } cases[] = {
      {4000, 3000, 300, 300, 225, true},          // landscape
      {3000, 4000, 300, 225, 300, true},          // portrait
      {200, 150, 300, 200, 150, false},           // already small: never enlarged
      {300, 200, 300, 300, 200, false},           // exactly at the limit
      {200, 300, 300, 200, 300, false},           // portrait exactly at the limit
      {301, 301, 300, 300, 300, true},            // one pixel over, square
      {12000, 3000, 1000, 1000, 250, true},       // a panorama gets no allowance
      {1000, 3, 100, 100, 1, true},               // 0.3 rounds up to the one pixel kept
      {1000, 17, 100, 100, 2, true},              // 1.7: rounded, not cut
      {1000, 250, 2, 2, 1, true},                 // 0.5 rounds half to even (0), kept at 1
      {1000, 750, 2, 2, 2, true},                 // 1.5 rounds half to even (2)
      {1000, 1250, 2, 2, 2, true},                // portrait: 1.6 rounds to 2
      {2147483647, 2147483646, 65535, 65535, 65535, true},  // no overflow
  };
  for (const auto& c : cases) {
    for (bool panoramas : {true, false}) {
      auto t = RunOptions::SizeLimitTarget(c.w, c.h, WithEdge(c.edge, panoramas));
      EXPECT_EQ(t.width, c.ew) << c.w << "x" << c.h << " edge " << c.edge;
      EXPECT_EQ(t.height, c.eh) << c.w << "x" << c.h << " edge " << c.edge;
      EXPECT_EQ(t.reduce, c.reduce) << c.w << "x" << c.h << " edge " << c.edge;
    }
  }
}

TEST(RunOptions, LongEdgeReplacesPixelLimit) {
  WinUtils::SetNumberSeparators(",", ".");
  Options::QOptions o;
  o.mpixRow = OptionTables::MpixToRow(OptionTables::kKeepDimensions);
  o.maxEdge = 1600;
  const auto run = RunOptions::Make(o, {});
  EXPECT_TRUE(run.resizeEnabled);  // even over "keep original dimensions"
  // 1,000 x 1,650 is far within 8 Mpix but over the long edge.
  EXPECT_TRUE(RunOptions::SizeLimitTarget(1000, 1650, run).reduce);
  EXPECT_EQ(RunOptions::OptionsLine(run),
            "Image quality is set to high.  Picture dimensions are limited to 1,600 pixels on the longer side.  "
            "Keeping JPEG EXIF info.");
  WinUtils::ResetNumberSeparators();
}

}  // namespace

namespace {

TEST(RunOptionsMemory, ParseByteSizeTakesSuffixes) {
  const std::pair<const char*, int64_t> good[] = {
      {"1073741824", 1073741824}, {"512M", 512LL << 20}, {"2G", 2LL << 30}, {"2g", 2LL << 30},
      {"800K", 800LL << 10},      {"1.5G", 3LL << 29},   {"256MB", 256LL << 20}, {"1GiB", 1LL << 30},
  };
  for (const auto& [text, bytes] : good) {
    int64_t value = 0;
    EXPECT_TRUE(RunOptions::ParseByteSize(text, value)) << text;
    EXPECT_EQ(value, bytes) << text;
  }
  for (const char* text : {"", "0", "0M", "-1G", "G", "12X", "1T", "M12", " 1G", "nan", "1e30G"}) {
    int64_t value = 0;
    EXPECT_FALSE(RunOptions::ParseByteSize(text, value)) << text;
  }
}

TEST(RunOptionsMemory, DefaultBudgetIsHalfOfWhatIsReallyAvailable) {
  const std::string meminfo = "MemTotal:       16000000 kB\nMemFree:  100 kB\nMemAvailable:    8000000 kB\n";
  EXPECT_EQ(RunOptions::MemoryBudgetFrom(meminfo, "", ""), 8000000LL * 1024 / 2);
  EXPECT_EQ(RunOptions::MemoryBudgetFrom(meminfo, "max\n", "123\n"), 8000000LL * 1024 / 2) << "cgroup v2 without limit";
  EXPECT_EQ(RunOptions::MemoryBudgetFrom(meminfo, "9223372036854771712\n", "5\n"), 8000000LL * 1024 / 2)
      << "cgroup v1 without limit";
  // A container of 1 GiB with 200 MiB in use.
  EXPECT_EQ(RunOptions::MemoryBudgetFrom(meminfo, "1073741824\n", "209715200\n"), (1073741824LL - 209715200) / 2);
  // Nearly nothing left: still a floor, so the run goes on (one picture at a time).
  EXPECT_EQ(RunOptions::MemoryBudgetFrom(meminfo, "1000\n", "2000\n"), RunOptions::kMinMemoryBudget);
  EXPECT_GE(RunOptions::DefaultMemoryBudget(), RunOptions::kMinMemoryBudget);
}

}  // namespace
