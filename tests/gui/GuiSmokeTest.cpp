#include <gtest/gtest.h>

#include <QWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "RunCommand.h"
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

// Runs the wizard with no display at all.
CommandOutcome RunWithoutDisplay(const std::string& args) {
  return RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + WizardPath() + "' " + args + " 2>&1");
}

}  // namespace

TEST(WizardCommandLine, HelpAndVersionNeedNoDisplay) {
  // test_gui is built only with the wizard, which it depends on.
  ASSERT_TRUE(std::filesystem::exists(WizardPath())) << WizardPath();
  const auto help = RunWithoutDisplay("--help");
  EXPECT_EQ(help.status, 0) << help.output;
  EXPECT_EQ(help.output, WizardArguments::UsageText());
  const auto version = RunWithoutDisplay("--version");
  EXPECT_EQ(version.status, 0) << version.output;
  EXPECT_EQ(version.output.rfind("pressola ", 0), 0u) << version.output;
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
