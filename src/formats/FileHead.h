// FileHead: the first bytes of one input file, read once and shared by every
// reader that looks at the file during identification.
//
// The file is opened once. The first kFirstRead bytes are read at once; more
// (up to kHeadBytes) as a reader asks for them, and anything further is read
// from the same open file without being kept. So identification costs one
// open and, for a file that is not a picture, one read of a few kilobytes,
// while a reader that needs the far end of a file (a trailer, an index)
// still sees exactly the bytes it would read from the file itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Basic.h"

namespace FileHead {

inline constexpr int64_t kFirstRead = 4096;
inline constexpr int64_t kHeadBytes = 65536;

class QFileHead : public Basic::ReadSource {
 public:
  QFileHead() = default;
  ~QFileHead() override { Close(); }
  QFileHead(const QFileHead&) = delete;
  QFileHead& operator=(const QFileHead&) = delete;

  // Opens a regular file and reads its first bytes. False (errno kept) when
  // it cannot be opened or read, or is not a regular file.
  bool Open(const std::string& path);
  // Takes bytes already read elsewhere: the first `bytes.size()` bytes of a
  // file of `fileSize` bytes. The file is opened only when a read goes
  // beyond them.
  void Adopt(const std::string& path, std::vector<uint8_t> bytes, int64_t fileSize);
  void Close();

  const std::string& Path() const { return path_; }
  int64_t Size() const override { return size_; }
  // The open file's last-write time (ns since 1970), read with its size when
  // it was opened; 0 for adopted bytes.
  int64_t ModifiedNs() const { return modifiedNs_; }
  int64_t ReadAt(int64_t offset, void* buffer, int64_t count) override;

  // The first min(count, Size(), kHeadBytes) bytes, read now when needed;
  // Loaded() tells how many are there (fewer after a read error).
  const uint8_t* Bytes(int64_t count);
  int64_t Loaded() const { return static_cast<int64_t>(bytes_.size()); }
  // The open file's descriptor, -1 when none is open; it stays the head's.
  int Descriptor() const { return fd_; }
  // A new descriptor of the open file (close-on-exec), -1 when none is open:
  // for a copy of the very file that was identified, without opening it again.
  int DuplicateFd() const;
  // The file's last `count` bytes (fewer for a shorter file) into `out`.
  bool Tail(int64_t count, std::vector<uint8_t>& out);

 private:
  bool EnsureOpen();
  bool Extend(int64_t count);
  int64_t PRead(int64_t offset, void* buffer, int64_t count);

  std::string path_;
  std::vector<uint8_t> bytes_;
  int64_t size_ = 0;
  int64_t modifiedNs_ = 0;
  int fd_ = -1;
  bool failed_ = false;
};

}  // namespace FileHead
