/*
 * Tests the message box: TMessageDlg::Execute runs a TMessageForm modally, so each test arms a
 * ModalDriver before calling Execute, and the driver's action presses keys or buttons from inside
 * that modal loop. The fixture swaps in a sound hook that records message kinds. SetShowFlag and
 * SetAnswer hand the dialog a caller's flag and answer byte. With both set, the form gets a "don't
 * show again" box, and a cleared flag makes Execute return the stored answer without a window.
 * Layout tests build TMessageForm or call ComputeMessageLayout directly and compare geometry.
 */
#include "MessageDlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <vector>

#include "ModalDriver.h"
#include "Shell.h"

namespace {

// Counts the sounds Execute plays instead of playing them.
class MessageDlgTest : public ::testing::Test {
 protected:
  // The display name set here is the title a form takes without a CustomCaption, as checked in
  // CaptionsAndProperties. Each played kind is appended to sounds instead of reaching the desktop.
  void SetUp() override {
    QApplication::setApplicationDisplayName("Pressola");
    TMessageDlg::SetSoundPlayer([this](TMsgDlgType kind) { sounds.push_back(kind); });
  }
  // Passing null restores the built-in player, so later suites never call into this destroyed
  // fixture's vector.
  void TearDown() override { TMessageDlg::SetSoundPlayer(nullptr); }

