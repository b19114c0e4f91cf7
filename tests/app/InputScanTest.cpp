// The input folder page: scan order and filter, totals, links and loops,
// status texts, path expansion and the rule for moving on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "ExtLists.h"
#include "FFBasic.h"
#include "FakeDialogs.h"
#include "InputScan.h"
#include "TempDir.h"
#include "WinUtils.h"

namespace fs = std::filesystem;
using InputScan::QInputPage;

namespace {

// The convertible list as the reader table gives it.
const char kConvertible[] =
    ".jpg.jpeg.jif.jfif.J.jpe.bmp.dib.rle.png.tif.tiff.tim.gif.giff.jp2.jpc.j2k.j2c.tga.targa.pcx"
    ".rgb.rgba.bw.sgi.ras.sun.im1.rast.pnm.ppm.pgm.bay.tp2";

// Sets the convertible list and the subfolder choice before SetInputFolder, because the scan runs
// inside that call and reads both fields; the returned page already holds the items and totals.
QInputPage PageFor(const std::string& folder, bool subfolders = true) {
  QInputPage page;
  page.convertibleList = kConvertible;
  page.includeSubfolders = subfolders;
  InputScan::SetInputFolder(page, folder);
  return page;
}

// Cuts the root and one separator from each full path, so root "/tmp/t" and item
// "/tmp/t/sub1/c.png" give "sub1/c.png"; the root must be passed without a trailing slash and
// every item must lie under it.
std::vector<std::string> RelativePaths(const QInputPage& page, const std::string& root) {
  std::vector<std::string> out;
  for (const auto& item : page.items) out.push_back(item.FullPath().substr(root.size() + 1));
  return out;
}

// Files of a folder come before those of its subfolders, and every subtree is
// one unbroken run (depth first), whatever order the file system lists in.
void ExpectDepthFirst(const std::vector<std::string>& paths) {
  // Keeps everything up to and including the last slash; a top-level file gives "" because rfind
  // returns npos and npos + 1 wraps to 0.
  auto folderOf = [](const std::string& p) { return p.substr(0, p.rfind('/') + 1); };
  std::set<std::string> prefixes;
  for (const auto& p : paths) {
    std::string f = folderOf(p);
    // Adds each ancestor prefix of the folder, always ending in '/': "sub1/deep/" adds "sub1/" and
    // "sub1/deep/".
    for (size_t i = f.find('/'); i != std::string::npos; i = f.find('/', i + 1)) prefixes.insert(f.substr(0, i + 1));
  }
  // The empty prefix stands for the root and matches every path, so the root's own files must lead
  // the whole list.
  prefixes.insert("");
  for (const std::string& prefix : prefixes) {
    std::vector<size_t> at;
    // Indices of all paths under this prefix, in list order.
    for (size_t i = 0; i < paths.size(); ++i)
      if (paths[i].compare(0, prefix.size(), prefix) == 0) at.push_back(i);
    if (at.empty()) continue;
    // Consecutive indices satisfy last - first + 1 == count; indices 2, 3 and 5 give 4 against 3,
    // so a split subtree fails.
    EXPECT_EQ(at.back() - at.front() + 1, at.size()) << "subtree " << prefix << " is split";
    // The folder's own files lead its run.
    bool seenDeeper = false;
    // An own file of the folder after any deeper file fails the check.
    for (size_t i : at) {
      bool own = folderOf(paths[i]) == prefix;
      EXPECT_FALSE(own && seenDeeper) << paths[i] << " follows a subfolder's file";
      seenDeeper |= !own;
    }
  }
}

TEST(InputScan, FilterOrderAndTotals) {
  TempDir dir;
  dir.Write("b.jpg", "12345");
  dir.Write("a.txt", "123");
  dir.Write("noext", "1234567");
  dir.Write("desktop.ini", "x");
  dir.Write("Thumbs.db", "x");
  dir.Write("x.LNK", "x");
  dir.Write("y.$$$", "x");
  dir.Write("sub1/c.png", "1");
  dir.Write("sub1/deep/d.gif", "12");
  dir.Write("sub1/deep/z.txt", "12");
  dir.Write("sub2/E.JPG", "1234");
  dir.Write("folder.lnk/f.jpg", "never seen");
  dir.Write("sub1/DESKTOP.INI", "x");

  QInputPage page = PageFor(dir.path());
  std::vector<std::string> paths = RelativePaths(page, dir.path());
  // A multiset compares the contents without regard to order; the order is checked separately by
  // ExpectDepthFirst.
  std::multiset<std::string> got(paths.begin(), paths.end());
  EXPECT_EQ(got, (std::multiset<std::string>{"b.jpg", "a.txt", "noext", "sub1/c.png", "sub1/deep/d.gif",
                                             "sub1/deep/z.txt", "sub2/E.JPG"}));
  ExpectDepthFirst(paths);

  for (size_t i = 0; i < page.items.size(); ++i) {
    const auto& item = page.items[i];
    // Each item's ListIndex equals its position in page.items.
    EXPECT_EQ(item.ListIndex, static_cast<int32_t>(i));
    EXPECT_TRUE(item.Keep);
    EXPECT_EQ(item.Folder.back(), '/');
    // Size matches the real file size read back from disk.
    EXPECT_EQ(item.Size, static_cast<int64_t>(fs::file_size(item.FullPath())));
    EXPECT_GT(item.Modified, 40000);  // a plausible date value, taken from the listing
    if (item.FileName == "E.JPG") {
      // The extension is stored lower-cased: E.JPG gives ".jpg".
      EXPECT_EQ(item.Ext, ".jpg");
    }
    if (item.FileName == "noext") {
      EXPECT_EQ(item.Ext, "");
    }
  }
  // Every listed file counts, convertible or not: 5 + 3 + 7 + 1 + 2 + 2 + 4 = 24 bytes, the size
  // shown in the status text below.
  EXPECT_EQ(page.totals.TotalInputSize, 5 + 3 + 7 + 1 + 2 + 2 + 4);
  EXPECT_EQ(page.totals.KeptSize, page.totals.TotalInputSize);
  // Only b.jpg, c.png, d.gif and E.JPG are in the convertible list; a.txt, noext and z.txt are
  // not.
  EXPECT_EQ(page.totals.OptimizableCount, 4);
  EXPECT_EQ(page.totals.ShortcutCount, 2);  // x.LNK and folder.lnk were left out
  // Plural "files", a total under a kilobyte printed in bytes, and the shortcut sentence added
  // because ShortcutCount is not zero.
  EXPECT_EQ(InputScan::InputStatusText(page),
            "Found 4 optimizable files. Total folder size: 24 bytes. Shortcut files/folders weren't followed.");
}

// With subfolders off, the 5000-byte file in sub is neither listed nor added to the total.
TEST(InputScan, WithoutSubfoldersOnlyTheFolderItself) {
  TempDir dir;
  dir.Write("a.jpg", "1");
  dir.Write("sub/big.jpg", std::string(5000, 'x'));
  QInputPage page = PageFor(dir.path(), false);
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_EQ(page.items[0].FileName, "a.jpg");
  EXPECT_EQ(page.totals.TotalInputSize, 1);
}

// Three folder links: one loops back to the root, one is a second way into sub, one leads outside;
// each file is listed once and the total is 1 + 2 + 3 = 6.
TEST(InputScan, LinkedFoldersAreFollowedButNeverEnteredTwice) {
  TempDir dir, outside;
  dir.Write("root/a.jpg", "1");
  dir.Write("root/sub/b.jpg", "22");
  outside.Write("c.jpg", "333");
  fs::create_directory_symlink(dir / "root", dir / "root/sub/loop");      // back to an ancestor
  fs::create_directory_symlink(dir / "root/sub", dir / "root/zz-again");  // a second way in
  fs::create_directory_symlink(outside.path(), dir / "root/elsewhere");   // outside the tree
  QInputPage page = PageFor(dir / "root");
  std::multiset<std::string> names;
  for (const auto& item : page.items) names.insert(item.FileName);
  EXPECT_EQ(names, (std::multiset<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
  EXPECT_EQ(page.totals.TotalInputSize, 6);
}

// A FIFO and a dangling link are skipped even with a .jpg name; a link to a regular file is listed
// under its own name.
TEST(InputScan, OnlyRegularFilesAreListed) {
  TempDir dir;
  dir.Write("real.jpg", "1");
  ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
  fs::create_symlink(dir / "missing.jpg", dir / "broken.jpg");
  fs::create_symlink(dir / "real.jpg", dir / "alias.jpg");
  QInputPage page = PageFor(dir.path());
  std::set<std::string> names;
  for (const auto& item : page.items) names.insert(item.FileName);
  EXPECT_EQ(names, (std::set<std::string>{"real.jpg", "alias.jpg"}));
}

// Root bypasses permission bits, so the locked folder would still be read and the test would prove
// nothing.
TEST(InputScan, UnreadableSubfolderContributesNothing) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  TempDir dir;
  dir.Write("a.jpg", "1");
  dir.Write("locked/b.jpg", "1");
  fs::permissions(dir / "locked", fs::perms::none);
  QInputPage page = PageFor(dir.path());
  // Permissions are restored before the ASSERT, so a failing check does not leave an unreadable
  // folder behind.
  fs::permissions(dir / "locked", fs::perms::owner_all);
  ASSERT_EQ(page.items.size(), 1u);
}

// Membership is a substring search of the dotted list: ".jp" occurs inside ".jpg", while a bare
// dot, no extension and ".bak" are not members.
TEST(InputScan, ExtensionMembershipIsASubstringTest) {
  struct {
    const char* name;
    bool optimizable;
  } cases[] = {
      {"p.jpg", true}, {"p.JPEG", true}, {"p.jp", true},   {"p.J", true},  // ".j" occurs in ".jpg"
      {"p.txt", false}, {"p", false},    {"p.", false},    {".jpg", true}, {"p.jpg.bak", false},
  };
  for (const auto& c : cases) {
    // LowerExt lower-cases the last extension, so p.JPEG is looked up as ".jpeg" and p.jpg.bak as
    // ".bak".
    std::string ext = ExtLists::LowerExt(c.name);
    EXPECT_EQ(ExtLists::InList(ext, kConvertible), c.optimizable) << c.name;
  }
}

// The texts in order: no folder gives "", a folder with no items, items with nothing optimizable,
// then counts with singular "file" for 1.
TEST(InputScan, StatusTexts) {
  QInputPage page;
  EXPECT_EQ(InputScan::InputStatusText(page), "");
  page.inputFolder = "/x/";
  EXPECT_EQ(InputScan::InputStatusText(page), "No input files found.");
  page.items.resize(2);
  EXPECT_EQ(InputScan::InputStatusText(page), "No optimizable files found.");
  page.totals.OptimizableCount = 1;
  page.totals.TotalInputSize = 1500;
  EXPECT_EQ(InputScan::InputStatusText(page), "Found 1 optimizable file. Total folder size: 1.5 kB.");
  page.totals.OptimizableCount = 3;
  page.totals.TotalInputSize = 2621440;
  // 2621440 is exactly 2.5 × 1048576, so megabytes here count 1024 × 1024 bytes.
  EXPECT_EQ(InputScan::InputStatusText(page), "Found 3 optimizable files. Total folder size: 2.5 MB.");
  page.totals.OptimizableCount = 12345;
  // Counts are grouped in thousands with commas.
  EXPECT_EQ(InputScan::InputStatusText(page), "Found 12,345 optimizable files. Total folder size: 2.5 MB.");
}

TEST(InputScan, InputPathIsTrimmedAndExpanded) {
  std::string cwd = fs::current_path().string();
  struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  /photos/2019/ \t\n", "/photos/2019/"},
      {"\x01/photos\x1f", "/photos"},
      {"/a/./b/../c", "/a/c"},
      {"rel/x", cwd + "/rel/x"},
  };
  // Whitespace and control characters are cut from both ends, "." and ".." are resolved, a
  // trailing slash stays, and a relative path is joined to the current directory.
  for (const auto& c : cases) EXPECT_EQ(InputScan::ExpandInputPath(c.in), c.out) << c.in;
}

TEST(InputScan, RescanResetsMarksAndMakesDuplicatesStale) {
  TempDir dir;
  dir.Write("a.jpg", "1");
  std::vector<std::string> statuses;
  QInputPage page;
  page.convertibleList = kConvertible;
  page.showStatus = [&](const std::string& s) { statuses.push_back(s); };
  // The padded text is trimmed before it is stored as inputFolder.
  InputScan::SetInputFolder(page, "  " + dir.path() + "  ");
  EXPECT_EQ(page.inputFolder, dir.path());
  // The counting message is shown before the scan's result; a one-byte total still reads "1
  // bytes".
  EXPECT_EQ(statuses, (std::vector<std::string>{"Counting files...",
                                                "Found 1 optimizable file. Total folder size: 1 bytes."}));
  // Both marks are cleared first so that only the rescan can set them back.
  page.items[0].Keep = false;
  page.duplicatesStale = false;
  InputScan::Rescan(page);
  EXPECT_TRUE(page.items[0].Keep);
  EXPECT_TRUE(page.duplicatesStale);
  // An empty folder text clears everything.
  InputScan::SetInputFolder(page, "");
  EXPECT_TRUE(page.items.empty());
  EXPECT_EQ(page.totals.TotalInputSize, 0);
  // Clearing reports an empty status text.
  EXPECT_EQ(statuses.back(), "");
}

TEST(InputScan, CountKeptSumsOnlyKeptFiles) {
  InputScan::QInputList items(3);
  items[0].Size = 10;
  items[1].Size = 20;
  items[1].Keep = false;
  items[2].Size = 30;
  InputScan::QScanTotals totals;
  // KeptSize adds only items with Keep set; items 0 and 2 keep the default and count, giving 10 +
  // 30 = 40.
  InputScan::CountKept(items, totals);
  EXPECT_EQ(totals.KeptSize, 40);
}

TEST(InputScan, ResetRunFieldsLeavesScanFieldsAndKeep) {
  InputScan::QItemData item;
  item.FileName = "a.jpg";
  item.Keep = false;
  item.Processed = item.Failed = item.Converted = true;
  item.OutputSize = 99;
  item.Note = "x";
  InputScan::QInputList items{item};
  // Per-run results (flags, output size, note) are cleared, while the scan fields and the user's
  // Keep choice survive.
  InputScan::ResetRunFields(items);
  EXPECT_FALSE(items[0].Processed || items[0].Failed || items[0].Converted);
  EXPECT_EQ(items[0].OutputSize, 0);
  EXPECT_EQ(items[0].Note, "");
  EXPECT_EQ(items[0].FileName, "a.jpg");
  EXPECT_FALSE(items[0].Keep);
}

TEST(InputScanLeave, GoingBackIsAlwaysAllowed) {
  QInputPage page;
  FakeDialogs dialogs;
  // Calls with (1, 0) and (0, 0) return true on an empty page without opening any dialog.
  EXPECT_TRUE(InputScan::CanLeave(page, 1, 0, dialogs));
  EXPECT_TRUE(InputScan::CanLeave(page, 0, 0, dialogs));
  EXPECT_TRUE(dialogs.browseTitles.empty() && dialogs.errors.empty() && dialogs.questions.empty());
}

TEST(InputScanLeave, EmptyFolderOpensTheChooserInstead) {
  TempDir dir;
  dir.Write("pics/a.jpg", "1");
  QInputPage page;
  page.convertibleList = kConvertible;
  // The chooser starts at the nearest existing ancestor of this path with a trailing slash:
  // dir/gone/deeper gives "dir/".
  page.lastUsedFolder = dir / "gone/deeper";  // starts at the nearest existing folder
  FakeDialogs dialogs;
  dialogs.browseResults = {"", dir / "pics"};
  // The empty reply stands for Cancel, so the page stays empty and moving on is refused.
  EXPECT_FALSE(InputScan::CanLeave(page, 0, 1, dialogs));  // cancelled
  EXPECT_EQ(page.inputFolder, "");
  // A chosen folder is scanned and recorded as last used, yet this call still refuses, so the scan
  // result is seen first.
  EXPECT_FALSE(InputScan::CanLeave(page, 0, 1, dialogs));  // chosen, but Next is pressed again
  EXPECT_EQ(dialogs.browseTitles, (std::vector<std::string>{"Choose Input Folder", "Choose Input Folder"}));
  EXPECT_EQ(dialogs.browseStarts[0], dir.path() + "/");
  EXPECT_EQ(page.inputFolder, dir / "pics");
  EXPECT_EQ(page.lastUsedFolder, dir / "pics");
  EXPECT_EQ(page.items.size(), 1u);
  // With a folder holding an optimizable file, the third call passes without any error or
  // question.
  EXPECT_TRUE(InputScan::CanLeave(page, 0, 1, dialogs));
  EXPECT_TRUE(dialogs.errors.empty() && dialogs.questions.empty());
}

TEST(InputScanLeave, MissingFolderAndDroppedFileAreRefused) {
  TempDir dir;
  std::string file = dir.Write("photo.jpg", "1");
  // A missing path and a path to a plain file both list nothing and get the same error.
  for (const std::string& path : {dir / "nope", file}) {
    QInputPage page = PageFor(path);
    EXPECT_EQ(InputScan::InputStatusText(page), "No input files found.");
    FakeDialogs dialogs;
    EXPECT_FALSE(InputScan::CanLeave(page, 0, 1, dialogs));
    EXPECT_EQ(dialogs.errors,
              (std::vector<std::string>{"The folder you selected doesn't exist. Please choose another folder."}));
  }
}

// A folder with no optimizable files asks one yes/no question with No as default, and the answer
// decides; each pass uses fresh dialogs.
TEST(InputScanLeave, NothingToOptimizeAsksWithNoAsDefault) {
  TempDir dir;
  dir.Write("notes.txt", "1");
  QInputPage page = PageFor(dir.path());
  for (auto answer : {DialogService::Answer::No, DialogService::Answer::Yes}) {
    FakeDialogs dialogs;
    dialogs.answers = {answer};
    EXPECT_EQ(InputScan::CanLeave(page, 0, 1, dialogs), answer == DialogService::Answer::Yes);
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].text, "Nothing to optimize in that folder. Are you sure you wish to continue?");
    EXPECT_EQ(dialogs.questions[0].defaultButton, DialogService::DefaultButton::No);
  }
}

