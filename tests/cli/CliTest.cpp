// pressola-cli as a user runs it: exit codes, messages and the output tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "CliFrontEnd.h"
#include "OptionTables.h"
#include "PictureFixtures.h"
#include "RunCommand.h"
#include "TempDir.h"
#include "TmpfsVolume.h"

namespace fs = std::filesystem;

namespace {

// Resolves the binary from the running test executable's own folder through /proc/self/exe, so the
// tests find pressola-cli whatever the working directory is.
std::string CliPath() {
  return (fs::read_symlink("/proc/self/exe").parent_path() / "pressola-cli").string();
}

// Every path reaches the CLI through a shell command line, so the single quotes keep temporary
// folder names with spaces in one argument.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

using Outcome = CommandOutcome;  // output: standard output and error together

// The "2>&1" joins both streams into one output, because the checks below look for messages
// without knowing which stream carries them.
Outcome RunCli(const std::string& args) { return RunCommand(Quote(CliPath()) + " " + args + " 2>&1"); }

// Covers both flag spellings: the value as the next argument ("--quality standard", "--jobs 3")
// and after an equals sign ("--mpix=keep", "-j=1"). "standard" resolves through its row to quality
// 80.
TEST(CliArguments, FlagsMapToOptions) {
  auto a = Cli::ParseArguments({"--quality", "standard", "--mpix=keep", "--convert-other", "--no-keep-date",
                                "--keep-ext-case", "--no-subfolders", "in", "out"});
  EXPECT_TRUE(a.error.empty()) << a.error;
  EXPECT_EQ(OptionTables::RowToQuality(a.options.qualityRow), 80);
  EXPECT_EQ(OptionTables::RowToMpix(a.options.mpixRow), OptionTables::kKeepDimensions);
  EXPECT_TRUE(a.options.convertOtherFormats);
  EXPECT_FALSE(a.options.keepDate);
  EXPECT_FALSE(a.options.lowerCaseExt);
  EXPECT_FALSE(a.includeSubfolders);
  EXPECT_EQ(a.input, "in");
  EXPECT_EQ(a.output, "out");
  // Defaults are the options page's.
  auto d = Cli::ParseArguments({"in", "out"});
  // The parse with no flags shows the defaults: the mpix row resolves to 8,000,000, EXIF is kept,
  // progressive is off and duplicates are searched.
  EXPECT_EQ(OptionTables::RowToMpix(d.options.mpixRow), 8000000);
  EXPECT_TRUE(d.options.keepExif);
  EXPECT_FALSE(d.options.progressive);
  EXPECT_TRUE(d.findDuplicates);
  EXPECT_TRUE(Cli::ParseArguments({"--progressive", "in", "out"}).options.progressive);
  EXPECT_EQ(Cli::ParseArguments({"--jobs", "3", "in", "out"}).jobs, 3);
  EXPECT_EQ(Cli::ParseArguments({"-j=1", "in", "out"}).jobs, 1);
  EXPECT_EQ(d.jobs, 0);  // one per core
  // The usage text lists the flag indented by two spaces and followed by a space.
  EXPECT_NE(Cli::UsageText().find("  --progressive "), std::string::npos);
}

// Each call must leave a non-empty error: an mpix value that has no row, an unknown flag, a single
// path, and a flag with no value after it. For --jobs, 0, negative numbers, text, trailing letters
// and 65 are all refused, while 1 and 3 parse above.
TEST(CliArguments, UnusableArgumentsAreExplained) {
  EXPECT_FALSE(Cli::ParseArguments({"--mpix", "7", "a", "b"}).error.empty());
  EXPECT_FALSE(Cli::ParseArguments({"--bogus", "a", "b"}).error.empty());
  EXPECT_FALSE(Cli::ParseArguments({"only-one"}).error.empty());
  EXPECT_FALSE(Cli::ParseArguments({"--quality"}).error.empty());
  for (const char* jobs : {"0", "-2", "x", "2x", "65"})
    EXPECT_FALSE(Cli::ParseArguments({"--jobs", jobs, "a", "b"}).error.empty()) << jobs;
}

TEST(CliRun, OptimizesAFolderAndReports) {
  TempDir dir;
  std::string photo = fixtures::JpegBytes(640, 480, 98);
  dir.Write("in/a.jpg", photo);
  dir.Write("in/copy-of-a.jpg", photo);  // a duplicate (time kept): left out
  // The copy gets the original's modification time as well as its bytes, so the pair match in
  // content and in time.
  fs::last_write_time(dir / "in/copy-of-a.jpg", fs::last_write_time(dir / "in/a.jpg"));
  dir.Write("in/readme.txt", "hello");
  // Even with --quiet, the status lines and the "Optimization finished" line are still printed.
  Outcome o = RunCli("--quiet " + Quote(dir / "in") + " " + Quote(dir / "out"));
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("Status:"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("Optimization finished"), std::string::npos);
  // The output mirrors the input folder under its own name, so files land in out/in. A file that
  // is not a picture is still copied.
  EXPECT_TRUE(fs::exists(dir / "out/in/readme.txt"));
  // Each bool adds 0 or 1. The test accepts either of the two names, as long as exactly one copy
  // of the duplicated photo is written.
  int jpegs = fs::exists(dir / "out/in/a.jpg") + fs::exists(dir / "out/in/copy-of-a.jpg");
  EXPECT_EQ(jpegs, 1);
}

TEST(CliRun, ProgressiveFlagWritesProgressiveJpegs) {
  TempDir dir;
  dir.Write("in/a.jpg", fixtures::JpegBytes(640, 480, 98));
  for (bool progressive : {false, true}) {
    // The folder is cleared before each pass, so the progressive pass cannot be judged by the file
    // left from the baseline pass.
    fs::remove_all(dir / "out");
    Outcome o = RunCli(std::string(progressive ? "--progressive " : "") + "--quiet " + Quote(dir / "in") + " " +
                       Quote(dir / "out"));
    ASSERT_EQ(o.status, 0) << o.output;
    const std::string written = fixtures::ReadAll(dir / "out/in/a.jpg");
    // Start of frame: 0xC2 for progressive scans, 0xC0 or 0xC1 for baseline.
    EXPECT_EQ(written.find("\xFF\xC2") != std::string::npos, progressive);
  }
}

// An output folder nested in the input is refused with exit status 2 before anything is written,
// and the nested folder is never created.
TEST(CliRun, RefusesOutputInsideInput) {
  TempDir dir;
  dir.Write("in/a.txt", "a");
  Outcome o = RunCli(Quote(dir / "in") + " " + Quote(dir / "in/out"));
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.output.find("Output folder is inside the input folder."), std::string::npos) << o.output;
  EXPECT_FALSE(fs::exists(dir / "in/out"));
}

