// The whole image corpus through pressola-cli with every conversion allowed:
// nothing may crash, and no input file may vanish silently. Every file ends up
// in the output (unchanged or as a JPEG), or is reported by name as failed, or
// is a byte-identical duplicate of a file that is in the output.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "PictureFixtures.h"
#include "RunCommand.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

TEST(CliCorpus, EveryFileIsWrittenReportedOrADuplicate) {
  REQUIRE_CORPUS();
  const std::string corpus = CorpusDir();
  TempDir dir;
  const std::string cli = (fs::read_symlink("/proc/self/exe").parent_path() / "pressola-cli").string();
  // A sanitizer report must not pass for the "some file failed" status.
  std::string command = "ASAN_OPTIONS=exitcode=86:detect_leaks=0 UBSAN_OPTIONS=exitcode=87 '" + cli +
                        "' --quiet --convert-other --convert-32 --convert-8 '" + corpus + "' '" + dir.path() +
                        "' 2>&1";
  const CommandOutcome run = RunCommand(command);
  const std::string& output = run.output;
  ASSERT_NE(run.status, -1) << output;
  int code = run.status;
  ASSERT_TRUE(code == 0 || code == 1) << "exit " << code << "\n" << output;

  // The run names files by the input path with "." and ".." resolved as text.
  const fs::path in = fs::absolute(corpus).lexically_normal();
  const fs::path out = fs::path(dir.path()) / in.filename();
  std::map<std::string, std::string> copies;  // content -> a relative path written
  std::set<std::string> missing;
  for (const auto& e : fs::recursive_directory_iterator(in)) {
    if (!e.is_regular_file()) continue;
    fs::path rel = fs::relative(e.path(), in);
    fs::path asJpeg = rel;
    asJpeg.replace_extension(".jpg");
    if (fs::exists(out / rel) || fs::exists(out / asJpeg))
      copies.emplace(fixtures::ReadAll(e.path()), rel.string());
    else
      missing.insert(rel.string());
  }
  for (const auto& rel : missing) {
    bool reported = output.find("Error: " + (in / rel).string() + ": ") != std::string::npos;
    bool duplicate = copies.count(fixtures::ReadAll(in / rel)) > 0;
    EXPECT_TRUE(reported || duplicate) << rel << " vanished without a word";
  }
}

}  // namespace
