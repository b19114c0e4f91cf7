/*
 * Loads shared libraries and resolves their functions by name; LoadLib gives null and records a
 * note with the system error when a library can't be loaded. GetLibProc clears the caller's
 * allFound flag on any miss and never sets it again. FreeLib nulls the handle.
 */
#include "LibLoader.h"

#include <gtest/gtest.h>

using namespace LibLoader;

namespace {

TEST(LibLoader, MissingLibraryGivesZeroAndNote) {
  LibHandle lib = LoadLib("libdoes-not-exist-1.0.so");
  EXPECT_EQ(lib, nullptr);
  EXPECT_EQ(LastLoaderNote().rfind("LoadLibrary for libdoes-not-exist-1.0.so failed - Error: ", 0), 0u)
      << LastLoaderNote();
  int32_t allFound = -1;
  EXPECT_EQ(GetLibProc(lib, allFound, "anything"), nullptr);
  EXPECT_EQ(allFound, 0);
}

TEST(LibLoader, MissingFunctionClearsFlagForGood) {
  // Relies on the system zlib being installed; a found function leaves the flag unchanged.
  LibHandle lib = LoadLib("libz.so.1");
  ASSERT_NE(lib, nullptr);
  int32_t allFound = -1;
  EXPECT_NE(GetLibProc(lib, allFound, "zlibVersion"), nullptr);
  EXPECT_EQ(allFound, -1);
  EXPECT_EQ(GetLibProc(lib, allFound, "no_such_function"), nullptr);
  EXPECT_EQ(allFound, 0);
  EXPECT_NE(LastLoaderNote().find("Failed to load DLL function: no_such_function - Error: "), std::string::npos);
  EXPECT_NE(GetLibProc(lib, allFound, "crc32"), nullptr);
  EXPECT_EQ(allFound, 0);
  FreeLib(lib);
  EXPECT_EQ(lib, nullptr);
  // The handle is already null, so the second call has nothing to release.
  FreeLib(lib);  // releasing twice is harmless
}

TEST(LibLoader, ProgramFolderEndsWithSlash) {
  std::string folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
}

}  // namespace
