/*
 * Exercises the Basic layer: tracked memory blocks with rounded sizes and owner labels, a table of
 * numbered open files with binary and text helpers, number formatting, byte and bit helpers and
 * system figures. Inside an Errors::Monitored frame a failure is thrown as Errors::EMon carrying
 * the fixed message text. Outside a frame the same failure is returned as a number. Several tests
 * compare handle and open-file counts before and after, so each test must release what it opens.
 */
#include "Basic.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "Errors.h"
#include "TempDir.h"

using namespace Basic;

namespace {

TEST(BasicMemory, RoundsRequestsUpWithSlack) {
  // The expected sizes fit 5% added, rounded half to even, then rounded up to a multiple of 4. For
  // example, 100 becomes 105 and then 108.
  EXPECT_EQ(RoundedAllocSize(100), 108);
  EXPECT_EQ(RoundedAllocSize(1), 4);
  EXPECT_EQ(RoundedAllocSize(10), 12);   // 10.5 rounds to even 10 -> 12
  EXPECT_EQ(RoundedAllocSize(30), 32);   // 31.5 rounds to even 32
  void* p = nullptr;
  // Returns 0 on success. The owner label joins the second argument and the name, as C:1:Test.p.
  ASSERT_EQ(_memalloc_(p, 100, 1, "Test.p"), 0);
  EXPECT_EQ(MemBlockSize(p), 108);
  EXPECT_EQ(MemOwner(p), "C:1:Test.p");
  // MemFree takes the variable itself and sets it back to null.
  MemFree(p);
  EXPECT_EQ(p, nullptr);
}

TEST(BasicMemory, ZeroSizeIsInvalidRequest) {
  void* p = nullptr;
  try {
    // A size of 0 is rejected with the memory-request message, and the variable is left null.
    Errors::Monitored("T.F", [&] { _memalloc_(p, 0, 1, "Test.p"); });
    FAIL();
  } catch (const Errors::EMon& e) {
    EXPECT_STREQ(e.what(), "Invalid memory request.");
  }
  EXPECT_EQ(p, nullptr);
}

TEST(BasicMemory, ReallocationKeepsContents) {
  unsigned char* p = nullptr;
  ASSERT_EQ(MemAlloc(p, 16, 1, "Test.p"), 0);
  for (int i = 0; i < 16; ++i) p[i] = static_cast<unsigned char>(i * 7);
  // Allocating again through an already tracked variable resizes that block. The handle count
  // stays the same and the first 16 bytes survive a 16-to-100,000-byte growth.
  int count = MemHandleCount();
  ASSERT_EQ(MemAlloc(p, 100000, 2, "Test.p"), 0);
  EXPECT_EQ(MemHandleCount(), count);  // same handle, resized
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], i * 7);
  MemFree(p);
}

TEST(BasicMemory, LabelWithoutOwnerNamesTheHandle) {
  void* p = nullptr;
  // With no owner name the label falls back to a handle number, and the count 12345 is printed
  // with separators as 12,345.
  ASSERT_EQ(_memalloc_(p, 8, 12345, nullptr), 0);
  std::string label = MemOwner(p);
  EXPECT_EQ(label.rfind("C:12,345:Handle #", 0), 0u) << label;
  MemFree(p);
}

// A pointer the tracker never handed out is ignored: the variable keeps its value and no handle
// goes away.
TEST(BasicMemory, FreeOfUnknownPointerChangesNothing) {
  int x = 0;
  void* p = &x;
  int count = MemHandleCount();
  MemFree(p);
  EXPECT_EQ(p, &x);
  EXPECT_EQ(MemHandleCount(), count);
}

TEST(BasicMemory, XchgFollowsExchangedVariables) {
  void* a = nullptr;
  void* b = nullptr;
  _memalloc_(a, 10, 1, "a");
  _memalloc_(b, 1000, 1, "b");
  // std::swap exchanges only the values. MemXchg tells the tracker the variables traded places, so
  // a's record now describes the 1000-byte block.
  std::swap(a, b);
  MemXchg(a, b);
  EXPECT_EQ(MemBlockSize(a), RoundedAllocSize(1000));
  // Reallocating through a now resizes the block that a holds.
  ASSERT_EQ(_memalloc_(a, 2000, 1, "a"), 0);
  EXPECT_EQ(MemBlockSize(a), RoundedAllocSize(2000));
  MemFree(a);
  MemFree(b);
  // After both frees a is null, and exchanging it with an untracked variable throws EMon even
  // without an enclosing Monitored frame.
  void* stray = nullptr;
  EXPECT_THROW(MemXchg(a, stray), Errors::EMon);
}

