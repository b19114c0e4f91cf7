// The duplicate search and the duplicates list: grouping, the original's
// choice, the time rule, byte-for-byte confirmation, unreadable files, marks,
// cell texts and colours.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <tuple>

#include "Duplicates.h"
#include "FakeDialogs.h"
#include "InputScan.h"
#include "TempDir.h"
#include "WinUtils.h"

namespace fs = std::filesystem;
using Duplicates::QDupPage;
using Duplicates::SearchResult;
using InputScan::QItemData;

namespace {

// The reference walk treats an extension as readable when it occurs as a substring of this text.
const char kReadable[] = ".jpg.jpeg.jif.jfif.J.jpe.bmp.png.tif.tiff.gif.avi.wav";
// Dates are in days; one day holds 86400 s * 100 = 8640000 hundredths.
constexpr double kDay = 45000.5;                  // a date value
constexpr double kHundredth = 1.0 / 8640000.0;   // 1/100 s in days

// An input list built by hand over real files, so that sizes and times are
// exactly what each case needs.
class DupTest : public ::testing::Test {
 protected:
  // Writes a real file through TempDir and records it with the given times. Size comes from the
  // content, and ListIndex is the item's position, which the reference walk uses as its last sort
  // key.
  QItemData& Add(const std::string& name, const std::string& content, double modified, double created) {
    QItemData item;
    std::string path = dir.Write(name, content);
    item.FileName = fs::path(path).filename().string();
    item.Folder = fs::path(path).parent_path().string() + "/";
    // Ext keeps the dot: "a.jpg" gives ".jpg".
    item.Ext = name.substr(name.rfind('.'));
    item.Size = static_cast<int64_t>(content.size());
    item.Modified = modified;
    item.Created = created;
    item.ListIndex = static_cast<int32_t>(items.size());
    items.push_back(item);
    return items.back();
  }
  // An entry whose file does not exist (deleted after the scan).
  void AddMissing(const std::string& name, int64_t size, double modified, double created) {
    // Size is given by hand because there is no file to measure.
    QItemData item;
    item.FileName = name;
    item.Folder = dir.path() + "/";
    item.Ext = name.substr(name.rfind('.'));
    item.Size = size;
    item.Modified = modified;
    item.Created = created;
    item.ListIndex = static_cast<int32_t>(items.size());
    items.push_back(item);
  }
  SearchResult Find() {
    // Cleared first so each call's messages are compared on their own.
    progress.clear();
    return Duplicates::FindDuplicates(items, kReadable, page, dialogs,
                                      [&](const std::string& t) { progress.push_back(t); });
  }
  // The listed rows as "name:original?" in display order.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (const auto& d : page.dups) rows.push_back(items[d.ItemIndex].FileName + (d.IsOriginal ? ":orig" : ":dup"));
    return rows;
  }

  TempDir dir;
  InputScan::QInputList items;
  QDupPage page;
  FakeDialogs dialogs;
  std::vector<std::string> progress;
};

// Creation times kDay-3, -2 and -1 put a, c and b in that order, and the earliest is the original.
// Progress counts 2 for the first confirmed pair, then 1 more for each further copy.
TEST_F(DupTest, ThreeCopiesFormOneGroupWithTheEarliestCreatedAsOriginal) {
  Add("b.jpg", "same bytes", kDay, kDay - 1);
  Add("a.jpg", "same bytes", kDay, kDay - 3);
  Add("c.jpg", "same bytes", kDay, kDay - 2);
  ASSERT_EQ(Find(), SearchResult::Searched);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a.jpg:orig", "c.jpg:dup", "b.jpg:dup"}));
  EXPECT_EQ(page.DupCount, 3);
  EXPECT_EQ(progress, (std::vector<std::string>{"Confirming duplicates: 2", "Confirming duplicates: 3"}));
  // items[1] is a.jpg, the only file of the group still kept.
  EXPECT_TRUE(items[1].Keep);
  EXPECT_FALSE(items[0].Keep || items[2].Keep);
  EXPECT_TRUE(page.dups[0].Marked && page.dups[2].Marked);
}

