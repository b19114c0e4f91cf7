#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QWidget>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "WizardArguments.h"

TEST(GuiSmoke, WidgetCanBeShownOffscreen) {
  QWidget w;
  w.resize(100, 50);
  w.show();
  EXPECT_TRUE(w.isVisible());
}

namespace {

std::string WizardPath() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "pressola").string();
}

// Runs the wizard with no display at all; returns its exit status and output.
std::pair<int, std::string> RunWithoutDisplay(const std::string& args) {
  const std::string command =
      "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + WizardPath() + "' " + args + " 2>&1";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {-1, output};
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) output.append(buf.data(), n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

}  // namespace

TEST(WizardCommandLine, HelpAndVersionNeedNoDisplay) {
  if (!std::filesystem::exists(WizardPath())) GTEST_SKIP() << "pressola is not built";
  const auto help = RunWithoutDisplay("--help");
  EXPECT_EQ(help.first, 0) << help.second;
  EXPECT_EQ(help.second, WizardArguments::UsageText());
  const auto version = RunWithoutDisplay("--version");
  EXPECT_EQ(version.first, 0) << version.second;
  EXPECT_EQ(version.second.rfind("pressola ", 0), 0u) << version.second;
}

TEST(WizardCommandLine, OnlyAFirstHelpOrVersionIsAnInfoRequest) {
  using WizardArguments::InfoRequest;
  struct Case {
    std::vector<std::string> arguments;
    InfoRequest expected;
  };
  const Case cases[] = {
      {{"pressola"}, InfoRequest::None},
      {{"pressola", "/photos"}, InfoRequest::None},
      {{"pressola", "-h"}, InfoRequest::Help},
      {{"pressola", "--help"}, InfoRequest::Help},
      {{"pressola", "--version"}, InfoRequest::Version},
      {{"pressola", "/photos", "--help"}, InfoRequest::None},
      {{"pressola", "-platform", "offscreen"}, InfoRequest::None},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WizardArguments::InfoRequestOf(c.arguments), c.expected) << c.arguments.back();
}