  std::vector<TMsgDlgType> sounds;
};

// Gives null when the active modal widget is some other kind of window.
TMessageForm* FormOf(QWidget* modal) { return qobject_cast<TMessageForm*>(modal); }

TEST_F(MessageDlgTest, CloseBoxOnYesNoQuestionReturnsCancel) {
  TMessageDlg dlg;
  bool show = true;
  uint8_t answer = 7;
  dlg.SetShowFlag(&show);
  dlg.SetAnswer(&answer);
  ModalDriver driver;
  // Closing the window stands for the title-bar close box: no button is pressed.
  driver.Expect([](QWidget* modal) { modal->close(); });
  // mbCancel comes back even though Cancel is not among the buttons.
  EXPECT_EQ(dlg.Execute("Abort?", TMsgDlgType::Confirmation, mbNo, {mbYes, mbNo}), mbCancel);
  EXPECT_TRUE(driver.appeared);
  // No button was pressed: the caller's flag and answer stay as they were.
  EXPECT_TRUE(show);
  // Any write to answer would have replaced the starting 7.
  EXPECT_EQ(answer, 7);
}

TEST_F(MessageDlgTest, EscPressesTheCancelButton) {
  struct Case {
    TMsgDlgButtons buttons;
    int expected;
  };
  // Esc presses the cancel button by priority: Cancel if present, else No, else OK. With none of
  // them, as with Abort, Retry and Ignore, Esc acts like the close box and Execute returns
  // mbCancel.
  const Case cases[] = {
      {{mbOK}, mbOK},                         // only OK: Esc is OK
      {{mbYes, mbNo}, mbNo},                  // No before OK
      {{mbYes, mbNo, mbCancel}, mbCancel},    // Cancel first
      {{mbOK, mbCancel}, mbCancel},
      {{mbYes, mbNo, mbOK, mbHelp}, mbNo},
      {{mbAbort, mbRetry, mbIgnore}, mbCancel},  // no cancel button: like the close box
  };
  for (const Case& c : cases) {
    TMessageDlg dlg;
    ModalDriver driver;
    // Each case gets a fresh dialog and driver, since a driver runs its action only once.
    driver.Expect([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_EQ(dlg.Execute("Text", TMsgDlgType::Warning, mbOK, c.buttons), c.expected);
    EXPECT_TRUE(driver.appeared);
  }
}

TEST_F(MessageDlgTest, MnemonicLettersWorkWithAndWithoutAlt) {
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int expected;
  };
  // Letters come from the captions' ampersand mnemonics: O from "N&o to All", A from "Yes to
  // &All". A bare letter works like Alt plus the letter, and each press closes the form with that
  // button.
  const Case cases[] = {
      {Qt::Key_Y, Qt::NoModifier, mbYes},   {Qt::Key_N, Qt::NoModifier, mbNo},
      {Qt::Key_O, Qt::NoModifier, mbNoToAll}, {Qt::Key_A, Qt::NoModifier, mbYesToAll},
      {Qt::Key_N, Qt::AltModifier, mbNo},
  };
  for (const Case& c : cases) {
    TMessageDlg dlg;
    ModalDriver driver;
    // Capturing c by reference works because the action runs inside Execute, while c is still in
    // scope.
    driver.Expect([&](QWidget* modal) { QTest::keyClick(modal, c.key, c.modifiers); });
    EXPECT_EQ(dlg.Execute("Replace?", TMsgDlgType::Confirmation, mbNo, {mbYes, mbNo, mbNoToAll, mbYesToAll}),
              c.expected);
  }
}

TEST_F(MessageDlgTest, MnemonicTicksTheBoxWithoutClosing) {
  TMessageDlg dlg;
  bool show = true;
  uint8_t answer = 0;
  dlg.SetShowFlag(&show);
  dlg.SetAnswer(&answer);
  ModalDriver driver;
  bool ticked = false, stillOpen = false;
  driver.Expect([&](QWidget* modal) {
    // D is the box's mnemonic; it only toggles the box, so the window is still visible before
    // Return answers with the default OK.
    QTest::keyClick(modal, Qt::Key_D);
    ticked = FormOf(modal)->DontShowAgain()->isChecked();
    stillOpen = modal->isVisible();
    QTest::keyClick(modal, Qt::Key_Return);
  });
  EXPECT_EQ(dlg.Execute("Note", TMsgDlgType::Information, mbOK, {mbOK}), mbOK);
  EXPECT_TRUE(ticked);
  EXPECT_TRUE(stillOpen);
  // A ticked box clears the caller's show flag once a button closes the form.
  EXPECT_FALSE(show);
}

TEST_F(MessageDlgTest, CancelButtonRule) {
  // MsgDlgCancelButton gives the id Esc presses.
  EXPECT_EQ(MsgDlgCancelButton({mbOK}), mbOK);
  EXPECT_EQ(MsgDlgCancelButton({mbYes, mbNo}), mbNo);
  EXPECT_EQ(MsgDlgCancelButton({mbNo, mbCancel}), mbCancel);
  // The result is -1 when no Cancel, No or OK is present, as with Yes and All.
  EXPECT_EQ(MsgDlgCancelButton({mbYes, mbAll}), -1);
}

TEST_F(MessageDlgTest, DefaultButtonHasFocusAndAnswersEnter) {
  // Both defaults are tried, so focus and the Enter result cannot come from button order alone.
  for (int def : {int(mbYes), int(mbNo)}) {
    TMessageDlg dlg;
    ModalDriver driver;
    bool focused = false, isDefault = false;
    driver.Expect([&](QWidget* modal) {
      TMessageForm* form = FormOf(modal);
      QPushButton* button = form->Button(def);
      isDefault = button->isDefault();
      focused = form->focusWidget() == button;
      QTest::keyClick(form, Qt::Key_Return);
    });
    EXPECT_EQ(dlg.Execute("Question", TMsgDlgType::Confirmation, def, {mbYes, mbNo}), def);
    EXPECT_TRUE(isDefault);
    EXPECT_TRUE(focused);
  }
}

TEST_F(MessageDlgTest, DefaultButtonComesFirstInTabOrder) {
  TMessageDlg dlg;
  TMessageForm form(dlg, "Question", TMsgDlgType::Confirmation, mbNo, {mbYes, mbNo, mbCancel});
  // The default button heads the focus chain; the rest follow in their fixed order, Yes before
  // Cancel.
  EXPECT_EQ(form.Button(mbNo)->nextInFocusChain(), form.Button(mbYes));
  EXPECT_EQ(form.Button(mbYes)->nextInFocusChain(), form.Button(mbCancel));
}

TEST_F(MessageDlgTest, SilencedMessageReturnsStoredAnswerWithoutWindowOrSound) {
  TMessageDlg dlg;
  bool show = false;
  uint8_t answer = mbYes;
  dlg.SetShowFlag(&show);
  dlg.SetAnswer(&answer);
  ModalDriver driver;
  // A short wait suffices because no window should appear; the qWait(300) below lets the driver's
  // polling run out before appeared is read.
  driver.Expect([](QWidget* modal) { modal->close(); }, 200);
  // With the flag cleared and an answer pointer set, Execute returns the stored mbYes instead of
  // the default mbNo, with no window and no sound.
  EXPECT_EQ(dlg.Execute("Again?", TMsgDlgType::Confirmation, mbNo, {mbYes, mbNo}), mbYes);
  QTest::qWait(300);
  EXPECT_FALSE(driver.appeared);
  EXPECT_TRUE(sounds.empty());
}

TEST_F(MessageDlgTest, FlagWithoutAnswerDoesNotSilence) {
  TMessageDlg dlg;
  bool show = false;
  dlg.SetShowFlag(&show);
  ModalDriver driver;
  bool hasBox = true;
  driver.Expect([&](QWidget* modal) {
    // Without an answer pointer the form has no box, and a cleared flag does not skip the window.
    hasBox = FormOf(modal)->DontShowAgain() != nullptr;
    FormOf(modal)->Button(mbOK)->click();
  });
  EXPECT_EQ(dlg.Execute("Note", TMsgDlgType::Information, mbOK, {mbOK}), mbOK);
  EXPECT_TRUE(driver.appeared);
  EXPECT_FALSE(hasBox);
  EXPECT_TRUE(show);  // a button press without the box means "show again"
}

TEST_F(MessageDlgTest, TickBoxWritesFlagAndAnswer) {
  for (bool tick : {true, false}) {
    TMessageDlg dlg;
    bool show = true;
    // The starting 0xFF lets the check below show that a write took place.
    uint8_t answer = 0xFF;
    dlg.SetShowFlag(&show);
    dlg.SetAnswer(&answer);
    ModalDriver driver;
    QString caption;
    bool initiallyTicked = true;
    driver.Expect([&](QWidget* modal) {
      QCheckBox* box = FormOf(modal)->DontShowAgain();
      caption = box->text();
      initiallyTicked = box->isChecked();
      box->setChecked(tick);
      FormOf(modal)->Button(mbNo)->click();
    });
    EXPECT_EQ(dlg.Execute("Go on?", TMsgDlgType::Confirmation, mbYes, {mbYes, mbNo}), mbNo);
    EXPECT_EQ(caption, "&Don't show this message again.");
    EXPECT_FALSE(initiallyTicked);
    // The box starts unticked; the flag ends as the inverse of the tick, while answer records the
    // pressed No in both cases.
    EXPECT_EQ(show, !tick);
    EXPECT_EQ(answer, mbNo);
  }
}

TEST_F(MessageDlgTest, SoundOfTheKindPlaysOncePerWindow) {
  const TMsgDlgType kinds[] = {TMsgDlgType::Warning, TMsgDlgType::Error, TMsgDlgType::Information,
                               TMsgDlgType::Confirmation, TMsgDlgType::Custom};
  for (TMsgDlgType kind : kinds) {
    TMessageDlg dlg;
    ModalDriver driver;
    driver.Expect([](QWidget* modal) { FormOf(modal)->Button(mbOK)->click(); });
    dlg.Execute("Text", kind, mbOK, {mbOK});
  }
  // One sound per window for the four other kinds, in the order the windows were shown.
  const std::vector<TMsgDlgType> expected{TMsgDlgType::Warning, TMsgDlgType::Error, TMsgDlgType::Information,
                                          TMsgDlgType::Confirmation};
  EXPECT_EQ(sounds, expected);  // the custom kind has no sound
}

TEST_F(MessageDlgTest, HelpOpensHelpFileAndLeavesDialogOpen) {
  TMessageDlg dlg;
  // HelpFile is what the shell-open hook receives when Help is pressed.
  dlg.HelpFile = "/usr/share/doc/pressola/index.html";
  std::vector<std::string> opened;
  WinUtils::SetShellOpenHandler([&](const std::string& target) {
    opened.push_back(target);
    return true;
  });
  ModalDriver driver;
  bool stillVisible = false;
  driver.Expect([&](QWidget* modal) {
    // Help opens the file but leaves the window open; OK then ends Execute.
    FormOf(modal)->Button(mbHelp)->click();
    stillVisible = modal->isVisible();
    FormOf(modal)->Button(mbOK)->click();
  });
  EXPECT_EQ(dlg.Execute("Text", TMsgDlgType::Information, mbOK, {mbOK, mbHelp}), mbOK);
  // The hook is cleared before the ASSERT below can return early, so it never outlives the local
  // vector it writes into.
  WinUtils::SetShellOpenHandler(nullptr);
  EXPECT_TRUE(stillVisible);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "/usr/share/doc/pressola/index.html");
}

TEST_F(MessageDlgTest, DisabledActiveWindowDoesNotDisableTheMessage) {
  QWidget mainWindow;
  mainWindow.show();
  QApplication::setActiveWindow(&mainWindow);
  mainWindow.setEnabled(false);  // as during a run
  TMessageDlg dlg;
  ModalDriver driver;
  bool enabled = false;
  driver.Expect([&](QWidget* modal) {
    // The message and its button must take input even though the active window is disabled.
    enabled = modal->isEnabled() && FormOf(modal)->Button(mbYes)->isEnabled();
    FormOf(modal)->Button(mbYes)->click();
  });
  EXPECT_EQ(dlg.Execute("Abort?", TMsgDlgType::Confirmation, mbNo, {mbYes, mbNo}), mbYes);
  EXPECT_TRUE(enabled);
}

TEST_F(MessageDlgTest, DesktopSoundIsQuietWhereThereIsNoSoundServer) {
  TMessageDlg::SetSoundPlayer(nullptr);  // the real player: libcanberra when present
  for (TMsgDlgType kind : {TMsgDlgType::Warning, TMsgDlgType::Error, TMsgDlgType::Information,
                           TMsgDlgType::Confirmation, TMsgDlgType::Custom})
    TMessageDlg::PlaySound(kind);
  // Passes whenever the calls return; the real player is not observed.
  SUCCEED();
}

TEST_F(MessageDlgTest, ButtonsInFixedOrderWithCaptionsAndNames) {
  // Every button kind at once; the loop below treats index i as the button id, so the captions and
  // names follow id order.
  TMsgDlgButtons all{mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp};
  TMessageDlg dlg;
  TMessageForm form(dlg, "All", TMsgDlgType::Information, mbOK, all);
  const char* captions[] = {"&Yes",   "&No",  "OK",         "Cancel",      "&Abort", "&Retry",
                            "&Ignore", "&All", "N&o to All", "Yes to &All", "Help"};
  const char* names[] = {"Yes", "No", "OK", "Cancel", "Abort", "Retry", "Ignore", "All", "NoToAll", "YesToAll", "Help"};
  int lastX = -1;
  for (int i = 0; i < kMsgDlgButtonCount; ++i) {
    QPushButton* b = form.Button(i);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), captions[i]);
    EXPECT_EQ(b->objectName(), names[i]);
    // The tag property carries the id. Each button sits strictly right of the previous one, on one
    // row, with the first button's width.
    EXPECT_EQ(b->property("tag").toInt(), i);
    EXPECT_GT(b->x(), lastX);
    EXPECT_EQ(b->y(), form.Button(0)->y());
    EXPECT_EQ(b->width(), form.Button(0)->width());
    lastX = b->x();
  }
}