// The 4-byte group is listed before the 1-byte group, each with its original first.
TEST_F(DupTest, GroupsFollowEachOtherFromTheLargestFiles) {
  Add("small1.jpg", "s", kDay, kDay);
  Add("large1.png", "LLLL", kDay, kDay);
  Add("small2.jpg", "s", kDay, kDay + 0.1);
  Add("large2.png", "LLLL", kDay, kDay + 0.1);
  Find();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"large1.png:orig", "large2.png:dup", "small1.jpg:orig",
                                              "small2.jpg:dup"}));
}

TEST_F(DupTest, ModificationTimesMustAgreeToTheHundredth) {
  // 0.9/100 s apart, across a whole-hundredth boundary: still the same time.
  const double base = (std::floor(kDay / kHundredth) + 0.5) * kHundredth;
  Add("near1.jpg", "near", base, kDay);
  Add("near2.jpg", "near", base + 0.9 * kHundredth, kDay);
  // 1.1/100 s apart: different times, so no duplicates even with equal bytes.
  Add("far1.jpg", "far!!", kDay, kDay);
  Add("far2.jpg", "far!!", kDay + 1.1 * kHundredth, kDay);
  Find();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"near1.jpg:orig", "near2.jpg:dup"}));
}

TEST_F(DupTest, DifferentContentOfEqualSizeStaysOutOfTheGroup) {
  Add("first.jpg", "AAAA", kDay, kDay - 3);
  // Same size as the other two files but different bytes.
  QItemData& other = Add("second.jpg", "BBBB", kDay, kDay - 2);
  other.Keep = false;  // files in no group keep their mark, whatever it is
  Add("third.jpg", "AAAA", kDay, kDay - 1);
  Find();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"first.jpg:orig", "third.jpg:dup"}));
  EXPECT_FALSE(items[1].Keep);
}

TEST_F(DupTest, MatchingFingerprintsAreConfirmedByteForByte) {
  // Equal size above 256 KiB; one byte differs between the sampled blocks
  // (first 64 KiB, 64 KiB around the middle, last 64 KiB).
  std::string content(300000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 3);
  std::string changed = content;
  // Byte 100000 lies after the first block (ending at 65535) and before the middle block (about
  // 117232..182767), so the sampling cannot see it.
  changed[100000] ^= 0x55;
  Add("photo.jpg", content, kDay, kDay - 2);
  Add("other.jpg", changed, kDay, kDay - 1);
  Add("copy.jpg", content, kDay, kDay);

  WinUtils::QFileFingerprint fp1, fp2;
  ASSERT_TRUE(WinUtils::FastFileCRC(items[0].FullPath(), WinUtils::kCRCCompute, fp1));
  ASSERT_TRUE(WinUtils::FastFileCRC(items[1].FullPath(), WinUtils::kCRCCompute, fp2));
  // Verifying other.jpg against photo.jpg's fingerprint must succeed, or the case would not reach
  // the byte-for-byte stage.
  ASSERT_TRUE(WinUtils::FastFileCRC(items[1].FullPath(), WinUtils::kCRCVerify, fp1))
      << "the fixture must fool the fingerprint";

  Find();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"photo.jpg:orig", "copy.jpg:dup"}));
  EXPECT_TRUE(items[1].Keep);  // the different photo still takes part in the run
}

TEST_F(DupTest, OnlyReadableFormatsAreCompared) {
  Add("a.txt", "same", kDay, kDay);
  Add("b.txt", "same", kDay, kDay);
  Add("v1.avi", "clip", kDay, kDay);  // video files count as readable
  // v1 was created a day earlier and becomes the original.
  Add("v2.avi", "clip", kDay, kDay + 1);
  Find();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"v1.avi:orig", "v2.avi:dup"}));
}

