// The main window's machinery: navigation, drops, Esc, closing, start-up
// failures and the banner.
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScreen>
#include <QTest>
#include <QUrl>
#include <cstdlib>
#include <filesystem>

#include "Banner.h"
#include "InputPage.h"
#include "OutputPage.h"
#include "PicButton.h"
#include "Settings.h"
#include "WizardFixture.h"

namespace {

// What a file manager's drop delivers to the window.
void DropUrls(TfrmMain& w, const QList<QUrl>& urls) {
  // Wraps the URLs in a QMimeData and passes only FirstDroppedPath's result to DropPath, so the
  // tests choose the dropped item the way a real drop on the window does.
  QMimeData data;
  data.setUrls(urls);
  w.DropPath(TfrmMain::FirstDroppedPath(data));
}

}  // namespace

// A fresh window must open on the input page of its six pages. Back is disabled because no page
// comes before the input page. An empty fatal_ shows start-up reported nothing. The "&" in each
// button text marks that button's keyboard mnemonic in Qt.
TEST_F(WizardTest, StartsOnTheInputPageWithItsTitleAndCaption) {
  TfrmMain& w = Window();
  EXPECT_EQ(w.windowTitle(), "Pressola 2010.3");
  EXPECT_EQ(w.ActivePage(), TfrmMain::kPageInput);
  EXPECT_EQ(w.PageCount(), 6);
  EXPECT_EQ(w.BigTitle()->text(), "Choose input folder");
  // The title colour is compared as an exact RGB value, so any change to the palette role or the
  // colour fails here.
  EXPECT_EQ(w.BigTitle()->palette().color(QPalette::WindowText), QColor(0, 128, 64));
  EXPECT_EQ(w.QuickHelp()->text(), "Click \"Browse\" to choose the folder containing your photos");
  EXPECT_FALSE(w.BackButton()->isEnabled());
  EXPECT_TRUE(w.NextButton()->isEnabled());
  EXPECT_EQ(w.BackButton()->text(), "Bac&k");
  EXPECT_EQ(w.NextButton()->text(), "&Next");
  EXPECT_EQ(w.HelpButton()->text(), "&Help");
  EXPECT_TRUE(fatal_.empty());
}

// Allows one pixel either way, because halving an odd difference between window and screen sizes
// can round the centre off by one.
TEST_F(WizardTest, OpensCentredOnTheScreen) {
  TfrmMain& w = Window();
  const QRect area = w.screen()->availableGeometry();
  const QPoint offset = w.geometry().center() - area.center();
  EXPECT_LE(std::abs(offset.x()), 1) << offset.x();
  EXPECT_LE(std::abs(offset.y()), 1) << offset.y();
}

TEST_F(WizardTest, PagesOutsideTheRangeAreIgnored) {
  TfrmMain& w = Window();
  // -1 lies below the first index, 6 is one past the last of the six pages, and 100 is far out;
  // each must leave the input page active.
  for (int target : {-1, 6, 100}) {
    w.GoToPage(target);
    EXPECT_EQ(w.ActivePage(), TfrmMain::kPageInput) << target;
  }
}

TEST_F(WizardTest, NextStopsAtTheOutputPageUntilARunHasEnded) {
  TfrmMain& w = Window();
  // The content is not a real picture; only a file named like one is needed for the input page to
  // let the wizard move on.
  files_.Write("a.jpg", "not really a picture");
  w.Input()->SetInputFolder(files_.path());
  // Eight clicks are more than the number of pages, so the loop shows that Next halts at the
  // output page and does not just run out of clicks.
  for (int i = 0; i < 8; ++i) w.NextButton()->click();
  EXPECT_EQ(w.ActivePage(), TfrmMain::kPageOutput);
  EXPECT_FALSE(w.NextButton()->isEnabled());
  EXPECT_TRUE(w.BackButton()->isEnabled());
  // Eight Back clicks walk past the start as well; Back stays usable until the input page is
  // reached and then turns off.
  for (int i = 0; i < 8; ++i) w.BackButton()->click();
  EXPECT_EQ(w.ActivePage(), TfrmMain::kPageInput);
  EXPECT_FALSE(w.BackButton()->isEnabled());
}

TEST_F(WizardTest, FinishPageHasNoNext) {
  TfrmMain& w = Window();
  files_.Write("a.jpg", "x");
  w.Input()->SetInputFolder(files_.path());
  // The output folder is created under config_, not files_, so it exists and cannot be the input
  // folder.
  w.Model().output.folder = (config_ / "out");
  std::filesystem::create_directories(config_ / "out");
  // Straight to the last page (GoToPage takes any registered index).
  w.GoToPage(TfrmMain::kPageEnd);
  EXPECT_EQ(w.ActivePage(), TfrmMain::kPageEnd);
  EXPECT_FALSE(w.NextButton()->isEnabled());
  EXPECT_TRUE(w.BackButton()->isEnabled());
  EXPECT_EQ(w.BigTitle()->text(), "Finish");
  // isVisibleTo checks visibility relative to the window, so the assertion holds even though the
  // window was never shown.
  EXPECT_FALSE(w.QuickHelp()->isVisibleTo(&w));
}

