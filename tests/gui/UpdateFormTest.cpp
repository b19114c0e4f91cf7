// The update-found window (texts, greyed button, what each button opens) and
// the first-show trigger against a loopback HTTP server started here.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "FakeDialogs.h"
#include "Hints.h"
#include "LoopbackHttpServer.h"
#include "MainForm.h"
#include "ModalDriver.h"
#include "NetUpdate.h"
#include "RegWrap.h"
#include "Settings.h"
#include "Shell.h"
#include "TempDir.h"
#include "UpdateCheck.h"
#include "UpdateForm.h"
#include "WinUtils.h"

namespace {

NetUpdate::Net_Update NewerRelease() {
  NetUpdate::Net_Update c;
  c.status = NetUpdate::kNewerRelease;
  c.name = "Pressola";
  c.version = "2011.1";
  c.date = "2011-03-01";
  c.downloadUrl = "https://pressola.example/download/";
  return c;
}

// Records what the window hands to the desktop instead of opening it.
class OpenedTargets {
 public:
  OpenedTargets() {
    WinUtils::SetShellOpenHandler([this](const std::string& target) {
      targets.push_back(target);
      return true;
    });
  }
  ~OpenedTargets() { WinUtils::SetShellOpenHandler(nullptr); }
  std::vector<std::string> targets;
};

}  // namespace

TEST(UpdateForm, AnnouncementAloneWithoutDescription) {
  NetUpdate::Net_Update c = NewerRelease();
  TfrmUpdate form(c);
  EXPECT_EQ(form.windowTitle(), "Update Found");
  EXPECT_EQ(form.edText->toPlainText(), "Pressola 2011.1 released on 2011-03-01 is now available.");
  EXPECT_EQ(form.btnDownload->text(), "Go to &download page");
  EXPECT_EQ(form.btnWhatsNew->text(), "&What's new?");
  EXPECT_EQ(form.btnNotInterested->text(), "&Not interested");
  EXPECT_EQ(form.size(), QSize(TfrmUpdate::kClientWidth, TfrmUpdate::kClientHeight));
  EXPECT_TRUE(form.edText->isReadOnly());
  EXPECT_EQ(form.edText->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(form.edText->parentWidget(), form.GroupBox1);
  // No what's-new address: the button is greyed out.
  EXPECT_FALSE(form.btnWhatsNew->isEnabled());
  EXPECT_TRUE(form.btnDownload->isEnabled());
}

TEST(UpdateForm, DescriptionFollowsAfterABlankLine) {
  NetUpdate::Net_Update c = NewerRelease();
  c.infoLines = {"Faster JPEG writing.", "", "Fewer questions."};
  c.whatsNewUrl = "https://pressola.example/news";
  TfrmUpdate form(c);
  EXPECT_EQ(form.edText->toPlainText(),
            "Pressola 2011.1 released on 2011-03-01 is now available.\n\n"
            "Faster JPEG writing.\n\nFewer questions.");
  EXPECT_TRUE(form.btnWhatsNew->isEnabled());
}

TEST(UpdateForm, ButtonsOpenTheirPagesAndClose) {
  NetUpdate::Net_Update c = NewerRelease();
  c.whatsNewUrl = "https://pressola.example/news";

  {  // What's new opens its page; the window stays.
    OpenedTargets opened;
    TfrmUpdate form(c);
    form.show();
    QTest::mouseClick(form.btnWhatsNew, Qt::LeftButton);
    EXPECT_EQ(opened.targets, std::vector<std::string>{c.whatsNewUrl});
    EXPECT_TRUE(form.isVisible());
    // The download button opens the download page and closes the window.
    QTest::mouseClick(form.btnDownload, Qt::LeftButton);
    EXPECT_EQ(opened.targets, (std::vector<std::string>{c.whatsNewUrl, c.downloadUrl}));
    EXPECT_FALSE(form.isVisible());
  }
  {  // Not interested only closes.
    OpenedTargets opened;
    TfrmUpdate form(c);
    form.show();
    QTest::mouseClick(form.btnNotInterested, Qt::LeftButton);
    EXPECT_TRUE(opened.targets.empty());
    EXPECT_FALSE(form.isVisible());
  }
}

// The first-show trigger with a settings store in a scratch folder.
class UpdateCheckTrigger : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    RegWrap::SetConfigHome(config.path());
    std::string fatal;
    store = Settings::OpenSettings(fatal);
    ASSERT_TRUE(store) << fatal;
    server.Set("/update.txt",
               "UPDATE_NAME=Pressola\r\nUPDATE_VER=2011.1\r\nUPDATE_DATE=2011-03-01\r\n"
               "UPDATE_URL=https://pressola.example/download/\r\n");
    ::setenv("PRESSOLA_UPDATE_URL", server.Url("/update.txt").c_str(), 1);
  }
  void TearDown() override {
    Settings::CloseSettings(store);
    RegWrap::SetConfigHome("");
    ::unsetenv("PRESSOLA_UPDATE_URL");
  }

  // The stored next date, or -1 when there is none.
  double StoredNextDate() {
    return RegWrap::FindValue(store.get(), Settings::kUpdateNextDate)
               ? RegWrap::ReadFloat(store.get(), Settings::kUpdateNextDate, -1)
               : -1;
  }

  TempDir config;
  LoopbackHttpServer server;
  Settings::QStore store;
};

