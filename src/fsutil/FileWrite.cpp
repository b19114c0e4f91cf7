// FileWrite: BinToFile, the chunked copy with progress, FreeSpace.
//
// Every write goes to a temporary file in the target's folder that takes the
// target's name only once it is complete. Where the volume allows, the file
// has no name at all while it is written (O_TMPFILE) and linkat gives it its
// final one, which fails on an existing name as a no-replace commit must: a
// crash or a kill leaves nothing behind, and the folder changes once instead
// of three times (create, rename, remove), which is what copying many small
// files costs most. Elsewhere the temporary file is created with O_EXCL under
// a random name (so it never meets another file) and renamed to the target
// once it is closed without error; every failure path removes it, and the
// files being written are listed where a signal handler can remove them too.
//
// A rename that must not replace anything uses renameat2(RENAME_NOREPLACE).
// File systems without it get a hard link (which fails on an existing name)
// and, without hard links either (FAT through FUSE), an exclusive create that
// claims the name before the plain rename lands on the claim. The claim is an
// empty file under the final name, so it is listed for the signal handler
// too, and the ending signals wait on this thread until the rename is done.
//
// Durability: a full disk shows at write() (the file system reserves the
// blocks then) and a network volume's late failure at close(); either fails
// that file and it never takes its name. Bytes and names reach the disk when
// the run flushes its output volumes once at the end (VolumeSync), which
// also reports any write-back error since the volume was first watched.
#include "FileWrite.h"

#include <fcntl.h>
#include <signal.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "Basic.h"
#include "Errors.h"
#include "KernelCopy.h"
#include "WinUtils.h"