TEST_F(DupTest, NothingToSearch) {
  // A single readable file, then an added text file: both runs still complete, list nothing and
  // ask nothing.
  Add("only.jpg", "x", kDay, kDay);
  EXPECT_EQ(Find(), SearchResult::Searched);
  Add("notes.txt", "x", kDay, kDay);
  EXPECT_EQ(Find(), SearchResult::Searched);
  EXPECT_EQ(page.DupCount, 0);
  EXPECT_TRUE(dialogs.questions.empty());
}

TEST_F(DupTest, EmptyFilesFormNoGroupAndRaiseNoQuestion) {
  // Both files are 0 bytes, so no group forms.
  Add("e1.jpg", "", kDay, kDay);
  Add("e2.jpg", "", kDay, kDay);
  Find();
  EXPECT_EQ(page.DupCount, 0);
  EXPECT_TRUE(dialogs.questions.empty());
}

TEST_F(DupTest, UnreadableOriginalYesGoesOn) {
  // The 6-byte pair is grouped first. gone.jpg, created a day before here.jpg, is the first 3-byte
  // file, so its reading is the one that fails. Yes keeps the earlier group, and the 3-byte pair
  // forms none.
  Add("big1.png", "BIGGER", kDay, kDay);
  Add("big2.png", "BIGGER", kDay, kDay + 1);
  AddMissing("gone.jpg", 3, kDay, kDay - 1);  // sorts first among the 3-byte files
  Add("here.jpg", "abc", kDay, kDay);
  dialogs.answers = {DialogService::Answer::Yes};
  EXPECT_EQ(Find(), SearchResult::Searched);
  ASSERT_EQ(dialogs.questions.size(), 1u);
  EXPECT_EQ(dialogs.questions[0].text,
            "File \"" + dir.path() + "/gone.jpg\" cannot be read. Continue scanning folders?");
  EXPECT_EQ(dialogs.questions[0].defaultButton, DialogService::DefaultButton::No);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"big1.png:orig", "big2.png:dup"}));
}

TEST_F(DupTest, UnreadableOriginalNoAbandonsEverything) {
  Add("big1.png", "BIGGER", kDay, kDay);
  Add("big2.png", "BIGGER", kDay, kDay + 1);  // a group found before the question
  AddMissing("gone.jpg", 3, kDay, kDay - 1);
  Add("here.jpg", "abc", kDay, kDay);
  dialogs.answers = {DialogService::Answer::No};
  EXPECT_EQ(Find(), SearchResult::Abandoned);
  EXPECT_EQ(page.DupCount, 0);
  EXPECT_TRUE(page.dups.empty());
  // Every item ends kept, including big2.png, whose group was found before No was answered.
  for (const auto& item : items) EXPECT_TRUE(item.Keep) << item.FileName;
}

TEST_F(DupTest, UnreadableCandidateAsksAboutThatFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  Add("a.jpg", "abc", kDay, kDay - 1);
  Add("b.jpg", "abc", kDay, kDay);
  fs::permissions(items[1].FullPath(), fs::perms::none);
  dialogs.answers = {DialogService::Answer::Yes};
  Find();
  // Permissions are restored before any ASSERT, so a failing check cannot leave an unreadable file
  // in the temporary folder.
  fs::permissions(items[1].FullPath(), fs::perms::owner_all);
  ASSERT_EQ(dialogs.questions.size(), 1u);
  EXPECT_NE(dialogs.questions[0].text.find("/b.jpg\" cannot be read."), std::string::npos);
  EXPECT_EQ(page.DupCount, 0);
}

