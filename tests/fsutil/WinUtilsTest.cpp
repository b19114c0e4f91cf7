// Folder search, file information, folder questions and path text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "TempDir.h"
#include "WinUtils.h"

using namespace WinUtils;

namespace {

// Collects name -> attributes of everything a search reports.
std::map<std::string, uint32_t> SearchAll(const std::string& pattern, int32_t mask) {
  // A map keyed by name holds one entry per reported name, and comparing maps also rules out extra
  // entries.
  std::map<std::string, uint32_t> found;
  QSearchRec32 rec;
  // The do-while records the first match before asking SearchNext, so a single match still reaches
  // the map.
  if (SearchFirst(pattern, mask, rec)) {
    do found[rec.name] = rec.attributes;
    while (SearchNext(rec));
  }
  // Runs even when SearchFirst failed. The missing-folder test shows that closing a record without
  // a handle is expected to do nothing.
  SearchClose(rec);
  return found;
}

// A folder with one entry of every kind the search distinguishes.
class SearchFolder : public ::testing::Test {
 protected:
  // Builds one entry per kind: plain file, dot-named file, write-protected file, folder, dot-named
  // folder, links to a file and to a folder, a dangling link and a FIFO. The first test maps each
  // to its attribute bits.
  void SetUp() override {
    dir.Write("photo.jpg", std::string(1234, 'x'));
    dir.Write(".hidden.txt", "h");
    dir.Write("locked.txt", "r");
    ::chmod((dir / "locked.txt").c_str(), 0444);
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_directory(dir / ".cache");
    std::filesystem::create_symlink(dir / "photo.jpg", dir / "link.jpg");
    std::filesystem::create_directory_symlink(dir / "sub", dir / "linkdir");
    // The target never exists, so the only bit this link can carry is the reparse point.
    std::filesystem::create_symlink(dir / "missing", dir / "broken");
    ::mkfifo((dir / "pipe").c_str(), 0644);
  }
  // A new fixture, and so a fresh folder, is built for every test.
  TempDir dir;
};

}  // namespace

TEST_F(SearchFolder, ReportsEveryEntryWithSynthesizedAttributes) {
  // "*.*" also matches names without a dot such as "sub" and "pipe", and the "." and ".." entries
  // are reported too.
  auto all = SearchAll(dir.path() + "/*.*", kMaskAll);
  // Each rule gives a bit. A leading dot gives hidden and missing write permission gives
  // read-only. Regular files get archive. A link adds reparse point to its target's kind, and a
  // FIFO gets only system.
  const std::map<std::string, uint32_t> expected = {
      {".", kAttrDirectory},
      {"..", kAttrDirectory},
      {"photo.jpg", kAttrArchive},
      {".hidden.txt", kAttrArchive | kAttrHidden},
      {"locked.txt", kAttrArchive | kAttrReadOnly},
      {"sub", kAttrDirectory},
      {".cache", kAttrDirectory | kAttrHidden},
      {"link.jpg", kAttrArchive | kAttrReparsePoint},
      {"linkdir", kAttrDirectory | kAttrReparsePoint},
      {"broken", kAttrReparsePoint},
      {"pipe", kAttrSystem},
  };
  EXPECT_EQ(all, expected);
}

TEST_F(SearchFolder, MasksFilterByAttributeBits) {
  // The pipe's only bit is system, which this mask lacks.
  auto scan = SearchAll(dir.path() + "/*.*", kMaskFilesAndFolders);
  EXPECT_EQ(scan.count("pipe"), 0u) << "a pipe must never reach the scan";
  EXPECT_EQ(scan.count("sub"), 1u);

  // As the cases show, an entry passes when any of its bits is in the mask. ".cache"
  // (directory|hidden) passes and "sub" (directory alone) does not, so kMaskFiles includes hidden
  // and reparse point but not directory.
  auto files = SearchAll(dir.path() + "/", kMaskFiles);
  EXPECT_EQ(files.count("sub"), 0u) << "a plain folder has only the directory bit";
  EXPECT_EQ(files.count(".cache"), 1u) << "a hidden folder matches through its hidden bit";
  EXPECT_EQ(files.count("linkdir"), 1u);
  EXPECT_EQ(files.count("photo.jpg"), 1u);
}