namespace WinUtils {
namespace {

std::string ErrnoText(int err) { return std::strerror(err); }

// Errors of a volume that cannot store an attribute at all.
bool Unsupported(int err) { return err == EPERM || err == EOPNOTSUPP || err == ENOSYS; }

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Temporary files being written, kept where a signal handler can read them:
// fixed path buffers and an atomic state per slot, no allocation, no locks.
// The handler only touches a slot whose state is kSlotReady.
constexpr int kPendingSlots = 16;
constexpr int kSlotFree = 0, kSlotFilling = 1, kSlotReady = 2;
struct PendingSlot {
  std::atomic<int> state{kSlotFree};
  char path[PATH_MAX];
};
PendingSlot g_pending[kPendingSlots];

// Lists `path`; returns the slot, or -1 when the table is full.
int ListPending(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kPendingSlots; ++i) {
    int expected = kSlotFree;
    if (!g_pending[i].state.compare_exchange_strong(expected, kSlotFilling)) continue;
    std::memcpy(g_pending[i].path, path.c_str(), path.size() + 1);
    g_pending[i].state.store(kSlotReady);
    return i;
  }
  return -1;
}

void UnlistPending(int slot) {
  if (slot >= 0) g_pending[slot].state.store(kSlotFree);
}

NoReplaceCalls g_noReplaceCalls;  // replaced by tests only

// Renames `from` to `to` unless `to` exists (EEXIST then). 0 or an errno value.
int RenameNoReplace(const char* from, const char* to) {
  const auto renameat2Call = g_noReplaceCalls.renameat2 ? g_noReplaceCalls.renameat2 : &::renameat2;
  const auto linkCall = g_noReplaceCalls.link ? g_noReplaceCalls.link : &::link;
  if (renameat2Call(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return err;
  if (linkCall(from, to) == 0) {
    ::unlink(from);
    return 0;
  }
  err = errno;
  if (err != EPERM && err != EOPNOTSUPP && err != ENOSYS) return err;
  // Claim, rename and unlisting with the ending signals held back on this
  // thread; a handler on another thread finds the claim listed.
  EndingSignalsHeld held;
  const int claim = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (claim < 0) {
    err = errno;
  } else {
    const int slot = ListPending(to);
    ::close(claim);
    err = ::rename(from, to) == 0 ? 0 : errno;
    if (err != 0) ::unlink(to);
    UnlistPending(slot);
  }
  return err;
}

// Names a collision may fall back to before the write gives up.
constexpr int kMaxNumberedNames = 9999;

// An unnamed file is named through its /proc link (linkat with AT_EMPTY_PATH
// needs a privilege); without /proc it could not be named, so it is not used.
bool UnnamedFilesNameable() {
  static const bool nameable = ::access("/proc/self/fd", X_OK) == 0;
  return nameable;
}

// A file without a name in `folder`; -1 with errno set where the volume has
// no unnamed files (FAT, FUSE, most network file systems: EOPNOTSUPP).
int OpenUnnamed(const std::string& folder, mode_t mode) {
  const char* where = folder.empty() ? "." : folder.c_str();
  if (g_noReplaceCalls.openUnnamed) return g_noReplaceCalls.openUnnamed(where, mode);
  return ::open(where, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

// Names the unnamed file open on `fd` `to`, unless `to` exists (EEXIST then).
// 0 or an errno value.
int NameUnnamed(int fd, const char* to) {
  char self[40];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, self, AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// A temporary file in the folder of `target`; fd < 0 and err set on failure.
struct TempFile {
  int fd = -1;
  int err = 0;
  int slot = -1;
  std::string path;
  std::string savedAs;
  bool committed = false;
  bool unnamed = false;

  // A commit that may replace the target renames a named file.
  TempFile(const std::string& target, mode_t mode, Collision collision) {
    static std::mt19937_64 random{std::random_device{}()};
    const std::string folder = FolderOf(target);
    if (collision != Collision::Replace && UnnamedFilesNameable()) {
      fd = OpenUnnamed(folder, mode);
      if (fd >= 0) {
        unnamed = true;
        return;
      }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      char suffix[32];
      std::snprintf(suffix, sizeof suffix, "%016llx",
                    static_cast<unsigned long long>(random()));
      path = folder + ".pressola-" + suffix + ".tmp";
      // Listed before it exists, so that no moment leaves it unlisted.
      slot = ListPending(path);
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd >= 0) return;
      err = errno;
      UnlistPending(slot);
      slot = -1;
      if (err != EEXIST) break;
    }
    path.clear();
  }
  // Closes and renames to `target` (or, with FreeName, to the first free
  // numbered name); false (with err) when that fails.
  bool Commit(const std::string& target, Collision collision) {
    if (unnamed) return CommitUnnamed(target);
    const int fdToClose = fd;
    fd = -1;
    if (::close(fdToClose) != 0) {
      err = errno;
      return false;
    }
    if (collision == Collision::Replace) {
      if (::rename(path.c_str(), target.c_str()) != 0) {
        err = errno;
        return false;
      }
      return Done(target);
    }
    return TakeFreeName(target, [&](const std::string& name) { return RenameNoReplace(path.c_str(), name.c_str()); });
  }
  // Names the unnamed file `target` or the first free numbered name, then
  // closes it. A close that fails (a late write error) takes the new name
  // back, so that an incomplete file never keeps it.
  bool CommitUnnamed(const std::string& target) {
    if (!TakeFreeName(target, [&](const std::string& name) { return NameUnnamed(fd, name.c_str()); })) return false;
    const int fdToClose = fd;
    fd = -1;
    if (::close(fdToClose) != 0) {
      err = errno;
      ::unlink(savedAs.c_str());
      committed = false;
      savedAs.clear();
      return false;
    }
    return true;
  }
  // Gives the file `target` or the first free numbered name through
  // `attempt`, which returns 0, EEXIST for a taken name or another errno.
  template <class Attempt>
  bool TakeFreeName(const std::string& target, const Attempt& attempt) {
    for (int n = 1; n <= kMaxNumberedNames; ++n) {
      const std::string name = n == 1 ? target : NumberedName(target, n);
      err = attempt(name);
      if (err == 0) return Done(name);
      if (err != EEXIST) return false;
    }
    return false;
  }
  // An unnamed file that was never named vanishes with its descriptor.
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!committed && !path.empty()) ::unlink(path.c_str());
    UnlistPending(slot);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

 private:
  bool Done(const std::string& name) {
    committed = true;
    savedAs = name;
    UnlistPending(slot);
    slot = -1;
    return true;
  }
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

CopyResult Failed(const std::string& reason, int writeError = 0) {
  CopyResult r;
  r.reason = reason;
  r.writeError = writeError;
  return r;
}

}  // namespace

std::string NumberedName(const std::string& path, int n) {
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  // A leading dot starts a hidden name, not an extension.
  if (dot == std::string::npos || dot <= nameStart) dot = path.size();
  return path.substr(0, dot) + " (" + std::to_string(n) + ")" + path.substr(dot);
}

void SetNoReplaceCallsForTesting(const NoReplaceCalls& calls) { g_noReplaceCalls = calls; }

void RemovePendingTempFiles() noexcept {
  for (PendingSlot& slot : g_pending)
    if (slot.state.load() == kSlotReady) ::unlink(slot.path);
}

void EndForSignal(int signal) noexcept {
  RemovePendingTempFiles();
  ::_exit(128 + signal);
}

void EndOnSignals() {
  struct sigaction sa {};
  sa.sa_handler = [](int signal) { EndForSignal(signal); };
  sa.sa_mask = EndingSignals();
  for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &sa, nullptr);
}

sigset_t EndingSignals() {
  sigset_t ending;
  sigemptyset(&ending);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, s);
  return ending;
}

EndingSignalsHeld::EndingSignalsHeld() {
  const sigset_t ending = EndingSignals();
  ::pthread_sigmask(SIG_BLOCK, &ending, &previous_);
}

EndingSignalsHeld::~EndingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

bool BinToFile(const std::string& name, const void* data, int64_t count, Collision collision,
               std::string* savedAs, int* error) {
  if (error) *error = 0;
  if (name.empty()) {
    if (error) *error = ENOENT;
    return false;
  }
  TempFile temp(name, 0666, collision);  // the umask applies, as for any new file
  int err = temp.fd >= 0 ? 0 : temp.err;
  if (err == 0 && count > 0 && !WriteAll(temp.fd, static_cast<const unsigned char*>(data), count)) err = errno;
  if (err == 0 && !temp.Commit(name, collision)) err = temp.err ? temp.err : EEXIST;
  if (err != 0) {
    Errors::TraceLine("Error in BinToFile: " + name + ": " + ErrnoText(err));
    if (error) *error = err;
    return false;
  }
  if (savedAs) *savedAs = temp.savedAs;
  return true;
}

// The end of every copy: the source's permission bits and modification time
// where the volume can hold them (FAT refuses most permission changes, and a
// copy with the volume's own permissions is still a complete copy), then the
// commit under the destination's name.
static CopyResult FinishCopy(TempFile& temp, const std::string& dest, uint32_t mode, const struct timespec& modified,
                      Collision collision, int64_t bytes) {
  struct timespec times[2] = {{0, UTIME_NOW}, modified};
  if ((::fchmod(temp.fd, mode & 0777) != 0 && !Unsupported(errno)) ||
      (::futimens(temp.fd, times) != 0 && !Unsupported(errno))) {
    const int err = errno;
    return Failed("Cannot set the attributes of \"" + dest + "\": " + ErrnoText(err), err);
  }
  if (!temp.Commit(dest, collision)) {
    const int err = temp.err ? temp.err : EEXIST;
    return Failed("Cannot write \"" + dest + "\": " + ErrnoText(err), err);
  }
  CopyResult r;
  r.ok = true;
  r.savedAs = temp.savedAs;
  r.bytes = bytes;
  return r;
}

CopyResult CopyFileWithProgress(const std::string& source, const std::string& dest,
                                const CopyProgressRoutine& progress, Collision collision) {
  // O_NONBLOCK: a pipe put in place of the file must not hang the copy.
  const int in = Basic::OpenForReading(source, O_RDONLY | O_NONBLOCK);
  if (in < 0) return Failed("Cannot open \"" + source + "\": " + ErrnoText(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closeIn{in};
  return CopyOpenFileWithProgress(in, source, dest, progress, collision);
}

CopyResult CopyOpenFileWithProgress(int in, const std::string& source, const std::string& dest,
                                    const CopyProgressRoutine& progress, Collision collision) {
  struct stat st {};
  if (::fstat(in, &st) != 0) return Failed("Cannot read \"" + source + "\": " + ErrnoText(errno));
  if (!S_ISREG(st.st_mode)) return Failed("\"" + source + "\" is not a regular file.");
  ::fcntl(in, F_SETFL, 0);
  if (::lseek(in, 0, SEEK_SET) != 0) return Failed("Cannot read \"" + source + "\": " + ErrnoText(errno));

  TempFile temp(dest, 0600, collision);
  if (temp.fd < 0)
    return Failed("Cannot create a file in \"" + FolderOf(dest) + "\": " + ErrnoText(temp.err), temp.err);

  // In the kernel, as cp copies (see KernelCopy).
  bool readFailed = false;
  int64_t bytes = 0;
  const int err = KernelCopy::CopyAll(
      in, temp.fd, kCopyChunkSize,
      [&](int64_t copied) {
        bytes = copied;
        return !progress || progress(copied, st.st_size);
      },
      &readFailed);
  if (err == ECANCELED) {
    CopyResult r = Failed("Copy cancelled.");
    r.cancelled = true;
    return r;
  }
  if (err != 0 && readFailed) return Failed("Cannot read \"" + source + "\": " + ErrnoText(err));
  if (err != 0) return Failed("Cannot write \"" + dest + "\": " + ErrnoText(err), err);

  return FinishCopy(temp, dest, st.st_mode, st.st_mtim, collision, bytes);
}

CopyResult CopyBytesAsFile(const void* data, int64_t count, uint32_t mode, int64_t modifiedNs,
                           const std::string& dest, Collision collision) {
  TempFile temp(dest, 0600, collision);
  if (temp.fd < 0)
    return Failed("Cannot create a file in \"" + FolderOf(dest) + "\": " + ErrnoText(temp.err), temp.err);
  if (count > 0 && !WriteAll(temp.fd, static_cast<const unsigned char*>(data), count)) {
    const int err = errno;
    return Failed("Cannot write \"" + dest + "\": " + ErrnoText(err), err);
  }
  const struct timespec modified = {static_cast<time_t>(modifiedNs / 1000000000),
                                    static_cast<long>(modifiedNs % 1000000000)};
  return FinishCopy(temp, dest, mode, modified, collision, count);
}

std::string OutputVolumeFailure(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
      return "Output disk is full: " + ErrnoText(err);
    case EROFS:
      return "Output disk is read-only: " + ErrnoText(err);
    case EIO:
      return "Output disk cannot be written: " + ErrnoText(err);
    default:
      return {};
  }
}

void VolumeSync::Watch(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return;
  for (const Volume& v : volumes_)
    if (v.device == static_cast<unsigned long long>(st.st_dev)) return;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) volumes_.push_back({static_cast<unsigned long long>(st.st_dev), fd});
}

int VolumeSync::Flush() {
  int first = 0;
  for (const Volume& v : volumes_) {
    // EINVAL, ENOSYS: a special file system that cannot sync (nothing to wait for).
    if (::syncfs(v.fd) != 0 && errno != EINVAL && errno != ENOSYS && first == 0) first = errno;
  }
  Forget();
  return first;
}

void VolumeSync::Forget() {
  for (const Volume& v : volumes_) ::close(v.fd);
  volumes_.clear();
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
