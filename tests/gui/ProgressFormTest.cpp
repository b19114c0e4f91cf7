/*
 * Tests the progress window of a run. The fixture builds TfrmProgress with a callback that counts
 * pause requests. Open shows the window non-modal and on top, makes it Current and resets its
 * figures to zero. Update writes the percent, saved space and both times, and Close hides the
 * window and clears Current. While the window is open, the close box is refused and Stop or Esc
 * only call the callback, so Close alone takes the window down.
 */
#include "ProgressForm.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QGroupBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <cstdlib>

#include "Shell.h"

namespace {

class ProgressFormTest : public ::testing::Test {
 protected:
  // Set once for the suite; the window title comes from it.
  static void SetUpTestSuite() { QApplication::setApplicationDisplayName("Pressola"); }
  int pauses = 0;
  // pauses is declared before form, so it is initialised before the form that holds the lambda.
  TfrmProgress form{[this] { ++pauses; }};
};

TEST_F(ProgressFormTest, OpenShowsZerosAndFixedTexts) {
  // Values set before Open must be wiped by it, as the checks below show.
  form.SetOptionsLine("left over from an earlier run");
  form.Update(80, "1 MB (5%)", 10, 20);
  form.Open();
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isModal());
  EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(TfrmProgress::Current(), &form);
  EXPECT_EQ(form.barProgress->minimum(), 0);
  EXPECT_EQ(form.barProgress->maximum(), 100);
  EXPECT_EQ(form.barProgress->value(), 0);
  EXPECT_EQ(form.labOptions->text(), "");
  EXPECT_EQ(form.labGain->text(), "");
  EXPECT_EQ(form.labElapsed->text(), "0 sec");
  EXPECT_EQ(form.labRemaining->text(), "0 sec");
  EXPECT_EQ(form.boxProgress->title(), "Please wait while files are being optimized");
  EXPECT_TRUE(form.boxProgress->font().bold());
  EXPECT_FALSE(form.labGain->font().bold());
  EXPECT_TRUE(form.labRemaining->font().bold());
  EXPECT_EQ(form.findChild<QLabel*>("Label11")->text(), "Saved space:");
  EXPECT_EQ(form.findChild<QLabel*>("Label12")->text(), "Elapsed time:");
  EXPECT_EQ(form.findChild<QLabel*>("Label13")->text(), "Remaining time:");
  EXPECT_EQ(form.btnStop->text(), "&Stop");
  EXPECT_EQ(form.btnStop->toolTip(), "Pause or stop optimization");
  EXPECT_EQ(form.windowTitle(), "Pressola");
  EXPECT_GE(form.width(), 742);
  EXPECT_GE(form.height(), 316);
}

TEST_F(ProgressFormTest, UpdateWritesTheRunsFigures) {
  form.Open();
  form.SetOptionsLine("Image quality is set to high.");
  struct Case {
    int percent;
    double elapsed, remaining;
    int bar;
    const char* elapsedText;
    const char* remainingText;
  };
  const Case cases[] = {
      {42, 3725, 59.9, 42, "1 h, 2 min, 5 sec", "59 sec"},
      {100, 0.005, 0, 100, "0 sec", "0 sec"},
      {130, 61, 3600, 100, "1 min, 1 sec", "1 h, 0 min, 0 sec"},  // the bar never overflows
      {-5, 1, 1, 0, "1 sec", "1 sec"},
  };
  for (const Case& c : cases) {
    form.Update(c.percent, "12.5 MB (34%)", c.elapsed, c.remaining);
    EXPECT_EQ(form.barProgress->value(), c.bar);
    EXPECT_EQ(form.labElapsed->text(), c.elapsedText);
    EXPECT_EQ(form.labRemaining->text(), c.remainingText);
    EXPECT_EQ(form.labGain->text(), "12.5 MB (34%)");
  }
  EXPECT_EQ(form.labOptions->text(), "Image quality is set to high.");
}

TEST_F(ProgressFormTest, StopAndEscCallThePauseRequestOncePerPress) {
  form.Open();
  QTest::mouseClick(form.btnStop, Qt::LeftButton);
  EXPECT_EQ(pauses, 1);
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_EQ(pauses, 2);
  form.btnStop->setFocus();
  // Esc reaches the pause callback even with Stop focused, once per press.
  QTest::keyClick(form.btnStop, Qt::Key_Escape);  // Esc with the focus on Stop
  EXPECT_EQ(pauses, 3);
  EXPECT_TRUE(form.isVisible());  // Esc never closes the window
}