// Argument and input problems give status 2, while --help prints the usage and exits with 0.
TEST(CliRun, MissingInputAndBadFlags) {
  TempDir dir;
  Outcome missing = RunCli(Quote(dir / "nothing") + " " + Quote(dir / "out"));
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.output.find("doesn't exist"), std::string::npos) << missing.output;
  EXPECT_EQ(RunCli("--nope a b").status, 2);
  Outcome help = RunCli("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("Usage: pressola-cli"), std::string::npos);
}

TEST(CliRun, FailedFileGivesStatusOneAndTheRestIsWritten) {
  TempDir dir;
  std::string photo = fixtures::JpegBytes(640, 480, 98);
  // Only the first third of the JPEG's bytes is kept, so its image data ends early.
  dir.Write("in/a_broken.jpg", photo.substr(0, photo.size() / 3));
  dir.Write("in/b.txt", "b");
  Outcome o = RunCli("--quiet " + Quote(dir / "in") + " " + Quote(dir / "out"));
  // A file that fails gives status 1, unlike the status 2 for argument errors, and the good files
  // are still written.
  EXPECT_EQ(o.status, 1) << o.output;
  // The error line has a fixed form: "Error: ", the full input path, the reason, and then "Copied
  // unchanged.", ending with a newline.
  EXPECT_NE(o.output.find("Error: " + (dir / "in/a_broken.jpg") + ": Image data corrupted. Copied unchanged.\n"),
            std::string::npos)
      << o.output;
  EXPECT_TRUE(fs::exists(dir / "out/in/b.txt"));
  // The damaged picture is copied unchanged and counted in the summary.
  EXPECT_EQ(fixtures::ReadAll(dir / "out/in/a_broken.jpg"), photo.substr(0, photo.size() / 3));
  // The summary label is padded with spaces to a fixed column, so this match depends on exact
  // spacing.
  EXPECT_NE(o.output.find("\nCopied unchanged after an error:           1\n"), std::string::npos) << o.output;
  // A run with a failure never calls itself successful.
  EXPECT_NE(o.output.find("\nResults (with errors): Optimization finished with 1 error\n"), std::string::npos)
      << o.output;
  EXPECT_EQ(o.output.find("successful"), std::string::npos) << o.output;
}

