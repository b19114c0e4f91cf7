// What the run asks of its window (disable, hourglass), the state reset a
// rescan triggers, and the summary both front ends report.
#include <gtest/gtest.h>

#include <filesystem>

#include "Conform.h"
#include "ExtLists.h"
#include "FakeDialogs.h"
#include "InputScan.h"
#include "OptionTables.h"
#include "PictureFixtures.h"
#include "RunSummary.h"
#include "TempDir.h"
#include "Work.h"

namespace fs = std::filesystem;

namespace {

// Records each hook call as a word, in order, so a test can compare the whole sequence.
class RecordingHooks : public Work::WindowHooks {
 public:
  std::vector<std::string> calls;
  void SetWindowEnabled(bool enabled) override { calls.push_back(enabled ? "enable" : "disable"); }
  void HourglassCursor() override { calls.push_back("hourglass"); }
  void DefaultCursor() override { calls.push_back("default"); }
};

// Asks for a pause at the first check point.
class PauseOnce : public Work::ProgressView {
 public:
  Work::QRun* run = nullptr;
  // Requests the pause once, then forgets the run so that later check points do nothing.
  void ProcessEvents() override {
    if (run) run->RequestPause();
    run = nullptr;
  }
};

class RunHooksTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Conform::BindLibraries(); }
  // One JPEG and one text file under Trip, scanned into the page before each test.
  void SetUp() override {
    dir.Write("Trip/a.jpg", fixtures::JpegBytes(320, 240, 95, 1));
    dir.Write("Trip/b.txt", "text");
    fs::create_directories(dir / "out");
    lists = ExtLists::BuildExtensionLists();
    page.inputFolder = dir / "Trip";
    page.convertibleList = lists.convertible;
    InputScan::Scan(page);
  }
  Work::QRun::Job Job() {
    return Work::QRun::JobFor(page, dir / "out", options, lists);
  }
  TempDir dir;
  ExtLists::QExtLists lists;
  InputScan::QInputPage page;
  Options::QOptions options;
  FakeDialogs dialogs;
  RecordingHooks hooks;
};

}  // namespace

TEST_F(RunHooksTest, WindowIsDisabledForTheRunAndTheCursorRestored) {
  Work::ProgressView quiet;
  Work::QRun run(dialogs, quiet);
  run.SetWindowHooks(&hooks);
  ASSERT_EQ(run.Work_Perform(Job()), RunPhase::Finished);
  // Without a pause there is no hourglass; the cursor is reset before the window is enabled again.
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"disable", "default", "enable"}));
}

TEST_F(RunHooksTest, ConfirmedPauseShowsTheHourglassUntilTheRunEnds) {
  PauseOnce pausing;
  Work::QRun run(dialogs, pausing);
  pausing.run = &run;
  run.SetWindowHooks(&hooks);
  // The single Yes confirms the pause, so the run ends Interrupted and the hourglass shows between
  // disabling and restoring.
  dialogs.answers = {DialogService::Answer::Yes};
  ASSERT_EQ(run.Work_Perform(Job()), RunPhase::Interrupted);
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"disable", "hourglass", "default", "enable"}));
}

TEST_F(RunHooksTest, RefusedOutputFolderNeverDisablesTheWindow) {
  Work::ProgressView quiet;
  Work::QRun run(dialogs, quiet);
  run.SetWindowHooks(&hooks);
  Work::QRun::Job job = Job();
  // An output folder equal to the input folder is refused before any hook is called, and the phase
  // stays Idle.
  job.outputFolder = page.inputFolder;
  EXPECT_EQ(run.Work_Perform(job), RunPhase::Idle);
  EXPECT_TRUE(hooks.calls.empty());
}

TEST_F(RunHooksTest, RescanResetsTheLastRun) {
  Work::ProgressView quiet;
  Work::QRun run(dialogs, quiet);
  ASSERT_EQ(run.Work_Perform(Job()), RunPhase::Finished);
  ASSERT_GT(run.Stats().filesDone, 0);
  // The page's rescanned callback feeds the new items to ResetRunState, which clears the phase,
  // the statistics and each item's Processed flag.
  page.rescanned = [&] { run.ResetRunState(page.items); };
  InputScan::Rescan(page);
  EXPECT_EQ(run.Phase(), RunPhase::Idle);
  EXPECT_EQ(run.Stats().filesDone, 0);
  EXPECT_EQ(run.Stats().bytesIn, 0);
  for (const auto& item : page.items) EXPECT_FALSE(item.Processed);
}

TEST_F(RunHooksTest, SummaryDescribesTheRunAsItWasStarted) {
  Work::ProgressView quiet;
  Work::QRun run(dialogs, quiet);
  options.qualityRow = OptionTables::QualityToRow(80);
  options.mpixRow = OptionTables::MpixToRow(2000000);
  ASSERT_EQ(run.Work_Perform(Job()), RunPhase::Finished);
  // Options changed after the run do not rewrite its report.
  options.qualityRow = OptionTables::QualityToRow(85);
  Results::QRunSummary s = RunSummary::Make(run, page);
  EXPECT_EQ(s.phase, RunPhase::Finished);
  EXPECT_EQ(s.qualityName, "Standard");
  EXPECT_TRUE(s.resizeEnabled);
  EXPECT_EQ(s.sizeLimit, 2000000);
  // Both entries were done: the JPEG and the copied text file.
  EXPECT_EQ(s.entryCount, 2);
  EXPECT_EQ(s.filesDone, 2);
  EXPECT_EQ(s.totalInputSize, page.totals.TotalInputSize);
  EXPECT_EQ(s.inputFolder, dir / "Trip");
  // The run folder is the output folder joined with the input folder's name.
  EXPECT_EQ(s.runFolder, dir / "out/Trip");
  EXPECT_EQ(s.bytesIn, page.totals.TotalInputSize);
}
