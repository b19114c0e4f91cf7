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
#include <string>
#include <vector>

namespace DupContent {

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
std::vector<int32_t> ClassifyByContent(const std::vector<QContentFile>& files, int threads = 0);

// Threads used by default: the number of cores, at least 1 and at most 8.
int DefaultThreads();

}  // namespace DupContent