TEST_F(DupTest, MarksAndCellTexts) {
  // "," groups thousands and "." marks decimals; both are reset at the end.
  WinUtils::SetNumberSeparators(",", ".");
  // a.jpg is created a day earlier, so it is the original and its creation date fills the date
  // column. 1536 bytes is 1.5 * 1024, shown as "1.5 kB".
  Add("a.jpg", std::string(1536, 'x'), kDay, WinUtils::EncodeDate(2009, 7, 5) + 0.5);
  Add("b.jpg", std::string(1536, 'x'), kDay, WinUtils::EncodeDate(2009, 7, 6));
  Add("c.jpg", "alone", kDay, kDay);
  Find();
  ASSERT_EQ(page.DupCount, 2);
  EXPECT_EQ(Duplicates::CellText(items, page, 0, Duplicates::kColName), "a.jpg");
  EXPECT_EQ(Duplicates::CellText(items, page, 1, Duplicates::kColName), "  b.jpg");
  EXPECT_EQ(Duplicates::CellText(items, page, 0, Duplicates::kColFolder), dir.path() + "/");
  EXPECT_EQ(Duplicates::CellText(items, page, 0, Duplicates::kColSize), "1.5 kB");
  EXPECT_EQ(Duplicates::CellText(items, page, 0, Duplicates::kColDate), "2009-07-05");
  EXPECT_EQ(Duplicates::CellText(items, page, 2, Duplicates::kColName), "");  // no such row
  EXPECT_TRUE(Duplicates::RowChecked(items, page, 0));
  EXPECT_FALSE(Duplicates::RowChecked(items, page, 1));

  // Moving the optimized copy: uncheck the original, check the duplicate.
  Duplicates::SetRowKeep(items, page, 0, false);
  Duplicates::SetRowKeep(items, page, 1, true);
  EXPECT_FALSE(items[0].Keep);
  EXPECT_TRUE(items[1].Keep);
  items[2].Keep = false;
  Duplicates::MarkAll(items, page, true);
  EXPECT_TRUE(items[0].Keep && items[1].Keep);
  Duplicates::MarkAll(items, page, false);
  EXPECT_FALSE(items[0].Keep || items[1].Keep);
  EXPECT_FALSE(items[2].Keep);  // outside the list: untouched
  WinUtils::ResetNumberSeparators();
}

// Two 9-byte files are given the same modification time, so the scan sees them as duplicates.
TEST(DupSearch, EnsureSearchedOnlyAfterARescanAndMarkAutoStartsAfresh) {
  TempDir dir;
  dir.Write("a.jpg", "identical");
  dir.Write("b.jpg", "identical");
  auto stamp = fs::last_write_time(dir / "a.jpg");
  fs::last_write_time(dir / "b.jpg", stamp);
  InputScan::QInputPage input;
  input.convertibleList = kReadable;
  InputScan::SetInputFolder(input, dir.path());
  QDupPage page;
  FakeDialogs dialogs;
  EXPECT_TRUE(Duplicates::EnsureSearched(input, kReadable, page, dialogs));
  EXPECT_FALSE(input.duplicatesStale);
  ASSERT_EQ(page.DupCount, 2);
  Duplicates::MarkAll(input.items, page, false);
  EXPECT_FALSE(Duplicates::EnsureSearched(input, kReadable, page, dialogs));  // marks survive
  // 18 is two 9-byte files, the total from before MarkAll.
  EXPECT_EQ(input.totals.KeptSize, 18);  // not recounted until the page is left
  // SearchAgain drops the marks: again two rows, with exactly one file kept.
  Duplicates::SearchAgain(input, kReadable, page, dialogs);
  EXPECT_EQ(page.DupCount, 2);
  int kept = 0;
  for (const auto& item : input.items) kept += item.Keep;
  EXPECT_EQ(kept, 1);
}

TEST(DupColors, WantedColours) {
  using Duplicates::QRgb;
  // Pins all four combinations of the two flags.
  EXPECT_EQ(Duplicates::WantedTextColor(true, false), (QRgb{0, 128, 0}));
  EXPECT_EQ(Duplicates::WantedTextColor(false, false), (QRgb{128, 0, 0}));
  EXPECT_EQ(Duplicates::WantedTextColor(true, true), (QRgb{128, 255, 128}));
  EXPECT_EQ(Duplicates::WantedTextColor(false, true), (QRgb{255, 192, 128}));
}

