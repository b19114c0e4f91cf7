// The dry run's plan: per file what the run would do, and that the run then
// does exactly that.
#include "RunPlan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "Conform.h"
#include "Duplicates.h"
#include "ExtLists.h"
#include "FakeDialogs.h"
#include "InputScan.h"
#include "PictureFixtures.h"
#include "TempDir.h"
#include "Work.h"

namespace fs = std::filesystem;

namespace {

// Fixture that builds a small input folder under a temporary directory, scans it, searches it for
// duplicates and turns a plan into a map keyed by relative path; tests call Fill, then
// ScanAndSearch, then Plan in that order.
class RunPlanTest : public ::testing::Test {
 protected:
  // Runs once before the suite's tests, so every conversion check finds the libraries bound.
  static void SetUpTestSuite() { Conform::BindLibraries(); }

  TempDir dir;
  // Initialised from dir, which is declared first, so the temporary directory exists by the time
  // this path is built.
  std::string in = dir / "in";
  ExtLists::QExtLists lists = ExtLists::BuildExtensionLists();
  InputScan::QInputPage page;
  Duplicates::QDupPage dups;
  FakeDialogs dialogs;

  // Five files, each meant for one verdict: the original JPEG, a byte-identical copy in a
  // subfolder, a BMP that is converted only on request, a text file, and a text file named .jpg.
  void Fill() {
    const std::string photo = fixtures::JpegBytes(640, 480, 98);
    dir.Write("in/photo.jpg", photo);
    dir.Write("in/sub/photo-copy.jpg", photo);
    // A copy keeps its original's time (two writes in a row can fall outside
    // the search's time tolerance on a busy machine).
    fs::last_write_time(dir / "in/sub/photo-copy.jpg", fs::last_write_time(dir / "in/photo.jpg"));
    dir.Write("in/scan.bmp", fixtures::BmpBytes(200, 150));
    dir.Write("in/notes.txt", "notes");
    dir.Write("in/fake.jpg", "this is not a JPEG at all");
  }

  // Must follow Fill: the scan fills page.items and the totals, and the duplicate search over the
  // readable list fills dups, which MakePlan then consults.
  void ScanAndSearch() {
    page.inputFolder = in;
    page.convertibleList = lists.convertible;
    InputScan::Scan(page);
    Duplicates::FindDuplicates(page.items, lists.readable, dups, dialogs);
  }

  // Keyed by relative path, e.g. "sub/photo-copy.jpg"; asking the map for a name the plan lacks
  // yields a default entry, not an error.
  std::map<std::string, RunPlan::QPlanEntry> Plan(const Options::QOptions& options) {
    RunPlan::QPlan plan = RunPlan::MakePlan(page.items, in, RunOptions::Make(options, lists), &dups);
    std::map<std::string, RunPlan::QPlanEntry> byName;
    for (auto& e : plan.entries) byName[e.relativePath] = e;
    return byName;
  }
};

// Every file is checked under both option sets, so a verdict that depends on convertOtherFormats
// shows up as a difference between the two plans.
TEST_F(RunPlanTest, EachFileGetsTheRunsVerdict) {
  Fill();
  ScanAndSearch();
  Options::QOptions options;
  Options::QOptions other;
  other.convertOtherFormats = true;
  using A = RunPlan::Action;
  struct Case {
    const char* file;
    A byDefault;
    A withConvertOther;
  };
  const Case cases[] = {
      {"photo.jpg", A::Convert, A::Convert},
      {"sub/photo-copy.jpg", A::Duplicate, A::Duplicate},
      {"scan.bmp", A::Copy, A::Convert},
      {"notes.txt", A::Copy, A::Copy},
      {"fake.jpg", A::Copy, A::Copy},  // a JPEG name is not enough
  };
  auto plain = Plan(options);
  auto converting = Plan(other);
  // Five distinct names in the map means the plan has one entry per scanned file and none extra.
  ASSERT_EQ(plain.size(), std::size(cases));
  for (const Case& c : cases) {
    EXPECT_EQ(plain[c.file].action, c.byDefault) << c.file << ": " << plain[c.file].reason;
    EXPECT_EQ(converting[c.file].action, c.withConvertOther) << c.file << ": " << converting[c.file].reason;
  }
  // The reason names the original by its path relative to the input folder.
  EXPECT_EQ(plain["sub/photo-copy.jpg"].reason, "same as photo.jpg");
  EXPECT_FALSE(plain["fake.jpg"].reason.empty());
}

// The counts and byte sums over all actions must equal the scan's item count and total input size,
// so each file lands in exactly one action.
TEST_F(RunPlanTest, TotalsAddUpPerAction) {
  Fill();
  ScanAndSearch();
  RunPlan::QPlan plan = RunPlan::MakePlan(page.items, in, RunOptions::Make(Options::QOptions{}, lists), &dups);
  int32_t files = 0;
  int64_t bytes = 0;
  for (size_t a = 0; a < RunPlan::kActionCount; ++a) {
    files += plan.count[a];
    bytes += plan.bytes[a];
  }
  EXPECT_EQ(files, static_cast<int32_t>(page.items.size()));
  EXPECT_EQ(bytes, page.totals.TotalInputSize);
  EXPECT_EQ(plan.count[static_cast<size_t>(RunPlan::Action::Duplicate)], 1);
}

// The scan sees both files; they are deleted before planning, so the plan must find them gone.
TEST_F(RunPlanTest, FilesAndFoldersGoneSinceTheScanAreSkipped) {
  Fill();
  dir.Write("in/gone/a.jpg", fixtures::JpegBytes(64, 48, 90, 2));
  dir.Write("in/later.jpg", fixtures::JpegBytes(64, 48, 90, 3));
  ScanAndSearch();
  fs::remove_all(dir / "in/gone");
  fs::remove(dir / "in/later.jpg");
  auto plan = Plan(Options::QOptions{});
  // A file inside a removed folder is reported as a missing folder, not a missing file.
  EXPECT_EQ(plan["gone/a.jpg"].action, RunPlan::Action::Skip);
  EXPECT_EQ(plan["gone/a.jpg"].reason, "folder no longer exists");
  EXPECT_EQ(plan["later.jpg"].action, RunPlan::Action::Skip);
  EXPECT_EQ(plan["later.jpg"].reason, "file no longer exists");
}

// The plan and the run share their rules: with pictures that shrink when
// re-encoded, every file planned as "convert" comes out converted and no other.
TEST_F(RunPlanTest, TheRunDoesWhatThePlanSays) {
  // The plan is made before the run and from the same page, so the run's marks on each item can be
  // compared with the plan.
  Fill();
  ScanAndSearch();
  Options::QOptions options;
  options.convertOtherFormats = true;
  auto plan = Plan(options);

  Work::ProgressView quiet;
  Work::QRun run(dialogs, quiet);
  ASSERT_EQ(run.Work_Perform(Work::QRun::JobFor(page, dir / "out", options, lists)), RunPhase::Finished);
  for (const auto& item : page.items) {
    // Strips the input folder and its separator, e.g. ".../in/sub/photo-copy.jpg" becomes
    // "sub/photo-copy.jpg", the key the plan uses.
    const std::string name = item.FullPath().substr(in.size() + 1);
    const RunPlan::Action planned = plan[name].action;
    EXPECT_EQ(item.Converted, planned == RunPlan::Action::Convert) << name;
    // Only duplicates are dropped; copied, converted and skipped files are all kept.
    EXPECT_EQ(item.Keep, planned != RunPlan::Action::Duplicate) << name;
  }
}

}  // namespace
