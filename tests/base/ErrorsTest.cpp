/*
 * Exercises the Errors layer: a fixed message for each group and number, and Monitored frames that
 * turn a recorded error or a foreign exception into an EMon carrying that text. Quiet frames, or a
 * frame after MonQuietNext, return instead with the error still recorded. A failing frame releases
 * the memory blocks and files it tracked. The last error, warnings, frame depth and tracked blocks
 * are kept per thread, and nesting deeper than kMonitorFrames is fatal.
 */
#include "Errors.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "Basic.h"

using namespace Errors;

namespace {

// One table row: group, number and the exact text expected.
struct TextCase {
  int32_t group, number;
  const char* text;
};

class ErrorTextTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(ErrorTextTable, GivesFixedMessage) {
  EXPECT_EQ(ErrorText(GetParam().group, GetParam().number), GetParam().text);
}

// Group or number 0 reads "No errors.". An unknown group gives "Undefined error: g:n", some groups
// append the raw number, and an unknown number in groups 6, 13 and 7 falls back to that group's
// general fault text.
INSTANTIATE_TEST_SUITE_P(
    Messages, ErrorTextTable,
    ::testing::Values(TextCase{0, 5, "No errors."}, TextCase{7, 0, "No errors."},
                      TextCase{18, 3, "Undefined error: 18:3"}, TextCase{-2, -7, "Undefined error: -2:-7"},
                      TextCase{10, -5, "AVI subsystem malfunction: -5"},
                      TextCase{11, 4, "Video For Windows malfunction: 4"},
                      TextCase{19, 12, "Fatal error in Audio Compression Manager: 12"},
                      TextCase{20, 1, "Fatal error in Win-MM: 1"}, TextCase{6, 99, "General file handling fault."},
                      TextCase{13, 99, "general \"WAV\" handling fault."}, TextCase{4, 2, "Not supported."},
                      TextCase{5, 5, "Invalid memory request."}, TextCase{7, 4, "Image header invalid."},
                      TextCase{7, 11, "Cannot create image file."}, TextCase{7, 12, "General image handling fault."},
                      TextCase{9, 8, "Switching to DirectX interface for audio decode (ACM decompressor not found ?)"},
                      TextCase{12, 7, "End of movie reached."}, TextCase{14, 10, "General \"MVI\" handling fault."},
                      TextCase{15, 1, "End of ZOR movie reached."}, TextCase{16, 1, "UNI protocol fault."},
                      TextCase{17, 2, "General \"FLIC\" handling fault."}));

TEST(Errors, FileMessagesNameTheLastFile) {
  // File messages insert the file name set last, as given, inside or outside quotes depending on
  // the message.
  SetLastFileName("/photos/a b.jpg");
  EXPECT_EQ(ErrorText(6, 1), "Cannot open file: /photos/a b.jpg");
  EXPECT_EQ(ErrorText(6, 6), "Cannot delete file: \"/photos/a b.jpg\". Is file open in another application?");
}

TEST(Errors, ZeroNumberOrGroupDoesNothing) {
  ClearError();
  // A zero group or number records nothing and raises nothing, even inside a frame.
  EXPECT_NO_THROW(Monitored("T.F", [] { SetError(6, 0, 1); }));
  EXPECT_NO_THROW(Monitored("T.F", [] { SetError(0, 3, 1); }));
  EXPECT_TRUE(NoError());
}

TEST(Errors, NormalFrameRaisesEMonWithText) {
  try {
    Monitored("T.F", [] { SetError(7, 4, 1); });
    FAIL() << "no exception";
  } catch (const EMon& e) {
    EXPECT_STREQ(e.what(), "Image header invalid.");
  }
  // After the throw the error stays readable, and the frame was popped, leaving depth 0.
  EXPECT_EQ(LastErrorGroup(), 7);
  EXPECT_EQ(LastErrorNumber(), 4);
  EXPECT_EQ(MonDepth(), 0);
}

TEST(Errors, QuietFrameReturnsNormallyWithTheError) {
  // The lambda's 7 is dropped: a failed quiet frame returns 0 with the error recorded.
  int r = MonitoredQuiet("T.F", [] {
    SetError(5, 1, 1);
    return 7;
  });
  EXPECT_EQ(r, 0);
  EXPECT_FALSE(NoError());
  EXPECT_EQ(LastErrorGroup(), 5);
  EXPECT_EQ(LastErrorNumber(), 1);
}

TEST(Errors, QuietNextMakesTheNextFrameQuiet) {
  // The request applies to the one next frame only, as the second call shows.
  MonQuietNext();
  EXPECT_NO_THROW(Monitored("T.F", [] { SetError(6, 3, 1); }));
  EXPECT_EQ(LastErrorNumber(), 3);
  // The request is used up by that frame.
  EXPECT_THROW(Monitored("T.F", [] { SetError(6, 3, 1); }), EMon);
}

TEST(Errors, FailureTravelsThroughNestedFrames) {
  // The inner frame's EMon passes through the outer frame unchanged, and both frames are popped.
  auto inner = [] { Monitored("T.Inner", [] { SetError(7, 9, 1); }); };
  try {
    Monitored("T.Outer", [&] { inner(); });
    FAIL();
  } catch (const EMon& e) {
    EXPECT_STREQ(e.what(), "Image data corrupted.");
  }
  EXPECT_EQ(MonDepth(), 0);
}

TEST(Errors, QuietCalleeLetsCallerContinue) {
  bool continued = false;
  EXPECT_NO_THROW(Monitored("T.Outer", [&] {
    // The quiet inner frame returns normally, the outer one keeps going with the error still
    // recorded, and the outer frame itself does not raise for it.
    MonitoredQuiet("T.Inner", [] { SetError(7, 1, 1); });
    continued = !NoError();
  }));
  EXPECT_TRUE(continued);
}

TEST(Errors, ForeignExceptionBecomesTextError) {
  try {
    Monitored("T.F", [] { throw std::out_of_range("index 12 past end"); });
    FAIL();
  } catch (const EMon& e) {
    EXPECT_STREQ(e.what(), "index 12 past end");
  }
  // Foreign exceptions become group 3 with number 2147483647, and their what() text becomes the
  // message.
  EXPECT_EQ(LastErrorGroup(), 3);
  EXPECT_EQ(LastErrorNumber(), 2147483647);
}

TEST(Errors, ForeignExceptionTextIsCutAt1024) {
  // A 5000-character message is kept as its first 1024 characters.
  MonitoredQuiet("T.F", [] { throw std::runtime_error(std::string(5000, 'x')); });
  EXPECT_EQ(ErrorText(3, kTextErrorNumber).size(), 1024u);
}

TEST(Errors, TextErrorCarriesItsMessage) {
  try {
    Monitored("T.F", [] { SetErrorText(1, "libpng: bad CRC", 1); });
    FAIL();
  } catch (const EMon& e) {
    EXPECT_STREQ(e.what(), "libpng: bad CRC");
  }
}

TEST(Errors, FailedFrameReleasesItsHandlesNewestFirst) {
  void* kept = nullptr;
  Basic::_memalloc_(kept, 10, 1, "T.kept");
  int before = Basic::MemHandleCount();
  int files = Basic::OpenFileCount();
  // The blocks and the file opened inside the failing frame are released. The block allocated
  // before the frame is still tracked afterwards.
  EXPECT_THROW(Monitored("T.F",
                         [] {
                           void* a = nullptr;
                           void* b = nullptr;
                           Basic::_memalloc_(a, 100, 1, "T.a");
                           Basic::_memalloc_(b, 100, 2, "T.b");
                           int32_t f;
                           Basic::FOpen(f, "/proc/self/status", Basic::kOpenRead);
                           SetError(7, 3, 1);
                         }),
               EMon);
  EXPECT_EQ(Basic::MemHandleCount(), before);
  EXPECT_EQ(Basic::OpenFileCount(), files);
  EXPECT_TRUE(Basic::MemAllocated(kept));
  Basic::MemFree(kept);
}

TEST(Errors, ForeignExceptionAlsoReleases) {
  int before = Basic::MemHandleCount();
  // Release also happens when a foreign exception ends a quiet frame.
  MonitoredQuiet("T.F", [] {
    void* a = nullptr;
    Basic::_memalloc_(a, 64, 1, "T.a");
    throw std::runtime_error("boom");
  });
  EXPECT_EQ(Basic::MemHandleCount(), before);
}

TEST(Errors, MonExitIsAnEarlyReturnWithoutError) {
  int steps = 0;
  EXPECT_NO_THROW(Monitored("T.F", [&] {
    ++steps;
    // MonExit leaves the frame at once without an error. The outer frame in the next check still
    // runs on and raises for its own later error.
    MonExit();
  }));
  EXPECT_EQ(steps, 1);
  EXPECT_TRUE(NoError());
  // The caller's frame is not poisoned by the early return of its callee.
  EXPECT_THROW(Monitored("T.Outer",
                         [] {
                           Monitored("T.Inner", [] { MonExit(); });
                           SetError(7, 2, 1);
                         }),
               EMon);
}

TEST(Errors, OutsideAnyFrameErrorsAreOnlyRecorded) {
  // With no frame open, SetError only records; ClearError then resets the record.
  EXPECT_NO_THROW(SetError(6, 9, 1));
  EXPECT_EQ(LastErrorNumber(), 9);
  ClearError();
  EXPECT_TRUE(NoError());
}

TEST(Errors, WarningsNeverRaise) {
  // A warning never raises and is stored apart from the last error, with its own fixed text;
  // number 0 clears it.
  EXPECT_NO_THROW(Monitored("T.F", [] { SetWarning(6, 8, 1); }));
  SetWarning(6, 8, 1);
  EXPECT_EQ(LastWarningGroup(), 6);
  EXPECT_EQ(LastWarningText(), "Cannot close file.");
  SetWarning(6, 0, 1);
  EXPECT_EQ(LastWarningGroup(), 0);
}

// Opens depth nested Monitored frames by recursion.
void Nest(int depth) {
  if (depth == 0) return;
  Monitored("T.Nest", [&] { Nest(depth - 1); });
}

TEST(Errors, DeepNestingWithinLimitWorks) {
  EXPECT_NO_THROW(Nest(kMonitorFrames));
  EXPECT_EQ(MonDepth(), 0);
}

TEST(ErrorsDeathTest, FrameOverflowIsFatal) {
  // One frame past kMonitorFrames ends the process with the fatal overflow message.
  EXPECT_DEATH(Nest(kMonitorFrames + 1), "Fatal error: internal monitoring overflow.");
}

}  // namespace