TEST(BasicFiles, WriteReadSeekRoundTrip) {
  TempDir dir;
  std::string name = dir / "data.bin";
  int32_t f;
  ASSERT_EQ(FOpen(f, name, kOpenCreate), 0);
  ASSERT_NE(f, kNoFile);
  ASSERT_EQ(FWrite(f, "abcdef", 6), 0);
  FClose(f);
  EXPECT_EQ(f, kNoFile);
  ASSERT_EQ(FOpen(f, name, kOpenRead), 0);
  EXPECT_EQ(FSize(f), 6);
  char buf[4] = {};
  // Seek to 2 and read 3 gives "cde" and leaves the position at 5 of 6; end of file is not yet
  // reported there.
  ASSERT_EQ(FSeek(f, 2), 0);
  ASSERT_EQ(FRead(f, buf, 3), 0);
  EXPECT_EQ(std::string(buf, 3), "cde");
  EXPECT_EQ(FPos(f), 5);
  EXPECT_FALSE(FEof(f));
  int64_t got = 0;
  // Asking for 4 bytes with 1 left gets that 1, returns false and sets the end-of-file state.
  EXPECT_FALSE(FReadTry(f, buf, 4, got));
  EXPECT_EQ(got, 1);
  EXPECT_TRUE(FEof(f));
  FClose(f);
  EXPECT_EQ(FileSizeByName(name), 6);
}

TEST(BasicFiles, AppendModeWritesAtTheEnd) {
  TempDir dir;
  std::string name = dir.Write("a.txt", "12");
  int32_t f;
  ASSERT_EQ(FOpen(f, name, kOpenAppend), 0);
  FWrite(f, "34", 2);
  FClose(f);
  // 2 bytes already there plus 2 appended gives 4.
  EXPECT_EQ(FileSizeByName(name), 4);
}

TEST(BasicFiles, ShortReadIsCannotRead) {
  TempDir dir;
  std::string name = dir.Write("short.bin", "xy");
  int32_t f;
  FOpen(f, name, kOpenRead);
  char buf[8];
  try {
    // Reading 8 bytes from a 2-byte file is a failure, not a short read.
    Errors::Monitored("T.F", [&] { FRead(f, buf, 8); });
    FAIL();
  } catch (const Errors::EMon& e) {
    EXPECT_STREQ(e.what(), "Cannot read from file.");
  }
  EXPECT_EQ(FRead(f, buf, 0), 0);  // count 0 always succeeds
  FClose(f);
}

TEST(BasicFiles, MissingFileNamesItInTheMessage) {
  // f is preset to 5 so the test shows that a failed FOpen resets it to kNoFile.
  int32_t f = 5;
  try {
    Errors::Monitored("T.F", [&] { FOpen(f, "/nonexistent/x.jpg", kOpenRead); });
    FAIL();
  } catch (const Errors::EMon& e) {
    EXPECT_STREQ(e.what(), "Cannot open file: /nonexistent/x.jpg");
  }
  EXPECT_EQ(f, kNoFile);
  // Outside a frame the number is returned instead.
  EXPECT_EQ(FOpen(f, "/nonexistent/x.jpg", kOpenRead), 1);
}

// Unknown file numbers: reads and writes return 0, size and position return kNoFile, end-of-file
// is true, and closing does nothing.
TEST(BasicFiles, UnknownNumbersAreNoOps) {
  char buf[4];
  EXPECT_EQ(FRead(kNoFile, buf, 4), 0);
  EXPECT_EQ(FWrite(999999, buf, 4), 0);
  EXPECT_EQ(FSize(999999), kNoFile);
  EXPECT_EQ(FPos(kNoFile), kNoFile);
  EXPECT_TRUE(FEof(999999));
  int32_t f = 999999;
  FClose(f);
}

