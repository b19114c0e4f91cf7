// pressola-cli with pictures named one by one (FILE... OUTPUT) and with a
// limit on the longer side (--max-edge): where the files go, what is refused
// before anything is written, and the sizes that come out.
#include <gtest/gtest.h>

#include <filesystem>

#include "CliFrontEnd.h"
#include "JpegFixtures.h"
#include "MiniJson.h"
#include "PictureFixtures.h"
#include "RunCommand.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

// Wraps a path in single quotes for the shell command line.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// pressola-cli is taken from the test executable's own folder, and stderr is merged so messages
// land in output.
CommandOutcome RunCli(const std::string& args) {
  const std::string cli = (fs::read_symlink("/proc/self/exe").parent_path() / "pressola-cli").string();
  return RunCommand(Quote(cli) + " --quiet " + args + " 2>&1");
}

// Width and height of a JPEG file; (-1, -1) when it is missing (the
// fixture decoder ends the process on a stream that is not JPEG).
std::pair<int, int> Size(const std::string& path) {
  // A JPEG starts with the bytes FF D8. Anything else, or a missing file, returns (-1, -1) before
  // the decoder can see it.
  if (!fs::is_regular_file(path) || fs::file_size(path) < 4 || fixtures::ReadAll(path).compare(0, 2, "\xFF\xD8") != 0)
    return {-1, -1};
  const jpegfix::Decoded d = jpegfix::Decode(fixtures::ReadAll(path));
  return {d.width, d.height};
}

TEST(CliArguments, FilesAndLongEdge) {
  // The last positional argument is the output, and every earlier one is an input; input repeats
  // the first.
  auto a = Cli::ParseArguments({"--max-edge", "300", "a.jpg", "b/c.png", "OUT"});
  EXPECT_TRUE(a.error.empty()) << a.error;
  EXPECT_EQ(a.options.maxEdge, 300);
  EXPECT_EQ(a.inputs, (std::vector<std::string>{"a.jpg", "b/c.png"}));
  EXPECT_EQ(a.input, "a.jpg");
  EXPECT_EQ(a.output, "OUT");
  EXPECT_EQ(Cli::ParseArguments({"--max-edge=65535", "a", "b"}).options.maxEdge, 65535);
  EXPECT_EQ(Cli::ParseArguments({"a", "b"}).options.maxEdge, 0);
  // Accepted edges run from 1 to 65535. Zero, negatives, words, units, 65536 and empty are
  // refused, and with no flag maxEdge stays 0.
  for (const char* edge : {"0", "-5", "x", "300px", "65536", ""})
    EXPECT_FALSE(Cli::ParseArguments({"--max-edge", edge, "a", "b"}).error.empty()) << edge;
  // Two size limits at once are refused, in either order.
  EXPECT_FALSE(Cli::ParseArguments({"--max-edge", "300", "--mpix", "8", "a", "b"}).error.empty());
  EXPECT_FALSE(Cli::ParseArguments({"--mpix=keep", "--max-edge=300", "a", "b"}).error.empty());
  EXPECT_NE(Cli::UsageText().find("FILE... OUTPUT"), std::string::npos);
  EXPECT_NE(Cli::UsageText().find("  --max-edge PIXELS "), std::string::npos);
}

TEST(CliFiles, OnePhotoGoesStraightIntoOutput) {
  TempDir dir;
  const std::string photo = dir.Write("photo.jpg", fixtures::JpegBytes(640, 480, 98));
  // The missing OUT/new, including its parent, is created. The quality-98 input comes out under
  // 95% of its size with the same dimensions.
  CommandOutcome o = RunCli(Quote(photo) + " " + Quote(dir / "OUT/new"));  // OUT/new is made
  EXPECT_EQ(o.status, 0) << o.output;
  ASSERT_TRUE(fs::is_regular_file(dir / "OUT/new/photo.jpg")) << o.output;
  EXPECT_LT(fs::file_size(dir / "OUT/new/photo.jpg"), fs::file_size(photo) * 95 / 100);
  EXPECT_EQ(Size(dir / "OUT/new/photo.jpg"), std::make_pair(640, 480));
  // Nothing else: no run subfolder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "OUT/new"), fs::directory_iterator()), 1);
}

TEST(CliFiles, SeveralFilesNeverReplaceEachOtherOrWhatIsThere) {
  TempDir dir;
  const std::string a = dir.Write("a/photo.jpg", fixtures::JpegBytes(640, 480, 98, 1));
  const std::string b = dir.Write("b/photo.jpg", fixtures::JpegBytes(320, 240, 98, 2));
  const std::string notes = dir.Write("b/notes.txt", "notes");
  dir.Write("OUT/photo (2).jpg", "already here");
  // The same file twice, once through another path, is handled once.
  CommandOutcome o = RunCli("--json " + Quote(a) + " " + Quote(b) + " " + Quote(notes) + " " +
                            Quote(dir / "a/../a/photo.jpg") + " " + Quote(dir / "OUT"));
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(Size(dir / "OUT/photo.jpg"), std::make_pair(640, 480));
  EXPECT_EQ(Size(dir / "OUT/photo (3).jpg"), std::make_pair(320, 240));
  EXPECT_EQ(fixtures::ReadAll(dir / "OUT/photo (2).jpg"), "already here");
  EXPECT_EQ(fixtures::ReadAll(dir / "OUT/notes.txt"), "notes");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "OUT"), fs::directory_iterator()), 4);
  minijson::Value report;
  // The JSON report is read from the first brace, since other output may come before it.
  const size_t brace = o.output.find('{');
  ASSERT_NE(brace, std::string::npos) << o.output;
  ASSERT_TRUE(minijson::Parser(o.output.substr(brace)).Parse(report)) << o.output;
  EXPECT_EQ(report.Get("savedFiles")->Int(), 3);
  EXPECT_EQ(report.Get("renamedFiles")->Int(), 1);
  EXPECT_EQ(report.Get("runFolder")->text, dir / "OUT");
}

