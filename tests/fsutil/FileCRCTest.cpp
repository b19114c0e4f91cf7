// The fast file fingerprint: checksum values, block placement, verification.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "Basic.h"
#include "TempDir.h"
#include "WinUtils.h"

using namespace WinUtils;

namespace {

// Bytes that differ from position to position, so a misplaced block shows.
std::string Pattern(size_t size) {
  // The state starts from a fixed seed, so every run and every file of equal size gets the same
  // bytes, which lets tests compare checksums across files.
  std::string s(size, '\0');
  uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    // Takes the upper half of the state, since the low bits of this kind of generator repeat with
    // a short period and would make blocks look alike.
    c = static_cast<char>(x >> 16);
  }
  return s;
}

uint64_t CRCOf(const std::string& data, size_t offset, size_t count) {
  // BlockCRC takes unsigned bytes, so the chars are reinterpreted; offset and count select the
  // block that the fingerprint is expected to hold.
  return BlockCRC(reinterpret_cast<const unsigned char*>(data.data()) + offset, count);
}

}  // namespace

TEST(FastFileCRC, KnownChecksum) {
  EXPECT_EQ(BlockCRC(reinterpret_cast<const unsigned char*>("abc"), 3), 3926691997u);
  TempDir dir;
  QFileFingerprint fp;
  // Three bytes is under the whole-file limit, so the checksum lands in crcFirst alone and must
  // equal BlockCRC over the same bytes.
  ASSERT_TRUE(FastFileCRC(dir.Write("abc.txt", "abc"), kCRCCompute, fp));
  EXPECT_EQ(fp.size, 3);
  EXPECT_EQ(fp.crcFirst, 3926691997u);
  EXPECT_EQ(fp.crcMiddle, 0u);
  EXPECT_EQ(fp.crcLast, 0u);
  // The fingerprint must stay exactly 32 bytes in size.
  EXPECT_EQ(sizeof(QFileFingerprint), 32u);
}

TEST(FastFileCRC, WholeFileBelow256KiBBlocksFromThere) {
  TempDir dir;
  // 262143 is one byte below 256 KiB, the largest size that is still checksummed whole.
  const std::string small = Pattern(262143);
  QFileFingerprint fp;
  ASSERT_TRUE(FastFileCRC(dir.Write("small", small), kCRCCompute, fp));
  EXPECT_EQ(fp.crcFirst, CRCOf(small, 0, small.size()));
  EXPECT_EQ(fp.crcMiddle, 0u);
  EXPECT_EQ(fp.crcLast, 0u);

  const std::string large = Pattern(262144);
  // At exactly 256 KiB three 64 KiB blocks are used: first at 0, middle at (262144 - 65536) / 2 =
  // 98304, and last ending at the file's end.
  ASSERT_TRUE(FastFileCRC(dir.Write("large", large), kCRCCompute, fp));
  EXPECT_EQ(fp.size, 262144);
  EXPECT_EQ(fp.crcFirst, CRCOf(large, 0, 65536));
  EXPECT_EQ(fp.crcMiddle, CRCOf(large, 98304, 65536));
  EXPECT_EQ(fp.crcLast, CRCOf(large, 262144 - 65536, 65536));
  EXPECT_EQ(Basic::MemHandleCount(), 0) << "the work buffer is released";
}

TEST(FastFileCRC, VerifyDetectsChangesInsideTheBlocksOnly) {
  TempDir dir;
  // The middle block starts at (1000000 - 65536) / 2 = 467232.
  const size_t size = 1000000;  // blocks: [0,65536) [467232,532768) [934464,1000000)
  const std::string original = Pattern(size);
  QFileFingerprint fp;
  ASSERT_TRUE(FastFileCRC(dir.Write("orig", original), kCRCCompute, fp));

  struct Case {
    size_t offset;
    bool equal;
  };
  // Each pair straddles a block edge: a change on the last byte inside a block must fail
  // verification, and a change on the first byte outside must still pass.
  const Case cases[] = {
      {65535, false}, {65536, true}, {467231, true}, {467232, false},
      {532767, false}, {532768, true}, {934463, true}, {999999, false},
  };
  for (const Case& c : cases) {
    std::string changed = original;
    changed[c.offset] = static_cast<char>(changed[c.offset] ^ 0x5A);
    const std::string name = dir.Write("changed", changed);
    EXPECT_EQ(FastFileCRC(name, kCRCVerify, fp), c.equal) << "byte " << c.offset;
    QFileFingerprint other;
    // Recomputing confirms that verify agrees with comparing all three checksums of a fresh
    // fingerprint.
    ASSERT_TRUE(FastFileCRC(name, kCRCCompute, other));
    EXPECT_EQ(other.crcFirst == fp.crcFirst && other.crcMiddle == fp.crcMiddle &&
                  other.crcLast == fp.crcLast,
              c.equal)
        << "byte " << c.offset;
  }
}

TEST(FastFileCRC, SmallFileVerifyAndSizeMismatch) {
  TempDir dir;
  QFileFingerprint fp;
  ASSERT_TRUE(FastFileCRC(dir.Write("a", "hello"), kCRCCompute, fp));
  EXPECT_TRUE(FastFileCRC(dir.Write("b", "hello"), kCRCVerify, fp));
  EXPECT_FALSE(FastFileCRC(dir.Write("c", "hellO"), kCRCVerify, fp));
  // One extra byte fails verification even though the first five bytes match.
  EXPECT_FALSE(FastFileCRC(dir.Write("d", "hello!"), kCRCVerify, fp));
}

TEST(FastFileCRC, EmptyOrMissingFileIsFalseInBothModes) {
  TempDir dir;
  const std::string empty = dir.Write("empty", "");
  QFileFingerprint fp;
  fp.size = 7;
  fp.crcFirst = 99;
  // An empty file cannot be fingerprinted, and compute reports false only after zeroing the preset
  // values.
  EXPECT_FALSE(FastFileCRC(empty, kCRCCompute, fp));
  EXPECT_EQ(fp.size, 0) << "compute clears the fingerprint first";
  EXPECT_EQ(fp.crcFirst, 0u);
  EXPECT_FALSE(FastFileCRC(empty, kCRCVerify, fp)) << "an empty fingerprint matches nothing";
  // A missing file gives false rather than an exception, unlike the unreadable file below.
  EXPECT_FALSE(FastFileCRC(dir / "missing", kCRCCompute, fp));
  EXPECT_FALSE(FastFileCRC(dir / "missing", kCRCVerify, fp));
}

TEST(FastFileCRC, UnreadableFileRaisesTheOpeningMessage) {
  // Permission bits do not stop root, so chmod 0 could not make the open fail.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  const std::string name = dir.Write("secret", "data");
  ::chmod(name.c_str(), 0);
  QFileFingerprint fp;
  try {
    FastFileCRC(name, kCRCCompute, fp);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Error opening \"" + name + "\".");
  }
  // After the throw, the fingerprint is already cleared and no buffer or file handle is left open.
  EXPECT_EQ(fp.size, 0);
  EXPECT_EQ(Basic::MemHandleCount(), 0);
  EXPECT_EQ(Basic::OpenFileCount(), 0);
}
