// FileWrite: writing and copying files so that a failure never leaves a
// half-written file, and the free-space query.
//
// Both writers create a uniquely named temporary file in the target's folder
// and rename it to the target at the end; the rename is atomic, so the target
// is either absent (or the old file) or the complete new one. A writer that
// must never replace anything commits with a rename that refuses an existing
// name and takes the first free name "name (2).ext", "name (3).ext", ...
// instead; on a case-insensitive volume another file's name in other letter
// case counts as existing, so nothing is replaced there either.
#pragma once

#include <signal.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace WinUtils {

// What a writer does when the target name is taken.
enum class Collision {
  Replace,   // replace the existing file
  FreeName,  // keep it and take the first free numbered name
};

// "photo.jpg" numbered n: "photo (n).jpg"; a name without extension gets the
// number at its end ("notes (2)"). The folder part is kept.
std::string NumberedName(const std::string& path, int n);

// Writes `count` bytes (nothing when count <= 0) to `name`. With Replace an
// existing file is replaced (also a read-only one); with FreeName it is kept
// and the bytes go to the first free numbered name. `savedAs`, when given,
// receives the path written. False on any failure, after which an existing
// file is unchanged and no temporary file is left; `error`, when given,
// receives the system's error number. The bytes are on disk (fsync) before
// the file takes its name.
bool BinToFile(const std::string& name, const void* data, int64_t count,
               Collision collision = Collision::Replace, std::string* savedAs = nullptr, int* error = nullptr);

// Called after every copied chunk; returning false cancels the copy.
using CopyProgressRoutine = std::function<bool(int64_t copied, int64_t total)>;

inline constexpr int64_t kCopyChunkSize = 1 << 20;

struct CopyResult {
  bool ok = false;
  bool cancelled = false;  // the progress routine asked to stop
  std::string reason;      // why it failed, for messages and logs, with the system's reason
  int writeError = 0;      // errno of a failure on the destination's side (0: none, or reading failed)
  std::string savedAs;     // the path written (a numbered name after a collision)
  int64_t bytes = 0;       // bytes copied
  explicit operator bool() const { return ok; }
};

// Copies a regular file in the kernel (1 MiB chunks between progress calls), keeping the source's modification
// time and permission bits; an existing destination is replaced or kept as
// `collision` says. A failed or cancelled copy leaves the destination as it
// was and no temporary file; a complete one is on disk before it takes its
// name.
CopyResult CopyFileWithProgress(const std::string& source, const std::string& dest,
                                const CopyProgressRoutine& progress = {},
                                Collision collision = Collision::Replace);

// The same copy from a file the caller opened (read from its start; the
// descriptor stays the caller's). `source` names it in messages.
CopyResult CopyOpenFileWithProgress(int in, const std::string& source, const std::string& dest,
                                    const CopyProgressRoutine& progress = {},
                                    Collision collision = Collision::Replace);

// The same copy from bytes already read whole (a small file its
// identification read): written, given the source's permission bits `mode`
// and modification time (ns since 1970), and committed like any copy.
CopyResult CopyBytesAsFile(const void* data, int64_t count, uint32_t mode, int64_t modifiedNs,
                           const std::string& dest, Collision collision = Collision::Replace);

// Removes the temporary files being written right now. Safe to call from a
// signal handler (it only calls unlink), for a process that must end at once.
void RemovePendingTempFiles() noexcept;

// Ends the process at once for an ending signal (SIGTERM, SIGHUP, SIGINT):
// removes the temporary files being written and exits with 128 + signal.
// Async-signal-safe; meant to be a signal handler.
[[noreturn]] void EndForSignal(int signal) noexcept;
// Installs EndForSignal for SIGTERM, SIGHUP and SIGINT, each holding the
// others back while it runs.
void EndOnSignals();

// The signals that end a run: SIGINT, SIGTERM and SIGHUP.
sigset_t EndingSignals();
// Holds the ending signals back on this thread while it lives (threads
// started meanwhile inherit the mask); the earlier mask comes back after.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// The run's words for an error that makes the whole output volume unusable
// (full, over quota, read-only, failing), such as "Output disk is full: No
// space left on device"; empty for an error that concerns one file only.
std::string OutputVolumeFailure(int err);

// Puts what a run wrote on disk with one flush per output volume at its end
// (syncfs), instead of one fsync per file, which made a folder of small
// files dozens of times slower than cp. A volume is watched from the moment
// its first folder is noted, before anything is written to it, so the flush
// also reports a write-back error of any file written there since.
class VolumeSync {
 public:
  VolumeSync() = default;
  VolumeSync(const VolumeSync&) = delete;
  VolumeSync& operator=(const VolumeSync&) = delete;
  ~VolumeSync() { Forget(); }
  // Watches the volume `folder` is on (once per volume; a folder that cannot
  // be opened is passed over: nothing can have been written into it).
  void Watch(const std::string& folder);
  // Flushes every watched volume and stops watching them: 0, or the errno
  // of the first that failed (a volume that cannot sync counts as done).
  int Flush();
  // Stops watching without flushing.
  void Forget();
  size_t VolumeCount() const { return volumes_.size(); }

 private:
  struct Volume {
    unsigned long long device;
    int fd;
  };
  std::vector<Volume> volumes_;
};

// Test seam: the calls a commit that must not replace anything goes through,
// so that a test can act as a volume without unnamed temporary files
// (openUnnamed failing with EOPNOTSUPP), without RENAME_NOREPLACE (renameat2
// failing with EINVAL) or without hard links (link failing with EPERM) and
// reach the fallbacks without such a volume. Null members are the system
// calls; production code never sets them.
struct NoReplaceCalls {
  int (*openUnnamed)(const char* folder, mode_t mode) = nullptr;
  int (*renameat2)(int, const char*, int, const char*, unsigned int) = nullptr;
  int (*link)(const char*, const char*) = nullptr;
};
void SetNoReplaceCallsForTesting(const NoReplaceCalls& calls);

// Bytes available to the current user on the volume that holds `path` (or,
// when it does not exist yet, its nearest existing folder); -1 when unknown.
int64_t FreeSpace(const std::string& path);

}  // namespace WinUtils