TEST_F(MessageDlgTest, ButtonRowIsCentredAndEveryCaptionFits) {
  TMessageDlg dlg;
  TMessageForm form(dlg, "A fairly long message so that the text is wider than the buttons.", TMsgDlgType::Warning,
                    mbYes, {mbYes, mbNoToAll, mbYesToAll});
  const TMessageLayout& l = form.Layout();
  const int left = form.Button(mbYes)->x();
  // geometry().right() is x + width - 1, so this is the gap after the last button: a 400-wide form
  // with the last button at x 300 and width 80 gives 400 - 379 - 1 = 20. Centred means both gaps
  // differ by at most one pixel.
  const int right = form.width() - form.Button(mbYesToAll)->geometry().right() - 1;
  EXPECT_LE(std::abs(left - right), 1);
  for (int i : {int(mbYes), int(mbNoToAll), int(mbYesToAll)}) {
    // Each button is at least its size hint, so no caption is clipped.
    EXPECT_GE(form.Button(i)->width(), form.Button(i)->sizeHint().width());
    EXPECT_GE(form.Button(i)->height(), form.Button(i)->sizeHint().height());
  }
  // Buttons start below the icon-and-text block, the top margin and one spacing.
  EXPECT_EQ(l.buttonTop, l.iconTextHeight + l.vertMargin + l.vertSpacing);
}

