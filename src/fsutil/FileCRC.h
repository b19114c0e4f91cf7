// FileCRC: the fast file fingerprint that recognises duplicate files without
// reading them whole.
//
// A file below 256 KiB is checksummed whole; a larger one by three 64 KiB
// blocks (first, middle, last), so a fingerprint costs at most three reads.
// Two files with equal fingerprints are very probably, not certainly, equal.
#pragma once

#include <cstdint>
#include <string>

namespace WinUtils {

// 32 bytes; checksums sit in the low half of their field.
struct QFileFingerprint {
  int64_t size = 0;
  uint64_t crcFirst = 0;   // the whole file when it is below kCRCWholeFileLimit
  uint64_t crcMiddle = 0;
  uint64_t crcLast = 0;
};

inline constexpr int64_t kCRCWholeFileLimit = 262144;  // 256 KiB
inline constexpr int64_t kCRCBlockSize = 65536;
inline constexpr uint32_t kCRCSeed = 0x5D4191BE;

enum FastCRCMode : int { kCRCCompute = 0, kCRCVerify = 1 };

// Rotate left by one, then add the byte; continues from `crc`.
uint32_t BlockCRC(const unsigned char* data, size_t count, uint32_t crc = kCRCSeed);

// Mode 0 clears `fingerprint`, then fills it; mode 1 compares the file with a
// fingerprint computed earlier and is true only when everything matches (it
// stops at the first difference; a different size is decided without opening
// the file). An empty or missing file is false in both modes. A file that
// cannot be opened or read raises std::runtime_error (not the monitored
// error), with "Error opening "<name>"." or
// "Error reading "<name>" to calculate CRC."; the fingerprint is then empty.
bool FastFileCRC(const std::string& name, int mode, QFileFingerprint& fingerprint);

}  // namespace WinUtils
