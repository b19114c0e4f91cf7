/*
 * Smoke-checks that a widget can be shown without a display, then runs the built wizard executable
 * as a child process. It checks that help and version output work with every display variable
 * removed. It checks that only a first help or version argument counts as an info request. It also
 * checks that ending signals leave through the wizard's clean-up handler instead of killing it.
 */
#include <gtest/gtest.h>

#include <QWidget>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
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

// The wizard binary is expected beside this test binary, found through the Linux /proc link to the
// running executable.
std::string WizardPath() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "pressola").string();
}

// Runs the wizard with no display at all.
CommandOutcome RunWithoutDisplay(const std::string& args) {
  // Removing the display variables means any attempt to open a window would fail. The path is
  // single-quoted against spaces, and stderr is merged so the whole output can be compared.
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
  // rfind with start position 0 only checks position 0, so this is a starts-with test.
  EXPECT_EQ(version.output.rfind("pressola ", 0), 0u) << version.output;
}

TEST(WizardCommandLine, OnlyAFirstHelpOrVersionIsAnInfoRequest) {
  using WizardArguments::InfoRequest;
  struct Case {
    std::vector<std::string> arguments;
    InfoRequest expected;
  };
  // Only the argument right after the program name is examined: "--help" after a folder is
  // ignored, and so is a Qt option like "-platform".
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

// Ended by a signal, the wizard leaves through the handler that removes the
// file being written: it exits with 128 + signal instead of dying of it.
TEST(WizardCommandLine, EndingSignalsGoThroughTheCleanUp) {
  const std::string config = "/tmp/pressola-signal-test-config";
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child runs offscreen with a throwaway config folder. _exit(127) on a failed exec stops
    // the child from running the parent's test code.
    if (child == 0) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
      const std::string path = WizardPath();
      ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::sleep(2);  // the window is up
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WIFEXITED is true only for a normal exit. The expected code for SIGTERM (15) is therefore
    // 143.
    EXPECT_TRUE(WIFEXITED(status)) << "signal " << signal << " killed the wizard without its clean-up";
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    }
  }
  // Removes whatever the wizard wrote to the config folder during the three runs.
  std::filesystem::remove_all(config);
}