TEST_F(ProgressFormTest, WithoutCallbackStopDoesNothing) {
  TfrmProgress bare;
  bare.Open();
  QTest::mouseClick(bare.btnStop, Qt::LeftButton);
  QTest::keyClick(&bare, Qt::Key_Escape);
  EXPECT_TRUE(bare.isVisible());
  bare.Close();
}

TEST_F(ProgressFormTest, CloseBoxDuringRunKeepsWindowAndRun) {
  form.Open();
  // close() returning false means the close event was refused, and no pause is requested either.
  EXPECT_FALSE(form.close());
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(pauses, 0);
  form.Close();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(TfrmProgress::Current(), nullptr);
  // Reopened for the next run: zeros again.
  form.Update(50, "x", 5, 5);
  form.Open();
  EXPECT_EQ(form.barProgress->value(), 0);
  form.Close();
}

TEST_F(ProgressFormTest, LinkOpensTutorialPageAndRunGoesOn) {
  ::setenv("PRESSOLA_TUTORIAL_URL", "http://127.0.0.1:9/tutorial.html", 1);
  std::vector<std::string> opened;
  WinUtils::SetShellOpenHandler([&](const std::string& t) {
    opened.push_back(t);
    return true;
  });
  form.Open();
  // Clicking the link label opens the page without pausing or hiding the window.
  QTest::mouseClick(form.labLink1, Qt::LeftButton);
  WinUtils::SetShellOpenHandler(nullptr);
  ::unsetenv("PRESSOLA_TUTORIAL_URL");
  EXPECT_EQ(opened, std::vector<std::string>{"http://127.0.0.1:9/tutorial.html"});
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(pauses, 0);
}

TEST_F(ProgressFormTest, LinkLooksLikeALink) {
  EXPECT_EQ(form.labLink1->text(), "Click here to find out");
  const QFont f = form.labLink1->font();
  EXPECT_TRUE(f.bold());
  EXPECT_TRUE(f.underline());
  EXPECT_EQ(f.pointSize(), 10);
  EXPECT_EQ(form.labLink1->palette().color(QPalette::WindowText), QColor(0, 64, 192));
  EXPECT_EQ(form.labLink1->cursor().shape(), Qt::PointingHandCursor);
  for (QLabel* line : {form.labText1, form.labText2, form.labText3}) EXPECT_FALSE(line->text().isEmpty());
}

TEST_F(ProgressFormTest, EveryTextFitsItsControl) {
  form.Open();
  form.SetOptionsLine(
      "Image quality is set to standard.  Picture dimensions are limited to 10 mpix.  Not keeping extra image "
      "info.");
  // 35999 seconds is 9 h, 59 min, 59 sec, the widest time text; with the long options line and
  // gain, this is the hardest case to fit.
  form.Update(99, "999.9 GB (100%)", 35999, 35999);
  QApplication::processEvents();
  for (QLabel* label : form.findChildren<QLabel*>()) {
    // Wrapped labels are skipped, because their size hint width is not a minimum they need.
    if (label->wordWrap()) continue;
    EXPECT_GE(label->width(), label->sizeHint().width()) << label->objectName().toStdString();
  }
  EXPECT_GE(form.btnStop->width(), form.btnStop->sizeHint().width());
}

// At a large desktop font the options line wraps once it is set; the window
// grows for it, so no label is squeezed below its height.
TEST(ProgressFormLargeFont, EveryTextKeepsItsHeight) {
  const QFont normal = QApplication::font();
  QFont large = normal;
  // Scaling the font by 1.4 makes the options line wrap; for example, 9 pt becomes 12.6 pt.
  large.setPointSizeF(normal.pointSizeF() * 1.4);
  QApplication::setFont(large);
  {
    TfrmProgress form{[] {}};
    form.Open();
    form.SetOptionsLine(
        "Image quality is set to standard.  Picture dimensions are limited to 10 mpix.  Not keeping extra image "
        "info.");
    form.Update(61, "179 MB  (61.1%)", 125, 171);
    QApplication::processEvents();
    for (QLabel* label : form.findChildren<QLabel*>()) {
      if (!label->isVisible()) continue;
      // A wrapped label needs heightForWidth at its actual width; other labels need their hinted
      // height.
      const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
      EXPECT_GE(label->height(), needed) << label->objectName().toStdString();
    }
    form.close();
  }
  // The normal font is restored so later tests lay out as usual.
  QApplication::setFont(normal);
}

}  // namespace
