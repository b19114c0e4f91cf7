// pressola-cli --plain-jpeg: libjpeg-turbo's own stream, byte for byte, at
// both qualities and with progressive scans; without it the writer's own
// quantization.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "CliFrontEnd.h"
#include "JpegFixtures.h"
#include "PictureFixtures.h"
#include "RunCommand.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

std::string CliPath() { return (fs::read_symlink("/proc/self/exe").parent_path() / "pressola-cli").string(); }
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The flag is off unless given, and the usage text lists it indented by two spaces.
TEST(CliPlainJpeg, FlagIsParsedAndListed) {
  EXPECT_FALSE(Cli::ParseArguments({"in", "out"}).options.plainJpeg);
  EXPECT_TRUE(Cli::ParseArguments({"--plain-jpeg", "in", "out"}).options.plainJpeg);
  EXPECT_NE(Cli::UsageText().find("  --plain-jpeg "), std::string::npos);
}

TEST(CliPlainJpeg, WritesLibjpegTurbosBytesAndOursOtherwise) {
  TempDir dir;
  const std::string input = fixtures::JpegBytes(640, 480, 98);
  dir.Write("in/a.jpg", input);
  // The input is decoded once, and the reference encoder gets these pixels, so both streams start
  // from the same data.
  const jpegfix::Decoded pixels = jpegfix::Decode(input);
  struct Case {
    const char* quality;
    int level;
    bool progressive;
  };
  // The quality names map to libjpeg levels: "high" is 85 and "standard" is 80; the third case
  // repeats "high" with progressive scans.
  for (const Case& c : {Case{"high", 85, false}, Case{"standard", 80, false}, Case{"high", 85, true}}) {
    SCOPED_TRACE(testing::Message() << c.quality << (c.progressive ? " progressive" : ""));
    // --mpix keep leaves the size unchanged, so the reference can encode the decoded pixels as
    // they are.
    const std::string common = std::string("--quiet --mpix keep --quality ") + c.quality +
                               (c.progressive ? " --progressive " : " ") + Quote(dir / "in") + " ";
    // Each case starts from empty folders, so each run writes its file at <folder>/in/a.jpg as
    // read below.
    fs::remove_all(dir / "plain");
    fs::remove_all(dir / "ours");
    // 2>&1 puts error messages into the output that a failed assertion prints.
    CommandOutcome plain = RunCommand(Quote(CliPath()) + " --plain-jpeg " + common + Quote(dir / "plain") + " 2>&1");
    ASSERT_EQ(plain.status, 0) << plain.output;
    CommandOutcome ours = RunCommand(Quote(CliPath()) + " " + common + Quote(dir / "ours") + " 2>&1");
    ASSERT_EQ(ours.status, 0) << ours.output;
    const std::string plainBytes = fixtures::ReadAll(dir / "plain/in/a.jpg");
    const std::string ourBytes = fixtures::ReadAll(dir / "ours/in/a.jpg");
    EXPECT_EQ(plainBytes, jpegfix::CjpegReference(pixels.pixels, pixels.width, pixels.height, pixels.components, c.level,
                                                   c.progressive));
    // Without the flag the bytes must differ from libjpeg-turbo's, yet --progressive is still
    // honoured.
    EXPECT_NE(ourBytes, plainBytes);
    EXPECT_EQ(jpegfix::Decode(ourBytes).progressive, c.progressive);
  }
}

}  // namespace
