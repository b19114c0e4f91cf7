// FileWrite: BinToFile, the chunked copy with progress, FreeSpace.
//
// Every write goes to a temporary file beside the target, created with
// O_EXCL under a random name (so it never meets another file) and renamed over
// the target only once it is complete and closed without error. Every failure
// path removes the temporary file.
#include "FileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "Errors.h"
#include "WinUtils.h"

namespace WinUtils {
namespace {

std::string ErrnoText(int err) { return std::strerror(err); }

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A temporary file in the folder of `target`; fd < 0 and err set on failure.
struct TempFile {
  int fd = -1;
  int err = 0;
  std::string path;
  bool committed = false;

  TempFile(const std::string& target, mode_t mode) {
    static std::mt19937_64 random{std::random_device{}()};
    const std::string folder = FolderOf(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
      char suffix[32];
      std::snprintf(suffix, sizeof suffix, "%016llx",
                    static_cast<unsigned long long>(random()));
      path = folder + ".pressola-" + suffix + ".tmp";
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd >= 0) return;
      err = errno;
      if (err != EEXIST) break;
    }
    path.clear();
  }
  // Closes and renames over `target`; false (with err) when either fails.
  bool Commit(const std::string& target) {
    const int fdToClose = fd;
    fd = -1;
    if (::close(fdToClose) != 0 || ::rename(path.c_str(), target.c_str()) != 0) {
      err = errno;
      return false;
    }
    committed = true;
    return true;
  }
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!committed && !path.empty()) ::unlink(path.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
};

// Writes all of `count` bytes; false with errno set on failure.
bool WriteAll(int fd, const unsigned char* data, int64_t count) {
  while (count > 0) {
    ssize_t put = ::write(fd, data, static_cast<size_t>(count));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = EIO;
      return false;
    }
    data += put;
    count -= put;
  }
  return true;
}

CopyResult Failed(const std::string& reason) {
  CopyResult r;
  r.reason = reason;
  return r;
}

}  // namespace

bool BinToFile(const std::string& name, const void* data, int64_t count) {
  if (name.empty()) return false;
  TempFile temp(name, 0666);  // the umask applies, as for any new file
  bool ok = temp.fd >= 0 &&
            (count <= 0 || WriteAll(temp.fd, static_cast<const unsigned char*>(data), count)) &&
            temp.Commit(name);
  if (!ok) Errors::TraceLine("Error in BinToFile: " + name + ": " + ErrnoText(temp.err ? temp.err : errno));
  return ok;
}

CopyResult CopyFileWithProgress(const std::string& source, const std::string& dest,
                                const CopyProgressRoutine& progress) {
  // O_NONBLOCK: a pipe put in place of the file must not hang the copy.
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return Failed("Cannot open \"" + source + "\": " + ErrnoText(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closeIn{in};
  struct stat st {};
  if (::fstat(in, &st) != 0) return Failed("Cannot read \"" + source + "\": " + ErrnoText(errno));
  if (!S_ISREG(st.st_mode)) return Failed("\"" + source + "\" is not a regular file.");
  ::fcntl(in, F_SETFL, 0);

  TempFile temp(dest, 0600);
  if (temp.fd < 0)
    return Failed("Cannot create a file in \"" + FolderOf(dest) + "\": " + ErrnoText(temp.err));

  std::vector<unsigned char> chunk(static_cast<size_t>(kCopyChunkSize));
  int64_t copied = 0;
  for (;;) {
    ssize_t got = ::read(in, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Failed("Cannot read \"" + source + "\": " + ErrnoText(errno));
    if (got == 0) break;
    if (!WriteAll(temp.fd, chunk.data(), got))
      return Failed("Cannot write \"" + dest + "\": " + ErrnoText(errno));
    copied += got;
    if (progress && !progress(copied, st.st_size)) {
      CopyResult r = Failed("Copy cancelled.");
      r.cancelled = true;
      return r;
    }
  }

  // The copy keeps the source's permission bits and modification time.
  struct timespec times[2] = {{0, UTIME_NOW}, st.st_mtim};
  if (::fchmod(temp.fd, st.st_mode & 0777) != 0 || ::futimens(temp.fd, times) != 0)
    return Failed("Cannot set the attributes of \"" + dest + "\": " + ErrnoText(errno));
  if (!temp.Commit(dest)) return Failed("Cannot write \"" + dest + "\": " + ErrnoText(temp.err));
  CopyResult r;
  r.ok = true;
  return r;
}

int64_t FreeSpace(const std::string& path) {
  if (path.empty()) return -1;
  struct statvfs vfs {};
  if (::statvfs(path.c_str(), &vfs) != 0) {
    const std::string existing = NearestExistingFolder(path);
    if (existing.empty() || ::statvfs(existing.c_str(), &vfs) != 0) return -1;
  }
  return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
}

}  // namespace WinUtils