TEST(InputScan, ExploreFolderOpensTheFolderPart) {
  TempDir dir;
  std::string file = dir.Write("a.jpg", "1");
  FakeDialogs dialogs;
  InputScan::ExploreFolder(dir.path(), dialogs);
  // For a file, the containing folder is opened, with a trailing slash; the empty path opens
  // nothing.
  InputScan::ExploreFolder(file, dialogs);
  InputScan::ExploreFolder("", dialogs);
  EXPECT_EQ(dialogs.opened, (std::vector<std::string>{dir.path(), dir.path() + "/"}));
}

}  // namespace

namespace {

TEST(ExtLists, BuiltFromTheReaderTable) {
  // Restores the tables first so that an earlier removal does not change the lists built here.
  FileFmtDef::FFRestoreTables();
  ExtLists::QExtLists lists = ExtLists::BuildExtensionLists();
  EXPECT_EQ(lists.jpeg, ".jpg.jpeg.jif.jfif.J.jpe");
  EXPECT_EQ(lists.convertible, kConvertible);
  for (const char* ext : {".gif", ".jpg", ".avi", ".wav", ".mp3", ".xpm", ".cine", ".wmv"})
    EXPECT_TRUE(ExtLists::InList(ext, lists.readable)) << ext;
  EXPECT_FALSE(ExtLists::InList(".txt", lists.readable));
  EXPECT_FALSE(ExtLists::InList(".xpm", lists.convertible));  // readable, but not converted

  // A format whose library is missing leaves every list.
  FFBasic::FFRemoveFormat(9, FFBasic::kReaders);
  // After the removal, rebuilt lists lack .png in both convertible and readable.
  lists = ExtLists::BuildExtensionLists();
  EXPECT_FALSE(ExtLists::InList(".png", lists.convertible));
  EXPECT_FALSE(ExtLists::InList(".png", lists.readable));
  // Restores the tables so later tests see the full set.
  FileFmtDef::FFRestoreTables();
}

}  // namespace