TEST_F(MessageDlgTest, LongMessageWrapsAtHalfTheScreenAndGrowsInHeight) {
  const int halfScreen = QGuiApplication::primaryScreen()->geometry().width() / 2;
  QString longText;
  for (int i = 0; i < 60; ++i) longText += "Every file is copied or converted. ";
  TMessageDlg dlg;
  TMessageForm shortForm(dlg, "Done.", TMsgDlgType::Information, mbOK, {mbOK});
  TMessageForm longForm(dlg, longText, TMsgDlgType::Information, mbOK, {mbOK});
  const TMessageLayout& s = shortForm.Layout();
  const TMessageLayout& l = longForm.Layout();
  EXPECT_LE(l.textRect.width(), halfScreen);
  // On a 1920-pixel screen, the text width must land between 721 and 960 pixels, since 960 * 3 / 4
  // = 720.
  EXPECT_GT(l.textRect.width(), halfScreen * 3 / 4);  // filled to the wrap width
  EXPECT_GE(l.textRect.height(), 5 * l.charHeight);   // many lines
  EXPECT_GT(longForm.height(), shortForm.height() + 3 * l.charHeight);
  // The short message: icon height sets the block, the text sits beside it.
  EXPECT_EQ(s.iconTextHeight, 32);
  // The text starts after the left margin, the 32-pixel icon and the spacing.
  EXPECT_EQ(s.textRect.left(), s.horzMargin + 32 + s.horzSpacing);
  // The label holds exactly what it is drawn with.
  const QRect needed = QFontMetrics(longForm.Message()->font())
                           .boundingRect(QRect(0, 0, l.textRect.width(), 0), MessageTextFlags(), longText);
  // Measured with the same flags the layout uses, the text must fit the label in both directions.
  EXPECT_LE(needed.height(), longForm.Message()->height());
  EXPECT_LE(needed.width(), longForm.Message()->width());
}

