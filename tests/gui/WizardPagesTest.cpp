// The pages: the duplicates list, the options and their store, the output
// page's states.
#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <filesystem>
#include <functional>
#include <map>

#include "DuplicatesPage.h"
#include "InputPage.h"
#include "OptionFields.h"
#include "OptionsPage.h"
#include "OutputPage.h"
#include "PicButton.h"
#include "RegWrap.h"
#include "Settings.h"
#include "WizardFixture.h"

namespace {

// Three identical files (equal times) and one other of the same size.
void WriteDuplicates(const TempDir& dir) {
  // Every file gets the same 3000 bytes except other.jpg, whose 3000 'b' bytes match the others in
  // size but not in content, so nothing but its bytes can keep it out of the group.
  const std::string same(3000, 'a');
  for (const char* name : {"one.jpg", "two.jpg", "sub/three.jpg"}) dir.Write(std::string("in/") + name, same);
  dir.Write("in/other.jpg", std::string(3000, 'b'));
  // Copying one.jpg's time onto the other three makes the times equal, since files written one
  // after another can get different times.
  const auto t = std::filesystem::last_write_time(dir / "in/one.jpg");
  for (const char* name : {"two.jpg", "sub/three.jpg", "other.jpg"})
    std::filesystem::last_write_time(dir / (std::string("in/") + name), t);
}

}  // namespace

