/*
 * Exercises the message, question, exception, link and folder dialogs by letting a ModalDriver act
 * on each modal widget as it appears while the dialog call blocks. The fixture replaces the
 * message sound with a no-op before each test and restores the default afterwards. FormOf turns
 * the driver's widget into the message form, so a test can tick boxes, press buttons or read the
 * text. The tests that do not touch a widget check the pure helpers instead: the failed-file
 * message text, URL building and the shell opener hook.
 */
#include "GuiDialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

#include "MessageDlg.h"
#include "ModalDriver.h"
#include "Shell.h"

namespace {

class GuiDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fixes the display name before any dialog is built, so every test sees the same value.
    QApplication::setApplicationDisplayName("Pressola");
    // A silent player keeps tests quiet; individual tests may install a recording one, and
    // TearDown puts back the default by passing null.
    TMessageDlg::SetSoundPlayer([](TMsgDlgType) {});
  }
  void TearDown() override { TMessageDlg::SetSoundPlayer(nullptr); }
};

// qobject_cast yields null when the modal is not a message form, such as a file dialog.
TMessageForm* FormOf(QWidget* modal) { return qobject_cast<TMessageForm*>(modal); }

// Ticking the box clears the caller's flag. The same flag then suppresses a dialog of another
// kind, so it is not tied to one message type.
TEST_F(GuiDialogsTest, InfoWithTickedBoxIsNotShownAgain) {
  bool showAgain = true;
  ModalDriver first;
  first.Expect([](QWidget* modal) {
    FormOf(modal)->DontShowAgain()->setChecked(true);
    FormOf(modal)->Button(mbOK)->click();
  });
  GuiDialogs::ShowInfo("Note", &showAgain);
  EXPECT_TRUE(first.appeared);
  EXPECT_FALSE(showAgain);

  ModalDriver second;
  // The driver is armed but should never fire; the wait afterwards gives a wrongly shown dialog
  // the chance to appear.
  second.Expect([](QWidget* modal) { modal->close(); }, 200);
  GuiDialogs::ShowWarning("Note", &showAgain);
  QTest::qWait(300);
  EXPECT_FALSE(second.appeared);
}

// Without a flag pointer there is no "don't show again" box and only an OK button. Exactly one
// sound plays, and it matches the message kind.
TEST_F(GuiDialogsTest, MessagesWithoutFlagOfferNoBoxAndShowTheirKind) {
  struct Case {
    void (*show)();
    TMsgDlgType kind;
  };
  const Case cases[] = {
      {[] { GuiDialogs::ShowInfo("i"); }, TMsgDlgType::Information},
      {[] { GuiDialogs::ShowWarning("w"); }, TMsgDlgType::Warning},
      {[] { GuiDialogs::ShowError("e"); }, TMsgDlgType::Error},
  };
  for (const Case& c : cases) {
    std::vector<TMsgDlgType> sounds;
    // Captures by reference into a vector declared in the loop, so each case starts with an empty
    // list.
    TMessageDlg::SetSoundPlayer([&](TMsgDlgType k) { sounds.push_back(k); });
    ModalDriver driver;
    bool hasBox = true, onlyOk = false;
    driver.Expect([&](QWidget* modal) {
      hasBox = FormOf(modal)->DontShowAgain() != nullptr;
      onlyOk = FormOf(modal)->Button(mbOK) && !FormOf(modal)->Button(mbCancel) && !FormOf(modal)->Button(mbYes);
      QTest::keyClick(modal, Qt::Key_Escape);
    });
    c.show();
    EXPECT_TRUE(driver.appeared);
    EXPECT_FALSE(hasBox);
    EXPECT_TRUE(onlyOk);
    EXPECT_EQ(sounds, std::vector<TMsgDlgType>{c.kind});
  }
}

