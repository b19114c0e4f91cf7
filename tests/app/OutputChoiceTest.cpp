// The output page's model: setting the folder with and without validation,
// Browse, Explore, CanLeave and the stored last-used folder.
#include "OutputChoice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "FakeDialogs.h"
#include "Settings.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

// Strips trailing slashes but keeps a lone "/", so an opened path matches the plain folder path
// whether or not it ends in a separator.
std::string NoTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The fixture creates the input folder Trip and the output folder Out under one temporary folder.
// It wires the page's callbacks to fixture fields: the input folder, the byte count read through
// keptSize, and a collector for every free-space line shown. The fake dialogs record warnings,
// browse calls and opened folders.
class OutputChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(in);
    fs::create_directories(out);
    page.inputFolder = [this] { return in; };
    page.keptSize = [this] { return kept; };
    page.showFreeSpace = [this](const OutputFolder::FreeSpaceLine& line) { lines.push_back(line); };
  }
  TempDir dir;
  std::string in = dir / "Trip";
  std::string out = dir / "Out";
  int64_t kept = 0;
  FakeDialogs dialogs;
  OutputChoice::QOutputPage page;
  std::vector<OutputFolder::FreeSpaceLine> lines;
};

}  // namespace

// Spaces around the text are trimmed before the folder is taken, and a validated folder becomes
// both the shown and the last-used folder. SetFolder returns false for an unchanged folder, and
// then no new free-space line is shown.
TEST_F(OutputChoiceTest, ValidatedFolderIsTakenAndRemembered) {
  EXPECT_TRUE(OutputChoice::SetFolder(page, "  " + out + " ", true, dialogs));
  EXPECT_EQ(page.folder, out);
  EXPECT_EQ(page.lastUsedFolder, out);
  EXPECT_EQ(page.state, OutputFolder::State::Valid);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().visible);
  EXPECT_TRUE(dialogs.warnings.empty());
  // The same folder again changes nothing.
  lines.clear();
  EXPECT_FALSE(OutputChoice::SetFolder(page, out, true, dialogs));
  EXPECT_TRUE(lines.empty());
}

// Each refused folder leaves the earlier good folder in place, sets the state to Invalid and gives
// exactly one warning, with the same text that Validate produces. The fixture's own parent folder
// is refused because it contains the input folder.
TEST_F(OutputChoiceTest, RefusedFolderIsNotTakenAndTheUserIsTold) {
  struct Case {
    std::string folder;
    std::string message;
  };
  const Case cases[] = {
      {in, "Output folder is same as input. That could cause problems during optimization. Please choose another "
           "output folder."},
      {in + "/sub", "Output folder is inside the input folder. Please choose another output folder."},
      {dir.path(), "Input folder is inside the output folder. Please choose another output folder."},
      {"/usr/share", "That is a system folder. Please choose another output folder."},
  };
  OutputChoice::SetFolder(page, out, true, dialogs);
  for (const Case& c : cases) {
    dialogs.warnings.clear();
    EXPECT_FALSE(OutputChoice::SetFolder(page, c.folder, true, dialogs)) << c.folder;
    EXPECT_EQ(page.folder, out) << c.folder;
    EXPECT_EQ(page.state, OutputFolder::State::Invalid) << c.folder;
    ASSERT_EQ(dialogs.warnings.size(), 1u) << c.folder;
    EXPECT_EQ(dialogs.warnings[0], c.message);
  }
}

// Without validation even the input folder is taken with no warning, and an empty folder hides the
// free-space line.
TEST_F(OutputChoiceTest, WithoutValidationAnythingIsShownQuietly) {
  EXPECT_TRUE(OutputChoice::SetFolder(page, in, false, dialogs));
  EXPECT_EQ(page.folder, in);
  EXPECT_TRUE(dialogs.warnings.empty());
  EXPECT_TRUE(OutputChoice::SetFolder(page, "", false, dialogs));
  EXPECT_EQ(page.folder, "");
  ASSERT_FALSE(lines.empty());
  EXPECT_FALSE(lines.back().visible);
}

