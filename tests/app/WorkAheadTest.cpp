// JPEGs prepared ahead on worker threads: the same bytes as the run's own
// path, and a parallel run that nobody can tell from a run with one job:
// the same output folder, statistics, entry results, questions and progress,
// also when the run is stopped halfway.
#include "WorkAhead.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "Conform.h"
#include "ExtLists.h"
#include "FakeDialogs.h"
#include "InputScan.h"
#include "JpegFixtures.h"
#include "OptionTables.h"
#include "PictureFixtures.h"
#include "TempDir.h"
#include "Work.h"

namespace fs = std::filesystem;

namespace {

// Everything the run shows, in order; optionally closes the window after a
// number of updates, as a user would in the middle of the run.
class RecordingProgress : public Work::ProgressView {
 public:
  Work::QRun* run = nullptr;
  int closeAfter = -1;
  std::vector<std::string> seen;
  void SetOptionsLine(const std::string& text) override { seen.push_back("options " + text); }
  void Update(int32_t percent, const std::string& gain, double, double) override {
    seen.push_back(std::to_string(percent) + "% " + gain);
    if (closeAfter >= 0 && static_cast<int>(seen.size()) > closeAfter && run) run->RequestClose();
  }
};

std::map<std::string, std::string> FolderBytes(const std::string& root) {
  std::map<std::string, std::string> files;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = fixtures::ReadAll(e.path().string());
  return files;
}

struct Outcome {
  RunPhase phase = RunPhase::Idle;
  std::map<std::string, std::string> files;
  std::vector<std::string> said;      // questions and errors
  std::vector<std::string> progress;  // options line and updates
  std::vector<std::string> entries;   // each entry's result fields
  std::string stats;
};

class WorkAheadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Conform::BindLibraries(); }

  TempDir dir;
  std::string in = dir / "Trip";
  Options::QOptions options;

  // A folder with re-encoded and copied JPEGs, grey and EXIF pictures,
  // reductions, a damaged JPEG (fails), a PNG named .jpg, an extension case
  // collision, other files and a subfolder.
  void MakeMixedFolder() {
    for (int i = 0; i < 6; ++i)
      dir.Write("Trip/photo" + std::to_string(i) + ".jpg", fixtures::JpegBytes(640 + 40 * i, 480, 98, i + 1));
    dir.Write("Trip/big.jpg", fixtures::JpegBytes(1400, 1000, 97, 11));
    dir.Write("Trip/sub/big2.JPG", fixtures::JpegBytes(1300, 1100, 97, 12));
    dir.Write("Trip/small.jpg", fixtures::JpegBytes(320, 240, 40, 13));
    std::string whole = fixtures::JpegBytes(800, 600, 98, 14);
    dir.Write("Trip/damaged.jpg", whole.substr(0, whole.size() / 2));
    dir.Write("Trip/grey.jpg", jpegfix::Encode(jpegfix::Gradient(700, 500, 1), 700, 500, 1, JCS_GRAYSCALE, 98));
    dir.Write("Trip/exif.jpg",
              jpegfix::WithSegments(fixtures::JpegBytes(600, 400, 98, 15),
                                    jpegfix::Segment(0xE1, jpegfix::ExifPayload(6, false))));
    dir.Write("Trip/fake.jpg", fixtures::BmpBytes(300, 200, 16));
    dir.Write("Trip/IMG.JPG", fixtures::JpegBytes(500, 400, 98, 17));
    dir.Write("Trip/IMG.jpg", fixtures::JpegBytes(500, 400, 98, 18));
    dir.Write("Trip/notes.txt", std::string(3 << 20, 'n'));  // copied in several chunks
    dir.Write("Trip/sub/later.jpg", fixtures::JpegBytes(900, 700, 98, 19));
  }

  Outcome RunWith(int jobs, int closeAfter = -1) {
    Outcome o;
    const std::string out = dir / ("out" + std::to_string(jobs) + "-" + std::to_string(closeAfter));
    fs::create_directories(out);
    InputScan::QInputPage page;
    page.inputFolder = in;
    page.convertibleList = ExtLists::BuildExtensionLists().convertible;
    InputScan::Scan(page);

    FakeDialogs dialogs;
    dialogs.answers.assign(20, DialogService::Answer::Yes);  // go on after failures
    RecordingProgress progress;
    progress.closeAfter = closeAfter;
    Work::QRun run(dialogs, progress);
    progress.run = &run;
    o.phase = run.Work_Perform(Work::QRun::JobFor(page, out, options, ExtLists::BuildExtensionLists(), jobs));

    o.files = FolderBytes(out);
    for (const auto& q : dialogs.questions) o.said.push_back("question: " + q.text);
    for (const auto& e : dialogs.errors) o.said.push_back("error: " + e);
    o.progress = progress.seen;
    for (const auto& item : page.items)
      o.entries.push_back(item.FileName + " " + std::to_string(item.Processed) + std::to_string(item.Failed) +
                          std::to_string(item.Converted) + " " + std::to_string(item.OutputSize) + " " + item.Note);
    const auto& s = run.Stats();
    o.stats = std::to_string(s.filesDone) + " " + std::to_string(s.bytesIn) + " " + std::to_string(s.bytesOut) + " " +
              std::to_string(s.maxInputPixels) + " " + std::to_string(s.maxOutputPixels);
    return o;
  }

  static void ExpectSame(const Outcome& a, const Outcome& b) {
    EXPECT_EQ(a.phase, b.phase);
    EXPECT_EQ(a.said, b.said);
    EXPECT_EQ(a.progress, b.progress);
    EXPECT_EQ(a.entries, b.entries);
    EXPECT_EQ(a.stats, b.stats);
    ASSERT_EQ(a.files.size(), b.files.size());
    for (const auto& [name, bytes] : a.files) {
      auto it = b.files.find(name);
      ASSERT_NE(it, b.files.end()) << name;
      EXPECT_TRUE(it->second == bytes) << name << " differs";
    }
  }
};