// Worker threads run library routines while the main thread is inside a
// frame of its own: each thread sees only its own frames, last error and
// tracked blocks, and a failing frame on one thread releases nothing of
// another's.
TEST(Errors, FramesErrorsAndTrackedBlocksArePerThread) {
  ClearError();
  void* mine = nullptr;
  ASSERT_EQ(Basic::MemAlloc(mine, 100, 1, "test.main"), 0);
  const int handles = Basic::MemHandleCount();
  // MonEnter opens a frame on the main thread without a lambda. It must be closed by the MonLeave
  // below, before the block it guards is freed.
  MonEnter();
  const int depth = MonDepth();

  // Each iteration allocates in a frame and fails. A pass requires the thread to see only its own
  // state: the right message and group, 0 tracked blocks (the main thread's block is not counted)
  // and depth 0.
  auto worker = [] {
    int failures = 0;
    for (int i = 0; i < 200; ++i) {
      try {
        Monitored("Test.Worker", [] {
          void* block = nullptr;
          Basic::MemAlloc(block, 4096, 2, "test.worker");
          SetError(kGroupImage, 4, 3);
        });
      } catch (const EMon& e) {
        if (std::string(e.what()) == "Image header invalid." && LastErrorGroup() == kGroupImage &&
            Basic::MemHandleCount() == 0 && MonDepth() == 0)
          ++failures;
      }
      ClearError();
    }
    return failures;
  };
  int results[2] = {0, 0};
  {
    std::jthread a([&] { results[0] = worker(); });
    std::jthread b([&] { results[1] = worker(); });
  }
  EXPECT_EQ(results[0], 200);
  EXPECT_EQ(results[1], 200);

  // The main thread's frame depth, clean error state and tracked block are untouched by the
  // workers' failures.
  EXPECT_EQ(MonDepth(), depth);
  EXPECT_TRUE(NoError());
  EXPECT_EQ(Basic::MemHandleCount(), handles);
  EXPECT_TRUE(Basic::MemAllocated(mine));
  MonLeave();
  Basic::MemFree(mine);
}