// A kept size of INT64_MAX is more than any free space. Unvalidated, the shortage only marks the
// line. Setting an empty folder in between makes the validated call a real change, and that call
// then warns once.
TEST_F(OutputChoiceTest, ShortageWarnsOnlyWhenValidating) {
  kept = INT64_MAX;
  OutputChoice::SetFolder(page, out, false, dialogs);
  EXPECT_TRUE(dialogs.warnings.empty());
  EXPECT_TRUE(lines.back().notEnough);
  OutputChoice::SetFolder(page, "", false, dialogs);
  OutputChoice::SetFolder(page, out, true, dialogs);
  ASSERT_EQ(dialogs.warnings.size(), 1u);
  EXPECT_EQ(dialogs.warnings[0], OutputFolder::kNotEnoughSpaceWarning);
}

// Browse opens at the last-used folder and stores the pick as last-used even though the pick, the
// input folder, is refused and the shown folder stays empty. The second call has no queued result
// and acts as a cancel.
TEST_F(OutputChoiceTest, BrowseRemembersEvenARefusedChoice) {
  page.lastUsedFolder = out;
  dialogs.browseResults = {in};
  OutputChoice::Browse(page, dialogs);
  ASSERT_EQ(dialogs.browseTitles.size(), 1u);
  EXPECT_EQ(dialogs.browseTitles[0], "Choose Output Folder");
  EXPECT_EQ(dialogs.browseStarts[0], out);
  EXPECT_EQ(page.folder, "");
  EXPECT_EQ(page.lastUsedFolder, in);
  // Cancel changes nothing.
  OutputChoice::Browse(page, dialogs);
  EXPECT_EQ(page.lastUsedFolder, in);
}

// Moving to a lower page index (3 to 2) is allowed with an invalid folder. Moving forward (3 to 4)
// warns, opens a browse dialog and returns false when that dialog gives nothing.
TEST_F(OutputChoiceTest, GoingBackIsFreeGoingOnNeedsAValidFolder) {
  OutputChoice::SetFolder(page, in, false, dialogs);
  EXPECT_TRUE(OutputChoice::CanLeave(page, 3, 2, dialogs));
  EXPECT_TRUE(dialogs.warnings.empty());
  EXPECT_FALSE(OutputChoice::CanLeave(page, 3, 4, dialogs));
  EXPECT_EQ(dialogs.warnings.size(), 1u);
  EXPECT_EQ(dialogs.browseTitles.size(), 1u);
  OutputChoice::SetFolder(page, out, false, dialogs);
  EXPECT_TRUE(OutputChoice::CanLeave(page, 3, 4, dialogs));
}

// Explore opens the output folder until the run folder, the output folder plus the input folder's
// name, exists, and opens the run folder after that.
TEST_F(OutputChoiceTest, ExploreShowsTheRunFolderOnceItExists) {
  OutputChoice::SetFolder(page, out, true, dialogs);
  OutputChoice::Explore(page, dialogs);
  ASSERT_EQ(dialogs.opened.size(), 1u);
  EXPECT_EQ(NoTrailingSlash(dialogs.opened[0]), out);
  fs::create_directories(out + "/Trip");
  OutputChoice::Explore(page, dialogs);
  ASSERT_EQ(dialogs.opened.size(), 2u);
  EXPECT_EQ(NoTrailingSlash(dialogs.opened[1]), out + "/Trip");
  // A folder that is gone shows nothing.
  OutputChoice::SetFolder(page, dir / "gone", false, dialogs);
  OutputChoice::Explore(page, dialogs);
  EXPECT_EQ(dialogs.opened.size(), 2u);
}

TEST_F(OutputChoiceTest, LastUsedFolderGoesThroughTheStore) {
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  std::string fatal;
  {
    Settings::QStore store = Settings::OpenSettings(fatal);
    ASSERT_TRUE(store);
    page.lastUsedFolder = out;
    OutputChoice::Close(page, store.get());
  }
  Settings::QStore store = Settings::OpenSettings(fatal);
  OutputChoice::QOutputPage again;
  // Presetting Valid shows that Init sets the state to Invalid rather than keeping it; Init only
  // brings back the remembered folder, and Reset then shows it.
  again.state = OutputFolder::State::Valid;
  OutputChoice::Init(again, store.get());
  EXPECT_EQ(again.lastUsedFolder, out);
  EXPECT_EQ(again.state, OutputFolder::State::Invalid);
  OutputChoice::Reset(again, dialogs);
  EXPECT_EQ(again.folder, out);
}