TEST(BasicFiles, TableHolds256Files) {
  TempDir dir;
  std::string name = dir.Write("f", "x");
  std::vector<int32_t> open;
  // Counts files already open so the loop fills exactly the remaining free slots of the table.
  int base = OpenFileCount();
  for (int i = base; i < kMaxOpenFiles; ++i) {
    int32_t f;
    ASSERT_EQ(FOpen(f, name, kOpenRead), 0);
    open.push_back(f);
  }
  int32_t extra = 1;
  // The next open fails with 11, the file-manager fault, and leaves the variable at kNoFile.
  EXPECT_EQ(FOpen(extra, name, kOpenRead), 11);
  EXPECT_EQ(extra, kNoFile);
  EXPECT_EQ(Errors::ErrorText(6, 11), "Fatal file manager fault.");
  for (auto& f : open) FClose(f);
  EXPECT_EQ(OpenFileCount(), base);
}

TEST(BasicFiles, DeleteMissingOrReadOnly) {
  TempDir dir;
  // Deleting a missing file succeeds. A file with mode 0444 is still deleted, and FileSizeByName
  // then reports 0.
  EXPECT_EQ(FDelete(dir / "missing"), 0);
  std::string ro = dir.Write("ro.txt", "x");
  ::chmod(ro.c_str(), 0444);
  EXPECT_EQ(FDelete(ro), 0);
  EXPECT_EQ(FileSizeByName(ro), 0);
  // Renaming a missing file returns 10.
  EXPECT_EQ(FRename(dir / "missing", dir / "other"), 10);
}

TEST(BasicFiles, TextFilesWriteCrLfLines) {
  TempDir dir;
  std::string name = dir / "t.txt";
  int32_t f;
  ASSERT_EQ(TXTOpen(f, name, kOpenCreate), 0);
  TXTWrite(f, "one");
  TXTWrite(f, "two");
  TXTClose(f);
  // Each line ends in CR LF: "one\r\n" plus "two\r\n" is 10 bytes. Reading back returns the line
  // without its ending.
  EXPECT_EQ(FileSizeByName(name), 10);
  ASSERT_EQ(TXTOpen(f, name, kOpenRead), 0);
  std::string line;
  ASSERT_TRUE(TXTReadLine(f, line));
  EXPECT_EQ(line, "one");
  TXTClose(f);
}

TEST(BasicFormat, FormatIntWidths) {
  // A width under 100 right-aligns without separators and never cuts a longer number. 100 adds
  // separators with no padding, 100 plus n adds separators and pads to n (108 gives 8 characters),
  // and 200 plus n pads with zeros to n.
  EXPECT_EQ(FormatInt(42, 5), "   42");
  EXPECT_EQ(FormatInt(123456, 3), "123456");
  EXPECT_EQ(FormatInt(1234567, 100), "1,234,567");
  EXPECT_EQ(FormatInt(1234, 108), "   1,234");
  EXPECT_EQ(FormatInt(5368709120LL, 100), "5,368,709,120");
  EXPECT_EQ(FormatInt(42, 205), "00042");
  EXPECT_EQ(FormatInt(0, 100), "0");
  EXPECT_EQ(FormatInt(-1234, 100), "-1,234");
}

TEST(BasicFormat, FormatReal) {
  // Width codes work as for FormatInt. 3.14159 with 3 decimals in width 8 gives "   3.142", and
  // 2.5 with no decimals gives 2, not 3.
  EXPECT_EQ(FormatReal(1234567.891, 100, 2), "1,234,567.89");
  EXPECT_EQ(FormatReal(3.14159, 8, 3), "   3.142");
  EXPECT_EQ(FormatReal(2.5, 0, 0), "2");
}

TEST(BasicHelpers, SwapsAndClamp) {
  EXPECT_EQ(Swap16(0x1234), 0x3412);
  EXPECT_EQ(Swap32(0x12345678u), 0x78563412u);
  EXPECT_EQ(Clamp(5, 0, 3), 3);
  EXPECT_EQ(Clamp(-5, 0, 3), 0);
  char a[3] = {'a', 'b', 'c'}, b[3] = {'x', 'y', 'z'};
  SwapBytes(a, b, 3);
  EXPECT_EQ(std::string(a, 3), "xyz");
  EXPECT_TRUE(BitTest(6, 2));
  EXPECT_FALSE(BitTest(6, 1));
}

TEST(BasicSystem, MemoryAndDiskFigures) {
  MemoryStatusRec m;
  MemoryStatus(m);
  EXPECT_GT(m.physicalTotal, 0u);
  int64_t total = 0, freeBytes = 0;
  DiskSpace("/", total, freeBytes);
  EXPECT_GT(total, 0);
  EXPECT_LE(freeBytes, total);
  // The root volume has no label here.
  EXPECT_EQ(VolumeLabel("/"), "");
}

}  // namespace
