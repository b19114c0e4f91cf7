// pressola-cli for scripts: --dry-run writes nothing, --json parses and says
// what the text report says, --version names the codec libraries it found,
// and an installed layout (bin/ beside lib/pressola/) finds its codecs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "MiniJson.h"
#include "PictureFixtures.h"
#include "RunCommand.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

std::string BinFolder() { return fs::read_symlink("/proc/self/exe").parent_path().string(); }
std::string Quote(const std::string& s) { return "'" + s + "'"; }

struct Outcome {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

Outcome RunProgram(const std::string& program, const std::string& args) {
  TempDir scratch;
  const std::string errFile = scratch / "stderr";
  const CommandOutcome run = RunCommand(Quote(program) + " " + args + " 2>" + Quote(errFile));
  Outcome o;
  o.status = run.status;
  o.out = run.output;
  o.err = fixtures::ReadAll(errFile);
  return o;
}

Outcome RunCli(const std::string& args) { return RunProgram(BinFolder() + "/pressola-cli", args); }

// Everything below a folder that a write could change: names, kinds, sizes,
// modification times and permission bits.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> state;
  std::error_code ec;
  if (!fs::exists(folder, ec)) return state;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    state[entry.path().string()] = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                                   std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  }
  struct stat st {};
  ::lstat(folder.c_str(), &st);
  state["."] = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_nsec);
  return state;
}

void FillInput(const TempDir& dir) {
  const std::string photo = fixtures::JpegBytes(640, 480, 98);
  dir.Write("in/a.jpg", photo);
  dir.Write("in/sub/copy-of-a.jpg", photo);
  // A copy with its time kept, as a file manager makes it; on a busy machine
  // two writes in a row can be more than the search's time tolerance apart.
  fs::last_write_time(dir / "in/sub/copy-of-a.jpg", fs::last_write_time(dir / "in/a.jpg"));
  dir.Write("in/scan.bmp", fixtures::BmpBytes(120, 90));
  dir.Write("in/notes.txt", "notes");
}