// (128, 255, 128) minus 1 is (127, 254, 127); times 0.9 that gives 114.3 and 228.6, expected as
// 114 and 229, so the result is rounded.
TEST(DupColors, TextIsMadeReadableAgainstItsBackground) {
  using Duplicates::QRgb;
  EXPECT_EQ(Duplicates::Luminance({255, 255, 255}), 255);
  EXPECT_EQ(Duplicates::Luminance({128, 255, 128}), 202);
  // Already far enough apart: unchanged.
  EXPECT_EQ(Duplicates::ReadableTextColor({0, 128, 0}, {255, 255, 255}), (QRgb{0, 128, 0}));
  // Light green on white: one darkening step by 0.9 after subtracting 1.
  EXPECT_EQ(Duplicates::ReadableTextColor({128, 255, 128}, {255, 255, 255}), (QRgb{114, 229, 114}));
  // Every pairing of these backgrounds and wanted colours must end at least 64 luminance levels
  // away from its background.
  const QRgb backgrounds[] = {{0, 0, 0}, {255, 255, 255}, {0, 120, 215}, {128, 128, 128}, {40, 40, 40},
                              {200, 200, 200}, {255, 0, 0}, {60, 60, 60}};
  const QRgb wanted[] = {{0, 128, 0}, {128, 0, 0}, {128, 255, 128}, {255, 192, 128}, {0, 0, 0}, {255, 255, 255}};
  for (const QRgb& bg : backgrounds)
    for (const QRgb& c : wanted) {
      QRgb out = Duplicates::ReadableTextColor(c, bg);
      EXPECT_GE(std::abs(Duplicates::Luminance(out) - Duplicates::Luminance(bg)), 64)
          << bg.r << "," << bg.g << "," << bg.b << " / " << c.r << "," << c.g << "," << c.b;
    }
}

TEST(DupPage, ViewStatesAndQuickHelp) {
  // (true, true) is the searching state, (false, false) finds nothing, and (true, false) shows the
  // list.
  auto searching = Duplicates::DupPageView(true, true);
  EXPECT_FALSE(searching.nextEnabled);
  EXPECT_FALSE(searching.showList);
  EXPECT_TRUE(searching.showDupsImage);
  EXPECT_EQ(searching.title, "Searching for duplicates...");
  EXPECT_EQ(searching.listTitle, "");
  auto none = Duplicates::DupPageView(false, false);
  EXPECT_TRUE(none.nextEnabled && none.showNoneImage && !none.showList);
  EXPECT_EQ(none.title, "No duplicate images found");
  EXPECT_EQ(none.titleColor, (Duplicates::QRgb{0, 128, 64}));
  auto found = Duplicates::DupPageView(true, false);
  EXPECT_TRUE(found.showList && found.showDupsImage && !found.showNoneImage);
  EXPECT_EQ(found.title, "Duplicates found");
  EXPECT_EQ(found.titleColor, (Duplicates::QRgb{160, 96, 32}));
  EXPECT_EQ(found.listTitle,
            "List of originals (checked) and their duplicates (unchecked). Only checked files are kept.");
  QDupPage page;
  EXPECT_EQ(Duplicates::EnterQuickHelp(page), "Press \"Next\" to continue");
  page.DupCount = 2;
  EXPECT_EQ(Duplicates::EnterQuickHelp(page), "Displaying duplicate files");
  // At width 660 the first two columns take 155 and 310 beside two fixed 80s; at 100 only the
  // fixed ones remain.
  EXPECT_EQ(Duplicates::ColumnWidths(660), (std::vector<int32_t>{155, 310, 80, 80}));
  EXPECT_EQ(Duplicates::ColumnWidths(100), (std::vector<int32_t>{0, 0, 80, 80}));
}

