// KernelCopy: copying the bytes of one open file into another inside the
// kernel, the way cp does: copy_file_range (which lets the file system share
// or clone the data), else sendfile, else plain reads and writes.
#pragma once

#include <cstdint>
#include <functional>

namespace KernelCopy {

// Called after every chunk with the bytes copied so far; false stops the copy.
using Progress = std::function<bool(int64_t copied)>;

// Copies `in` from its current position to its end into `out` at its current
// position, in chunks of at most `chunk` bytes. Returns 0, the errno of the
// read or write that failed, or ECANCELED when `progress` stopped it.
// `readFailed` (when given) tells which side failed.
int CopyAll(int in, int out, int64_t chunk, const Progress& progress = {}, bool* readFailed = nullptr);

}  // namespace KernelCopy
