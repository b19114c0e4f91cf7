// How the wizard is reached and moved through: every way into a scan looks
// the same, Explore finds the run's own folder, the output page refuses a
// dropped file, the window fits the screen, Tab and Return, and questions
// asked during a run.
#include <QCheckBox>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <filesystem>

#include "DuplicatesPage.h"
#include "FinishPage.h"
#include "GuiDialogs.h"
#include "InputPage.h"
#include "MessageDlg.h"
#include "ModalDriver.h"
#include "OptionsPage.h"
#include "OutputPage.h"
#include "PicButton.h"
#include "PictureFixtures.h"
#include "ProgressForm.h"
#include "ResultsPage.h"
#include "WizardFixture.h"

namespace {

namespace fs = std::filesystem;

// What the input page looked like while its scan ran.
struct ScanSeen {
  int scans = 0;
  bool busyCursor = false;
  bool controlsEnabled = false;
  bool windowVisible = false;
  QString folderShown;
};

// Records the page's state at the moment the scan starts ("Counting
// files..." is shown just before it), passing the text on to the page.
void WatchScans(TfrmMain& w, ScanSeen& seen) {
  auto show = w.Model().input.showStatus;
  w.Model().input.showStatus = [&w, &seen, show](const std::string& text) {
    if (text == InputScan::kCountingFilesText) {
      ++seen.scans;
      const QCursor* cursor = QApplication::overrideCursor();
      seen.busyCursor = cursor && cursor->shape() == Qt::WaitCursor;
      InputPage* page = w.Input();
      seen.controlsEnabled = page->IncludeSubfolders()->isEnabled() && page->RescanButton()->isEnabled() &&
                             page->ExploreButton()->isEnabled();
      seen.windowVisible = w.isVisible();
      seen.folderShown = page->FolderEdit()->text();
    }
    show(text);
  };
}

// The widgets Tab visits from `start`, in order, once round the window.
QList<QWidget*> TabChain(QWidget* start) {
  QList<QWidget*> chain;
  QWidget* window = start->window();
  for (QWidget* w = start->nextInFocusChain(); w && w != start; w = w->nextInFocusChain())
    if (w->isVisibleTo(window) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) chain.append(w);
  chain.append(start);
  return chain;
}

}  // namespace

// Browse, Next without a folder, a drop, `pressola FOLDER` and Rescan: each
// scans with the busy cursor, the folder shown and the three controls that
// need a folder enabled; the command line's folder only once the window is
// on screen.
TEST_F(WizardTest, EveryWayIntoAScanShowsTheBusyCursorAndEnablesTheControls) {
  files_.Write("in/a.jpg", "not really a picture");
  const std::string folder = (files_ / "in");
  struct EntryPoint {
    const char* name;
    std::function<void(TfrmMain&)> go;
    bool shownFirst;
  } cases[] = {
      {"Browse",
       [&](TfrmMain& w) {
         dialogs_.browseResults.push_back(folder);
         w.Input()->BrowseButton()->click();
       },
       false},
      {"Next without a folder",
       [&](TfrmMain& w) {
         dialogs_.browseResults.push_back(folder);
         w.NextButton()->click();
       },
       false},
      {"drop", [&](TfrmMain& w) { w.DropPath(folder); }, false},
      {"command line",
       [&](TfrmMain& w) {
         w.OpenAtStart(folder);
         EXPECT_TRUE(w.Model().input.inputFolder.empty()) << "scanned before the window was shown";
         w.show();
         for (int i = 0; i < 100 && w.Model().input.inputFolder.empty(); ++i) QTest::qWait(20);
       },
       true},
      {"Rescan",
       [&](TfrmMain& w) {
         w.Model().input.inputFolder = folder;  // chosen, but not scanned yet
         w.Input()->RescanButton()->setEnabled(true);
         w.Input()->RescanButton()->click();
       },
       false},
  };
  for (const EntryPoint& c : cases) {
    SCOPED_TRACE(c.name);
    TfrmMain& w = Window();
    ASSERT_FALSE(w.Input()->ExploreButton()->isEnabled());
    ScanSeen seen;
    WatchScans(w, seen);
    c.go(w);
    EXPECT_EQ(seen.scans, 1);
    EXPECT_TRUE(seen.busyCursor);
    EXPECT_TRUE(seen.controlsEnabled);
    EXPECT_EQ(seen.folderShown.toStdString(), folder);
    if (c.shownFirst) {
      EXPECT_TRUE(seen.windowVisible);
    }
    // Afterwards: the ordinary cursor, the controls still on, the files found.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(w.Input()->IncludeSubfolders()->isEnabled());
    EXPECT_TRUE(w.Input()->RescanButton()->isEnabled());
    EXPECT_TRUE(w.Input()->ExploreButton()->isEnabled());
    EXPECT_EQ(w.Model().input.items.size(), 1u);
    CloseWindow();
  }
}

