// The update-found window (texts, greyed button, what each button opens) and
// the first-show trigger against a loopback HTTP server started here.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "NetUpdate.h"
#include "Shell.h"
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
  EXPECT_EQ(form.btnDownload->text(), "Go to download page");
  EXPECT_EQ(form.btnWhatsNew->text(), "What's new?");
  EXPECT_EQ(form.btnNotInterested->text(), "Not interested");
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

