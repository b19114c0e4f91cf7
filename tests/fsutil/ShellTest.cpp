// Starting programs and opening targets without a shell in between.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "TempDir.h"
#include "WinUtils.h"

using namespace WinUtils;

namespace {

// Restores the opener after a test that replaced it.
struct OpenerReset {
  // Runs even when an ASSERT leaves the test early, so a replaced handler, opener or web base
  // never carries into later tests.
  ~OpenerReset() {
    SetShellOpenHandler(nullptr);
    SetShellOpener("");
    SetWebBase("", "");
  }
};

// If this text ever reached a shell, its metacharacters would create pwned or pwned2; the tests
// check that those files never appear.
const char* kHostileName = "a b; touch pwned $(touch pwned2) `x` 'q' *";

}  // namespace

TEST(SplitCommandLine, BlanksSeparateQuotesGroup) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitCommandLine(""), V{});
  EXPECT_EQ(SplitCommandLine("  -a   b "), (V{"-a", "b"}));
  EXPECT_EQ(SplitCommandLine("\"/x y/z\" -q"), (V{"/x y/z", "-q"}));
  // A quoted part and the text right after it join into one argument, and the quotes themselves
  // are dropped.
  EXPECT_EQ(SplitCommandLine("--name=\"a b\"c"), (V{"--name=a bc"}));
  // Empty quotes still give one empty argument.
  EXPECT_EQ(SplitCommandLine("\"\""), (V{""}));
  // Shell syntax has no meaning here: the text is split only at blanks.
  EXPECT_EQ(SplitCommandLine("$(rm -rf x);y"), (V{"$(rm", "-rf", "x);y"}));
}

TEST(RunAndWait, PassesArgumentsLiterallyAndWaits) {
  TempDir dir;
  // The quotes keep the blank-filled name as one argument after splitting.
  ASSERT_TRUE(RunAndWait("touch", "\"" + (dir / kHostileName) + "\""));
  // Waited for: the file is there as soon as the call returns.
  EXPECT_TRUE(std::filesystem::exists(dir / kHostileName));
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
  // Checked in the working directory, where a command substitution would have run.
  EXPECT_FALSE(std::filesystem::exists("pwned2"));

  // The third argument is the working directory, so the relative name is created there.
  ASSERT_TRUE(RunAndWait("touch", "relative.txt", dir.path()));
  EXPECT_TRUE(std::filesystem::exists(dir / "relative.txt"));

  EXPECT_FALSE(RunAndWait(dir / "no-such-program"));
  EXPECT_FALSE(RunAndWait("touch", "x", dir / "no-such-folder"));
}

TEST(ShellOpen, HandsTheTargetToTheOpenerAsOneArgument) {
  OpenerReset reset;
  TempDir dir;
  // Using touch as the opener makes each open visible as a created file.
  SetShellOpener("touch");
  EXPECT_TRUE(ShellOpen(dir / kHostileName));
  EXPECT_TRUE(std::filesystem::exists(dir / kHostileName));
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));

  SetShellOpener("false");
  EXPECT_FALSE(ShellOpen(dir.path())) << "an opener that fails at once is reported";
  SetShellOpener(dir / "no-such-opener");
  EXPECT_FALSE(OpenTarget(dir.path()));
}

TEST(ShellOpen, HandlerAndWebPages) {
  OpenerReset reset;
  std::vector<std::string> opened;
  SetShellOpenHandler([&](const std::string& target) {
    opened.push_back(target);
    return true;
  });
  // An empty target is refused before the handler sees it, which is why it is absent from the
  // expected list.
  EXPECT_FALSE(OpenTarget(""));
  EXPECT_TRUE(OpenTarget("https://example.org/"));
  // Blanks are trimmed from base and suffix; the suffix is added only to a page without an
  // extension, as guide.htm shows.
  SetWebBase("  /opt/pressola/doc ", " .html ");
  EXPECT_TRUE(OpenWebPage("index"));
  EXPECT_TRUE(OpenWebPage("guide.htm"));
  SetWebBase("https://example.org/help/", "");
  // A base that already ends in a slash gets no second one, and an empty suffix adds nothing.
  EXPECT_TRUE(OpenWebPage("index.html"));
  const std::vector<std::string> expected = {"https://example.org/", "/opt/pressola/doc/index.html",
                                             "/opt/pressola/doc/guide.htm",
                                             "https://example.org/help/index.html"};
  EXPECT_EQ(opened, expected);
}

TEST(Exceptions, TextRaiseAndLog) {
  EXPECT_EQ(CurrentExceptionText(), "");
  try {
    RaiseError("Error writing disk file: \"/x\"");
  } catch (const std::runtime_error&) {
    EXPECT_EQ(CurrentExceptionText(), "Error writing disk file: \"/x\"");
    LogException("TfrmMain.Work_Perform");  // the trace is off: nothing to see, nothing to break
  }
  try {
    throw std::runtime_error(std::string(5000, 'm'));
  } catch (...) {
    // Long messages are cut to 1024 characters.
    EXPECT_EQ(CurrentExceptionText().size(), 1024u);
  }
  try {
    throw 42;
  } catch (...) {
    // A thrown value that is not an exception object gets a fixed text.
    EXPECT_EQ(CurrentExceptionText(), "Unknown exception.");
  }
}
