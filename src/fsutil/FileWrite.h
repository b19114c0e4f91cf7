// FileWrite: writing and copying files so that a failure never leaves a
// half-written file, and the free-space query.
//
// Both writers create a uniquely named temporary file in the target's folder
// and rename it over the target at the end; the rename is atomic, so the
// target is either the old file or the complete new one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace WinUtils {

// Writes `count` bytes (nothing when count <= 0) to `name`, replacing the
// file if it exists (also a read-only one). False on any failure, after which
// an existing file is unchanged and no temporary file is left.
bool BinToFile(const std::string& name, const void* data, int64_t count);

// Called after every copied chunk; returning false cancels the copy.
using CopyProgressRoutine = std::function<bool(int64_t copied, int64_t total)>;

inline constexpr int64_t kCopyChunkSize = 1 << 20;

struct CopyResult {
  bool ok = false;
  bool cancelled = false;  // the progress routine asked to stop
  std::string reason;      // why it failed, for messages and logs
  explicit operator bool() const { return ok; }
};

// Copies a regular file in 1 MiB chunks, replacing an existing destination and
// keeping the source's modification time and permission bits. A failed or
// cancelled copy leaves the destination as it was.
CopyResult CopyFileWithProgress(const std::string& source, const std::string& dest,
                                const CopyProgressRoutine& progress = {});

// Bytes available to the current user on the volume that holds `path` (or,
// when it does not exist yet, its nearest existing folder); -1 when unknown.
int64_t FreeSpace(const std::string& path);

}  // namespace WinUtils