// Closing the window and Esc both answer No whatever the default is; only Enter follows the
// default button.
TEST_F(GuiDialogsTest, AskYesNoAnswers) {
  using A = DialogService::Answer;
  using D = DialogService::DefaultButton;
  struct Case {
    const char* what;
    D def;
    std::function<void(TMessageForm*)> act;
    A expected;
  };
  const Case cases[] = {
      {"yes pressed", D::No, [](TMessageForm* f) { f->Button(mbYes)->click(); }, A::Yes},
      {"no pressed", D::Yes, [](TMessageForm* f) { f->Button(mbNo)->click(); }, A::No},
      {"closed", D::Yes, [](TMessageForm* f) { f->close(); }, A::No},
      {"Esc", D::Yes, [](TMessageForm* f) { QTest::keyClick(f, Qt::Key_Escape); }, A::No},
      {"Enter on default Yes", D::Yes, [](TMessageForm* f) { QTest::keyClick(f, Qt::Key_Return); }, A::Yes},
      {"Enter on default No", D::No, [](TMessageForm* f) { QTest::keyClick(f, Qt::Key_Return); }, A::No},
  };
  for (const Case& c : cases) {
    ModalDriver driver;
    driver.Expect([&](QWidget* modal) { c.act(FormOf(modal)); });
    EXPECT_EQ(GuiDialogs::AskYesNo("Abort?", c.def), c.expected) << c.what;
  }
}

