// DupContent: sorts files into classes of byte-identical content, reading as
// little of each file as it can.
//
// Three stages, each only for the files the previous one could not tell
// apart: a hash of the first 4 KiB (the whole file when it is that small);
// then, for three or more files with equal hashes, a hash of three 64 KiB
// samples (start, middle, end; the whole file below 256 KiB); then a
// byte-for-byte comparison against one member of each class found so far. So every file is hashed at most once per stage, files
// that differ are almost always told apart after a few kilobytes, and a class
// is only ever formed by files proven equal byte for byte. Files are read in
// inode order, which keeps the disk's head moving one way on spinning disks,
// by several threads at once. The work uses plain system calls and its own
// buffers, nothing of the tracked-memory or monitored-error layers, so it is
// safe on worker threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace DupContent {

// The first bytes of a file as the search read them (the whole file when it
// is that small), with the size and last-write time the open file had. The
// run identifies the file from them instead of opening it, while the file
// still has that size and time.
struct QKeptHead {
  std::vector<uint8_t> bytes;
  int64_t size = 0;
  int64_t modifiedNs = 0;  // ns since 1970
};

// What the heads kept by one search may take together.
inline constexpr int64_t kKeptHeadBudget = int64_t{64} << 20;

struct QContentFile {
  std::string path;
  uint64_t inode = 0;  // reading order only
  int32_t group = 0;   // only files of the same group are compared
};

inline constexpr int32_t kUnreadable = -1;

// One entry per file: equal numbers for byte-identical files of the same
// group, distinct numbers otherwise; kUnreadable for a file that could not be
// opened or read, or that is empty. A class is numbered by the index of one of
// its members. `threads` below 1 picks the number of cores.
// With `heads`, also the first bytes of every file read, one entry per file
// (null where none were kept), while they stay within `headBudget` bytes.
std::vector<int32_t> ClassifyByContent(const std::vector<QContentFile>& files, int threads = 0,
                                       std::vector<std::shared_ptr<const QKeptHead>>* heads = nullptr,
                                       int64_t headBudget = kKeptHeadBudget);

// Threads used by default: the number of cores, at least 1 and at most 8.
int DefaultThreads();

}  // namespace DupContent
