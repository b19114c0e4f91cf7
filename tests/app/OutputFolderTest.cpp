/*
 * Tests the output folder rules. Validate checks an output path against the input folder and
 * returns a state with the message for the user. RunFolderFor and NameRunFolderAt work out the
 * subfolder a run writes into, and add a date-time suffix when that name is already occupied. The
 * free-space line and the button states are worked out from plain values. Tree builds real input
 * and output directories so that path rules, including a symbolic link, run against the file
 * system, and the fake dialogs let reported infos and errors be compared as text.
 */
#include "OutputFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "FakeDialogs.h"
#include "TempDir.h"
#include "TextFormat.h"

using OutputFolder::State;

namespace {

// The input sits two levels down, so photos is a parent that contains it and 2019 is a folder
// inside it.
struct Tree {
  TempDir dir;
  std::string input = dir / "photos/Trip";
  std::string out = dir / "out";
  Tree() {
    std::filesystem::create_directories(input + "/2019");
    std::filesystem::create_directories(out);
  }
};

// Each case trips one rule, and valid cases carry an empty message. Text made only of spaces
// counts as empty, and a trailing slash still counts as the same folder. The last case shows that
// containment goes by whole path parts, not by a text prefix.
TEST(OutputFolderValidate, RulesInOrder) {
  Tree t;
  struct Case {
    std::string output;
    State state;
    const char* message;
  } cases[] = {
      {"", State::Invalid, "Please choose the output folder."},
      {"   ", State::Invalid, "Please choose the output folder."},
      {t.input, State::Invalid,
       "Output folder is same as input. That could cause problems during optimization. Please choose another "
       "output folder."},
      {t.input + "/", State::Invalid,
       "Output folder is same as input. That could cause problems during optimization. Please choose another "
       "output folder."},
      {t.input + "/2019", State::Invalid,
       "Output folder is inside the input folder. Please choose another output folder."},
      {t.dir / "photos", State::Invalid,
       "Input folder is inside the output folder. Please choose another output folder."},
      {"/usr/share", State::Invalid, "That is a system folder. Please choose another output folder."},
      {"/etc", State::Invalid, "That is a system folder. Please choose another output folder."},
      {t.out, State::Valid, ""},
      // A name that merely starts like the input folder is not inside it.
      {t.input + "2", State::Valid, ""},
  };
  for (const auto& c : cases) {
    auto v = OutputFolder::Validate(t.input, c.output);
    EXPECT_EQ(v.state, c.state) << c.output;
    EXPECT_EQ(v.message, c.message) << c.output;
  }
}

// A path reached through a link to the input folder counts as inside it, so the check does not go
// by the path text alone.
TEST(OutputFolderValidate, LinkIntoInputCountsAsInside) {
  Tree t;
  std::filesystem::create_directory_symlink(t.input, t.dir / "link");
  EXPECT_EQ(OutputFolder::Validate(t.input, t.dir / "link/2019").state, State::Invalid);
}

// The output counts as ValidExisting once the run folder named after the input holds a file;
// without that file it is plain Valid.
TEST(OutputFolderValidate, OccupiedRunFolderIsValidExisting) {
  Tree t;
  EXPECT_EQ(OutputFolder::Validate(t.input, t.out).state, State::Valid);
  t.dir.Write("out/Trip/a.jpg", "x");
  EXPECT_EQ(OutputFolder::Validate(t.input, t.out).state, State::ValidExisting);
}

// The run folder is the output folder joined with the input folder's last name, with trailing
// slashes on either side ignored. The root input has no last name, so a fixed folder name is used
// instead.
TEST(OutputFolderRunFolder, NamedAfterInputOrRoot) {
  EXPECT_EQ(OutputFolder::RunFolderFor("/data/Photos/Trip/", "/mnt/Out"), "/mnt/Out/Trip");
  EXPECT_EQ(OutputFolder::RunFolderFor("/data/Photos/Trip", "/mnt/Out/"), "/mnt/Out/Trip");
  EXPECT_EQ(OutputFolder::RunFolderFor("/", "/mnt/Out"), "/mnt/Out/PressoPackedFiles");
}

// The first run gets the plain name and the user is not told. Once that folder holds a file, a
// suffix in year-month-day_hour-minute-second form is added and an info names the new folder. If
// that name is taken as well, the date moves one day forward and the time stays the same.
TEST(OutputFolderNaming, SecondRunGetsDateSuffixAndIsTold) {
  Tree t;
  FakeDialogs dialogs;
  // 2010-12-03 14:05:09 as a date-time value.
  const double moment = 40515.0 + (14 * 3600 + 5 * 60 + 9) / 86400.0;
  EXPECT_EQ(OutputFolder::NameRunFolderAt(t.input, t.out, moment, dialogs), t.out + "/Trip");
  EXPECT_TRUE(dialogs.infos.empty());

  t.dir.Write("out/Trip/a.jpg", "x");
  std::string second = OutputFolder::NameRunFolderAt(t.input, t.out, moment, dialogs);
  EXPECT_EQ(second, t.out + "/Trip (2010-12-03_14-05-09)");
  ASSERT_EQ(dialogs.infos.size(), 1u);
  EXPECT_EQ(dialogs.infos[0],
            "The output folder already contains an equally named subfolder.\r\n\r\nTo avoid overwriting, output "
            "will be saved to:\r\n\"" +
                second + "\"\r\n");

  // That one taken as well: one day later.
  t.dir.Write("out/Trip (2010-12-03_14-05-09)/b.jpg", "x");
  EXPECT_EQ(OutputFolder::NameRunFolderAt(t.input, t.out, moment, dialogs),
            t.out + "/Trip (2010-12-04_14-05-09)");
}

// The chosen run folder is itself validated. When it is refused, the result is an empty name and
// exactly one error that quotes the would-be run folder.
TEST(OutputFolderNaming, InvalidOutputIsReported) {
  Tree t;
  FakeDialogs dialogs;
  EXPECT_EQ(OutputFolder::NameRunFolderAt(t.input, t.input + "/2019", 40515.0, dialogs), "");
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(dialogs.errors[0],
            "Output folder is invalid: \"" + t.input + "/2019/Trip\". Please select another folder.");
}

// Sizes are formatted with the separators set here, so 1500 bytes shows as 1.5 kB. A negative
// free-space value hides the line, and the shortage note appears when the second value is larger
// than the first. An empty folder path gives a hidden line and an existing folder a visible one.
TEST(OutputFolderFreeSpace, LineAndWarning) {
  WinUtils::SetNumberSeparators(",", ".");
  auto hidden = OutputFolder::MakeFreeSpaceLine(-1, 10);
  EXPECT_FALSE(hidden.visible);
  auto enough = OutputFolder::MakeFreeSpaceLine(1500, 1000);
  EXPECT_TRUE(enough.visible);
  EXPECT_FALSE(enough.notEnough);
  EXPECT_EQ(enough.text, "Free disk space: 1.5 kB");
  auto tight = OutputFolder::MakeFreeSpaceLine(1500, 2000);
  EXPECT_TRUE(tight.notEnough);
  EXPECT_EQ(tight.text, "Free disk space: 1.5 kB  (not enough free space on the destionation drive)");
  EXPECT_FALSE(OutputFolder::FreeSpaceLineFor("", 0).visible);
  EXPECT_TRUE(OutputFolder::FreeSpaceLineFor("/tmp", 0).visible);
  // The separators are restored so later tests format numbers as usual.
  WinUtils::ResetNumberSeparators();
}

// While idle, Start follows the second argument, and the help asks for a folder when that argument
// is false. A running job disables both Start and Back. After an interrupt the caption becomes
// Restart and Next turns on.
TEST(OutputFolderButtons, FollowTheRunPhase) {
  using OutputFolder::ButtonsFor;
  auto idle = ButtonsFor(RunPhase::Idle, true);
  EXPECT_EQ(idle.startCaption, "&Start");
  EXPECT_TRUE(idle.startEnabled);
  EXPECT_EQ(idle.quickHelp, "Press \"Start\" to begin");
  EXPECT_FALSE(idle.nextEnabled);
  auto empty = ButtonsFor(RunPhase::Idle, false);
  EXPECT_FALSE(empty.startEnabled);
  EXPECT_EQ(empty.quickHelp, "Choose the folder to write optimized files");
  auto running = ButtonsFor(RunPhase::Running, true);
  EXPECT_FALSE(running.startEnabled);
  EXPECT_FALSE(running.backEnabled);
  EXPECT_EQ(running.quickHelp, "Optimizing...");
  EXPECT_EQ(ButtonsFor(RunPhase::Finished, true).quickHelp, "Press \"Restart\" to optimize again");
  auto stopped = ButtonsFor(RunPhase::Interrupted, true);
  EXPECT_EQ(stopped.startCaption, "Re&start");
  EXPECT_EQ(stopped.quickHelp, "Press \"Restart\" to optimize");
  EXPECT_TRUE(stopped.nextEnabled);
}

}  // namespace