TEST_F(WorkAheadTest, ParallelRunWritesWhatOneJobWrites) {
  MakeMixedFolder();
  options.mpixRow = OptionTables::MpixToRow(1000000);  // big.jpg, big2.JPG and later.jpg are reduced
  const Outcome one = RunWith(1);
  ASSERT_EQ(one.phase, RunPhase::Finished);
  ASSERT_FALSE(one.said.empty()) << "the damaged JPEG must fail";
  EXPECT_GE(one.files.size(), 14u);
  for (int jobs : {2, 4}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    ExpectSame(one, RunWith(jobs));
  }
}

TEST_F(WorkAheadTest, ParallelRunStoppedHalfwayWritesWhatOneJobWrites) {
  MakeMixedFolder();
  options.keepExif = false;
  const Outcome full = RunWith(1);
  for (int closeAfter : {3, 9}) {
    SCOPED_TRACE("closed after update " + std::to_string(closeAfter));
    const Outcome one = RunWith(1, closeAfter);
    EXPECT_LT(one.files.size(), full.files.size());  // later files were never written
    ExpectSame(one, RunWith(3, closeAfter));
  }
}

// The worker's preparation gives the bytes the run's own path writes.
TEST_F(WorkAheadTest, PreparedJpegIsWhatTheRunWrites) {
  struct Case {
    const char* name;
    std::string bytes;
    bool keepExif;
    int32_t mpix;
    bool progressive = false;
  };
  const std::vector<Case> cases = {
      {"plain.jpg", fixtures::JpegBytes(640, 480, 98, 1), true, 8000000},
      {"reduced.jpg", fixtures::JpegBytes(1400, 1000, 97, 2), true, 1000000},
      {"grey.jpg", jpegfix::Encode(jpegfix::Gradient(1300, 900, 1), 1300, 900, 1, JCS_GRAYSCALE, 98), true, 1000000},
      {"exif-kept.jpg",
       jpegfix::WithSegments(fixtures::JpegBytes(600, 400, 98, 3), jpegfix::Segment(0xE1, jpegfix::ExifPayload(6, true))),
       true, 8000000},
      {"exif-turned.jpg",
       jpegfix::WithSegments(fixtures::JpegBytes(600, 400, 98, 4), jpegfix::Segment(0xE1, jpegfix::ExifPayload(6, true))),
       false, 8000000},
      {"progressive.jpg", fixtures::JpegBytes(1400, 1000, 97, 5), true, 1000000, true},
  };
  const ExtLists::QExtLists lists = ExtLists::BuildExtensionLists();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write(std::string("in/") + c.name, c.bytes);
    options.keepExif = c.keepExif;
    options.mpixRow = OptionTables::MpixToRow(c.mpix);
    options.progressive = c.progressive;
    const RunOptions::QRunOptions run = RunOptions::Make(options, lists);

    FakeDialogs dialogs;
    Work::ProgressView quiet;
    Work::QRun plain(dialogs, quiet);
    plain.SetRunOptions(run);
    InputScan::QItemData entry;
    entry.FileName = c.name;
    entry.Folder = dir / "in/";
    entry.Ext = ".jpg";
    fs::create_directories(dir / "plain");
    plain.Work_ConvertSingleFile(entry, entry.Folder, dir / "plain/");
    ASSERT_TRUE(entry.Converted);

    std::unique_ptr<WorkAhead::QPrepared> prepared = WorkAhead::PrepareJpeg(path, run);
    ASSERT_NE(prepared, nullptr);
    const std::string written = fixtures::ReadAll(dir / ("plain/" + std::string(c.name)));
    EXPECT_TRUE(std::string(prepared->jpeg.begin(), prepared->jpeg.end()) == written);
    EXPECT_EQ(prepared->fileSize, static_cast<int64_t>(c.bytes.size()));
    EXPECT_EQ(plain.Stats().maxOutputPixels, prepared->outWidth * prepared->outHeight);
  }
}

