// A whole run through the wizard: Start on the output page, the progress
// display, pause and close requests, and the output compared with what
// pressola-cli writes for the same folder.
#include <QLabel>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "InputPage.h"
#include "OutputPage.h"
#include "PicButton.h"
#include "PictureFixtures.h"
#include "ResultsPage.h"
#include "WinUtils.h"
#include "WizardFixture.h"

namespace {

namespace fs = std::filesystem;

// Relative path -> contents of every file below `root`.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = fixtures::ReadAll(e.path().string());
  return files;
}

class WizardRunTest : public WizardTest {
 protected:
  // A small photo folder: two large JPEGs (one in a subfolder), a duplicate
  // of one of them, and a text file.
  void MakeInput() {
    Window();  // binds the codec libraries the fixtures encode with
    files_.Write("in/big.jpg", fixtures::JpegBytes(1600, 1200, 97, 1));
    files_.Write("in/trip/wide.jpg", fixtures::JpegBytes(1200, 800, 97, 2));
    files_.Write("in/notes.txt", "kept as it is");
    fs::copy_file(files_ / "in/big.jpg", files_ / "in/trip/big copy.jpg");
    fs::last_write_time(files_ / "in/trip/big copy.jpg", fs::last_write_time(files_ / "in/big.jpg"));
    fs::create_directories(files_ / "out");
  }
  // Input page to output page, with the output folder chosen.
  void WalkToOutput() {
    TfrmMain& w = Window();
    w.Input()->SetInputFolder(files_ / "in");
    w.NextButton()->click();
    w.NextButton()->click();
    w.NextButton()->click();
    ASSERT_EQ(w.ActivePage(), TfrmMain::kPageOutput);
    w.Output()->SetFolder(files_ / "out", true);
  }
};

}  // namespace

TEST_F(WizardRunTest, StartRunsToTheResultsPageWithTheSameOutputAsTheCommandLine) {
  MakeInput();
  WalkToOutput();
  TfrmMain& w = Window();
  bool disabledDuringRun = false;
  QString helpDuringRun;
  bool startEnabledDuringRun = true;
  progress_.during = [&] {
    disabledDuringRun = !w.isEnabled();
    helpDuringRun = w.QuickHelp()->text();
    startEnabledDuringRun = w.Output()->StartButton()->isEnabled();
  };
  w.Output()->StartButton()->click();

  EXPECT_TRUE(disabledDuringRun);
  EXPECT_EQ(helpDuringRun, "Optimizing...");
  EXPECT_FALSE(startEnabledDuringRun);
  EXPECT_TRUE(w.isEnabled());
  EXPECT_EQ(progress_.opened, 1);
  EXPECT_EQ(progress_.closed, 1);
  ASSERT_EQ(w.Phase(), RunPhase::Finished);
  ASSERT_EQ(w.ActivePage(), TfrmMain::kPageResult);
  EXPECT_EQ(w.BigTitle()->text(), "Results");
  EXPECT_EQ(w.QuickHelp()->text(), "Optimization successful");
  const auto& rows = w.Result()->ReportRows()->Rows();
  ASSERT_EQ(rows.size(), 16u);
  EXPECT_EQ(rows[0].value, "Optimization finished");
  EXPECT_EQ(rows[13].value, files_ / "out/in");
  EXPECT_EQ(rows[14].value, "3");  // the duplicate is left out

  // The same folder through pressola-cli.
  const std::string cli = WinUtils::ProgramFolder() + "pressola-cli";
  ASSERT_TRUE(fs::exists(cli));
  fs::create_directories(files_ / "cliout");
  const std::string command = "'" + cli + "' --quiet '" + (files_ / "in") + "' '" + (files_ / "cliout") + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  auto wizardTree = Tree(files_ / "out/in");
  auto cliTree = Tree(files_ / "cliout/in");
  EXPECT_EQ(wizardTree.size(), 3u);
  EXPECT_TRUE(wizardTree == cliTree);
  EXPECT_LT(wizardTree["big.jpg"].size(), fs::file_size(files_ / "in/big.jpg"));

  // After the run the output page offers a restart and Next.
  w.GoToPage(TfrmMain::kPageOutput);
  EXPECT_EQ(w.Output()->StartButton()->text(), "Re&start");
  EXPECT_TRUE(w.NextButton()->isEnabled());
  EXPECT_EQ(w.QuickHelp()->text(), "Press \"Restart\" to optimize again");

  // A rescan forgets the run.
  w.Input()->Rescan();
  EXPECT_EQ(w.Phase(), RunPhase::Idle);
  w.Output()->UpdateButtons();
  EXPECT_EQ(w.Output()->StartButton()->text(), "&Start");
}