TEST_F(WizardTest, DuplicatesListShowsGroupsWithMarksIndentAndColours) {
  WriteDuplicates(files_);
  TfrmMain& w = Window();
  w.show();
  // The folder is set before moving to the duplicates page, so that page has the found files to
  // list when it opens.
  w.Input()->SetInputFolder(files_ / "in");
  w.GoToPage(TfrmMain::kPageDuplicates);
  ASSERT_EQ(w.ActivePage(), TfrmMain::kPageDuplicates);
  EXPECT_EQ(w.BigTitle()->text(), "Duplicates found");
  EXPECT_EQ(w.BigTitle()->palette().color(QPalette::WindowText), QColor(160, 96, 32));
  EXPECT_EQ(w.QuickHelp()->text(), "Displaying duplicate files");
  EXPECT_TRUE(w.NextButton()->isEnabled());

  DuplicatesModel* model = w.Duplicates()->ListModel();
  // Warning mode reports any break of the item-model rules through qWarning rather than through
  // QtTest checks, so it works under gtest; it keeps watching the model through the clicks below.
  QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Warning);
  // Three rows for the group of three identical files; other.jpg has no copy and is not listed.
  ASSERT_EQ(model->rowCount(), 3);
  EXPECT_EQ(model->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), "Date (ymd)");
  // Only the first row of the group starts ticked; the two rows under it start unticked.
  EXPECT_EQ(model->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(model->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  EXPECT_EQ(model->index(2, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  // Rows after the first in a group are indented by two spaces, and the first row is not.
  EXPECT_FALSE(model->index(0, 0).data().toString().startsWith("  "));
  EXPECT_TRUE(model->index(1, 0).data().toString().startsWith("  "));
  EXPECT_EQ(model->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 128, 0));
  EXPECT_EQ(model->index(1, 2).data(Qt::ForegroundRole).value<QColor>(), QColor(128, 0, 0));
  EXPECT_EQ(model->index(0, 2).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));

  // The user's tick reaches the core record.
  ASSERT_TRUE(model->setData(model->index(1, 0), Qt::Checked, Qt::CheckStateRole));
  // Counts Keep over all four found files: row 0 ticked, row 1 just ticked, other.jpg kept,
  // sub/three.jpg not, which gives 3.
  int kept = 0;
  for (const auto& item : w.Model().input.items) kept += item.Keep ? 1 : 0;
  EXPECT_EQ(kept, 3);

  // Mark None unticks the listed rows only.
  w.Duplicates()->MarkNoneButton()->click();
  for (int row = 0; row < 3; ++row) EXPECT_EQ(model->index(row, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  // The unique file is not listed and keeps its mark.
  for (const auto& item : w.Model().input.items) {
    // FileName is compared with the bare name, without "in/"; if no item matches, nothing is
    // checked here.
    if (item.FileName == "other.jpg") {
      EXPECT_TRUE(item.Keep);
    }
  }

  w.Duplicates()->MarkAllButton()->click();
  for (int row = 0; row < 3; ++row) EXPECT_EQ(model->index(row, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);

  // Mark Auto searches again and restores one original per group.
  w.Duplicates()->MarkAutoButton()->click();
  // After the new search the same three rows come back, with only the first ticked again.
  ASSERT_EQ(model->rowCount(), 3);
  EXPECT_EQ(model->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(model->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
}

TEST_F(WizardTest, DuplicatesPageWithoutDuplicatesSaysSoAndHidesTheList) {
  // Sizes of 1 and 2 bytes, so no two files can form a group.
  files_.Write("in/a.jpg", "a");
  files_.Write("in/b.jpg", "bb");
  TfrmMain& w = Window();
  // The window is shown here because isVisible on the list is false for any widget whose window is
  // hidden.
  w.show();
  w.Input()->SetInputFolder(files_ / "in");
  w.GoToPage(TfrmMain::kPageDuplicates);
  EXPECT_EQ(w.BigTitle()->text(), "No duplicate images found");
  EXPECT_EQ(w.QuickHelp()->text(), "Press \"Next\" to continue");
  EXPECT_FALSE(w.Duplicates()->List()->isVisible());
  EXPECT_TRUE(w.NextButton()->isEnabled());
}

TEST_F(WizardTest, PreviewWithoutARowWarns) {
  WriteDuplicates(files_);
  TfrmMain& w = Window();
  w.Input()->SetInputFolder(files_ / "in");
  w.GoToPage(TfrmMain::kPageDuplicates);
  // No row is current yet, so Preview only warns.
  w.Duplicates()->PreviewButton()->click();
  ASSERT_EQ(dialogs_.warnings.size(), 1u);
  EXPECT_EQ(dialogs_.warnings[0], "Select one of the files in the list, then click \"Preview\".");
  // Row 1 is made current by its second column; Preview then hands one .jpg path to the scripted
  // dialogs.
  w.Duplicates()->List()->setCurrentIndex(w.Duplicates()->ListModel()->index(1, 1));
  w.Duplicates()->PreviewButton()->click();
  ASSERT_EQ(dialogs_.opened.size(), 1u);
  EXPECT_NE(dialogs_.opened[0].find(".jpg"), std::string::npos);
}

TEST_F(WizardTest, OptionsAreLoadedFromAndSavedToTheStore) {
  {
    // This window and the one at the end both read the store under the folder set in SetUp.
    TfrmMain& w = Window();
    OptionsPage* page = w.Options();
    // A fresh store gives the defaults.
    EXPECT_EQ(page->QualityList()->currentText(), "High");
    EXPECT_EQ(page->SizeList()->currentText(), "8 mpix   (good for archiving)");
    EXPECT_FALSE(page->OtherFormats()->isChecked());
    // Conv32 stays disabled while OtherFormats is unticked.
    EXPECT_FALSE(page->Conv32()->isEnabled());
    EXPECT_TRUE(page->Panoramic()->isChecked());
    EXPECT_TRUE(page->KeepDate()->isChecked());
    EXPECT_TRUE(page->KeepExif()->isChecked());
    EXPECT_TRUE(page->LowCase()->isChecked());
    EXPECT_FALSE(page->Progressive()->isChecked());
    EXPECT_EQ(page->Progressive()->text(), QString::fromUtf8(Options::kProgressiveCaption));

    // Row 1 reads back as "Standard" with quality 80; row 6 reads back as a 2000000-pixel limit.
    page->QualityList()->setCurrentIndex(1);
    page->SizeList()->setCurrentIndex(6);  // 2 mpix
    page->Conv8()->setChecked(true);       // kept although disabled
    page->KeepExif()->setChecked(false);
    page->Progressive()->setChecked(true);
    // isHidden is used because the window is not shown, so isVisible would be false whatever the
    // page does.
    EXPECT_FALSE(page->Warning()->isHidden());
    page->OtherFormats()->setChecked(true);
    EXPECT_TRUE(page->Conv32()->isEnabled());
    // Turning OtherFormats off again disables Conv8 but leaves its tick in place.
    page->OtherFormats()->setChecked(false);
    EXPECT_FALSE(page->Conv8()->isEnabled());
    EXPECT_TRUE(page->Conv8()->isChecked());
    // close() runs the window's closing steps, and the reopened window reads back what they saved;
    // a bare reset alone is not what this test relies on.
    CloseWindow();
  }
  // A new window, so every value below comes from the store, not from the first window's widgets.
  TfrmMain& w = Window();
  const Options::QOptions& o = w.Model().options;
  EXPECT_EQ(Options::Quality(o), 80);
  EXPECT_EQ(Options::MpixLimit(o), 2000000);
  EXPECT_TRUE(o.convert8);
  EXPECT_FALSE(o.keepExif);
  EXPECT_TRUE(o.progressive);
  EXPECT_TRUE(w.Options()->Progressive()->isChecked());
  EXPECT_FALSE(o.convertOtherFormats);
  EXPECT_EQ(w.Options()->QualityList()->currentText(), "Standard");
  EXPECT_FALSE(w.Options()->KeepExif()->isChecked());
  EXPECT_TRUE(w.Options()->Conv8()->isChecked());
}

// Every option changed through its box, alone and all at once, comes back in
// its own box after the window is closed and opened again, and the settings
// file holds it under its own name.
TEST_F(WizardTest, EveryOptionChangedInItsBoxComesBackAfterReopening) {
  // What a user does to change each option, in the order of the changes.
  const std::map<std::string, std::function<void(OptionsPage*)>> actions = {
      {"quality", [](OptionsPage* p) { p->QualityList()->setCurrentIndex(1); }},
      {"mpix", [](OptionsPage* p) { p->SizeList()->setCurrentIndex(0); }},
      {"otherFormats", [](OptionsPage* p) { p->OtherFormats()->click(); }},
      // The bit-depth boxes can be ticked only while other formats are on,
      // and keep their ticks when that is turned off again.
      {"convert32", [](OptionsPage* p) { p->OtherFormats()->click(); p->Conv32()->click(); p->OtherFormats()->click(); }},
      {"convert8", [](OptionsPage* p) { p->OtherFormats()->click(); p->Conv8()->click(); p->OtherFormats()->click(); }},
      {"panoramic", [](OptionsPage* p) { p->Panoramic()->click(); }},
      {"keepDate", [](OptionsPage* p) { p->KeepDate()->click(); }},
      {"keepExif", [](OptionsPage* p) { p->KeepExif()->click(); }},
      {"lowerCaseExt", [](OptionsPage* p) { p->LowCase()->click(); }},
      {"progressive", [](OptionsPage* p) { p->Progressive()->click(); }},
      {"plainJpeg", [](OptionsPage*) {}},  // no box: set in the settings file below
      {"all", [](OptionsPage* p) {
         p->QualityList()->setCurrentIndex(1);
         p->SizeList()->setCurrentIndex(0);
         p->OtherFormats()->click();
         p->Conv32()->click();
         p->Conv8()->click();
         for (QCheckBox* box : {p->Panoramic(), p->KeepDate(), p->KeepExif(), p->LowCase(), p->Progressive()})
           box->click();
       }},
  };
  // Each change runs in its own settings folder, so what one case saves cannot show up in the
  // next.
  for (const optionfields::Change& change : optionfields::Changes()) {
    SCOPED_TRACE(change.name);
    // This TempDir goes away at the end of each pass, which is why XDG_CONFIG_HOME is pointed back
    // at config_ after the loop.
    TempDir config;
    ::setenv("XDG_CONFIG_HOME", (config / "config").c_str(), 1);
    // Expected is the default options with just this change applied.
    Options::QOptions expected;
    change.apply(expected);
    // A setting without a box is written into the settings file; the wizard
    // must keep it through its own close.
    Options::QOptions seeded;
    // Only plainJpeg is carried over into the seed, so the store holds that one value as expected
    // and the defaults for every other key.
    seeded.plainJpeg = expected.plainJpeg;
    {
      std::string fatal;
      Settings::QStore store = Settings::OpenSettings(fatal);
      // The store stays inside this block, so it is released before the window opens it; fatal
      // holds the reason if saving fails.
      ASSERT_TRUE(Options::Save(store.get(), seeded)) << fatal;
    }
    {
      TfrmMain& w = Window();
      // Before any click, the window must have loaded exactly what was seeded.
      ASSERT_EQ(optionfields::Describe(w.Model().options), optionfields::Describe(seeded));
      // Each change named by optionfields needs an action in the map; this check keeps at() from
      // throwing on a missing name.
      ASSERT_EQ(actions.count(change.name), 1u);
      actions.at(change.name)(w.Options());
      CloseWindow();
    }
    {
      std::string fatal;
      Settings::QStore store = Settings::OpenSettings(fatal);
      // A key missing from the file reads as -1, which then fails against the stored value.
      for (const optionfields::Field& field : optionfields::Fields())
        EXPECT_EQ(RegWrap::ReadInteger(store.get(), field.key, -1), field.stored(expected)) << field.key;
    }
    // A third window checks that each saved value also comes back into its own box.
    TfrmMain& w = Window();
    EXPECT_EQ(optionfields::Describe(w.Model().options), optionfields::Describe(expected));
    OptionsPage* page = w.Options();
    EXPECT_EQ(page->QualityList()->currentIndex(), expected.qualityRow);
    EXPECT_EQ(page->SizeList()->currentIndex(), expected.mpixRow);
    EXPECT_EQ(page->OtherFormats()->isChecked(), expected.convertOtherFormats);
    EXPECT_EQ(page->Conv32()->isChecked(), expected.convert32);
    EXPECT_EQ(page->Conv8()->isChecked(), expected.convert8);
    EXPECT_EQ(page->Panoramic()->isChecked(), expected.panoramicExtension);
    EXPECT_EQ(page->KeepDate()->isChecked(), expected.keepDate);
    EXPECT_EQ(page->KeepExif()->isChecked(), expected.keepExif);
    EXPECT_EQ(page->LowCase()->isChecked(), expected.lowerCaseExt);
    EXPECT_EQ(page->Progressive()->isChecked(), expected.progressive);
    CloseWindow();
  }
  ::setenv("XDG_CONFIG_HOME", (config_ / "config").c_str(), 1);
}

TEST_F(WizardTest, OutputPageFollowsAnEmptyFolderAndTheRunPhase) {
  files_.Write("in/a.jpg", "x");
  TfrmMain& w = Window();
  w.Input()->SetInputFolder(files_ / "in");
  w.GoToPage(TfrmMain::kPageOutput);
  ASSERT_EQ(w.ActivePage(), TfrmMain::kPageOutput);
  OutputPage* page = w.Output();

  // An empty folder leaves Start disabled and the status hidden; isVisibleTo is used because the
  // window is never shown in this test.
  page->SetFolder("", false);
  EXPECT_FALSE(page->StartButton()->isEnabled());
  EXPECT_FALSE(page->Status()->isVisibleTo(page));
  EXPECT_EQ(w.QuickHelp()->text(), "Choose the folder to write optimized files");

  std::filesystem::create_directories(files_ / "out");
  page->SetFolder(files_ / "out", true);
  EXPECT_TRUE(page->StartButton()->isEnabled());
  EXPECT_EQ(page->StartButton()->text(), "&Start");
  EXPECT_EQ(w.QuickHelp()->text(), "Press \"Start\" to begin");
  EXPECT_TRUE(page->Status()->isVisibleTo(page));
  EXPECT_TRUE(page->Status()->text().startsWith("Free disk space: "));
  // With no run yet, Next is off on the output page while Back stays on.
  EXPECT_FALSE(w.NextButton()->isEnabled());
  EXPECT_TRUE(w.BackButton()->isEnabled());
}
