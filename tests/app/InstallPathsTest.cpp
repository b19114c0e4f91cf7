// Help pages are found beside the program (build tree) or in an installed
// copy's share/doc/pressola.
#include "InstallPaths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TempDir.h"

namespace {

TEST(InstallPaths, HelpBesideTheProgramComesFirst) {
  TempDir dir;
  dir.Write("bin/doc/index.html", "<html></html>");
  dir.Write("share/doc/pressola/index.html", "<html></html>");
  // When both folders hold help, the doc folder beside the program wins.
  EXPECT_EQ(InstallPaths::HelpFolderFor(dir / "bin/"), dir / "bin/doc/");
}

TEST(InstallPaths, InstalledCopyUsesShareDoc) {
  TempDir dir;
  dir.Write("bin/pressola", "");
  dir.Write("share/doc/pressola/index.html", "<html></html>");
  // The installed location comes back as a canonical path with a trailing slash, so the expected
  // value is canonicalised too.
  const std::string expected = std::filesystem::canonical(dir / "share/doc/pressola").string() + "/";
  EXPECT_EQ(InstallPaths::HelpFolderFor(dir / "bin/"), expected);
}

TEST(InstallPaths, NoHelpAnywhereKeepsTheFolderBesideTheProgram) {
  TempDir dir;
  // With no help found, the result falls back to doc/ beside the program.
  EXPECT_EQ(InstallPaths::HelpFolderFor(dir / "bin/"), dir / "bin/doc/");
}

}  // namespace
