// FileHead: one open and one buffer per identified file.
#include "FileHead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace FileHead {

// All state is reset before opening, so a failed Open leaves an empty head that only keeps the
// path. failed_ is cleared so that a later read may try to open the file again.
bool QFileHead::Open(const std::string& path) {
  Close();
  path_ = path;
  bytes_.clear();
  size_ = 0;
  modifiedNs_ = 0;
  failed_ = false;
  // O_NONBLOCK: a pipe put in the file's place must not hang the run.
  fd_ = Basic::OpenForReading(path, O_RDONLY | O_NONBLOCK);
  if (fd_ < 0) return false;
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    // Close() may change errno, so the value from fstat is saved first.
    const int err = errno;
    Close();
    errno = S_ISREG(st.st_mode) ? err : EINVAL;
    return false;
  }
  size_ = st.st_size;
  // Example: a modification time of 2 s and 5 ns gives 2000000005.
  modifiedNs_ = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  // An empty file asks Extend for 0 bytes, which succeeds without reading anything.
  return Extend(std::min(size_, kFirstRead));
}

// Bytes beyond fileSize are cut off so that Loaded() never exceeds Size(). No descriptor is opened
// here; EnsureOpen opens the path only when a read goes past the adopted bytes.
void QFileHead::Adopt(const std::string& path, std::vector<uint8_t> bytes, int64_t fileSize) {
  Close();
  path_ = path;
  size_ = fileSize;
  modifiedNs_ = 0;
  bytes_ = std::move(bytes);
  if (Loaded() > size_) bytes_.resize(static_cast<size_t>(size_));
  failed_ = false;
}

int QFileHead::DuplicateFd() const { return fd_ >= 0 ? ::fcntl(fd_, F_DUPFD_CLOEXEC, 0) : -1; }

void QFileHead::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// After one failed open, failed_ makes every later call fail at once, until Open or Adopt resets
// it.
bool QFileHead::EnsureOpen() {
  if (fd_ >= 0) return true;
  if (failed_ || path_.empty()) return false;
  fd_ = Basic::OpenForReading(path_, O_RDONLY | O_NONBLOCK);
  failed_ = fd_ < 0;
  return !failed_;
}

// Keeps reading through short reads and EINTR. Returns the bytes gathered so far when a later read
// fails, -1 only when nothing was read, and fewer bytes than asked at end of file.
int64_t QFileHead::PRead(int64_t offset, void* buffer, int64_t count) {
  if (!EnsureOpen()) return -1;
  int64_t got = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (got < count) {
    const ssize_t n = ::pread(fd_, out + got, static_cast<size_t>(count - got), offset + got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return got > 0 ? got : -1;
    if (n == 0) break;
    got += n;
  }
  return got;
}

// Example: asking for 5000 bytes reads up to 8192, or to 6000 when the file is that long. After a
// short read the buffer is cut to what actually arrived.
bool QFileHead::Extend(int64_t count) {
  count = std::min({count, size_, kHeadBytes});
  const int64_t have = Loaded();
  if (count <= have) return true;
  // Whole pages: a reader asking for a few bytes more usually asks again.
  int64_t want = std::min({(count + kFirstRead - 1) / kFirstRead * kFirstRead, size_, kHeadBytes});
  bytes_.resize(static_cast<size_t>(want));
  const int64_t got = PRead(have, bytes_.data() + have, want - have);
  bytes_.resize(static_cast<size_t>(have + std::max<int64_t>(got, 0)));
  return got >= 0 && Loaded() >= count;
}

// Extend may reallocate the buffer, so a pointer from an earlier call must not be used after
// another Bytes or ReadAt call.
const uint8_t* QFileHead::Bytes(int64_t count) {
  Extend(count);
  return bytes_.data();
}

// Ranges ending within kHeadBytes are cached and served from the buffer; others are read directly
// without being kept. Example: offset 60000, count 10000 ends at 70000, past 65536, so it goes to
// PRead unless those bytes are already loaded.
int64_t QFileHead::ReadAt(int64_t offset, void* buffer, int64_t count) {
  if (offset < 0 || count < 0) return -1;
  if (offset >= size_ || count == 0) return 0;
  count = std::min(count, size_ - offset);
  if (offset + count <= kHeadBytes) Extend(offset + count);
  if (offset + count <= Loaded()) {
    std::memcpy(buffer, bytes_.data() + offset, static_cast<size_t>(count));
    return count;
  }
  return PRead(offset, buffer, count);
}

// A count larger than the file is clamped to the file size, so the whole file is returned.
bool QFileHead::Tail(int64_t count, std::vector<uint8_t>& out) {
  count = std::min(count, size_);
  out.resize(static_cast<size_t>(count));
  return ReadAt(size_ - count, out.data(), count) == count;
}

}  // namespace FileHead