TEST_F(WizardRunTest, EscDuringTheRunAsksToPauseAndAnAbortStaysOnTheOutputPage) {
  MakeInput();
  WalkToOutput();
  TfrmMain& w = Window();
  w.show();
  // Esc reaches the (disabled) window while the run lets events run.
  progress_.during = [&] { QTest::keyClick(&w, Qt::Key_Escape); };
  dialogs_.answers = {DialogService::Answer::Yes};
  w.Output()->StartButton()->click();

  ASSERT_FALSE(dialogs_.questions.empty());
  EXPECT_EQ(dialogs_.questions[0].kind, DialogService::Question::PauseRun);
  EXPECT_EQ(dialogs_.questions[0].text, "Optimization paused. Do you want to abort optimization?");
  EXPECT_EQ(w.Phase(), RunPhase::Interrupted);
  EXPECT_EQ(w.ActivePage(), TfrmMain::kPageOutput);
  EXPECT_EQ(w.Output()->StartButton()->text(), "Re&start");
  EXPECT_EQ(w.QuickHelp()->text(), "Press \"Restart\" to optimize");
  EXPECT_TRUE(w.NextButton()->isEnabled());
  EXPECT_TRUE(w.isEnabled());

  w.NextButton()->click();
  EXPECT_EQ(w.ActivePage(), TfrmMain::kPageResult);
  EXPECT_EQ(w.BigTitle()->text(), "Results (interrupted)");
  EXPECT_EQ(w.Result()->ReportRows()->Rows()[0].value, "Optimization cancelled");
}

TEST_F(WizardRunTest, CloseDuringTheRunWaitsForTheRunThenClosesAndSaves) {
  MakeInput();
  WalkToOutput();
  TfrmMain& w = Window();
  w.show();
  bool closedAtOnce = true;
  progress_.during = [&] { closedAtOnce = w.close(); };
  w.Output()->StartButton()->click();

  EXPECT_FALSE(closedAtOnce);
  EXPECT_TRUE(w.Run().CloseRequested());
  EXPECT_FALSE(w.isVisible());
  window_.reset();
  // The closing steps ran after the run: the folder choice was saved.
  TfrmMain& again = Window();
  EXPECT_EQ(again.Model().output.lastUsedFolder, files_ / "out");
}

namespace {

// The results page shows the core's whole report: a damaged photo (copied
// unchanged) gives its row, and the heading does not say "successful".
TEST_F(WizardRunTest, ResultsPageShowsTheFailedFileAndNoSuccess) {
  // A font a little larger than usual, so the report needs more than the
  // window's first height once the rows after an error are added.
  const QFont normal = QApplication::font();
  QFont large = normal;
  large.setPointSizeF(normal.pointSizeF() * 1.3);
  QApplication::setFont(large);
  struct RestoreFont {
    QFont font;
    ~RestoreFont() { QApplication::setFont(font); }
  } restore{normal};
  MakeInput();
  const std::string photo = fixtures::JpegBytes(640, 480, 98, 3);
  files_.Write("in/damaged.jpg", photo.substr(0, photo.size() / 3));
  WalkToOutput();
  TfrmMain& w = Window();
  dialogs_.answers = {DialogService::Answer::Yes, DialogService::Answer::Yes};
  w.Output()->StartButton()->click();

  ASSERT_EQ(w.ActivePage(), TfrmMain::kPageResult);
  const Results::QRunSummary s = w.Summary();
  ASSERT_GT(s.copiedAfterError, 0) << "the damaged photo failed and was copied";
  EXPECT_NE(w.QuickHelp()->text(), "Optimization successful");
  EXPECT_EQ(w.BigTitle()->text(), QString::fromStdString(Results::HeadingFor(s).title));
  EXPECT_EQ(w.QuickHelp()->text(), QString::fromStdString(Results::HeadingFor(s).quickHelp));
  std::map<std::string, std::string> shown;
  for (const auto& row : w.Result()->ReportRows()->Rows()) shown[row.label] = row.value;
  EXPECT_EQ(shown["Copied unchanged after an error:"], "1");
  EXPECT_EQ(shown["Status:"], Results::StatusText(s));
  EXPECT_EQ(w.Result()->ReportRows()->Rows().size(), Results::ReportRows(s).size());
  for (const auto& row : w.Result()->ReportRows()->Rows())
    EXPECT_EQ(row.value.find("successful"), std::string::npos) << row.label;
  // The window grows for the rows after an error, which come last: the whole
  // report shows, or the window takes the screen's whole height.
  w.show();
  QTest::qWait(50);
  const QTableView* report = w.Result()->Report();
  const int room = w.screen()->availableGeometry().height();
  EXPECT_TRUE(report->verticalScrollBar()->maximum() == 0 || w.frameGeometry().height() >= room)
      << "window " << w.frameGeometry().height() << " of " << room << ", report scrolls by "
      << report->verticalScrollBar()->maximum();
}

}  // namespace
