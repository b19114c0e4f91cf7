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

#include <cstdint>
#include <functional>
#include <string>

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
// file is unchanged and no temporary file is left.
bool BinToFile(const std::string& name, const void* data, int64_t count,
               Collision collision = Collision::Replace, std::string* savedAs = nullptr);

// Called after every copied chunk; returning false cancels the copy.
using CopyProgressRoutine = std::function<bool(int64_t copied, int64_t total)>;

inline constexpr int64_t kCopyChunkSize = 1 << 20;

struct CopyResult {
  bool ok = false;
  bool cancelled = false;  // the progress routine asked to stop
  std::string reason;      // why it failed, for messages and logs
  std::string savedAs;     // the path written (a numbered name after a collision)
  int64_t bytes = 0;       // bytes copied
  explicit operator bool() const { return ok; }
};

// Copies a regular file in the kernel (1 MiB chunks between progress calls), keeping the source's modification
// time and permission bits; an existing destination is replaced or kept as
// `collision` says. A failed or cancelled copy leaves the destination as it
// was and no temporary file.
CopyResult CopyFileWithProgress(const std::string& source, const std::string& dest,
                                const CopyProgressRoutine& progress = {},
                                Collision collision = Collision::Replace);

// Removes the temporary files being written right now. Safe to call from a
// signal handler (it only calls unlink), for a process that must end at once.
void RemovePendingTempFiles() noexcept;

// Test seam: the two calls a commit that must not replace anything goes
// through, so that a test can act as a volume without RENAME_NOREPLACE
// (renameat2 failing with EINVAL) or without hard links (link failing with
// EPERM) and reach the fallbacks without such a volume. Null members are the
// system calls; production code never sets them.
struct NoReplaceCalls {
  int (*renameat2)(int, const char*, int, const char*, unsigned int) = nullptr;
  int (*link)(const char*, const char*) = nullptr;
};
void SetNoReplaceCallsForTesting(const NoReplaceCalls& calls);

// Bytes available to the current user on the volume that holds `path` (or,
// when it does not exist yet, its nearest existing folder); -1 when unknown.
int64_t FreeSpace(const std::string& path);

}  // namespace WinUtils