TEST(DupPage, PreviewOpensPicturesAndOtherwiseTheirFolder) {
  TempDir dir;
  InputScan::QInputList items(2);
  items[0].Folder = dir.path() + "/";
  items[0].FileName = "pic.JPG";
  items[1].Folder = dir.path() + "/";
  items[1].FileName = "doc.pdf";
  items[1].ListIndex = 1;
  QDupPage page;
  page.dups = {{0, true, true}, {1, true, false}};
  page.DupCount = 2;
  FakeDialogs dialogs;
  // Focus -1 only warns. The picture row opens the file itself, and the pdf row opens its folder.
  Duplicates::PreviewFocused(items, page, -1, kReadable, dialogs);
  EXPECT_EQ(dialogs.warnings, (std::vector<std::string>{"Select one of the files in the list, then click \"Preview\"."}));
  Duplicates::PreviewFocused(items, page, 0, kReadable, dialogs);
  Duplicates::PreviewFocused(items, page, 1, kReadable, dialogs);
  EXPECT_EQ(dialogs.opened, (std::vector<std::string>{dir.path() + "/pic.JPG", dir.path() + "/"}));
}

}  // namespace

// The search against a plain pairwise walk over the sorted files, on random
// trees: equal sizes, contents that differ at the start, in the middle, at
// the end or only between the sampled blocks, times on both sides of the
// 1/100 s rule, equal creation times, empty files, unreadable extensions and
// marks set beforehand. Groups, originals, marks and progress must agree.
namespace {

// Reads the whole file as bytes, sized from the file system.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<size_t>(fs::file_size(path)), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// What the pairwise walk expects: the listed rows in order, every item's Keep, and the progress
// texts.
struct ReferenceResult {
  std::vector<std::pair<int32_t, bool>> rows;  // ItemIndex, IsOriginal
  std::vector<bool> keep;
  std::vector<std::string> progress;
};

// Takes items by value, so the Keep changes it makes stay out of the fixture's list.
ReferenceResult PairwiseReference(InputScan::QInputList items) {
  // hundredths floors a date to whole hundredths. same holds when the gap, truncated to
  // hundredths, is zero, i.e. under 1/100 s either way.
  auto hundredths = [](double d) { return static_cast<int64_t>(std::floor(d * 8640000.0)); };
  auto same = [](double a, double b) { return std::trunc((b - a) * 8640000.0) == 0; };
  std::vector<QItemData*> c;
  for (auto& item : items)
    if (!item.Ext.empty() && std::string(kReadable).find(item.Ext) != std::string::npos) c.push_back(&item);
  // Larger files come first, then modification and creation hundredths, then the exact times, then
  // ListIndex, so no two keys are equal.
  std::sort(c.begin(), c.end(), [&](QItemData* x, QItemData* y) {
    auto key = [&](QItemData* i) {
      return std::make_tuple(-i->Size, hundredths(i->Modified), hundredths(i->Created), i->Modified, i->Created,
                             i->ListIndex);
    };
    return key(x) < key(y);
  });
  std::vector<int> mark(c.size(), 0);  // 0 none, 1 original, 2 duplicate
  ReferenceResult out;
  std::map<std::string, std::string> contents;
  int64_t confirmed = 0;
  for (size_t q = 0; q < c.size(); ++q) {
    // Files already marked, and empty files, start no group.
    if (mark[q] || c[q]->Size <= 0) continue;
    for (size_t r = q + 1; r < c.size(); ++r) {
      if (mark[r]) continue;
      // Once the size changes, or r's hundredth is two or more past q's (a gap over 1/100 s), no
      // later file can match q.
      if (c[r]->Size != c[q]->Size || hundredths(c[r]->Modified) > hundredths(c[q]->Modified) + 1) break;
      // Too far apart, but a later file of the same size can still be within 1/100 s, so the walk
      // goes on.
      if (!same(c[q]->Modified, c[r]->Modified)) continue;
      // Each path is read once and cached for the whole walk.
      auto content = [&](size_t i) -> const std::string& {
        auto [it, added] = contents.try_emplace(c[i]->FullPath());
        if (added) it->second = ReadAll(c[i]->FullPath());
        return it->second;
      };
      if (content(q) != content(r)) continue;
      // The first duplicate of q counts both files and each further one adds 1: 2, 3, ... as in
      // the three-copy case.
      confirmed += mark[q] ? 1 : 2;
      out.progress.push_back("Confirming duplicates: " + WinUtils::FormatThousands(confirmed));
      mark[q] = 1;
      mark[r] = 2;
    }
  }
  // Rows come in sorted order. A marked file keeps only if it is an original, and unmarked files
  // keep whatever they had.
  for (size_t i = 0; i < c.size(); ++i) {
    if (!mark[i]) continue;
    out.rows.push_back({c[i]->ListIndex, mark[i] == 1});
    c[i]->Keep = mark[i] == 1;
  }
  for (const auto& item : items) out.keep.push_back(item.Keep);
  return out;
}

}  // namespace

