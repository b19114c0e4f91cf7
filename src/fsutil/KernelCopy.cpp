// KernelCopy: copy_file_range, sendfile, read/write, in that order. A method
// the kernel or the file system refuses before any byte moved hands over to
// the next one; an error after that is the copy's error.
#include "KernelCopy.h"

#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace KernelCopy {
namespace {

enum class Method { CopyRange, SendFile, ReadWrite };

// Errors that mean "this method is not available here", not "the copy failed".
bool Unavailable(int err) {
  return err == ENOSYS || err == EOPNOTSUPP || err == EXDEV || err == EINVAL || err == EBADF ||
         err == ETXTBSY || err == EPERM;
}

// Writes all of `count` bytes; 0 or errno.
int WriteAll(int fd, const unsigned char* data, ssize_t count) {
  while (count > 0) {
    const ssize_t put = ::write(fd, data, static_cast<size_t>(count));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return put == 0 ? EIO : errno;
    data += put;
    count -= put;
  }
  return 0;
}

}  // namespace

int CopyAll(int in, int out, int64_t chunk, const Progress& progress, bool* readFailed) {
  if (readFailed) *readFailed = false;
  Method method = Method::CopyRange;
  std::vector<unsigned char> buffer;
  int64_t copied = 0;
  for (;;) {
    ssize_t moved = 0;
    int err = 0;
    bool readSide = false;
    switch (method) {
      case Method::CopyRange:
        moved = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(chunk), 0);
        break;
      case Method::SendFile:
        moved = ::sendfile(out, in, nullptr, static_cast<size_t>(chunk));
        break;
      case Method::ReadWrite:
        if (buffer.empty()) buffer.resize(static_cast<size_t>(chunk));
        moved = ::read(in, buffer.data(), buffer.size());
        readSide = true;
        if (moved > 0) {
          err = WriteAll(out, buffer.data(), moved);
          if (err != 0) {
            if (readFailed) *readFailed = false;
            return err;
          }
        }
        break;
    }
    if (moved < 0) {
      err = errno;
      if (err == EINTR) continue;
      if (copied == 0 && method != Method::ReadWrite && Unavailable(err)) {
        method = method == Method::CopyRange ? Method::SendFile : Method::ReadWrite;
        continue;
      }
      // The in-kernel methods do not say which side failed; a read error of
      // the source shows again on a plain read, so ask it.
      if (readFailed) *readFailed = readSide;
      if (!readSide && method != Method::ReadWrite && readFailed) {
        unsigned char probe;
        if (::pread(in, &probe, 1, 0) < 0) *readFailed = true;
      }
      return err;
    }
    if (moved == 0) {
      // copy_file_range gives 0 on some file systems (proc, some FUSE) for
      // files that do have data: let a plain read be the judge.
      if (copied == 0 && method == Method::CopyRange) {
        method = Method::SendFile;
        continue;
      }
      return 0;
    }
    copied += moved;
    if (progress && !progress(copied)) return ECANCELED;
  }
}

}  // namespace KernelCopy
