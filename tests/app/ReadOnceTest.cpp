// A run reads each input at most twice: once to identify it and once to
// convert or copy it (the duplicate search, before the run, aside). Opens
// are counted through the library's open seam.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "Basic.h"
#include "Conform.h"
#include "Duplicates.h"
#include "ExtLists.h"
#include "FakeDialogs.h"
#include "FileHead.h"
#include "InputScan.h"
#include "PictureFixtures.h"
#include "TempDir.h"
#include "Work.h"

namespace fs = std::filesystem;

namespace {

std::mutex g_lock;
std::map<std::string, int> g_opens;
void CountOpen(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_lock);
  ++g_opens[name];
}

struct Input {
  std::string name;
  std::string bytes;
};

class ReadOnceTest : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() { Conform::BindLibraries(); }
  void TearDown() override { Basic::SetOpenObserver(nullptr); }

  TempDir dir;
  FakeDialogs dialogs;
  Work::ProgressView quiet;
  InputScan::QInputPage page;
};

TEST_P(ReadOnceTest, EachInputOpenedAtMostTwice) {
  const std::string in = dir / "in";
  const std::vector<Input> inputs = {
      {"photo.jpg", fixtures::JpegBytes(640, 480, 98)},          // converted
      {"small.jpg", fixtures::JpegBytes(160, 120, 40, 2)},       // not smaller: copied
      {"damaged.jpg", std::string(2048, '\x33')},                // not a picture: copied
      {"cut.jpg", fixtures::JpegBytes(320, 240, 90).substr(0, 700)},  // fails to decode: copied
      {"bitmap.jpg", fixtures::BmpBytes(40, 30)},                // a BMP under a JPEG name
      {"picture.bmp", fixtures::BmpBytes(64, 48)},
      {"notes.txt", "plain text"},
      {"empty.jpg", ""},
      {"sub/other.jpg", fixtures::JpegBytes(400, 300, 98, 3)},
      // Larger than a head: prepared ahead, its size estimated from its header first.
      {"large.jpg", fixtures::JpegBytes(1600, 1200, 98, 4)},
      {"large-damaged.jpg", std::string(3 * FileHead::kHeadBytes, '\x44')},
  };
  ASSERT_GT(static_cast<int64_t>(inputs[9].bytes.size()), FileHead::kHeadBytes);
  for (const Input& input : inputs) dir.Write("in/" + input.name, input.bytes);
  // Odd times and modes, to see them kept.
  for (const Input& input : inputs) {
    const std::string path = in + "/" + input.name;
    ::chmod(path.c_str(), 0640);
    struct timespec times[2] = {{1500000000, 123456789}, {1500000000, 123456789}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  fs::create_directories(dir / "out");
  page.inputFolder = in;
  page.includeSubfolders = true;
  page.convertibleList = ExtLists::BuildExtensionLists().convertible;
  InputScan::Scan(page);

  Options::QOptions options;
  options.convertOtherFormats = true;
  Basic::SetOpenObserver(CountOpen);
  g_opens.clear();
  // A picture that fails is copied and the run asked to go on.
  dialogs.answers.assign(inputs.size(), DialogService::Answer::Yes);
  Work::QRun run(dialogs, quiet);
  const RunPhase phase =
      run.Work_Perform(Work::QRun::JobFor(page, dir / "out", options, ExtLists::BuildExtensionLists(), GetParam()));
  Basic::SetOpenObserver(nullptr);
  ASSERT_EQ(phase, RunPhase::Finished);

  for (const Input& input : inputs) {
    const std::string path = in + "/" + input.name;
    EXPECT_GE(g_opens[path], 1) << input.name;
    EXPECT_LE(g_opens[path], 2) << input.name;
  }
  // A small file that is no picture was read whole to identify it: its copy
  // is written from those bytes, without opening it again.
  for (const char* name : {"damaged.jpg", "empty.jpg"}) EXPECT_EQ(g_opens[in + "/" + name], 1) << name;
  // A photo prepared ahead is read by the descriptor its estimate opened.
  EXPECT_EQ(g_opens[in + "/large.jpg"], 1);
  // Copies keep bytes, time and mode.
  const std::string root = run.RunFolder() + "/";
  for (const char* name : {"small.jpg", "damaged.jpg", "cut.jpg", "notes.txt", "empty.jpg", "large-damaged.jpg"}) {
    const std::string copy = root + name;
    EXPECT_EQ(fixtures::ReadAll(copy), fixtures::ReadAll(in + "/" + name)) << name;
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
    EXPECT_EQ(st.st_mtim.tv_sec, 1500000000) << name;
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789) << name;
  }
}

// Files the duplicate search read whole are identified and copied from the
// bytes it kept, without being opened again; a file changed since the search
// is read afresh, and its copy is its new content.
TEST_P(ReadOnceTest, WhatTheDuplicateSearchReadIsNotReadAgain) {
  const std::string in = dir / "in";
  // Equal sizes and times make them candidates of one another.
  const std::vector<std::string> names = {"a.jpg", "b.jpg", "c.jpg", "changed.jpg"};
  for (size_t i = 0; i < names.size(); ++i) dir.Write("in/" + names[i], std::string(2048, static_cast<char>('a' + i)));
  const struct timespec searched[2] = {{1500000000, 123456789}, {1500000000, 123456789}};
  for (const std::string& name : names) {
    const std::string path = in + "/" + name;
    ::chmod(path.c_str(), 0640);
    ::utimensat(AT_FDCWD, path.c_str(), searched, 0);
  }
  fs::create_directories(dir / "out");
  page.inputFolder = in;
  page.convertibleList = ExtLists::BuildExtensionLists().convertible;
  InputScan::Scan(page);
  Duplicates::QDupPage dups;
  ASSERT_EQ(Duplicates::FindDuplicates(page.items, ExtLists::BuildExtensionLists().readable, dups, dialogs),
            Duplicates::SearchResult::Searched);
  EXPECT_TRUE(dups.dups.empty());

  // Rewritten after the search: same size, a later time.
  dir.Write("in/changed.jpg", std::string(2048, 'z'));
  const struct timespec later[2] = {{1500000001, 0}, {1500000001, 0}};
  ::utimensat(AT_FDCWD, (in + "/changed.jpg").c_str(), later, 0);

  Basic::SetOpenObserver(CountOpen);
  g_opens.clear();
  Work::QRun run(dialogs, quiet);
  const RunPhase phase = run.Work_Perform(
      Work::QRun::JobFor(page, dir / "out", Options::QOptions{}, ExtLists::BuildExtensionLists(), GetParam()));
  Basic::SetOpenObserver(nullptr);
  ASSERT_EQ(phase, RunPhase::Finished);

  const std::string root = run.RunFolder() + "/";
  for (const std::string name : {"a.jpg", "b.jpg", "c.jpg"}) {
    EXPECT_EQ(g_opens[in + "/" + name], 0) << name;
    EXPECT_EQ(fixtures::ReadAll(root + name), fixtures::ReadAll(in + "/" + name)) << name;
    struct stat st {};
    ASSERT_EQ(::stat((root + name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
    EXPECT_EQ(st.st_mtim.tv_sec, 1500000000) << name;
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789) << name;
  }
  EXPECT_EQ(g_opens[in + "/changed.jpg"], 1);
  EXPECT_EQ(fixtures::ReadAll(root + "changed.jpg"), std::string(2048, 'z'));
}

// One job (everything on the run's thread) and several (worker threads).
INSTANTIATE_TEST_SUITE_P(Jobs, ReadOnceTest, ::testing::Values(1, 3));

}  // namespace