TEST_F(MessageDlgTest, MetricsFollowTheFont) {
  TMessageLayoutInput in;
  in.textFont = QApplication::font();
  in.buttonFont = in.textFont;
  in.text = "Hello";
  in.buttons = {mbOK};
  in.hasIcon = true;
  const TMessageLayout l = ComputeMessageLayout(in);
  const QFontMetrics fm(in.textFont);
  // Average character width is the advance of the 52 letters divided by 52, truncated; margins,
  // spacing and button width scale from it. For example, w = 7 gives horzMargin 14, horzSpacing 70
  // / 4 = 17, and buttonWidth max(112, OK's advance + 8).
  const int w = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52;
  EXPECT_EQ(l.charWidth, w);
  EXPECT_EQ(l.horzMargin, 2 * w);
  EXPECT_EQ(l.horzSpacing, 10 * w / 4);
  // vertSpacing is 10/8 of the line height, truncated: 16 gives 20.
  EXPECT_EQ(l.vertSpacing, 10 * fm.height() / 8);
  EXPECT_EQ(l.buttonWidth, std::max(16 * w, fm.horizontalAdvance("OK") + 8));
  // Width is the wider of the button row and the icon-text block plus both margins; height stacks
  // block, buttons, one spacing and two margins.
  EXPECT_EQ(l.clientWidth, std::max(l.buttonRowWidth, l.iconTextWidth) + 2 * l.horzMargin);
  EXPECT_EQ(l.clientHeight, l.iconTextHeight + l.buttonHeight + l.vertSpacing + 2 * l.vertMargin);
}