TEST_F(SearchFolder, FillsSizeAndTimesAndFollowsLinksForSize) {
  QDateParts when;
  when.year = 2020, when.month = 6, when.day = 15, when.hour = 12, when.minute = 34, when.second = 56;
  double expected = 0;
  ASSERT_TRUE(EncodeDateTime(when, expected));
  // A zero first argument leaves that time unset. Only modification and access receive the encoded
  // value, and creation is merely checked to be filled.
  ASSERT_TRUE(SetFileDateTimes(dir / "photo.jpg", 0, expected, expected));

  QSearchRec32 rec;
  ASSERT_TRUE(SearchFirst(dir.path() + "/photo.jpg", kMaskFiles, rec));
  EXPECT_EQ(rec.name, "photo.jpg");
  EXPECT_EQ(rec.size, 1234);
  EXPECT_NEAR(rec.modified, expected, 1e-8);
  EXPECT_NEAR(rec.accessed, expected, 1e-8);
  EXPECT_GT(rec.created, 40000.0);
  EXPECT_FALSE(SearchNext(rec)) << "a named entry is the only result";

  // The link reports its target's 1234 bytes, while isLink still marks the entry itself as a link.
  ASSERT_TRUE(SearchFirst(dir.path() + "/link.jpg", kMaskFiles, rec));
  EXPECT_EQ(rec.size, 1234);
  EXPECT_TRUE(rec.findData.isLink);
}

TEST_F(SearchFolder, GlobPatternAndMissingFolder) {
  auto jpgs = SearchAll(dir.path() + "/*.jpg", kMaskAll);
  EXPECT_EQ(jpgs.size(), 2u);  // photo.jpg and link.jpg

  QSearchRec32 rec;
  // A missing folder leaves the handle null, and SearchNext on that record returns false instead
  // of touching a handle.
  EXPECT_FALSE(SearchFirst(dir.path() + "/nothing-here/*.*", kMaskAll, rec));
  EXPECT_EQ(rec.handle, nullptr);
  EXPECT_FALSE(SearchNext(rec));
  SearchClose(rec);  // harmless without a handle
}

TEST(GetDiskFileInfo, FillsTheRecordAndExpandsTheFolder) {
  TempDir dir;
  dir.Write("a.jpg", "12345");
  std::filesystem::create_directory(dir / "sub");
  ::chmod((dir / "a.jpg").c_str(), 0640);
  QDiskFileInfo info;
  // The "/./", doubled separator and ".." are resolved, so fullName equals the plain path of
  // a.jpg.
  ASSERT_TRUE(GetDiskFileInfo(dir.path() + "/sub/.//../a.jpg", info));
  EXPECT_EQ(info.fullName, dir / "a.jpg");
  EXPECT_EQ(info.size, 5);
  // Mode 0640 still allows the owner to write, so read-only is not set; only archive remains.
  EXPECT_EQ(info.attributes, kAttrArchive);
  EXPECT_EQ(info.mode, 0640u);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "a.jpg").c_str(), &st), 0);
  // The raw and double times must come from the same conversion helpers as applied to stat's own
  // value.
  EXPECT_EQ(info.modifiedRaw, TimespecToFileTime(st.st_mtim));
  EXPECT_NEAR(info.modified, TimespecToDateTime(st.st_mtim), 1e-9);
}

TEST(GetDiskFileInfo, FolderAndMissingCases) {
  TempDir dir;
  std::filesystem::create_directory(dir / "plain");
  std::filesystem::create_directory(dir / ".hidden");
  QDiskFileInfo info;
  // A plain folder yields false, while a dot-named folder, even with a trailing separator, yields
  // true.
  EXPECT_FALSE(GetDiskFileInfo(dir / "plain", info));
  EXPECT_TRUE(GetDiskFileInfo(dir / ".hidden/", info));
  EXPECT_FALSE(GetDiskFileInfo(dir / "missing", info));
  EXPECT_FALSE(GetDiskFileInfo("", info));
}

TEST(GetDiskFileInfo, ReportsSizesBeyondFourGiB) {
  TempDir dir;
  const std::string name = dir.Write("big.bin", "");
  // 5 × 2^30 = 5368709120 exceeds 2^32 = 4294967296, so a size field narrower than 64 bits would
  // fail here. truncate makes a sparse file, and the test is skipped where that is refused.
  const int64_t fiveGiB = 5368709120LL;
  if (::truncate(name.c_str(), fiveGiB) != 0) GTEST_SKIP() << "no sparse files here";
  QDiskFileInfo info;
  ASSERT_TRUE(GetDiskFileInfo(name, info));
  EXPECT_EQ(info.size, fiveGiB);
}

TEST(FolderQueries, ExistsAndIsEmpty) {
  TempDir dir;
  std::filesystem::create_directories(dir / "holder/empty");
  std::filesystem::create_directory(dir / "bare");
  dir.Write("hiddenonly/.x", "");
  dir.Write("file.txt", "x");

  EXPECT_TRUE(FolderExists(dir.path()));
  EXPECT_TRUE(FolderExists(dir.path() + "/"));
  EXPECT_FALSE(FolderExists(dir / "file.txt"));
  EXPECT_FALSE(FolderExists(dir / "missing"));
  EXPECT_FALSE(FolderExists(""));

  // A missing folder counts as empty. An empty subfolder or a folder with only a dot file counts
  // as content.
  EXPECT_TRUE(FolderIsEmpty(dir / "missing"));
  EXPECT_TRUE(FolderIsEmpty(dir / "bare"));
  EXPECT_FALSE(FolderIsEmpty(dir / "holder")) << "an empty subfolder is content";
  EXPECT_FALSE(FolderIsEmpty(dir / "hiddenonly"));
}

