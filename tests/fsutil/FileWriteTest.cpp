// Writing and copying files without ever leaving a partial file behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "NoReplaceFallbacks.h"
#include "TempDir.h"
#include "WinUtils.h"

using namespace WinUtils;

namespace {

std::string ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(BinToFile, WritesAndReplaces) {
  TempDir dir;
  const std::string name = dir / "out.jpg";
  ASSERT_TRUE(BinToFile(name, "abcdef", 6));
  EXPECT_EQ(ReadAll(name), "abcdef");

  ::chmod(name.c_str(), 0444);  // a read-only file is replaced as well
  ASSERT_TRUE(BinToFile(name, "xy", 2));
  EXPECT_EQ(ReadAll(name), "xy");

  ASSERT_TRUE(BinToFile(name, "ignored", 0));
  EXPECT_EQ(ReadAll(name), "");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.jpg"});
}

TEST(BinToFile, FailureLeavesNothingBehind) {
  TempDir dir;
  std::filesystem::create_directory(dir / "taken");
  dir.Write("taken/keep.txt", "k");
  EXPECT_FALSE(BinToFile(dir / "taken", "data", 4)) << "a folder is never replaced";
  EXPECT_FALSE(BinToFile(dir / "missing/out.jpg", "data", 4));
  EXPECT_FALSE(BinToFile("", "data", 4));
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"taken"});
  EXPECT_EQ(ReadAll(dir / "taken/keep.txt"), "k");
}

TEST(CopyFileWithProgress, CopiesContentTimeAndPermissions) {
  TempDir dir;
  std::string content(2 * kCopyChunkSize + 12345, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 1000);
  const std::string source = dir.Write("in.raw", content);
  ::chmod(source.c_str(), 0640);
  const int64_t mtime = 1262304000LL * 1000000000LL + 500000000;  // 2010-01-01, with a fraction
  ASSERT_TRUE(SetFileTimes(source, 0, mtime, mtime));

  std::vector<std::pair<int64_t, int64_t>> calls;
  CopyResult r = CopyFileWithProgress(source, dir / "out.raw", [&](int64_t copied, int64_t total) {
    calls.emplace_back(copied, total);
    return true;
  });
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(ReadAll(dir / "out.raw"), content);
  const int64_t total = static_cast<int64_t>(content.size());
  const std::vector<std::pair<int64_t, int64_t>> expected = {
      {kCopyChunkSize, total}, {2 * kCopyChunkSize, total}, {total, total}};
  EXPECT_EQ(calls, expected);

  struct stat st {};
  ASSERT_EQ(::stat((dir / "out.raw").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(TimespecToFileTime(st.st_mtim), mtime);
}

TEST(CopyFileWithProgress, ReplacesAnExistingDestination) {
  TempDir dir;
  const std::string source = dir.Write("in.txt", "new content");
  const std::string dest = dir.Write("out.txt", "old and longer content");
  ::chmod(dest.c_str(), 0444);
  CopyResult r = CopyFileWithProgress(source, dest);
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(ReadAll(dest), "new content");

  // Copying a file onto itself must not truncate it first.
  r = CopyFileWithProgress(source, source);
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(ReadAll(source), "new content");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"in.txt", "out.txt"}));
}

TEST(CopyFileWithProgress, CancelLeavesNoPartialFile) {
  TempDir dir;
  const std::string source = dir.Write("in.raw", std::string(3 * kCopyChunkSize, 'x'));
  int calls = 0;
  auto cancelAtSecond = [&](int64_t, int64_t) { return ++calls < 2; };

  CopyResult r = CopyFileWithProgress(source, dir / "out.raw", cancelAtSecond);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"in.raw"});

  // A cancelled copy keeps an existing destination as it was.
  const std::string dest = dir.Write("prev.raw", "previous");
  calls = 0;
  r = CopyFileWithProgress(source, dest, cancelAtSecond);
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(ReadAll(dest), "previous");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"in.raw", "prev.raw"}));
}

