#include "Results.h"

#include <gtest/gtest.h>

#include "TextFormat.h"

namespace {

class ResultsTest : public ::testing::Test {
 protected:
  void SetUp() override { WinUtils::SetNumberSeparators(",", "."); }
  void TearDown() override { WinUtils::ResetNumberSeparators(); }
};

TEST_F(ResultsTest, HeadingByOutcome) {
  Results::QRunSummary s;
  s.phase = RunPhase::Finished;
  s.bytesIn = 1000;
  s.bytesOut = 400;
  auto h = Results::HeadingFor(s);
  EXPECT_EQ(h.title, "Results");
  EXPECT_EQ(h.colour, Results::kGreen);
  EXPECT_EQ(h.quickHelp, "Optimization successful");
  s.bytesOut = 1000;
  h = Results::HeadingFor(s);
  EXPECT_EQ(h.title, "Results (no gain)");
  EXPECT_EQ(h.colour, Results::kAmber);
  EXPECT_EQ(h.quickHelp, "Optimization finished, but without any size reduction");
  s.phase = RunPhase::Interrupted;
  h = Results::HeadingFor(s);
  EXPECT_EQ(h.title, "Results (interrupted)");
  EXPECT_EQ(h.quickHelp, "Optimization was interrupted");
}

TEST_F(ResultsTest, ReportRows) {
  Results::QRunSummary s;
  s.phase = RunPhase::Finished;
  s.bytesIn = 2000000;
  s.bytesOut = 730000;
  s.totalInputSize = 2000000;
  s.filesDone = 1234;
  s.entryCount = 1240;
  s.maxInputPixels = 12000000;
  s.maxOutputPixels = 7998834;
  s.elapsedSeconds = 3725;
  s.resizeEnabled = true;
  s.sizeLimit = 8000000;
  s.qualityName = "High";
  s.inputFolder = "/photos/Trip";
  s.runFolder = "/out/Trip";
  auto rows = Results::ReportRows(s);
  ASSERT_EQ(rows.size(), 16u);
  std::vector<std::pair<std::string, std::string>> expected = {
      {"Status:", "Optimization finished"},
      {"Image optimization quality:", "High"},
      {"Image size limit:", "8.0 megapixels"},
      {"", ""},
      {"Size of input files:", "1.9 MB"},
      {"Size of output files:", "713 kB"},
      {"Saving (rounded):", "1.2 MB  (63.5%)"},
      {"Optimization time:", "1 h, 2 min, 5 sec"},
      {"", ""},
      {"Input folder:", "/photos/Trip"},
      {"Number of input files (incl. duplicates):", "1,240"},
      {"Maximum input image dimensions:", "12.0 megapixels"},
      {"", ""},
      {"Output folder:", "/out/Trip"},
      {"Number of saved files:", "1,234"},
      {"Maximum output image dimensions:", "8.0 megapixels"},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].label, expected[i].first);
    EXPECT_EQ(rows[i].value, expected[i].second) << rows[i].label;
  }
  s.phase = RunPhase::Interrupted;
  s.resizeEnabled = false;
  rows = Results::ReportRows(s);
  EXPECT_EQ(rows[0].value, "Optimization cancelled");
  EXPECT_EQ(rows[2].value, "Original dimensions");
}

TEST_F(ResultsTest, GainTextKeepsZeroDecimal) {
  EXPECT_EQ(Results::GainText(1000, 370), "630 bytes  (63.0%)");
  EXPECT_EQ(Results::GainText(0, 0), "0 bytes  (0.0%)");
}

}  // namespace
