// The option tables and the options model: lookups, list texts, the page rules
// and the round trip through the settings store.
#include <gtest/gtest.h>

#include "OptionFields.h"
#include "OptionTables.h"
#include "Options.h"
#include "RunOptions.h"
#include "FF_JPG.h"
#include "Settings.h"
#include "TempDir.h"
#include "WorkAhead.h"

namespace {

// Stored values 85 and 80 match the two quality rows exactly, while 90, 0 and -80 all land on row
// 0, so a stored value the table does not hold falls back to the first row instead of being
// refused.
TEST(OptionTables, StoredQualityToRow) {
  struct {
    int32_t stored, row;
  } cases[] = {{85, 0}, {80, 1}, {90, 0}, {0, 0}, {-80, 0}};
  for (const auto& c : cases) EXPECT_EQ(OptionTables::QualityToRow(c.stored), c.row) << c.stored;
  EXPECT_EQ(OptionTables::QualityName(0), "High");
  EXPECT_EQ(OptionTables::QualityName(1), "Standard");
  EXPECT_EQ(OptionTables::RowToQuality(1), 80);
}

// A stored limit picks the row with the nearest value, and on equal distance the row with the
// lower index wins: 9,000,000 is 1,000,000 from both 10 and 8 mpix, and row 2 wins over row 3. Row
// 0 holds the keep value 2147483647, so very large limits pick it, and 0 picks the last row.
TEST(OptionTables, StoredPixelCountToNearestRowEarlierRowWinsTies) {
  struct {
    int64_t stored;
    int32_t row;
  } cases[] = {
      {8000000, 3},
      {7000000, 3},   // 1,000,000 from both 8 and 6 mpix
      {12500000, 1},  // 2,500,000 from both 15 and 10 mpix
      {9000000, 2},   // tie between 10 and 8 mpix
      {5000000, 4},
      {2500000, 5},
      {2147483647, 0},
      {2000000000, 0},
      {0, 7},
      {-2147483647 - 1, 7},  // no overflow on the keep row's distance
  };
  for (const auto& c : cases) EXPECT_EQ(OptionTables::MpixToRow(c.stored), c.row) << c.stored;
}

// Texts come in row order: index 0 of the mpix list is the keep row, then the limits fall from 15
// to 1 mpix, the same rows that MpixToRow returns above.
TEST(OptionTables, ListTexts) {
  EXPECT_EQ(OptionTables::QualityListTexts(), (std::vector<std::string>{"High", "Standard"}));
  EXPECT_EQ(OptionTables::MpixListTexts(), (std::vector<std::string>{
                                               "Keep original dimensions",
                                               "15 mpix   (enough to print a poster)",
                                               "10 mpix   (enough to print a poster)",
                                               "8 mpix   (good for archiving)",
                                               "6 mpix   (enough to print a large photo)",
                                               "3 mpix   (enough to print a standard photo)",
                                               "2 mpix   (suitable for emailing)",
                                               "1 mpix   (fast emailing)",
                                           }));
}

// A default-built QOptions gives quality row 0, which is 85, and an mpix row that MpixLimit turns
// into 8,000,000 pixels.
TEST(Options, DefaultsOfAFirstStart) {
  Options::QOptions o;
  EXPECT_EQ(Options::QualityName(o), "High");
  EXPECT_EQ(Options::Quality(o), 85);
  EXPECT_EQ(Options::MpixLimit(o), 8000000);
  EXPECT_FALSE(o.convertOtherFormats || o.convert32 || o.convert8);
  EXPECT_TRUE(o.panoramicExtension && o.keepDate && o.keepExif && o.lowerCaseExt);
  EXPECT_FALSE(o.progressive);
}

// Only rows 5 to 7, the 3, 2 and 1 mpix entries, warn; row 0, the keep row, does not.
TEST(Options, LowResolutionWarningFromThreeMpixDown) {
  const bool expected[OptionTables::kMpixRows] = {false, false, false, false, false, true, true, true};
  Options::QOptions o;
  for (int32_t row = 0; row < OptionTables::kMpixRows; ++row) {
    o.mpixRow = row;
    EXPECT_EQ(Options::LowResolutionWarning(o), expected[row]) << row;
  }
}

// Each test points the store at its own temporary folder and resets that afterwards, so no test
// reads or leaves values in the user's real configuration. Open drops the fatal-error text that
// OpenSettings may fill in.
class OptionsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { RegWrap::SetConfigHome(dir.path()); }
  void TearDown() override { RegWrap::SetConfigHome(""); }
  Settings::QStore Open() {
    std::string fatal;
    return Settings::OpenSettings(fatal);
  }
  TempDir dir;
};