TEST(CopyFileWithProgress, FailuresGiveAReasonAndNoFile) {
  TempDir dir;
  const std::string source = dir.Write("in.txt", "x");
  std::filesystem::create_directory(dir / "folder");
  ::mkfifo((dir / "pipe").c_str(), 0644);

  struct Case {
    std::string source, dest, reasonPart;
  };
  const Case cases[] = {
      {dir / "missing.txt", dir / "out1", "No such file"},
      {source, dir / "nofolder/out2", "Cannot create"},
      {dir / "folder", dir / "out3", "not a regular file"},
      {dir / "pipe", dir / "out4", "not a regular file"},
      {source, dir / "folder", "Cannot write"},
  };
  for (const Case& c : cases) {
    CopyResult r = CopyFileWithProgress(c.source, c.dest);
    EXPECT_FALSE(r.ok) << c.source;
    EXPECT_FALSE(r.cancelled);
    EXPECT_NE(r.reason.find(c.reasonPart), std::string::npos) << r.reason;
  }
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"folder", "in.txt", "pipe"}));
  EXPECT_TRUE(FolderIsEmpty(dir / "folder"));
}

TEST(CopyFileWithProgress, EmptySourceGivesAnEmptyCopy) {
  TempDir dir;
  const std::string source = dir.Write("empty", "");
  int calls = 0;
  CopyResult r = CopyFileWithProgress(source, dir / "copy", [&](int64_t, int64_t) { return ++calls > 0; });
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(ReadAll(dir / "copy"), "");
}

TEST(FreeSpace, ExistingAndNotYetExistingFolders) {
  TempDir dir;
  const int64_t here = FreeSpace(dir.path());
  EXPECT_GT(here, 0);
  EXPECT_GT(FreeSpace(dir / "not/yet/made"), 0) << "measured on the nearest existing folder";
  EXPECT_EQ(FreeSpace(""), -1);
}

// Descriptors this process holds open.
size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// The end of a run flushes each output volume once: folders on one volume
// share one watch, a folder that does not exist is passed over, and nothing
// stays open after the flush (or when a run is forgotten without one).
TEST(VolumeSync, OneWatchPerVolumeAndNothingLeftOpen) {
  TempDir dir;
  dir.Write("a/x.txt", "x");
  dir.Write("b/c/y.txt", "y");
  const size_t before = OpenDescriptors();
  {
    WinUtils::VolumeSync volumes;
    volumes.Watch(dir / "a");
    volumes.Watch(dir / "b/c");
    volumes.Watch(dir / "a");
    volumes.Watch(dir / "missing");
    EXPECT_EQ(volumes.VolumeCount(), 1u);
    EXPECT_EQ(OpenDescriptors(), before + 1);
    EXPECT_EQ(volumes.Flush(), 0);
    EXPECT_EQ(volumes.VolumeCount(), 0u);
    EXPECT_EQ(OpenDescriptors(), before);
    volumes.Watch(dir / "a");
    volumes.Watch("/proc");  // another volume, one that cannot sync: done
    EXPECT_EQ(volumes.VolumeCount(), 2u);
    EXPECT_EQ(volumes.Flush(), 0);
    volumes.Watch(dir / "a");
  }
  EXPECT_EQ(OpenDescriptors(), before) << "a watch outlived its run";
}

TEST(NumberedName, NumberGoesBeforeTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/out/IMG_1.jpg", "/out/IMG_1 (2).jpg"},
      {"/out/archive.tar.gz", "/out/archive.tar (2).gz"},
      {"/out/notes", "/out/notes (2)"},
      {"/out/.hidden", "/out/.hidden (2)"},
      {"/out.d/plain", "/out.d/plain (2)"},
      {"name.txt", "name (2).txt"},
  };
  for (const auto& [path, numbered] : cases) EXPECT_EQ(NumberedName(path, 2), numbered) << path;
  EXPECT_EQ(NumberedName("/out/a.jpg", 13), "/out/a (13).jpg");
}