TEST_F(WorkAheadTest, PreparationDeclinesWhatItDoesNotHandle) {
  const RunOptions::QRunOptions run = RunOptions::Make(options, ExtLists::BuildExtensionLists());
  std::string whole = fixtures::JpegBytes(400, 300, 98, 5);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"damaged.jpg", whole.substr(0, whole.size() / 2)},
      {"bitmap.jpg", fixtures::BmpBytes(64, 48, 6)},
      {"cmyk.jpg", jpegfix::Encode(jpegfix::Gradient(64, 48, 4), 64, 48, 4, JCS_CMYK)},
      {"empty.jpg", ""},
  };
  for (const auto& [name, bytes] : files)
    EXPECT_EQ(WorkAhead::PrepareJpeg(dir.Write(name, bytes), run), nullptr) << name;
  EXPECT_EQ(WorkAhead::PrepareJpeg(dir / "missing.jpg", run), nullptr);
}

// The same picture with one quantization step changed: the same number of
// bytes, other pixels.
std::string SameSizeOtherPicture(std::string jpeg) {
  for (size_t pos = 2; pos + 5 < jpeg.size();) {
    if (static_cast<uint8_t>(jpeg[pos + 1]) == 0xDB) {
      uint8_t& step = reinterpret_cast<uint8_t&>(jpeg[pos + 5]);  // the first step of the first table
      step = static_cast<uint8_t>(step < 100 ? step + 7 : step - 7);
      return jpeg;
    }
    pos += 2 + static_cast<uint8_t>(jpeg[pos + 2]) * 256u + static_cast<uint8_t>(jpeg[pos + 3]);
  }
  ADD_FAILURE() << "no quantization table";
  return jpeg;
}