TEST(CliDryRun, WritesNothingAndTellsPerFileWhatWouldHappen) {
  TempDir dir;
  FillInput(dir);
  dir.Write("out/in/earlier-run.txt", "an earlier run's output");  // the run would pick a new name
  const auto inBefore = Snapshot(dir / "in");
  const auto outBefore = Snapshot(dir / "out");

  Outcome o = RunCli("--dry-run " + Quote(dir / "in") + " " + Quote(dir / "out"));
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(Snapshot(dir / "in"), inBefore);
  EXPECT_EQ(Snapshot(dir / "out"), outBefore);
  EXPECT_NE(o.out.find("convert    a.jpg\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("duplicate  sub/copy-of-a.jpg  (same as a.jpg)"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("copy       scan.bmp"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("copy       notes.txt"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Would convert:        1 file"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Duplicates left out:  1 file"), std::string::npos) << o.out;
  // The output folder as the run would name it, next to the earlier run's.
  EXPECT_NE(o.out.find("Output folder: " + (dir / "out/in") + " ("), std::string::npos) << o.out;

  // A missing output folder is not created.
  Outcome fresh = RunCli("--dry-run --quiet " + Quote(dir / "in") + " " + Quote(dir / "new/out"));
  EXPECT_EQ(fresh.status, 0) << fresh.err;
  EXPECT_FALSE(fs::exists(dir / "new"));
}

TEST(CliDryRun, RefusesAnOutputFolderTheRunWouldRefuse) {
  TempDir dir;
  FillInput(dir);
  Outcome o = RunCli("--dry-run " + Quote(dir / "in") + " " + Quote(dir / "in/out"));
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("Output folder is inside the input folder."), std::string::npos) << o.err;
  EXPECT_TRUE(o.out.empty()) << o.out;
  EXPECT_FALSE(fs::exists(dir / "in/out"));
}

TEST(CliDryRun, JsonPlanParses) {
  TempDir dir;
  FillInput(dir);
  Outcome o = RunCli("--dry-run --json --convert-other " + Quote(dir / "in") + " " + Quote(dir / "out"));
  ASSERT_EQ(o.status, 0) << o.err;
  minijson::Value v;
  ASSERT_TRUE(minijson::Parse(o.out, v)) << o.out;
  EXPECT_TRUE(v.Get("dryRun")->boolean);
  EXPECT_EQ(v.Get("runFolder")->text, dir / "out/in");
  std::map<std::string, std::string> actions;
  for (const auto& f : v.Get("files")->items) actions[f.Get("path")->text] = f.Get("action")->text;
  const std::map<std::string, std::string> expected = {
      {"a.jpg", "convert"}, {"sub/copy-of-a.jpg", "duplicate"}, {"scan.bmp", "convert"}, {"notes.txt", "copy"}};
  EXPECT_EQ(actions, expected);
  EXPECT_EQ(v.Get("totals")->Get("convert")->Get("files")->Int(), 2);
  EXPECT_FALSE(fs::exists(dir / "out"));
}

// Folders typed relative to the working folder are reported as absolute
// names, the output as well as the input, so a log read later still says
// where the copy went.
TEST(CliJsonReport, RelativeFoldersAreReportedAbsolute) {
  TempDir dir;
  FillInput(dir);
  const CommandOutcome o =
      RunCommand("cd " + Quote(dir.path()) + " && " + Quote(BinFolder() + "/pressola-cli") + " --quiet --json in ./runs/../out");
  ASSERT_EQ(o.status, 0) << o.output;
  minijson::Value v;
  ASSERT_TRUE(minijson::Parse(o.output, v)) << o.output;
  EXPECT_EQ(v.Get("inputFolder")->text, dir / "in");
  EXPECT_EQ(v.Get("runFolder")->text, dir / "out/in");
}

// The same folder once with the text report and once with --json: every row
// of the JSON report appears in the text report, and the byte and file
// counts agree with what is on disk.
TEST(CliJsonReport, ParsesAndMatchesTheTextReport) {
  TempDir dir;
  FillInput(dir);
  Outcome text = RunCli("--quiet " + Quote(dir / "in") + " " + Quote(dir / "text"));
  Outcome json = RunCli("--quiet --json " + Quote(dir / "in") + " " + Quote(dir / "json"));
  ASSERT_EQ(text.status, 0) << text.err;
  ASSERT_EQ(json.status, 0) << json.err;

  minijson::Value v;  // standard output holds the JSON object and nothing else
  ASSERT_TRUE(minijson::Parse(json.out, v)) << json.out;
  EXPECT_EQ(v.Get("status")->text, "finished");
  EXPECT_EQ(v.Get("runFolder")->text, dir / "json/in");
  EXPECT_EQ(v.Get("inputFolder")->text, dir / "in");
  EXPECT_TRUE(v.Get("errors")->items.empty());
  EXPECT_EQ(v.Get("duplicateFiles")->Int(), 1);
  EXPECT_EQ(v.Get("convertedFiles")->Int() + v.Get("copiedFiles")->Int(), v.Get("savedFiles")->Int());

  int64_t onDisk = 0, files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir / "json/in"))
    if (e.is_regular_file()) {
      onDisk += static_cast<int64_t>(e.file_size());
      ++files;
    }
  EXPECT_EQ(v.Get("outputBytes")->Int(), onDisk);
  EXPECT_EQ(v.Get("savedFiles")->Int(), files);
  int64_t inputBytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir / "in"))
    if (e.is_regular_file()) inputBytes += static_cast<int64_t>(e.file_size());
  EXPECT_EQ(v.Get("inputBytes")->Int(), inputBytes);

  const auto& rows = v.Get("report")->items;
  EXPECT_EQ(rows.size(), 13u);
  for (const auto& row : rows) {
    const std::string label = row.Get("label")->text;
    if (label == "Output folder:" || label == "Optimization time:") continue;  // differ between the two runs
    char line[1024];
    std::snprintf(line, sizeof line, "%-42s %s\n", label.c_str(), row.Get("value")->text.c_str());
    EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
  }
}