// With FreeName nothing present is replaced: the write takes the first free
// numbered name and says which.
TEST(BinToFile, FreeNameKeepsWhatIsThere) {
  TempDir dir;
  dir.Write("photo.jpg", "first");
  dir.Write("photo (2).jpg", "second");
  std::string savedAs;
  ASSERT_TRUE(BinToFile(dir / "photo.jpg", "third", 5, Collision::FreeName, &savedAs));
  EXPECT_EQ(savedAs, dir / "photo (3).jpg");
  EXPECT_EQ(ReadAll(dir / "photo.jpg"), "first");
  EXPECT_EQ(ReadAll(dir / "photo (2).jpg"), "second");
  EXPECT_EQ(ReadAll(savedAs), "third");
  // A free name is used as it is.
  ASSERT_TRUE(BinToFile(dir / "new.jpg", "x", 1, Collision::FreeName, &savedAs));
  EXPECT_EQ(savedAs, dir / "new.jpg");
  // A folder of that name is kept too.
  std::filesystem::create_directory(dir / "album");
  ASSERT_TRUE(BinToFile(dir / "album", "y", 1, Collision::FreeName, &savedAs));
  EXPECT_EQ(savedAs, dir / "album (2)");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"album", "album (2)", "new.jpg", "photo (2).jpg",
                                                         "photo (3).jpg", "photo.jpg"}));
}

TEST(CopyFileWithProgress, FreeNameKeepsWhatIsThere) {
  TempDir dir;
  const std::string source = dir.Write("in/IMG_1.JPG", "new picture");
  dir.Write("out/IMG_1.JPG", "earlier");
  CopyResult r = CopyFileWithProgress(source, dir / "out/IMG_1.JPG", {}, Collision::FreeName);
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(r.savedAs, dir / "out/IMG_1 (2).JPG");
  EXPECT_EQ(ReadAll(dir / "out/IMG_1.JPG"), "earlier");
  EXPECT_EQ(ReadAll(r.savedAs), "new picture");
}

// Whether `folder`'s volume has unnamed files (O_TMPFILE): tmpfs, ext4, XFS
// and btrfs do; FAT, FUSE and overlayfs before Linux 6.6 do not.
bool VolumeHasUnnamedFiles(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Where the volume allows, the file being written has no name at all until it
// is complete: nothing half-written can be seen under any name, and a process
// killed mid-copy leaves nothing behind.
TEST(CopyFileWithProgress, AFileHasNoNameUntilItIsComplete) {
  TempDir dir;
  const std::string source = dir.Write("in.raw", std::string(3 * kCopyChunkSize, 'x'));
  std::filesystem::create_directory(dir / "out");
  if (!VolumeHasUnnamedFiles(dir / "out")) GTEST_SKIP() << "this machine's temporary folder has no O_TMPFILE";
  std::vector<std::string> during;
  bool looked = false;
  CopyResult r = CopyFileWithProgress(
      source, dir / "out/copy.raw",
      [&](int64_t, int64_t) {
        if (!looked) during = Names(dir / "out");
        looked = true;
        return true;
      },
      Collision::FreeName);
  ASSERT_TRUE(r.ok) << r.reason;
  ASSERT_TRUE(looked);
  EXPECT_TRUE(during.empty()) << during[0];
  EXPECT_EQ(Names(dir / "out"), std::vector<std::string>{"copy.raw"});
  EXPECT_EQ(ReadAll(dir / "out/copy.raw"), std::string(3 * kCopyChunkSize, 'x'));
}

// What a signal handler calls before the process ends at once: a named file
// being written (on a volume without unnamed files) disappears, whatever the
// writer was doing.
TEST(CopyFileWithProgress, PendingTempFileCanBeRemovedAtOnce) {
  WinUtils::NoReplaceCalls namedOnly;
  namedOnly.openUnnamed = &noreplace::UnnamedUnsupported;
  WinUtils::SetNoReplaceCallsForTesting(namedOnly);
  struct Restore {
    ~Restore() { WinUtils::SetNoReplaceCallsForTesting({}); }
  } restore;
  TempDir dir;
  const std::string source = dir.Write("in.raw", std::string(3 * kCopyChunkSize, 'x'));
  std::filesystem::create_directory(dir / "out");
  std::vector<std::string> during;
  CopyResult r = CopyFileWithProgress(source, dir / "out/copy.raw", [&](int64_t, int64_t) {
    if (during.empty()) {
      during = Names(dir / "out");
      RemovePendingTempFiles();
    }
    return true;
  });
  ASSERT_EQ(during.size(), 1u);
  EXPECT_EQ(during[0].rfind(".pressola-", 0), 0u) << during[0];
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
}

// The fallbacks of a commit that must not replace anything, for volumes
// without RENAME_NOREPLACE (a hard link, which fails on an existing name)
// and without hard links either (an exclusive create claims the name, then a
// plain rename lands on the claim), played through the writers' seam.
namespace {

class NoReplaceFallback : public ::testing::TestWithParam<noreplace::Volume> {
 protected:
  noreplace::Playing playing{GetParam()};
  // The fallback really was taken, once per name tried.
  static void ExpectFallbackTaken(int namesTried) {
    EXPECT_EQ(noreplace::renameat2Calls, namesTried);
    EXPECT_EQ(noreplace::linkCalls, namesTried);
  }
};

TEST_P(NoReplaceFallback, WriteOntoATakenNameTakesTheNextNumberedName) {
  TempDir dir;
  dir.Write("photo.jpg", "first");
  dir.Write("photo (2).jpg", "second");
  std::string savedAs;
  ASSERT_TRUE(BinToFile(dir / "photo.jpg", "third", 5, Collision::FreeName, &savedAs));
  EXPECT_EQ(savedAs, dir / "photo (3).jpg");
  EXPECT_EQ(ReadAll(dir / "photo.jpg"), "first");
  EXPECT_EQ(ReadAll(dir / "photo (2).jpg"), "second");
  EXPECT_EQ(ReadAll(savedAs), "third");
  ExpectFallbackTaken(3);
  // A free name is used as it is.
  ASSERT_TRUE(BinToFile(dir / "new.jpg", "x", 1, Collision::FreeName, &savedAs));
  EXPECT_EQ(savedAs, dir / "new.jpg");
  EXPECT_EQ(ReadAll(savedAs), "x");
  // No temporary file and no leftover claim.
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"new.jpg", "photo (2).jpg", "photo (3).jpg", "photo.jpg"}));
}