TEST_F(OptionsStoreTest, FreshStoreLoadsDefaults) {
  Settings::QStore store = Open();
  Options::QOptions loaded = Options::Load(store.get());
  Options::QOptions defaults;
  EXPECT_EQ(loaded.qualityRow, defaults.qualityRow);
  // Row 3 is the 8 mpix row, the same default a fresh QOptions has.
  EXPECT_EQ(loaded.mpixRow, 3);
  EXPECT_TRUE(loaded.panoramicExtension && loaded.keepDate && loaded.keepExif && loaded.lowerCaseExt);
  EXPECT_FALSE(loaded.convertOtherFormats || loaded.convert32 || loaded.convert8 || loaded.progressive);
}

// The save goes through one store object and the read through a newly opened one, so the value
// read back cannot come from the object that wrote it; -1 as the fallback makes a missing key fail
// the check.
TEST_F(OptionsStoreTest, ProgressiveOutputIsStoredAndReadBack) {
  for (bool progressive : {true, false}) {
    Options::QOptions o;
    o.progressive = progressive;
    {
      Settings::QStore store = Open();
      ASSERT_TRUE(Options::Save(store.get(), o));
      EXPECT_EQ(RegWrap::ReadInteger(store.get(), "Options_Progressive", -1), progressive ? 1 : 0);
    }
    Settings::QStore store = Open();
    EXPECT_EQ(Options::Load(store.get()).progressive, progressive);
    // The loaded flag also has to carry into the run's options, here built with empty extension
    // lists.
    EXPECT_EQ(RunOptions::Make(Options::Load(store.get()), ExtLists::QExtLists{}).progressive, progressive);
  }
  // The page's caption has a mnemonic and says what the option does.
  EXPECT_EQ(std::string(Options::kProgressiveCaption).find("&P"), 0u);
}

// Plain JPEG is off by default. After a save and reload, the flag decides which quantization
// WorkAhead::SaveOptions asks the JPEG writer for: the plain table or the program's own.
TEST_F(OptionsStoreTest, PlainJpegSettingIsStoredAndReachesTheWriter) {
  EXPECT_FALSE(Options::QOptions{}.plainJpeg);
  for (bool plain : {true, false}) {
    Options::QOptions o;
    o.plainJpeg = plain;
    {
      Settings::QStore store = Open();
      ASSERT_TRUE(Options::Save(store.get(), o));
      EXPECT_EQ(RegWrap::ReadInteger(store.get(), "Options_PlainJpeg", -1), plain ? 1 : 0);
    }
    Settings::QStore store = Open();
    RunOptions::QRunOptions run = RunOptions::Make(Options::Load(store.get()), ExtLists::QExtLists{});
    EXPECT_EQ(run.plainJpeg, plain);
    EXPECT_EQ(WorkAhead::SaveOptions(run, 0, 0).compression,
              plain ? FF_JPG::kJpgPlainQuantization : FF_JPG::kJpgOurQuantization);
  }
}

// Values written straight into the store that no row holds are read as the nearest row and saved
// back as that row's value: quality 90 becomes 85, 7,000,000 pixels becomes 8,000,000 (a tie
// between 8 and 6 mpix that goes to the earlier row), and a keep-date of 5 is read as true and
// saved as 1.
TEST_F(OptionsStoreTest, OddStoredValuesAreNormalizedOnSave) {
  {
    Settings::QStore store = Open();
    RegWrap::WriteInteger(store.get(), Settings::kOptionsQuality, 90);
    RegWrap::WriteInteger(store.get(), Settings::kOptionsMpix, 7000000);
    RegWrap::WriteInteger(store.get(), Settings::kOptionsKeepDate, 5);
  }
  Settings::QStore store = Open();
  Options::QOptions o = Options::Load(store.get());
  EXPECT_EQ(Options::QualityName(o), "High");
  EXPECT_EQ(Options::MpixLimit(o), 8000000);
  EXPECT_TRUE(o.keepDate);
  ASSERT_TRUE(Options::Save(store.get(), o));
  EXPECT_EQ(RegWrap::ReadInteger(store.get(), Settings::kOptionsQuality, 0), 85);
  EXPECT_EQ(RegWrap::ReadInteger(store.get(), Settings::kOptionsMpix, 0), 8000000);
  EXPECT_EQ(RegWrap::ReadInteger(store.get(), Settings::kOptionsKeepDate, 0), 1);
}

