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

// What `cjpeg -quality Q -optimize [-progressive]` writes for these pixels.
std::string Reference(const jpegfix::Decoded& d, int quality, bool progressive) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = static_cast<JDIMENSION>(d.width);
  cinfo.image_height = static_cast<JDIMENSION>(d.height);
  cinfo.input_components = d.components;
  cinfo.in_color_space = d.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.optimize_coding = TRUE;
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(d.pixels.data()) +
                   static_cast<size_t>(cinfo.next_scanline) * static_cast<size_t>(d.width) * d.components;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string s(reinterpret_cast<char*>(out), size);
  std::free(out);
  return s;
}

TEST(CliPlainJpeg, FlagIsParsedAndListed) {
  EXPECT_FALSE(Cli::ParseArguments({"in", "out"}).options.plainJpeg);
  EXPECT_TRUE(Cli::ParseArguments({"--plain-jpeg", "in", "out"}).options.plainJpeg);
  EXPECT_NE(Cli::UsageText().find("  --plain-jpeg "), std::string::npos);
}

TEST(CliPlainJpeg, WritesLibjpegTurbosBytesAndOursOtherwise) {
  TempDir dir;
  const std::string input = fixtures::JpegBytes(640, 480, 98);
  dir.Write("in/a.jpg", input);
  const jpegfix::Decoded pixels = jpegfix::Decode(input);
  struct Case {
    const char* quality;
    int level;
    bool progressive;
  };
  for (const Case& c : {Case{"high", 85, false}, Case{"standard", 80, false}, Case{"high", 85, true}}) {
    SCOPED_TRACE(testing::Message() << c.quality << (c.progressive ? " progressive" : ""));
    const std::string common = std::string("--quiet --mpix keep --quality ") + c.quality +
                               (c.progressive ? " --progressive " : " ") + Quote(dir / "in") + " ";
    fs::remove_all(dir / "plain");
    fs::remove_all(dir / "ours");
    CommandOutcome plain = RunCommand(Quote(CliPath()) + " --plain-jpeg " + common + Quote(dir / "plain") + " 2>&1");
    ASSERT_EQ(plain.status, 0) << plain.output;
    CommandOutcome ours = RunCommand(Quote(CliPath()) + " " + common + Quote(dir / "ours") + " 2>&1");
    ASSERT_EQ(ours.status, 0) << ours.output;
    const std::string plainBytes = fixtures::ReadAll(dir / "plain/in/a.jpg");
    const std::string ourBytes = fixtures::ReadAll(dir / "ours/in/a.jpg");
    EXPECT_EQ(plainBytes, Reference(pixels, c.level, c.progressive));
    EXPECT_NE(ourBytes, plainBytes);
    EXPECT_EQ(jpegfix::Decode(ourBytes).progressive, c.progressive);
  }
}

}  // namespace