// Waits (up to a minute) until some reader has read `path` to the end and
// closed it, then a little longer so that its preparation can end too.
class ReadWatch {
 public:
  explicit ReadWatch(const std::string& path) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, path.c_str(), IN_CLOSE_NOWRITE);
  }
  ~ReadWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool WaitForRead() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    alignas(struct inotify_event) char buf[4096];
    while (std::chrono::steady_clock::now() < deadline) {
      if (::read(fd_, buf, sizeof buf) > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

 private:
  int fd_;
};

// A file rewritten after a worker prepared it is redone from its new content:
// the run writes what a run with one job writes over the rewritten folder.
TEST_F(WorkAheadTest, FileRewrittenAfterItWasPreparedIsRedone) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> rewrite;
  };
  const Case cases[] = {
      {"another picture", [](const std::string&) { return fixtures::JpegBytes(720, 540, 98, 99); }},
      {"same size, other pixels", SameSizeOtherPicture},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    d.Write("Trip/notes.txt", std::string(2 << 20, 'n'));  // copied in two chunks
    d.Write("Trip/a.jpg", fixtures::JpegBytes(640, 480, 98, 1));
    d.Write("Trip/b.jpg", fixtures::JpegBytes(680, 480, 98, 2));
    InputScan::QInputPage page;
    page.inputFolder = d / "Trip";
    page.convertibleList = ExtLists::BuildExtensionLists().convertible;
    InputScan::Scan(page);
    ASSERT_EQ(page.items.size(), 3u);
    // The JPEG the run comes to last: prepared long before the run reaches it.
    std::string later;
    for (const auto& item : page.items)
      if (item.FileName != "notes.txt") later = item.FullPath();
    const std::string before = fixtures::ReadAll(later);
    const std::string after = c.rewrite(before);
    ASSERT_NE(after, before);

    class RewritingProgress : public Work::ProgressView {
     public:
      Work::QRun* run = nullptr;
      ReadWatch* watch = nullptr;
      std::string path, bytes;
      bool waited = false, rewritten = false, prepared = false;
      void ProcessEvents() override {
        if (!waited) {  // the run's first check point: let the worker read it
          waited = true;
          prepared = watch->WaitForRead();
        }
        if (!rewritten && run->Stats().currentInputPath == path) {
          rewritten = true;
          std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        }
      }
    } progress;
    ReadWatch watch(later);
    progress.watch = &watch;
    progress.path = later;
    progress.bytes = after;
    FakeDialogs dialogs;
    Work::QRun run(dialogs, progress);
    progress.run = &run;
    fs::create_directories(d / "out");
    ASSERT_EQ(run.Work_Perform(Work::QRun::JobFor(page, d / "out", options, ExtLists::BuildExtensionLists(), 2)),
              RunPhase::Finished);
    EXPECT_TRUE(progress.prepared) << "no worker read the file";
    ASSERT_TRUE(progress.rewritten);
    ASSERT_EQ(fixtures::ReadAll(later), after);

    // One job, over the folder as it is now.
    InputScan::QInputPage again;
    again.inputFolder = d / "Trip";
    again.convertibleList = page.convertibleList;
    InputScan::Scan(again);
    Work::ProgressView quiet;
    Work::QRun reference(dialogs, quiet);
    fs::create_directories(d / "reference");
    ASSERT_EQ(reference.Work_Perform(Work::QRun::JobFor(again, d / "reference", options, ExtLists::BuildExtensionLists(), 1)),
              RunPhase::Finished);
    const auto written = FolderBytes(d / "out");
    const auto expected = FolderBytes(d / "reference");
    ASSERT_EQ(written.size(), 3u);
    const std::string name = "Trip/" + fs::path(later).filename().string();
    EXPECT_TRUE(written.at(name) == expected.at(name)) << name << " was written from the old content";
    EXPECT_TRUE(written == expected);
    EXPECT_EQ(run.Stats().bytesIn, reference.Stats().bytesIn);
    EXPECT_EQ(run.Stats().bytesOut, reference.Stats().bytesOut);
  }
}

// At most `jobs` + 1 preparations are alive at once, however far behind the
// run is: workers wait rather than fill memory with results nobody takes yet.
TEST_F(WorkAheadTest, PreparationsInFlightStayWithinTheBound) {
  InputScan::QInputList items;
  std::vector<size_t> candidates;
  for (int i = 0; i < 12; ++i) {
    InputScan::QItemData item;
    item.FileName = "p" + std::to_string(i) + ".jpg";
    item.Folder = dir / "in/";
    dir.Write("in/" + item.FileName, fixtures::JpegBytes(96, 64, 98, static_cast<uint32_t>(i + 1)));
    items.push_back(item);
    candidates.push_back(static_cast<size_t>(i));
  }
  const RunOptions::QRunOptions run = RunOptions::Make(options, ExtLists::BuildExtensionLists());
  for (int jobs : {2, 4}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    const int bound = jobs + 1;
    WorkAhead::QWorkAhead ahead(items, candidates, run, jobs);
    // Nothing is taken for a while: the workers fill the window, then wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ahead.PeakInFlight() < bound && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // time to overrun, were there no bound
    EXPECT_EQ(ahead.PeakInFlight(), bound);
    for (size_t i = 0; i < items.size(); ++i) {
      std::unique_ptr<WorkAhead::QPrepared> p = ahead.Take(i);
      ASSERT_NE(p, nullptr) << i;
      std::unique_ptr<WorkAhead::QPrepared> own = WorkAhead::PrepareJpeg(items[i].FullPath(), run);
      ASSERT_NE(own, nullptr);
      EXPECT_TRUE(p->jpeg == own->jpeg) << i;
    }
    EXPECT_EQ(ahead.PeakInFlight(), bound);
  }
}

}  // namespace