TEST(FolderQueries, NearestExistingAndNormalize) {
  TempDir dir;
  std::filesystem::create_directory(dir / "a");
  EXPECT_EQ(NearestExistingFolder(dir / "a"), dir / "a");
  // An existing path comes back as given, but a path found by climbing ends in a separator. A
  // relative path gives "".
  EXPECT_EQ(NearestExistingFolder(dir / "a/x/y/z"), dir / "a/");
  EXPECT_EQ(NearestExistingFolder("relative/missing"), "");
  EXPECT_EQ(NormalizeFolder("   "), "/");
  // Surrounding spaces are trimmed before climbing, and blank text ends at the root.
  EXPECT_EQ(NormalizeFolder("  " + (dir / "a/x") + " "), dir / "a/");
}

TEST(FolderRelation, ComparesNormalizedAbsolutePathsByPrefix) {
  struct Case {
    const char* first;
    const char* second;
    int relation;
  };
  // Results are 0 for the same folder, 1 when the first contains the second, 2 for the reverse and
  // -1 otherwise. Comparison is by whole components, so "/photo" does not contain "/photos". It is
  // case-sensitive, and empty or blank input gives -1.
  const Case cases[] = {
      {"/photos", "/photos/", 0},
      {"/photos/./2019/..", "/photos", 0},
      {"/photos", "/photos/2019", 1},
      {"/photos/2019", "/photos", 2},
      {"/photo", "/photos", -1},
      {"/photos", "/photo", -1},
      {"/photos", "/backup/photos", -1},
      {"/backup/photos", "/photos", -1},
      {"/Photos", "/photos", -1},
      {"/", "/srv/photos", 1},
      {"//photos//2019", "/photos", 2},
      {"", "/photos", -1},
      {"/photos", "  ", -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FolderRelation(c.first, c.second), c.relation) << c.first << " vs " << c.second;

  const std::string cwd = std::filesystem::current_path().string();
  // "photos" becomes cwd/photos, which contains cwd/photos/x, so the result is 1.
  EXPECT_EQ(FolderRelation("photos", cwd + "/photos/x"), 1) << "relative paths start at the working folder";
}

TEST(FileTimes, SetsAccessAndModificationExactly) {
  TempDir dir;
  const std::string name = dir.Write("t.txt", "x");
  // Both values carry a non-zero sub-second part, so exact equality shows every nanosecond is
  // kept.
  const int64_t mtime = 1600000000LL * 1000000000LL + 123456789;
  const int64_t atime = 1500000000LL * 1000000000LL + 987654321;
  ASSERT_TRUE(SetFileTimes(name, 0, mtime, atime));
  struct stat st {};
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(TimespecToFileTime(st.st_mtim), mtime);
  EXPECT_EQ(TimespecToFileTime(st.st_atim), atime);

  // Zero leaves a time alone.
  ASSERT_TRUE(SetFileTimes(name, 0, 0, mtime));
  // Passing zero kept the modification time, while access took the mtime value.
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(TimespecToFileTime(st.st_mtim), mtime);
  EXPECT_EQ(TimespecToFileTime(st.st_atim), mtime);

  EXPECT_FALSE(SetFileTimes(dir / "missing", 0, mtime, mtime));
}

TEST(FileTimes, DateTimeValuesRoundTripThroughTheFile) {
  TempDir dir;
  const std::string name = dir.Write("t.txt", "x");
  const double when = EncodeDate(2019, 3, 31) + 0.1;  // about 02:24, a DST change day in Europe
  ASSERT_TRUE(SetFileDateTimes(name, when, when, when));
  QDiskFileInfo info;
  ASSERT_TRUE(GetDiskFileInfo(name, info));
  // Compared as formatted dates, so rounding in the stored time cannot fail the check.
  EXPECT_EQ(FormatDate("-", info.modified), FormatDate("-", when));
  EXPECT_TRUE(SetFilePermissions(name, 0600));
  ASSERT_TRUE(GetDiskFileInfo(name, info));
  EXPECT_EQ(info.mode, 0600u);
}

TEST(PathText, PartsOfPaths) {
  struct Case {
    const char* path;
    const char* root;
    const char* parentKeep;
    const char* parentNoKeep;
    const char* last;
  };
  // The flag decides whether the root is its own parent: "/" gives "/" when true and "" when
  // false. A relative path has no root and no parent.
  const Case cases[] = {
      {"/a/b/", "/", "/a/", "/a/", "b"},
      {"/a/b", "/", "/a/", "/a/", "b"},
      {"/a", "/", "/", "/", "a"},
      {"/", "/", "/", "", ""},
      {"  /a/b ", "/", "/a/", "/a/", "b"},
      {"a/b", "", "", "", "b"},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathRoot(c.path), c.root) << '"' << c.path << '"';
    EXPECT_EQ(ParentFolder(c.path, true), c.parentKeep) << '"' << c.path << '"';
    EXPECT_EQ(ParentFolder(c.path, false), c.parentNoKeep) << '"' << c.path << '"';
    EXPECT_EQ(LastPathPart(c.path), c.last) << '"' << c.path << '"';
  }
}

