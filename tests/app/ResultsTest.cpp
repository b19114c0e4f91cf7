/*
 * Checks how Results turns a QRunSummary into a heading (title, colour, quick help), an outcome
 * and the label/value rows of the report. SetUp fixes the separators to a comma for thousands and
 * a point for decimals, and TearDown resets them, so texts such as "1,240" and "1.9 MB" do not
 * depend on the machine's locale. The outcome table checks that only a clean, finished run with a
 * saving is called successful. The problem-row test checks that those rows come after the sixteen
 * standard rows and appear only when their counts are non-zero.
 */
#include "Results.h"

#include <gtest/gtest.h>

#include "TextFormat.h"

namespace {

class ResultsTest : public ::testing::Test {
 protected:
  void SetUp() override { WinUtils::SetNumberSeparators(",", "."); }
  void TearDown() override { WinUtils::ResetNumberSeparators(); }
};

// Output smaller than input gives the green success heading, while equal sizes give amber with "no
// gain". An interrupted phase overrides both.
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

// The worked numbers use 1024-based units. 2000000 bytes / 1048576 ≈ 1.9 MB, and 730000 / 1024 ≈
// 713 kB. The saving of 1270000 bytes is ≈ 1.2 MB, which is 63.5% of the input. 3725 s is 1 h, 2
// min, 5 sec, and 7998834 pixels rounds to 8.0 megapixels.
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
  // Sixteen rows, three of them blank separators between the groups.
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
  // An interrupted run's status reads "cancelled", and with resizing off the size-limit row says
  // the original dimensions are kept.
  EXPECT_EQ(rows[0].value, "Optimization cancelled");
  EXPECT_EQ(rows[2].value, "Original dimensions");
}

// Every way a run can end, and what the report says about it. Only a clean,
// finished run that saved space is "successful".
TEST_F(ResultsTest, OutcomeTableNeverCallsAFailureSuccessful) {
  // One row per way a run can end: the phase, the problem counts and the stop reason go in, and
  // the outcome and the texts it must produce come out.
  struct Case {
    const char* what;
    RunPhase phase;
    int32_t failed, copiedAfterError, skipped, renamed;
    const char* stopReason;
    Results::Outcome outcome;
    const char* title;
    const char* quickHelp;
    const char* status;
  } cases[] = {
      {"clean", RunPhase::Finished, 0, 0, 0, 0, "", Results::Outcome::Successful, "Results",
       "Optimization successful", "Optimization finished"},
      {"one failure", RunPhase::Finished, 1, 1, 0, 0, "", Results::Outcome::FinishedWithErrors,
       "Results (with errors)", "Optimization finished with 1 error", "Optimization finished with 1 error"},
      {"failures and skips", RunPhase::Finished, 2, 1, 3, 1, "", Results::Outcome::FinishedWithErrors,
       "Results (with errors)", "Optimization finished with 2 errors and 3 skipped files",
       "Optimization finished with 2 errors and 3 skipped files"},
      {"one skipped", RunPhase::Finished, 0, 0, 1, 0, "", Results::Outcome::FinishedWithErrors,
       "Results (with errors)", "Optimization finished with 1 skipped file",
       "Optimization finished with 1 skipped file"},
      {"renamed", RunPhase::Finished, 0, 0, 0, 2, "", Results::Outcome::FinishedRenamed, "Results",
       "Optimization finished; 2 files saved under another name", "Optimization finished"},
      {"cancelled with a failure", RunPhase::Interrupted, 1, 1, 0, 0, "", Results::Outcome::Interrupted,
       "Results (interrupted)", "Optimization was interrupted", "Optimization cancelled"},
      {"full disk", RunPhase::Interrupted, 1, 0, 0, 0, "Output disk is full: No space left on device",
       Results::Outcome::Stopped, "Results (stopped)",
       "Optimization stopped: Output disk is full: No space left on device",
       "Optimization stopped: Output disk is full: No space left on device"},
  };
  for (const Case& c : cases) {
    Results::QRunSummary s;
    // Every case saves space (1000 to 400 bytes), so only the phase, the counts and the stop
    // reason decide the outcome.
    s.phase = c.phase;
    s.bytesIn = 1000;
    s.bytesOut = 400;
    s.failedFiles = c.failed;
    s.copiedAfterError = c.copiedAfterError;
    s.skippedMissing = c.skipped;
    s.renamedFiles = c.renamed;
    // A non-empty stopReason turns an interrupted run into Stopped, and the reason is repeated in
    // the quick help and the status.
    s.stopReason = c.stopReason;
    EXPECT_EQ(Results::OutcomeOf(s), c.outcome) << c.what;
    const Results::Heading h = Results::HeadingFor(s);
    EXPECT_EQ(h.title, c.title) << c.what;
    EXPECT_EQ(h.quickHelp, c.quickHelp) << c.what;
    // Only Successful is green. A renamed run keeps the plain "Results" title but is still amber.
    EXPECT_EQ(h.colour, c.outcome == Results::Outcome::Successful ? Results::kGreen : Results::kAmber) << c.what;
    const auto rows = Results::ReportRows(s);
    EXPECT_EQ(rows[0].value, c.status) << c.what;
    // The heading may say "successful", but no report row ever does, not even for a clean run,
    // whose status reads "finished".
    for (const auto& row : rows) EXPECT_EQ(row.value.find("successful"), std::string::npos) << c.what;
  }
}

TEST_F(ResultsTest, ProblemRowsFollowTheStandardRowsWhenNonZero) {
  Results::QRunSummary s;
  s.phase = RunPhase::Finished;
  // With every problem count at zero, the rows are exactly the standard sixteen.
  EXPECT_EQ(Results::ReportRows(s).size(), 16u) << "a clean run has the standard rows only";
  s.failedFiles = 3;
  s.copiedAfterError = 2;
  s.skippedMissing = 1200;
  s.renamedFiles = 4;
  const auto rows = Results::ReportRows(s);
  // A blank separator and four problem rows follow the standard sixteen. "Not saved after an
  // error" is failed minus copied: 3 − 2 = 1.
  ASSERT_EQ(rows.size(), 16u + 5u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"", ""},
      {"Copied unchanged after an error:", "2"},
      {"Not saved after an error:", "1"},
      {"Skipped:", "1,200"},
      {"Renamed:", "4"},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(rows[16 + i].label, expected[i].first);
    EXPECT_EQ(rows[16 + i].value, expected[i].second);
  }
  s.failedFiles = 2;
  s.skippedMissing = 0;
  s.renamedFiles = 0;
  // Now failed is 2 and copied is 2, so not saved is 0, and skipped and renamed are 0: only the
  // blank row and the copied row remain, giving 16 + 2 = 18.
  EXPECT_EQ(Results::ReportRows(s).size(), 18u) << "rows that are zero are left out";
}

TEST_F(ResultsTest, GainTextKeepsZeroDecimal) {
  // 1000 bytes down to 370 saves 630, which is 63.0% with the zero decimal kept. Zero input gives
  // 0.0% rather than a division by zero.
  EXPECT_EQ(Results::GainText(1000, 370), "630 bytes  (63.0%)");
  EXPECT_EQ(Results::GainText(0, 0), "0 bytes  (0.0%)");
}

}  // namespace
