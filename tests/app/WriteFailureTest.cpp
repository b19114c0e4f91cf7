// Runs onto an output disk that fills up, is read-only, or refuses large
// files: the run stops once with the system's reason (or fails that one
// file), writes only whole files, leaves no temporary file and never calls
// itself successful.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <random>

#include "Conform.h"
#include "ExtLists.h"
#include "FakeDialogs.h"
#include "FileWrite.h"
#include "InputScan.h"
#include "PictureFixtures.h"
#include "Results.h"
#include "RunSummary.h"
#include "TempDir.h"
#include "TmpfsVolume.h"
#include "Work.h"

namespace fs = std::filesystem;

namespace {

// Builds a repeatable block of random bytes. Each byte is the low 8 bits of one Mersenne Twister
// draw, so the same seed always gives the same contents. Random bytes don't compress, so a written
// file is about as large as its input.
std::string Noise(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Each test gets a fresh temporary folder with in and out below it. It also gets a FakeDialogs
// that records every error and question the run raises, so tests can count them afterwards.
class WriteFailureTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, before any test constructs a run.
  static void SetUpTestSuite() { Conform::BindLibraries(); }

  TempDir dir;
  std::string in = dir / "in";
  std::string out = dir / "out";
  FakeDialogs dialogs;
  Work::ProgressView quiet;
  InputScan::QInputPage page;

  // Scans in, including subfolders, then performs one job into out with default options. The page
  // stays a fixture member because RunSummary::Make reads it again after the run.
  RunPhase Run(Work::QRun& run) {
    page.inputFolder = in;
    page.includeSubfolders = true;
    page.convertibleList = ExtLists::BuildExtensionLists().convertible;
    // Scan has to fill page.items before CountKept can total them; the job is then built from the
    // counted page.
    InputScan::Scan(page);
    InputScan::CountKept(page.items, page.totals);
    return run.Work_Perform(Work::QRun::JobFor(page, out, Options::QOptions{}, ExtLists::BuildExtensionLists()));
  }

  // Every file below the run folder is a whole copy of its input, and no
  // temporary file is left anywhere.
  int CheckOnlyWholeFiles(const std::string& runFolder) {
    int files = 0;
    // Walks the whole of out, not just the run folder, so a stray temporary file anywhere below
    // out is still caught. Each file's path relative to runFolder must exist under in with the
    // same bytes. For example, out/in/sub/a.bin relative to out/in is sub/a.bin and is compared
    // with in/sub/a.bin.
    for (const auto& e : fs::recursive_directory_iterator(out)) {
      const std::string name = e.path().filename().string();
      // Checked before the regular-file filter, so a folder carrying the marker is flagged too.
      EXPECT_EQ(name.find(".pressola-"), std::string::npos) << "temporary file left: " << e.path();
      if (!e.is_regular_file()) continue;
      const std::string relative = e.path().string().substr(runFolder.size() + 1);
      EXPECT_EQ(fixtures::ReadAll(e.path().string()), fixtures::ReadAll(in + "/" + relative)) << relative;
      ++files;
    }
    return files;
  }
};

TEST_F(WriteFailureTest, FullDiskStopsOnceWithTheSystemsReason) {
  TmpfsVolume volume(out, "size=1m");
  REQUIRE_TMPFS(volume);
  // Kept at their size (noise does not compress): 3 MB onto 1 MB.
  for (int i = 0; i < 6; ++i) dir.Write("in/photo" + std::to_string(i) + ".jpg", Noise(500000, i + 1));
  for (int i = 0; i < 6; ++i) dir.Write("in/sub/file" + std::to_string(i) + ".bin", Noise(300000, i + 11));

  Work::QRun run(dialogs, quiet);
  // A full disk ends the run as Interrupted, never as Finished.
  EXPECT_EQ(Run(run), RunPhase::Interrupted);
  EXPECT_EQ(run.StopReason(), "Output disk is full: No space left on device");
  // Exactly one error dialog: the stop is reported once, not once per remaining file.
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(dialogs.errors[0], "Output disk is full: No space left on device. Optimization stopped.");
  EXPECT_TRUE(dialogs.questions.empty()) << "no per-file question after a full disk";

  // At least one file fit before the disk filled. The run's own done count must equal the whole
  // files actually found, so a partial write is never counted.
  const int written = CheckOnlyWholeFiles(run.RunFolder());
  EXPECT_GT(written, 0);
  EXPECT_EQ(run.Stats().filesDone, written);

  // The summary built from the run and page must classify the run as Stopped, and its heading must
  // repeat the stop reason.
  const Results::QRunSummary s = RunSummary::Make(run, page);
  EXPECT_EQ(Results::OutcomeOf(s), Results::Outcome::Stopped);
  EXPECT_EQ(Results::HeadingFor(s).quickHelp, "Optimization stopped: Output disk is full: No space left on device");
}

TEST_F(WriteFailureTest, ReadOnlyVolumeSaysSo) {
  // The ro mount option makes the volume refuse the first write.
  TmpfsVolume volume(out, "size=1m,ro");
  REQUIRE_TMPFS(volume);
  dir.Write("in/a.txt", "a");
  dir.Write("in/b.txt", "b");

  Work::QRun run(dialogs, quiet);
  EXPECT_EQ(Run(run), RunPhase::Interrupted);
  // The prefix tells a read-only volume apart from a full one, while the system's own text follows
  // the colon.
  EXPECT_EQ(run.StopReason(), "Output disk is read-only: Read-only file system");
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_NE(dialogs.errors[0].find("Read-only file system"), std::string::npos);
  EXPECT_TRUE(dialogs.questions.empty());
  EXPECT_NE(Results::HeadingFor(RunSummary::Make(run, page)).quickHelp.find("Read-only file system"),
            std::string::npos);
}

// A file over the process's file size limit fails alone, with the system's
// reason; the run goes on with the rest. Run in a child so the limit stays
// there.
TEST_F(WriteFailureTest, FileSizeLimitFailsThatFileOnlyWithItsReason) {
  // 300,000 bytes is above the 100,000-byte limit set in the child; the 5-byte text file is well
  // below it.
  dir.Write("in/big.bin", Noise(300000, 5));
  dir.Write("in/small.txt", "small");
  fs::create_directories(out);
  // The limit is set only in the forked child, so the test process itself keeps writing normally.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With SIGXFSZ ignored, passing the limit makes the write fail with EFBIG ("File too large")
    // instead of killing the child.
    std::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limits are both 100,000 bytes.
    const struct rlimit limit = {100000, 100000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    FakeDialogs d;
    // One prepared answer, Yes, is given to the single question the oversized file is expected to
    // raise.
    d.answers = {DialogService::Answer::Yes};
    Work::QRun run(d, quiet);
    const RunPhase phase = Run(run);
    // The question must be the only one and must carry the system's text for EFBIG.
    const bool said = d.questions.size() == 1 && d.questions[0].text.find("File too large") != std::string::npos;
    // gtest checks made in the child would not reach the parent, so all the child's conditions are
    // folded into its exit status. _exit ends it without running the destructors of the child's
    // copy of the fixture.
    const Results::QRunSummary s = RunSummary::Make(run, page);
    ::_exit(phase == RunPhase::Finished && said && run.StopReason().empty() &&
                    Results::OutcomeOf(s) == Results::Outcome::FinishedWithErrors
                ? 0
                : 1);
  }
  int status = 0;
  // Waits for that specific child; it must have exited normally, not by a signal.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the big file's failure names \"File too large\" and the run goes on";
  // The run writes below out/in, named after the input folder. Only small.txt is there, whole, and
  // big.bin is absent.
  EXPECT_EQ(fixtures::ReadAll(out + "/in/small.txt"), "small");
  EXPECT_FALSE(fs::exists(out + "/in/big.bin"));
  EXPECT_EQ(CheckOnlyWholeFiles(out + "/in"), 1);
}

// Only errors about the output volume as a whole map to a stop message: the prefix depends on the
// kind, and the system's text follows it. Zero, permission, file-too-large, already-exists and
// name-too-long give an empty string. The file-size test above shows EFBIG failing only its one
// file.
TEST(OutputVolumeFailure, NamesTheVolumeErrorsOnly) {
  EXPECT_EQ(WinUtils::OutputVolumeFailure(ENOSPC), "Output disk is full: No space left on device");
  EXPECT_EQ(WinUtils::OutputVolumeFailure(EDQUOT), "Output disk is full: Disk quota exceeded");
  EXPECT_EQ(WinUtils::OutputVolumeFailure(EROFS), "Output disk is read-only: Read-only file system");
  EXPECT_EQ(WinUtils::OutputVolumeFailure(EIO), "Output disk cannot be written: Input/output error");
  for (int err : {0, EACCES, EFBIG, EEXIST, ENAMETOOLONG}) EXPECT_EQ(WinUtils::OutputVolumeFailure(err), "") << err;
}

}  // namespace