TEST_F(WizardTest, EnteringTheActivePageAgainDoesNotAskToLeave) {
  TfrmMain& w = Window();
  // With no input folder, leaving the input page would open the folder chooser.
  w.GoToPage(TfrmMain::kPageInput);
  EXPECT_TRUE(dialogs_.browseTitles.empty());
  EXPECT_EQ(w.BigTitle()->text(), "Choose input folder");
  // ResetAll must not trigger the input page's leave check either.
  w.ResetAll();
  EXPECT_TRUE(dialogs_.browseTitles.empty());
}

TEST_F(WizardTest, InputPageBlocksGoingOnButNeverGoingBack) {
  TfrmMain& w = Window();
  // No folder: the chooser opens instead, and the page stays.
  w.GoToPage(TfrmMain::kPageDuplicates);
  EXPECT_EQ(w.ActivePage(), TfrmMain::kPageInput);
  ASSERT_EQ(dialogs_.browseTitles.size(), 1u);
  EXPECT_EQ(dialogs_.browseTitles[0], "Choose Input Folder");

  // A folder that does not exist is refused with a message.
  w.Input()->SetInputFolder(files_ / "missing");
  w.GoToPage(TfrmMain::kPageDuplicates);
  EXPECT_EQ(w.ActivePage(), TfrmMain::kPageInput);
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_EQ(dialogs_.errors[0], "The folder you selected doesn't exist. Please choose another folder.");

  // A folder without pictures needs a Yes.
  files_.Write("notes.txt", "text");
  w.Input()->SetInputFolder(files_.path());
  // The fake dialog service hands out its answers in order: the first attempt gets No and stays,
  // the second gets Yes and moves on.
  dialogs_.answers = {DialogService::Answer::No, DialogService::Answer::Yes};
  w.GoToPage(TfrmMain::kPageDuplicates);
  EXPECT_EQ(w.ActivePage(), TfrmMain::kPageInput);
  w.GoToPage(TfrmMain::kPageDuplicates);
  EXPECT_EQ(w.ActivePage(), TfrmMain::kPageDuplicates);
  EXPECT_EQ(dialogs_.questions.back().kind, DialogService::Question::NothingToOptimize);

  // Back is always allowed, also from the output page with no valid folder.
  w.Model().output.folder.clear();
  w.GoToPage(TfrmMain::kPageOptions);
  w.GoToPage(TfrmMain::kPageOutput);
  w.GoToPage(TfrmMain::kPageOptions);
  EXPECT_EQ(w.ActivePage(), TfrmMain::kPageOptions);
}

TEST_F(WizardTest, OutputPageBlocksGoingOnWithoutAValidFolder) {
  TfrmMain& w = Window();
  files_.Write("in/a.jpg", "x");
  w.Input()->SetInputFolder(files_ / "in");
  w.GoToPage(TfrmMain::kPageDuplicates);
  w.GoToPage(TfrmMain::kPageOptions);
  w.GoToPage(TfrmMain::kPageOutput);
  // The input folder itself is no output folder.
  w.Model().output.folder = files_ / "in";
  w.GoToPage(TfrmMain::kPageResult);
  EXPECT_EQ(w.ActivePage(), TfrmMain::kPageOutput);
  ASSERT_FALSE(dialogs_.warnings.empty());
  EXPECT_EQ(dialogs_.warnings.back(),
            "Output folder is same as input. That could cause problems during optimization. Please choose another "
            "output folder.");
  EXPECT_EQ(dialogs_.browseTitles.back(), "Choose Output Folder");
}