TEST_F(MessageDlgTest, CheckBoxSitsBelowTextAndAboveButtons) {
  TMessageDlg dlg;
  bool show = true;
  uint8_t answer = mbOK;
  dlg.SetShowFlag(&show);
  dlg.SetAnswer(&answer);
  // The box exists only because both flag and answer are set.
  TMessageForm form(dlg, "One line", TMsgDlgType::Warning, mbOK, {mbOK});
  QCheckBox* box = form.DontShowAgain();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->objectName(), "DontShowAgain");
  EXPECT_EQ(box->x(), form.Message()->x());
  // The box is left-aligned with the message, lies between its bottom and the button row, and fits
  // inside the form.
  EXPECT_GE(box->y(), form.Message()->geometry().bottom());
  EXPECT_LE(box->geometry().bottom(), form.Button(mbOK)->y());
  EXPECT_GE(box->width(), box->sizeHint().width());
  EXPECT_LE(box->geometry().right(), form.width());
}

TEST_F(MessageDlgTest, CaptionsAndProperties) {
  TMessageDlg dlg;
  EXPECT_EQ(dlg.CheckBoxCaption(), "&Don't show this message again.");
  dlg.SetCheckBoxCaption("");
  EXPECT_EQ(dlg.CheckBoxCaption(), "??");
  // A fresh dialog has a single OK button, which is also the default.
  EXPECT_TRUE(dlg.Buttons.Has(mbOK));
  EXPECT_EQ(dlg.Buttons.Count(), 1);
  EXPECT_EQ(dlg.DefaultButton, mbOK);
  {
    // Without a CustomCaption, the title is the display name set in SetUp.
    TMessageForm form(dlg, "x", TMsgDlgType::Information, mbOK, {mbOK});
    EXPECT_EQ(form.windowTitle(), "Pressola");
  }
  // A non-empty CustomCaption replaces the display name as the title.
  dlg.CustomCaption = "Update Found";
  TMessageForm form(dlg, "x", TMsgDlgType::Information, mbOK, {mbOK});
  EXPECT_EQ(form.windowTitle(), "Update Found");
}

TEST_F(MessageDlgTest, CrLfLinesBecomeLines) {
  TMessageDlg dlg;
  TMessageForm one(dlg, "First line", TMsgDlgType::Error, mbOK, {mbOK});
  TMessageForm two(dlg, "First line\r\nContinue anyway?", TMsgDlgType::Error, mbOK, {mbOK});
  // CR LF pairs become single line feeds in the label, and the second line adds height.
  EXPECT_EQ(two.Message()->text(), "First line\nContinue anyway?");
  EXPECT_GT(two.Layout().textRect.height(), one.Layout().textRect.height());
}

}  // namespace
namespace {
TEST_F(MessageDlgTest, UnbrokenPathStaysWithinTheScreen) {
  const int screenWidth = QGuiApplication::primaryScreen()->geometry().width();
  QString path = "Cannot open file: /";
  // A path with no blanks offers no space to wrap at, yet the text must still stay within half the
  // screen and fit its label.
  for (int i = 0; i < 40; ++i) path += "very_long_folder_name_without_blanks_";
  TMessageDlg dlg;
  TMessageForm form(dlg, path, TMsgDlgType::Error, mbOK, {mbOK});
  EXPECT_LE(form.Layout().textRect.width(), screenWidth / 2);
  EXPECT_LE(form.width(), screenWidth);
  const QRect needed = QFontMetrics(form.Message()->font())
                           .boundingRect(QRect(0, 0, form.Layout().textRect.width(), 0), MessageTextFlags(), path);
  EXPECT_LE(needed.height(), form.Message()->height());
  // Removing U+200B, the zero-width space, gives back the input, so the only change is invisible
  // break points.
  EXPECT_EQ(form.Message()->text().remove(QChar(0x200B)), path);  // only break chances added
  // Ordinary words keep their shape.
  TMessageForm plain(dlg, "Cannot open file: /photos/a.jpg", TMsgDlgType::Error, mbOK, {mbOK});
  // Text without a long unbroken run is left unchanged.
  EXPECT_EQ(plain.Message()->text(), "Cannot open file: /photos/a.jpg");
}
}  // namespace