// 40 MB kept at their size onto an 8 MB volume: one message with the
// system's reason, a non-zero exit, no "successful", only whole files.
TEST(CliRun, FullDiskIsSaidOnceAndTheRunStops) {
  TempDir dir;
  // The fixed seed makes the random bytes the same on every run. Five files of 8,000,000 bytes
  // each make the 40 MB.
  std::mt19937 random(7);
  std::vector<std::string> inputs;
  for (int i = 0; i < 5; ++i) {
    std::string bytes(8000000, '\0');
    // Only the low 8 bits of each 32-bit random value are kept by the cast to char.
    for (char& c : bytes) c = static_cast<char>(random());
    inputs.push_back(bytes);
    dir.Write("in/photo" + std::to_string(i) + ".jpg", bytes);
  }
  fs::create_directories(dir / "out");
  // A size=8m tmpfs holds 8,388,608 bytes. One 8,000,000-byte file fits, but a second would need
  // 16,000,000.
  TmpfsVolume volume(dir / "out", "size=8m");
  REQUIRE_TMPFS(volume);
  Outcome o = RunCli("--quiet " + Quote(dir / "in") + " " + Quote(dir / "out"));
  int whole = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir / "out")) {
    // No entry of any kind may keep ".pressola-" in its name once the run ends.
    EXPECT_EQ(e.path().filename().string().find(".pressola-"), std::string::npos) << e.path();
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    // name[5] is the digit after "photo", so it picks the input the file came from. Every file
    // left must equal that input byte for byte, so a partly written file fails the check.
    EXPECT_EQ(fixtures::ReadAll(e.path().string()), inputs.at(static_cast<size_t>(name[5] - '0'))) << name;
    ++whole;
  }
  // The volume is unmounted only after the tree has been read, because the written files exist
  // only on it.
  volume.Unmount();
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_EQ(whole, 0 + 1) << "one 8 MB file fits beside nothing else";
  const std::string said = "No space left on device";
  const size_t first = o.output.find("Error: Output disk is full: " + said + ". Optimization stopped.\n");
  EXPECT_NE(first, std::string::npos) << o.output;
  int errorLines = 0;
  // Each search starts one character after the last match, so every "Error:" is counted once.
  for (size_t at = o.output.find("Error:"); at != std::string::npos; at = o.output.find("Error:", at + 1)) ++errorLines;
  EXPECT_EQ(errorLines, 1) << o.output;
  EXPECT_EQ(o.output.find("successful"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("Results (stopped): Optimization stopped: Output disk is full: " + said), std::string::npos)
      << o.output;
}

TEST(CliRun, LibraryMessageOfAFailedFileReadsAsASentence) {
  TempDir dir;
  // A 1 x 1 grey PNG whose picture data fails its checksum.
  const std::string badChecksum(
      "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x00\x00\x00\x00\x3a\x7e\x9b\x55"
      "\x00\x00\x00\x0aIDAT\x78\x9c\x63\x68\x00\x00\x00\x82\x00\x81\x77\xcd\x72\x49"
      "\x00\x00\x00\x00IEND\xae\x42\x60\x82",
      67);
  dir.Write("in/grey.png", badChecksum);
  // --convert-other and --convert-8 are passed so that the PNG is actually decoded, which brings
  // up the library's checksum message.
  Outcome o = RunCli("--quiet --convert-other --convert-8 " + Quote(dir / "in") + " " + Quote(dir / "out"));
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(o.output.find("Error: " + (dir / "in/grey.png") + ": IDAT: CRC error. Copied unchanged.\n"),
            std::string::npos)
      << o.output;
  // The file that failed is copied byte for byte, checksum error included.
  EXPECT_EQ(fixtures::ReadAll(dir / "out/in/grey.png"), badChecksum);
}

}  // namespace
