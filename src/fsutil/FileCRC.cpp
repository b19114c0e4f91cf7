// FileCRC: FastFileCRC. The routine raises plain std::runtime_error rather
// than the monitored error, so that the duplicate finder can catch a file that
// cannot be read and go on without the failure staying recorded in its own
// monitor frame. The work buffer is a tracked block; a scope guard frees it and
// closes the file on every path.
#include "FileCRC.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "Basic.h"
#include "Errors.h"

namespace WinUtils {
namespace {

// Owns the descriptor and the tracked buffer for one call.
struct CRCResources {
  int fd = -1;
  unsigned char* buf = nullptr;
  ~CRCResources() {
    if (buf) Basic::MemFree(buf);
    if (fd >= 0) ::close(fd);
  }
};

// Reads exactly `count` bytes at `offset`; false on a short read or an error.
bool ReadExactly(int fd, unsigned char* buf, int64_t count, int64_t offset) {
  int64_t done = 0;
  while (done < count) {
    ssize_t got = ::pread(fd, buf + done, static_cast<size_t>(count - done), offset + done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += got;
  }
  return true;
}

[[noreturn]] void RaiseReading(const std::string& name) {
  throw std::runtime_error("Error reading \"" + name + "\" to calculate CRC.");
}

void AllocBuffer(unsigned char*& buf, int64_t size) {
  Basic::MemAlloc(buf, size, 0, "WinUtils.FastFileCRC.bufP");
  if (!buf) throw std::runtime_error(Errors::ErrorText(Errors::kGroupMemory, 1));
}

}  // namespace

uint32_t BlockCRC(const unsigned char* data, size_t count, uint32_t crc) {
  for (size_t i = 0; i < count; ++i) crc = ((crc << 1) | (crc >> 31)) + data[i];
  return crc;
}

bool FastFileCRC(const std::string& name, int mode, QFileFingerprint& fingerprint) {
  const bool verify = mode == kCRCVerify;
  if (!verify) fingerprint = {};
  const int64_t size = Basic::FileSizeByName(name);
  if (size <= 0) return false;
  if (verify && size != fingerprint.size) return false;

  CRCResources res;
  res.fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (res.fd < 0) throw std::runtime_error("Error opening \"" + name + "\".");

  QFileFingerprint computed;
  computed.size = size;
  if (size < kCRCWholeFileLimit) {
    AllocBuffer(res.buf, size);
    if (!ReadExactly(res.fd, res.buf, size, 0)) RaiseReading(name);
    computed.crcFirst = BlockCRC(res.buf, static_cast<size_t>(size));
    if (verify) return fingerprint.crcFirst == computed.crcFirst;
    fingerprint = computed;
    return true;
  }

  AllocBuffer(res.buf, kCRCBlockSize);
  const int64_t offsets[3] = {0, size / 2 - kCRCBlockSize / 2, size - kCRCBlockSize};
  uint64_t* computedFields[3] = {&computed.crcFirst, &computed.crcMiddle, &computed.crcLast};
  const uint64_t expected[3] = {fingerprint.crcFirst, fingerprint.crcMiddle, fingerprint.crcLast};
  for (int i = 0; i < 3; ++i) {
    if (!ReadExactly(res.fd, res.buf, kCRCBlockSize, offsets[i])) RaiseReading(name);
    *computedFields[i] = BlockCRC(res.buf, static_cast<size_t>(kCRCBlockSize));
    if (verify && *computedFields[i] != expected[i]) return false;
  }
  if (!verify) fingerprint = computed;
  return true;
}

}  // namespace WinUtils