TEST(PathText, SeparatorsExtensionsAndQuotes) {
  // Empty text gets no separator, so it never turns into the root.
  EXPECT_EQ(AddBackslash(""), "");
  EXPECT_EQ(AddBackslash("/a"), "/a/");
  EXPECT_EQ(AddBackslash("/a/"), "/a/");
  EXPECT_EQ(RemoveBackslash("/"), "/");
  EXPECT_EQ(RemoveBackslash("/a/"), "/a");
  EXPECT_EQ(RemoveBackslash("/a"), "/a");

  EXPECT_EQ(ChangeExt("a.png", ".jpg"), "a.jpg");
  EXPECT_EQ(ChangeExt("a.png", "jpg"), "a.jpg");
  EXPECT_EQ(ChangeExt("/x/noext", "jpg"), "/x/noext.jpg");
  EXPECT_EQ(ChangeExt("/x.v2/file", ".jpg"), "/x.v2/file.jpg");
  // Only the part after the last dot of the last component is replaced; "/x.v2/file" has no
  // extension.
  EXPECT_EQ(ChangeExt("a.tar.gz", ".x"), "a.tar.x");

  const std::string list = ".jpg.jpeg.jpe.";
  EXPECT_TRUE(ExtInList("/p/IMG.JPG", list));
  // Case-insensitive: ".JPG" matches. ".jp" is found inside ".jpg" in the list.
  EXPECT_TRUE(ExtInList("a.jp", list)) << "membership is a substring test";
  EXPECT_FALSE(ExtInList("a.png", list));
  EXPECT_FALSE(ExtInList("noext", list));
  EXPECT_FALSE(ExtInList("dotted.", list)) << "a bare dot is no extension";
  EXPECT_FALSE(ExtInList("/p.jpg/file", list));

  EXPECT_EQ(QuotePath(""), "");
  EXPECT_EQ(QuotePath("/a b"), "\"/a b\"");
  // Already quoted text is not quoted again.
  EXPECT_EQ(QuotePath("\"/a b\""), "\"/a b\"");
  // QuoteIfSpaces trims first and then quotes only when a space remains inside.
  EXPECT_EQ(QuoteIfSpaces("  /a b "), "\"/a b\"");
  EXPECT_EQ(QuoteIfSpaces(" /ab "), "/ab");
  EXPECT_EQ(QuoteIfSpaces("\"/a b\""), "\"/a b\"");
}

TEST(SpecialFolders, UserFoldersFromXdgWithFallback) {
  TempDir dir;
  const char* oldHome = std::getenv("HOME");
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  // Copies are taken because setenv may invalidate the pointers getenv returned.
  std::string savedHome = oldHome ? oldHome : "", savedConfig = oldConfig ? oldConfig : "";
  ::setenv("HOME", dir.path().c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");

  // Without a user-dirs file, the folder falls back to HOME plus the English name, ending in a
  // separator.
  EXPECT_EQ(DocumentsFolder(), dir / "Documents/");
  EXPECT_EQ(PicturesFolder(), dir / "Pictures/");

  // With XDG_CONFIG_HOME unset, the file is read under HOME/.config. $HOME is expanded and escaped
  // quotes are unescaped.
  dir.Write(".config/user-dirs.dirs",
            "# written by xdg-user-dirs-update\n"
            "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
            "XDG_PICTURES_DIR=\"/srv/Bilder \\\"neu\\\"\"\n");
  EXPECT_EQ(DocumentsFolder(), dir / "Dokumente/");
  EXPECT_EQ(PicturesFolder(), "/srv/Bilder \"neu\"/");

  if (oldHome) ::setenv("HOME", savedHome.c_str(), 1); else ::unsetenv("HOME");
  if (oldConfig) ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
}

TEST(SpecialFolders, ProgramAndSystemFolders) {
  const std::string program = ProgramFolder();
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(program.back(), '/');
  EXPECT_TRUE(FolderExists(program));
  // WindowsFolder is empty here, and an empty path relates to nothing.
  EXPECT_EQ(WindowsFolder(), "");
  EXPECT_EQ(FolderRelation("/etc", WindowsFolder()), -1);
}