// With other formats not converted, the bit-depth boxes are disabled, yet their ticks still
// survive the save and the reload. Quality row 1 comes back as 80 and mpix row 0 as the keep limit
// 2147483647.
TEST_F(OptionsStoreTest, DisabledBitDepthTicksAreKeptAndSaved) {
  Options::QOptions o;
  o.convertOtherFormats = false;
  o.convert32 = true;
  o.convert8 = true;
  o.qualityRow = 1;
  o.mpixRow = 0;
  o.keepExif = false;
  EXPECT_FALSE(Options::BitDepthBoxesEnabled(o));
  {
    Settings::QStore store = Open();
    ASSERT_TRUE(Options::Save(store.get(), o));
  }
  Settings::QStore store = Open();
  Options::QOptions back = Options::Load(store.get());
  EXPECT_TRUE(back.convert32 && back.convert8);
  EXPECT_FALSE(back.convertOtherFormats || back.keepExif);
  EXPECT_EQ(Options::Quality(back), 80);
  EXPECT_EQ(Options::MpixLimit(back), 2147483647);
  // Turning conversion back on enables the boxes again, with the ticks that were kept.
  back.convertOtherFormats = true;
  EXPECT_TRUE(Options::BitDepthBoxesEnabled(back));
}

// Every option away from its default, alone and all at once: the store holds
// each value under its own name, and the next start reads back exactly what
// was saved, also into the run's options.
TEST_F(OptionsStoreTest, EveryOptionChangedComesBackUnderItsOwnName) {
  // Each change gets a fresh config home of its own, so values saved for earlier changes cannot
  // show up in this one.
  for (const optionfields::Change& change : optionfields::Changes()) {
    SCOPED_TRACE(change.name);
    TempDir home;
    RegWrap::SetConfigHome(home.path());
    Options::QOptions o;
    change.apply(o);
    // Guards against a change entry that leaves the options equal to the defaults, since the round
    // trip would then prove nothing.
    ASSERT_NE(optionfields::Describe(o), optionfields::Describe(Options::QOptions{})) << "no change";
    {
      Settings::QStore store = Open();
      ASSERT_TRUE(Options::Save(store.get(), o));
    }
    Settings::QStore store = Open();
    // Every field is read under its own key with -1 as the fallback, so a field that is missing or
    // was written under another field's key fails here.
    for (const optionfields::Field& field : optionfields::Fields())
      EXPECT_EQ(RegWrap::ReadInteger(store.get(), field.key, -1), field.stored(o)) << field.key;
    const Options::QOptions back = Options::Load(store.get());
    EXPECT_EQ(optionfields::Describe(back), optionfields::Describe(o));

    const ExtLists::QExtLists lists = ExtLists::BuildExtensionLists();
    const RunOptions::QRunOptions run = RunOptions::Make(back, lists);
    // The convertible list is used when other formats are converted, and the JPEG-only list
    // otherwise.
    EXPECT_EQ(run.activeExtList, o.convertOtherFormats ? lists.convertible : lists.jpeg);
    EXPECT_EQ(run.quality, Options::Quality(o));
    // Resizing is on only when the limit differs from the keep value.
    EXPECT_EQ(run.resizeEnabled, Options::MpixLimit(o) != OptionTables::kKeepDimensions);
    EXPECT_EQ(run.panoramicExtension, o.panoramicExtension);
    EXPECT_EQ(run.convert32, o.convert32);
    EXPECT_EQ(run.convert8, o.convert8);
    EXPECT_EQ(run.keepDate, o.keepDate);
    EXPECT_EQ(run.keepExif, o.keepExif);
    EXPECT_EQ(run.lowerCaseExt, o.lowerCaseExt);
    EXPECT_EQ(run.progressive, o.progressive);
    EXPECT_EQ(run.plainJpeg, o.plainJpeg);
  }
}

}  // namespace