TEST_F(DupTest, SameResultAsThePairwiseWalkOnRandomTrees) {
  // Sizes straddle 4096, and 270000 is above 256 KiB, like the byte-for-byte case.
  const std::vector<size_t> sizes = {1, 7, 4096, 4097, 6000, 270000};
  // Offsets in hundredths below 1, exactly 1, and beyond, on both sides of the time rule.
  const std::vector<double> offsets = {0, 0.4, 0.9, 1.0, 1.5, 2.2, 250.0};  // in hundredths
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    items.clear();
    // Three random contents per size, so equal-size files may or may not match.
    std::map<size_t, std::vector<std::string>> bases;
    for (size_t size : sizes)
      for (int v = 0; v < 3; ++v) {
        std::string bytes(size, '\0');
        for (char& ch : bytes) ch = static_cast<char>(rng());
        bases[size].push_back(bytes);
      }
    // Between 40 and 119 files per seed.
    const int count = 40 + static_cast<int>(pick(80));
    for (int i = 0; i < count; ++i) {
      // About one file in 12 is empty.
      size_t size = pick(12) == 0 ? 0 : sizes[pick(sizes.size())];
      std::string bytes = size ? bases[size][pick(3)] : std::string();
      if (size && pick(3) == 0) {
        // A near copy: one byte changed somewhere telling.
        const size_t spots[] = {0, size / 2, size - 1, size > 80000 ? size_t{80000} : size - 1};
        bytes[spots[pick(4)]] ^= 0x20;
      }
      // A quarter of the time any offset is used; otherwise only 0, 0.4 or 0.9 hundredths, which
      // keeps most files within the time rule of each other.
      double modified = kDay + offsets[pick(pick(4) == 0 ? offsets.size() : 3)] * kHundredth;
      // Creation times are 0..3 days before kDay, so equal creation times are common.
      double created = kDay - static_cast<double>(pick(4));
      std::string name = "f" + std::to_string(i) + (pick(10) == 0 ? ".txt" : ".jpg");
      // Each seed writes into its own subfolder; earlier seeds' files stay on disk but are no
      // longer in items.
      QItemData& item = Add(std::to_string(seed) + "/" + name, bytes, modified, created);
      item.Ext = name.substr(name.rfind('.'));
      // About one file in eight starts unmarked, which tests that marks outside groups survive.
      item.Keep = pick(8) != 0;
    }
    // The reference runs first, on a copy, because Find changes Keep.
    const ReferenceResult want = PairwiseReference(items);
    ASSERT_EQ(Find(), SearchResult::Searched);
    std::vector<std::pair<int32_t, bool>> rows;
    for (const auto& d : page.dups) rows.push_back({d.ItemIndex, d.IsOriginal});
    std::vector<bool> keep;
    for (const auto& item : items) keep.push_back(item.Keep);
    EXPECT_EQ(rows, want.rows);
    EXPECT_EQ(keep, want.keep);
    EXPECT_EQ(progress, want.progress);
    // Each seed must produce at least one group, so the comparison covers real grouping.
    EXPECT_FALSE(want.rows.empty());
  }
  // No file is missing or locked, so no seed may raise a question.
  EXPECT_TRUE(dialogs.questions.empty());
}