TEST(CliJsonReport, NamesEveryFailedFile) {
  TempDir dir;
  const std::string photo = fixtures::JpegBytes(640, 480, 98);
  dir.Write("in/a_broken.jpg", photo.substr(0, photo.size() / 3));
  dir.Write("in/b \"quoted\".txt", "b");
  Outcome text = RunCli("--quiet " + Quote(dir / "in") + " " + Quote(dir / "text"));
  Outcome o = RunCli("--quiet --json " + Quote(dir / "in") + " " + Quote(dir / "out"));
  minijson::Value v;
  ASSERT_TRUE(minijson::Parse(o.out, v)) << o.out;
  const auto& errors = v.Get("errors")->items;
  EXPECT_EQ(o.status, 1) << o.err;
  ASSERT_EQ(errors.size(), 1u) << o.out;
  EXPECT_EQ(v.Get("failedFiles")->Int(), 1);
  EXPECT_EQ(errors[0].Get("file")->text, dir / "in/a_broken.jpg");
  EXPECT_FALSE(errors[0].Get("message")->text.empty());
  EXPECT_NE(o.err.find("Error: " + errors[0].Get("file")->text + ": "), std::string::npos) << o.err;
  // A failed picture is still copied, unchanged; both reports say so.
  EXPECT_EQ(v.Get("copiedAfterErrorFiles")->Int(), 1);
  EXPECT_EQ(v.Get("savedFiles")->Int(), 2);
  EXPECT_EQ(fixtures::ReadAll(dir / "out/in/a_broken.jpg"), photo.substr(0, photo.size() / 3));
  const auto& rows = v.Get("report")->items;
  ASSERT_FALSE(rows.empty()) << o.out;
  EXPECT_EQ(rows.back().Get("label")->text, "Copied unchanged after an error:");
  EXPECT_EQ(rows.back().Get("value")->text, "1");
  EXPECT_NE(text.out.find("Copied unchanged after an error:           1\n"), std::string::npos) << text.out;
  EXPECT_EQ(v.Get("outcome")->text, "errors");
  EXPECT_FALSE(v.Get("successful")->boolean);
  EXPECT_EQ(v.Get("message")->text, "Optimization finished with 1 error");
}

TEST(CliVersion, NamesTheProgramAndItsCodecLibraries) {
  Outcome o = RunCli("--version");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.rfind("pressola-cli ", 0), 0u) << o.out;
  for (const char* lib : {"libjpg-1.2.0.so", "libpng16.so.16", "libtiff.so.6", "libgif.so.7", "libjp2-1.0.1.so"})
    EXPECT_NE(o.out.find(lib), std::string::npos) << lib << "\n" << o.out;
  // Our own codec libraries come from beside the program in the build tree.
  EXPECT_NE(o.out.find(BinFolder() + "/libjpg-1.2.0.so"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find(BinFolder() + "/libjp2-1.0.1.so"), std::string::npos) << o.out;
}

// An installed copy keeps the program in <prefix>/bin and the codec
// libraries in <prefix>/lib/pressola; it must find them from any folder.
TEST(CliInstalledLayout, FindsItsCodecLibrariesInLibPressola) {
  TempDir prefix;
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "lib/pressola");
  fs::copy_file(BinFolder() + "/pressola-cli", prefix / "bin/pressola-cli");
  for (const char* lib : {"libjpg-1.2.0.so", "libjp2-1.0.1.so"})
    fs::copy_file(BinFolder() + "/" + lib, prefix / ("lib/pressola/" + std::string(lib)));

  Outcome version = RunProgram(prefix / "bin/pressola-cli", "--version");
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_NE(version.out.find(prefix / "lib/pressola/libjpg-1.2.0.so"), std::string::npos) << version.out;
  EXPECT_NE(version.out.find(prefix / "lib/pressola/libjp2-1.0.1.so"), std::string::npos) << version.out;

  TempDir work;
  FillInput(work);
  Outcome run = RunProgram(prefix / "bin/pressola-cli", "--quiet --json " + Quote(work / "in") + " " + Quote(work / "out"));
  EXPECT_EQ(run.status, 0) << run.err;
  minijson::Value v;
  ASSERT_TRUE(minijson::Parse(run.out, v)) << run.out;
  EXPECT_EQ(v.Get("convertedFiles")->Int(), 1);  // the JPEG codec was loaded
}

}  // namespace