// Two runs into one output folder: the second goes to "in (date_time)", and
// Explore on the results page and on the output page opens that one.
TEST_F(WizardTest, ExploreOpensTheRunsOwnFolderAfterEachRun) {
  TfrmMain& w = Window();
  files_.Write("in/photo.jpg", fixtures::JpegBytes(640, 480, 97, 3));
  fs::create_directories(files_ / "out");
  w.Input()->SetInputFolder(files_ / "in");
  for (int i = 0; i < 3; ++i) w.NextButton()->click();
  ASSERT_EQ(w.ActivePage(), TfrmMain::kPageOutput);
  w.Output()->SetFolder(files_ / "out", true);

  std::vector<std::string> runFolders;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    w.Output()->StartButton()->click();
    ASSERT_EQ(w.ActivePage(), TfrmMain::kPageResult);
    const std::string runFolder = w.Run().RunFolder();
    ASSERT_TRUE(fs::is_directory(runFolder));
    runFolders.push_back(runFolder);
    dialogs_.opened.clear();
    w.Result()->ExploreOutputButton()->click();
    w.BackButton()->click();
    ASSERT_EQ(w.ActivePage(), TfrmMain::kPageOutput);
    w.Output()->ExploreButton()->click();
    ASSERT_EQ(dialogs_.opened.size(), 2u);
    EXPECT_EQ(dialogs_.opened[0], runFolder);
    EXPECT_EQ(dialogs_.opened[1], runFolder);
  }
  EXPECT_EQ(fs::path(runFolders[0]).filename(), "in");
  EXPECT_EQ(fs::path(runFolders[1]).filename().string().rfind("in (", 0), 0u) << runFolders[1];

  // A run folder removed since: said so, nothing opened.
  fs::remove_all(runFolders[1]);
  dialogs_.opened.clear();
  dialogs_.infos.clear();
  w.Output()->ExploreButton()->click();
  EXPECT_TRUE(dialogs_.opened.empty());
  ASSERT_EQ(dialogs_.infos.size(), 1u);
  EXPECT_EQ(dialogs_.infos[0], OutputChoice::FolderMissingText(runFolders[1]));
}

TEST_F(WizardTest, ExploreOfAnOutputFolderNotMadeYetSaysSo) {
  TfrmMain& w = Window();
  w.Output()->SetFolder(files_ / "not yet", false);
  w.Output()->ExploreButton()->click();
  EXPECT_TRUE(dialogs_.opened.empty());
  ASSERT_EQ(dialogs_.infos.size(), 1u);
  EXPECT_NE(dialogs_.infos[0].find("not yet"), std::string::npos);
}

TEST_F(WizardTest, OutputPageRefusesADroppedFile) {
  TfrmMain& w = Window();
  files_.Write("in/a.jpg", "x");
  files_.Write("photo.jpg", "a file, not a folder");
  fs::create_directories(files_ / "out");
  w.Input()->SetInputFolder(files_ / "in");
  w.Output()->SetFolder(files_ / "out", true);
  w.GoToPage(TfrmMain::kPageOutput);
  dialogs_.warnings.clear();
  w.DropPath(files_ / "photo.jpg");
  ASSERT_EQ(dialogs_.warnings.size(), 1u);
  EXPECT_NE(dialogs_.warnings[0].find("photo.jpg"), std::string::npos);
  EXPECT_NE(dialogs_.warnings[0].find("not a folder"), std::string::npos);
  EXPECT_EQ(w.Model().output.folder, (files_ / "out"));
  EXPECT_EQ(w.Output()->FolderEdit()->text().toStdString(), (files_ / "out"));
  // A folder is still taken.
  fs::create_directories(files_ / "other");
  w.DropPath(files_ / "other");
  EXPECT_EQ(w.Model().output.folder, (files_ / "other"));
}