// The text is built line by line and joined with CRLF. A quoted "Cannot optimize" line comes first
// when there is a file name. The first question line gets a closing period if it lacks one, as
// with "IDAT: CRC error". The "copied unchanged" line goes just before the final question only
// when copied is set. An empty file name drops the first line.
TEST_F(GuiDialogsTest, FailedFileQuestionNamesTheFileAndSaysItWasCopied) {
  struct Case {
    const char* file;
    const char* question;
    bool copied;
    const char* shown;
  };
  const Case cases[] = {
      {"/photos/a.png", "IDAT: CRC error\r\nContinue anyway?", true,
       "Cannot optimize \"/photos/a.png\".\r\nIDAT: CRC error.\r\nThe file was copied unchanged.\r\nContinue anyway?"},
      {"/photos/b.jpg", "Cannot read from file.\r\nContinue anyway?", false,
       "Cannot optimize \"/photos/b.jpg\".\r\nCannot read from file.\r\nContinue anyway?"},
      {"", "Image data corrupted.\r\nContinue anyway?", true,
       "Image data corrupted.\r\nThe file was copied unchanged.\r\nContinue anyway?"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WizardDialogs::FailedFileQuestion(c.file, c.question, c.copied), c.shown) << c.file;
}

// For Question::FileFailed the wizard takes the file name and the copied flag from the stats given
// to SetRunStats. It keeps only the pointer, so stats must live through the call.
TEST_F(GuiDialogsTest, WizardAsksAboutAFailedFileWithTheRunsFacts) {
  WizardDialogs dialogs;
  Work::QRunStats stats;
  stats.currentInputPath = "/photos/a.png";
  stats.currentCopiedAfterError = true;
  dialogs.SetRunStats(&stats);
  QString shown;
  ModalDriver driver;
  driver.Expect([&](QWidget* modal) {
    shown = FormOf(modal)->Message()->text();
    FormOf(modal)->Button(mbYes)->click();
  });
  EXPECT_EQ(dialogs.AskYesNo(DialogService::Question::FileFailed, "IDAT: CRC error\r\nContinue anyway?",
                             DialogService::DefaultButton::No),
            DialogService::Answer::Yes);
  EXPECT_TRUE(shown.contains("/photos/a.png")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("The file was copied unchanged.")) << shown.toStdString();
}

TEST_F(GuiDialogsTest, ShowExceptionBracketsTheRoutineName) {
  ModalDriver driver;
  QString text;
  driver.Expect([&](QWidget* modal) {
    text = FormOf(modal)->Message()->text();
    FormOf(modal)->Button(mbOK)->click();
  });
  // ShowException must run inside the catch block, where the active exception gives its what()
  // text.
  try {
    throw std::runtime_error("Cannot open file: /photos/a.jpg");
  } catch (...) {
    GuiDialogs::ShowException("TfrmMain.Work_Perform");
  }
  // The routine name is put in brackets, followed by two spaces and then the exception message.
  EXPECT_EQ(text, "[TfrmMain.Work_Perform]  Cannot open file: /photos/a.jpg");
}

TEST_F(GuiDialogsTest, TargetUrls) {
  // Local paths become file URLs. A '#' stays part of the file name instead of becoming a
  // fragment.
  EXPECT_EQ(GuiDialogs::TargetUrl("/home/anna/My Pictures/"), QUrl::fromLocalFile("/home/anna/My Pictures/"));
  EXPECT_EQ(GuiDialogs::TargetUrl("/tmp/a#b.html").toLocalFile(), "/tmp/a#b.html");
  EXPECT_EQ(GuiDialogs::TargetUrl("https://pressola.example/tutorial/"), QUrl("https://pressola.example/tutorial/"));
  EXPECT_EQ(GuiDialogs::TargetUrl("mailto:help@pressola.example").scheme(), "mailto");
  // Text with no scheme is taken as a web host and gets http.
  EXPECT_EQ(GuiDialogs::TargetUrl("pressola.example").scheme(), "http");
}

TEST_F(GuiDialogsTest, WizardDialogsOpenTargetGoesThroughTheShellOpener) {
  WizardDialogs dialogs;
  std::vector<std::string> opened;
  // The hook records targets instead of opening them. It is reset to null at the end so later
  // tests use the normal opener.
  WinUtils::SetShellOpenHandler([&](const std::string& t) {
    opened.push_back(t);
    return true;
  });
  dialogs.OpenTarget("/tmp/");
  // An empty target reaches the opener as nothing at all; the expected list holds just two
  // entries.
  dialogs.OpenTarget("");
  // The base is trimmed of spaces. The page URL is then built as base, '/', page name, '.',
  // extension.
  GuiDialogs::SetWebBase(" https://pressola.example/help ", "html");
  GuiDialogs::OpenWebPage("options");
  WinUtils::SetShellOpenHandler(nullptr);
  EXPECT_EQ(opened, (std::vector<std::string>{"/tmp/", "https://pressola.example/help/options.html"}));
}

// The start folder "gone/deeper" does not exist, so the dialog must open at the nearest existing
// ancestor. The ReadOnly option, which stops folder creation, is set exactly when new folders are
// not allowed.
TEST_F(GuiDialogsTest, BrowseForFolderStartsAtNearestFolderAndStoresTheChoice) {
  QTemporaryDir tmp;
  ASSERT_TRUE(QDir(tmp.path()).mkpath("album/2024"));
  const std::string album = (tmp.path() + "/album").toStdString();
  for (bool allowNew : {false, true}) {
    WizardDialogs dialogs;
    std::string folder = album + "/gone/deeper";
    ModalDriver driver;
    QString title, startDir;
    bool readOnly = false;
    driver.Expect([&](QWidget* modal) {
      auto* fd = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(fd, nullptr);
      title = fd->windowTitle();
      startDir = fd->directory().absolutePath();
      readOnly = fd->testOption(QFileDialog::ReadOnly);
      fd->setDirectory(QString::fromStdString(album + "/2024"));
      QMetaObject::invokeMethod(fd, "accept");
    });
    EXPECT_TRUE(dialogs.BrowseForFolder("Choose Output Folder", folder, allowNew));
    EXPECT_EQ(title, "Choose Output Folder");
    EXPECT_EQ(startDir.toStdString(), album);
    EXPECT_EQ(readOnly, !allowNew);
    // The accepted choice is written back without a trailing separator.
    EXPECT_EQ(folder, album + "/2024");
  }
  WizardDialogs dialogs;
  std::string folder = album + "/gone";
  ModalDriver driver;
  driver.Expect([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
  // Cancelling returns false, yet the caller's folder is still replaced by its normalized nearest
  // existing folder, which ends in a separator.
  EXPECT_FALSE(dialogs.BrowseForFolder("Choose Input Folder", folder, false));
  EXPECT_EQ(folder, album + "/");  // normalized, not chosen
}

}  // namespace