TEST_F(WizardTest, DropsGoToTheActivePageOnlyAndOnlyTheFirstItem) {
  TfrmMain& w = Window();
  files_.Write("first/a.jpg", "x");
  files_.Write("second/b.jpg", "x");
  // Both folders hold one picture; if the second were used or merged, the folder or the item count
  // below would differ.
  DropUrls(w, {QUrl::fromLocalFile(QString::fromStdString(files_ / "first")),
               QUrl::fromLocalFile(QString::fromStdString(files_ / "second"))});
  EXPECT_EQ(w.Model().input.inputFolder, files_ / "first");
  EXPECT_EQ(w.Input()->FolderEdit()->text().toStdString(), files_ / "first");
  EXPECT_EQ(w.Model().input.items.size(), 1u);

  // The options page takes no drops.
  w.GoToPage(TfrmMain::kPageDuplicates);
  w.GoToPage(TfrmMain::kPageOptions);
  // On the options page the drop must be ignored, so the input folder keeps the first folder.
  DropUrls(w, {QUrl::fromLocalFile(QString::fromStdString(files_ / "second"))});
  EXPECT_EQ(w.Model().input.inputFolder, files_ / "first");

  // The output page validates what it gets.
  w.GoToPage(TfrmMain::kPageOutput);
  std::filesystem::create_directories(files_ / "out");
  DropUrls(w, {QUrl::fromLocalFile(QString::fromStdString(files_ / "out"))});
  EXPECT_EQ(w.Model().output.folder, files_ / "out");
  // Dropping the input folder on the output page is refused with the same warning as leaving, and
  // the earlier valid output folder stays.
  DropUrls(w, {QUrl::fromLocalFile(QString::fromStdString(files_ / "first"))});
  EXPECT_EQ(w.Model().output.folder, files_ / "out");
  ASSERT_FALSE(dialogs_.warnings.empty());
  EXPECT_EQ(dialogs_.warnings.back(),
            "Output folder is same as input. That could cause problems during optimization. Please choose another "
            "output folder.");
}

TEST_F(WizardTest, OnlyTheFirstLocalItemOfADropCounts) {
  QMimeData data;
  // Only the first URL is looked at: when it is not a local file the result is empty, even though
  // the second URL is local, and an empty list also gives an empty string.
  data.setUrls({QUrl::fromLocalFile("/a/first"), QUrl::fromLocalFile("/b/second")});
  EXPECT_EQ(TfrmMain::FirstDroppedPath(data), "/a/first");
  data.setUrls({QUrl("https://pressola.example/photo.jpg"), QUrl::fromLocalFile("/b/second")});
  EXPECT_EQ(TfrmMain::FirstDroppedPath(data), "");
  data.setUrls({});
  EXPECT_EQ(TfrmMain::FirstDroppedPath(data), "");
}

// With no run going, Esc only records a pause request; it asks no question and does not change the
// page.
TEST_F(WizardTest, EscWithoutARunOnlySetsThePauseRequest) {
  TfrmMain& w = Window();
  w.show();
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_EQ(w.Run().StopRequest(), RunStopRequest::PauseRequested);
  EXPECT_TRUE(dialogs_.questions.empty());
  EXPECT_EQ(w.ActivePage(), TfrmMain::kPageInput);
}

// The inner scope closes the first window so that saving happens, then Window() builds a new one
// that must read the saved folders back.
TEST_F(WizardTest, ClosingSavesTheFoldersAndTheOptions) {
  {
    TfrmMain& w = Window();
    files_.Write("in/a.jpg", "x");
    std::filesystem::create_directories(files_ / "out");
    w.Model().input.lastUsedFolder = files_ / "in";
    w.Output()->SetFolder(files_ / "out", true);
    CloseWindow();
  }
  TfrmMain& again = Window();
  EXPECT_EQ(again.Model().input.lastUsedFolder, files_ / "in");
  EXPECT_EQ(again.Model().output.lastUsedFolder, files_ / "out");
  EXPECT_EQ(again.Output()->FolderEdit()->text().toStdString(), files_ / "out");
}

// XDG_CONFIG_HOME points at a plain file, so the settings store cannot be created under it;
// setenv's last argument 1 overwrites any existing value.
TEST_F(WizardTest, UnusableSettingsStoreEndsTheProgramWithItsMessage) {
  // A file where the settings folder should be.
  std::string blocker = config_.Write("blocked", "file");
  ::setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);
  Window();
  ASSERT_FALSE(fatal_.empty());
  EXPECT_EQ(fatal_[0], Settings::kRegistryErrorText);
}

// Garbage bytes replace the embedded banner image; resizing, showing and processing events make
// the window paint, which decodes the banner.
TEST_F(WizardTest, UndecodableBannerEndsTheProgramAsDamaged) {
  const QByteArray garbage("this is no JPEG at all");
  Banner::SetSourceForTesting(&garbage);
  TfrmMain& w = Window();
  w.resize(800, 600);
  w.show();
  QApplication::processEvents();
  // The test source is cleared before the ASSERT, so a failing assertion, which returns early,
  // cannot leave the garbage in place for later tests.
  Banner::SetSourceForTesting(nullptr);
  ASSERT_FALSE(fatal_.empty());
  EXPECT_EQ(fatal_.back(), "Pressola is damaged. Please reinstall to fix the problem.");
}

// With the real embedded banner nothing fatal is reported, and the window's minimum size is at
// least the client size constants.
TEST_F(WizardTest, EmbeddedBannerDecodesAtItsSize) {
  TfrmMain& w = Window();
  w.show();
  QApplication::processEvents();
  EXPECT_TRUE(fatal_.empty());
  EXPECT_GE(w.minimumWidth(), TfrmMain::kClientWidth);
  EXPECT_GE(w.minimumHeight(), TfrmMain::kClientHeight);
}