// A first start (no date, or one that cannot be used) does not check, but
// stores today (midnight) + 15 days, so that the check comes then.
TEST_F(UpdateCheckTrigger, FirstStartStoresTheDateFifteenDaysOn) {
  const double expected = std::floor(WinUtils::NowDateTime()) + 15;
  struct Case {
    const char* label;
    std::function<void()> store;
  } cases[] = {
      {"absent", [] {}},
      {"before 1910", [this] { RegWrap::WriteDate(store.get(), Settings::kUpdateNextDate, 100.0); }},
      {"after 2100", [this] { RegWrap::WriteDate(store.get(), Settings::kUpdateNextDate, 80000.0); }},
      {"a number of the wrong type", [this] { RegWrap::WriteInteger(store.get(), Settings::kUpdateNextDate, 3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.store();  // the first case runs on a fresh store
    EXPECT_FALSE(UpdateCheck::RunAtFirstShow(nullptr, store.get()).due);
    EXPECT_EQ(StoredNextDate(), expected);
    // The next start finds the date and leaves it: still not due.
    EXPECT_FALSE(UpdateCheck::RunAtFirstShow(nullptr, store.get()).due);
    EXPECT_EQ(StoredNextDate(), expected);
  }
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(UpdateCheckTrigger, FutureDateIsNotDueAndStaysAsItIs) {
  const double stored = WinUtils::NowDateTime() + 3;
  ASSERT_TRUE(RegWrap::WriteDate(store.get(), Settings::kUpdateNextDate, stored));
  EXPECT_FALSE(UpdateCheck::RunAtFirstShow(nullptr, store.get()).due);
  EXPECT_EQ(StoredNextDate(), stored);
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(UpdateCheckTrigger, DueCheckShowsTheWindowAndMovesTheDate) {
  ASSERT_TRUE(RegWrap::WriteDate(store.get(), Settings::kUpdateNextDate, WinUtils::NowDateTime() - 1));
  QString caption;
  ModalDriver driver;
  driver.Expect([&](QWidget* w) {
    caption = w->windowTitle();
    w->close();
  });
  const auto outcome = UpdateCheck::RunAtFirstShow(nullptr, store.get());
  EXPECT_TRUE(outcome.due);
  EXPECT_EQ(outcome.status, NetUpdate::kNewerRelease);
  EXPECT_TRUE(driver.appeared);
  EXPECT_EQ(caption, "Update Found");
  EXPECT_EQ(Hints::CurrentHint(), nullptr);  // the note is gone again
  EXPECT_NEAR(StoredNextDate(), WinUtils::NowDateTime() + 15, 1.0 / 1440);
}

TEST_F(UpdateCheckTrigger, NoServerIsSilentAndMovesTheDate) {
  ::setenv("PRESSOLA_UPDATE_URL",
           ("http://127.0.0.1:" + std::to_string(LoopbackHttpServer::ClosedPort()) + "/u.txt").c_str(), 1);
  ASSERT_TRUE(RegWrap::WriteDate(store.get(), Settings::kUpdateNextDate, WinUtils::NowDateTime() - 20));
  const auto outcome = UpdateCheck::RunAtFirstShow(nullptr, store.get());
  EXPECT_TRUE(outcome.due);
  EXPECT_EQ(outcome.status, NetUpdate::kDownloadFailed);  // no window for this status
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_NEAR(StoredNextDate(), WinUtils::NowDateTime() + 15, 1.0 / 1440);
}

// The main window runs the check once it is on screen after its first show.
TEST_F(UpdateCheckTrigger, MainWindowChecksAtFirstShow) {
  ASSERT_TRUE(RegWrap::WriteDate(store.get(), Settings::kUpdateNextDate, WinUtils::NowDateTime() - 1));
  Settings::CloseSettings(store);
  FakeDialogs dialogs;
  Work::ProgressView progress;
  TfrmMain main(dialogs, progress);
  QString caption;
  ModalDriver driver;
  driver.Expect([&](QWidget* w) {
    caption = w->windowTitle();
    w->close();
  });
  main.show();
  QTest::qWait(100);
  for (int i = 0; i < 100 && !driver.appeared; ++i) QTest::qWait(50);
  EXPECT_TRUE(driver.appeared);
  EXPECT_EQ(caption, "Update Found");
  EXPECT_EQ(server.RequestCount(), 1u);

  // A second show is no first show: no second check.
  main.hide();
  main.show();
  QTest::qWait(100);
  EXPECT_EQ(server.RequestCount(), 1u);

  std::string fatal;
  store = Settings::OpenSettings(fatal);
  ASSERT_TRUE(store);
  EXPECT_NEAR(StoredNextDate(), WinUtils::NowDateTime() + 15, 1.0 / 1440);
}