TEST(CliFiles, UnusableInputsOrOutputWriteNothing) {
  TempDir dir;
  const std::string photo = dir.Write("in/photo.jpg", fixtures::JpegBytes(64, 48, 98));
  dir.Write("in/sub/other.jpg", fixtures::JpegBytes(64, 48, 98));
  dir.Write("file.txt", "x");
  struct Case {
    std::string args;
    std::string message;
  } cases[] = {
      {Quote(photo) + " " + Quote(dir / "in/missing.jpg") + " " + Quote(dir / "OUT"), "cannot be found"},
      {Quote(photo) + " " + Quote(dir / "in/sub") + " " + Quote(dir / "OUT"), "is a folder"},
      {"/dev/null " + Quote(dir / "OUT"), "not a regular file"},
      {Quote(photo) + " " + Quote(dir / "in"), "folder of the input file"},
      {Quote(photo) + " " + Quote(dir / "file.txt"), "is a file, not a folder"},
      {Quote(photo) + " " + Quote(dir / "small.jpg"), "named like a picture"},
      {Quote(photo) + " /usr/share/pressola-test", "system folder"},
      // One missing argument: a folder's message, unless it is named like a picture.
      {Quote(dir / "Holidy") + " " + Quote(dir / "OUT"), "folder you selected doesn't exist"},
      {Quote(dir / "phto.jpg") + " " + Quote(dir / "OUT"), "cannot be found"},
  };
  // Each refusal exits with status 2 and its message, before OUT or small.jpg exists.
  for (const Case& c : cases) {
    CommandOutcome o = RunCli(c.args);
    EXPECT_EQ(o.status, 2) << c.args << "\n" << o.output;
    EXPECT_NE(o.output.find(c.message), std::string::npos) << c.args << "\n" << o.output;
    EXPECT_FALSE(fs::exists(dir / "OUT")) << c.args;
    EXPECT_FALSE(fs::exists(dir / "small.jpg")) << c.args;
  }
  // The input tree is untouched: photo.jpg, sub and sub/other.jpg.
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(dir / "in"), fs::recursive_directory_iterator()), 3);
}

TEST(CliFiles, DryRunNamesTheFilesAndWritesNothing) {
  TempDir dir;
  const std::string a = dir.Write("a/photo.jpg", fixtures::JpegBytes(64, 48, 98));
  const std::string notes = dir.Write("b/notes.txt", "notes");
  // -n lists each file with its action, convert or copy, by a short path such as a/photo.jpg, and
  // creates nothing.
  CommandOutcome o = RunCli("-n " + Quote(a) + " " + Quote(notes) + " " + Quote(dir / "OUT"));
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("Output folder: " + (dir / "OUT")), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("convert    a/photo.jpg"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("copy       b/notes.txt"), std::string::npos) << o.output;
  EXPECT_FALSE(fs::exists(dir / "OUT"));
}

TEST(CliMaxEdge, LimitsTheLongerSide) {
  TempDir dir;
  struct Case {
    const char* name;
    int w, h;
    int ew, eh;
  } cases[] = {
      {"landscape.jpg", 800, 600, 300, 225},
      {"portrait.jpg", 450, 800, 169, 300},  // 168.75 rounds to 169
      {"small.jpg", 200, 150, 200, 150},
      {"at-limit.jpg", 300, 120, 300, 120},
      {"tall-at-limit.jpg", 120, 300, 120, 300},
      {"panorama.jpg", 1500, 300, 300, 60},  // aspect 5: no panorama allowance
  };
  std::string args = "--max-edge 300";
  for (const Case& c : cases)
    args += " " + Quote(dir.Write(std::string("in/") + c.name, fixtures::JpegBytes(c.w, c.h, 98)));
  CommandOutcome o = RunCli("--json " + args + " " + Quote(dir / "OUT"));
  EXPECT_EQ(o.status, 0) << o.output;
  for (const Case& c : cases)
    EXPECT_EQ(Size(dir / "OUT" + "/" + c.name), std::make_pair(c.ew, c.eh)) << c.name;
  minijson::Value report;
  ASSERT_TRUE(minijson::Parser(o.output.substr(o.output.find('{'))).Parse(report)) << o.output;
  // Only the edge limit is reported; the megapixel limit is null.
  EXPECT_EQ(report.Get("maxEdgePixels")->Int(), 300);
  EXPECT_EQ(report.Get("sizeLimitPixels")->kind, minijson::Value::Kind::Null);

  // The folder form and the text report.
  o = RunCli("--max-edge 300 " + Quote(dir / "in") + " " + Quote(dir / "OUT2"));
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("300 pixels on the longer side"), std::string::npos) << o.output;
  for (const Case& c : cases)
    EXPECT_EQ(Size(dir / "OUT2/in" + "/" + c.name), std::make_pair(c.ew, c.eh)) << c.name;
}

}  // namespace