TEST_P(NoReplaceFallback, CopyOntoATakenNameTakesTheNextNumberedName) {
  TempDir dir;
  std::string content(kCopyChunkSize + 77, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13);
  const std::string source = dir.Write("in/IMG_1.JPG", content);
  ::chmod(source.c_str(), 0640);
  dir.Write("out/IMG_1.JPG", "earlier");
  CopyResult r = CopyFileWithProgress(source, dir / "out/IMG_1.JPG", {}, Collision::FreeName);
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(r.savedAs, dir / "out/IMG_1 (2).JPG");
  EXPECT_EQ(ReadAll(dir / "out/IMG_1.JPG"), "earlier");
  EXPECT_EQ(ReadAll(r.savedAs), content);
  struct stat st {};
  ASSERT_EQ(::stat(r.savedAs.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the claim's own mode does not stay
  ExpectFallbackTaken(2);
  EXPECT_EQ(Names(dir / "out"), (std::vector<std::string>{"IMG_1 (2).JPG", "IMG_1.JPG"}));
}

// A folder of the name is kept as well.
TEST_P(NoReplaceFallback, AFolderOfTheNameIsKept) {
  TempDir dir;
  std::filesystem::create_directory(dir / "album");
  std::string savedAs;
  ASSERT_TRUE(BinToFile(dir / "album", "y", 1, Collision::FreeName, &savedAs));
  EXPECT_EQ(savedAs, dir / "album (2)");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "album"));
  EXPECT_EQ(ReadAll(savedAs), "y");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"album", "album (2)"}));
}

INSTANTIATE_TEST_SUITE_P(Volumes, NoReplaceFallback, ::testing::ValuesIn(noreplace::Fallbacks()),
                         [](const ::testing::TestParamInfo<noreplace::Volume>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

// An ending signal in the middle of a copy: the process ends with 128 +
// signal and the temporary file is gone; nothing appears under the name.
TEST(EndOnSignals, SignalDuringACopyRemovesTheTemporaryFile) {
  TempDir dir;
  const std::string source = dir.Write("in.bin", std::string(3 * kCopyChunkSize, 'x'));
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      EndOnSignals();
      CopyFileWithProgress(source, dir / "out.bin", [signal](int64_t, int64_t) {
        ::raise(signal);
        return true;
      });
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << signal;
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"in.bin"}) << signal;
  }
}