// A font too large for the screen: the window's minimum stays within the
// screen, Help, Back and Next stay in the window, and the pages scroll.
TEST_F(WizardTest, WindowFitsTheScreenAtAFontTooLargeForIt) {
  const QFont normal = QApplication::font();
  QFont large = normal;
  large.setPointSizeF(normal.pointSizeF() * 2.2);
  QApplication::setFont(large);
  {
    TfrmMain& w = Window();
    w.show();
    QTest::qWait(50);
    const QSize room = w.screen()->availableGeometry().size();
    EXPECT_LE(w.minimumWidth(), room.width());
    EXPECT_LE(w.minimumHeight(), room.height());
    EXPECT_LE(w.height(), room.height());
    for (QWidget* b : {static_cast<QWidget*>(w.HelpButton()), static_cast<QWidget*>(w.BackButton()),
                       static_cast<QWidget*>(w.NextButton())}) {
      const QRect inWindow(b->mapTo(&w, QPoint(0, 0)), b->size());
      EXPECT_TRUE(w.rect().contains(inWindow)) << b->objectName().toStdString();
    }
    auto* scroll = w.findChild<QScrollArea*>(QStringLiteral("pageScroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    CloseWindow();
  }
  QApplication::setFont(normal);
  // At the usual font the pages fit without scrolling, and the window is at
  // least its design size.
  TfrmMain& w = Window();
  w.show();
  QTest::qWait(50);
  EXPECT_GE(w.width(), TfrmMain::kClientWidth);
  EXPECT_GE(w.height(), TfrmMain::kClientHeight);
  EXPECT_EQ(w.findChild<QScrollArea*>(QStringLiteral("pageScroll"))->verticalScrollBar()->maximum(), 0);
}

// Tab visits the page's own controls, top to bottom, then Help, Back, Next.
TEST_F(WizardTest, TabVisitsThePageFirstThenHelpBackNext) {
  TfrmMain& w = Window();
  files_.Write("in/a.jpg", "x");
  files_.Write("in/copy/a.jpg", "x");
  fs::create_directories(files_ / "out");
  w.Input()->SetInputFolder(files_ / "in");
  w.Output()->SetFolder(files_ / "out", true);
  w.show();
  auto names = [](const QList<QWidget*>& widgets) {
    QStringList out;
    for (QWidget* x : widgets) out << (x->objectName().isEmpty() ? x->metaObject()->className() : x->objectName());
    return out.join(QStringLiteral(", ")).toStdString();
  };
  struct Case {
    int page;
    std::vector<QWidget*> pageControls;
  } cases[] = {
      {TfrmMain::kPageInput,
       {w.Input()->BrowseButton(), w.Input()->IncludeSubfolders(), w.Input()->RescanButton(),
        w.Input()->ExploreButton()}},
      {TfrmMain::kPageDuplicates,
       {w.Duplicates()->List(), w.Duplicates()->PreviewButton(), w.Duplicates()->MarkAllButton(),
        w.Duplicates()->MarkNoneButton(), w.Duplicates()->MarkAutoButton()}},
      {TfrmMain::kPageOutput,
       {w.Output()->BrowseButton(), w.Output()->StartButton(), w.Output()->ExploreButton()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    w.GoToPage(c.page);
    ASSERT_EQ(w.ActivePage(), c.page);
    QList<QWidget*> expected(c.pageControls.begin(), c.pageControls.end());
    expected << w.HelpButton();
    if (w.BackButton()->isEnabled()) expected << w.BackButton();
    if (w.NextButton()->isEnabled()) expected << w.NextButton();
    const QList<QWidget*> chain = TabChain(expected.back());
    EXPECT_EQ(names(chain), names(expected));
  }
  // The options page: its lists and boxes come before the three buttons.
  w.GoToPage(TfrmMain::kPageOptions);
  const QList<QWidget*> chain = TabChain(w.NextButton());
  ASSERT_GE(chain.size(), 4);
  EXPECT_EQ(chain[chain.size() - 3], w.HelpButton());
  EXPECT_EQ(chain[chain.size() - 2], w.BackButton());
  for (qsizetype i = 0; i + 3 < chain.size(); ++i) EXPECT_TRUE(w.Options()->isAncestorOf(chain[i])) << i;
}

// Return presses Next (Start on the output page) unless a button has the
// focus, which it then presses.
TEST_F(WizardTest, ReturnPressesTheDefaultButton) {
  TfrmMain& w = Window();
  files_.Write("in/a.jpg", "x");
  fs::create_directories(files_ / "out");
  w.Input()->SetInputFolder(files_ / "in");
  w.Output()->SetFolder(files_ / "out", true);
  w.show();
  w.activateWindow();
  QApplication::setActiveWindow(&w);
  EXPECT_EQ(w.DefaultButton(), w.NextButton());
  EXPECT_TRUE(w.NextButton()->isDefault());

  w.Input()->IncludeSubfolders()->setFocus();
  QTest::keyClick(w.Input()->IncludeSubfolders(), Qt::Key_Return);
  EXPECT_EQ(w.ActivePage(), TfrmMain::kPageDuplicates);
  EXPECT_TRUE(w.Input()->IncludeSubfolders()->isChecked());  // Return is no Space

  w.GoToPage(TfrmMain::kPageOutput);
  EXPECT_EQ(w.DefaultButton(), w.Output()->StartButton());
  EXPECT_TRUE(w.Output()->StartButton()->isDefault());
  EXPECT_FALSE(w.NextButton()->isDefault());
  // A focused button presses itself, not the default one.
  w.Output()->BrowseButton()->setFocus();
  QTest::keyClick(w.Output()->BrowseButton(), Qt::Key_Return);
  EXPECT_EQ(dialogs_.browseTitles.size(), 1u);
  EXPECT_EQ(w.Phase(), RunPhase::Idle);
}

// The window opens with the keyboard on Next, so the first Return goes on
// to the next page instead of opening the help or a chooser.
TEST_F(WizardTest, WindowOpensWithTheFocusOnTheDefaultButton) {
  TfrmMain& w = Window();
  files_.Write("in/a.jpg", "x");
  files_.Write("in/copy/a.jpg", "x");
  w.Input()->SetInputFolder(files_ / "in");
  w.show();
  w.activateWindow();
  QApplication::setActiveWindow(&w);
  QCoreApplication::processEvents();
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget(), w.NextButton()) << QApplication::focusWidget()->metaObject()->className();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(w.ActivePage(), TfrmMain::kPageDuplicates);
  // Next is disabled while the duplicate search runs; the focus comes back
  // to it, so the next Return goes on again instead of opening the help.
  EXPECT_EQ(QApplication::focusWidget(), w.NextButton());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(w.ActivePage(), TfrmMain::kPageOptions);
  // Next is disabled on the output page: the focus goes to Start, which
  // Return presses there, not to Browse.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(w.ActivePage(), TfrmMain::kPageOutput);
  EXPECT_EQ(QApplication::focusWidget(), w.Output()->StartButton());
}

// During a run the questions belong to the progress window, which stays on
// top, and no question shows under the busy cursor.
TEST(RunQuestions, BelongToTheProgressWindowAndShowTheOrdinaryPointer) {
  TfrmProgress progress;
  progress.Open();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QApplication::setOverrideCursor(Qt::BusyCursor);
  QWidget* parent = nullptr;
  const QCursor* cursorDuring = reinterpret_cast<const QCursor*>(1);
  ModalDriver driver;
  driver.Expect([&](QWidget* modal) {
    parent = modal->parentWidget();
    cursorDuring = QApplication::overrideCursor();
    modal->close();
  });
  GuiDialogs::AskYesNo("Cannot optimize \"a.jpg\".\r\nContinue anyway?", DialogService::DefaultButton::Yes);
  EXPECT_TRUE(driver.appeared);
  EXPECT_EQ(parent, &progress);
  EXPECT_EQ(cursorDuring, nullptr);
  // The busy cursors come back, in their order.
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
  QApplication::restoreOverrideCursor();
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  QApplication::restoreOverrideCursor();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  progress.Close();
  // Without a run, no progress window to belong to.
  EXPECT_NE(DialogParent(), &progress);
}
