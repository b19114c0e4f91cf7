// Basic: the lowest layer of the library. Tracked memory handles and tracked
// files (so that a failing monitor frame can release what it acquired), plus
// the small numeric and formatting helpers shared by every unit.
//
// Memory: every library buffer comes from _memalloc_, which records the block,
// the address of the caller's pointer variable and an owner label. Files: at
// most 256 open at once, identified by a running number; kNoFile means none.
// Both tables are per thread: a block or file is freed or closed on the
// thread that acquired it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Basic {

inline constexpr int32_t kNoFile = 2147483647;
inline constexpr int kMaxOpenFiles = 256;
inline constexpr int kOwnerLabelMax = 80;

// FOpen / TXTOpen modes.
enum FileMode : int {
  kOpenReadWrite = 0,  // any value other than 1 and 2 opens read-write
  kOpenRead = 1,
  kOpenWrite = 2,
  kOpenCreate = 4,   // create or truncate
  kOpenAppend = 8,   // existing file, positioned at its end
};

// Tracked memory ------------------------------------------------------------
// Allocates (or, when p already holds a block registered for this very
// variable, resizes keeping contents) ~5 % more than asked, a multiple of 4.
int _memalloc_(void*& p, int64_t size, int32_t location = 0, const char* owner = nullptr);
template <class T>
int MemAlloc(T*& p, int64_t size, int32_t location = 0, const char* owner = nullptr) {
  return _memalloc_(reinterpret_cast<void*&>(p), size, location, owner);
}
// Size the request is rounded to: 4 * ceil(round_half_even(size * 1.05) / 4).
int64_t RoundedAllocSize(int64_t size);

void MemFree(void*& p);
template <class T>
void MemFree(T*& p) {
  MemFree(reinterpret_cast<void*&>(p));
}
// After the caller exchanged the contents of a and b: make each entry name the
// block its variable now holds.
void MemXchg(void*& a, void*& b);
template <class T>
void MemXchg(T*& a, T*& b) {
  MemXchg(reinterpret_cast<void*&>(a), reinterpret_cast<void*&>(b));
}
bool MemAllocated(const void* p);
int64_t MemBlockSize(const void* p);  // 0 when not registered
std::string MemOwner(const void* p);  // "" when not registered
int MemHandleCount();
int MemHandleHighWater();
int64_t MemAllocRequests();
void MemFreeFrom(int index);

// Tracked files -------------------------------------------------------------
int OpenFileCount();
void FCloseFrom(int index);

int FOpen(int32_t& f, const std::string& name, int mode);
int FRead(int32_t f, void* buffer, int64_t count);
bool FReadTry(int32_t f, void* buffer, int64_t count, int64_t& got);
int FWrite(int32_t f, const void* buffer, int64_t count);
int FSeek(int32_t f, int64_t position);
int64_t FSize(int32_t f);
int64_t FPos(int32_t f);
bool FEof(int32_t f);
void FClose(int32_t& f);
int FDelete(const std::string& name);
int FRename(const std::string& oldName, const std::string& newName);
// Name the file was opened with ("" for an unknown number).
std::string FName(int32_t f);

int TXTOpen(int32_t& f, const std::string& name, int mode);
int TXTWrite(int32_t f, const std::string& line);
bool TXTReadLine(int32_t f, std::string& line);  // false at the end
void TXTClose(int32_t& f);

// Read-only stand-ins for a file ----------------------------------------------
// Identification reads the head of a file once and lets every reader look at
// the same bytes: while a SourceScope is alive on a thread, FOpen(name,
// kOpenRead) of exactly its name reads from the source instead of opening the
// file, and FileSizeByName(name) answers the source's size. Reads, seeks,
// sizes and end tests behave as they do on the file.
class ReadSource {
 public:
  virtual ~ReadSource() = default;
  virtual int64_t Size() const = 0;
  // Up to `count` bytes at `offset`; the number read (0 at the end), -1 on an error.
  virtual int64_t ReadAt(int64_t offset, void* buffer, int64_t count) = 0;
};

class SourceScope {
 public:
  SourceScope(const std::string& name, ReadSource& source);
  ~SourceScope();
  SourceScope(const SourceScope&) = delete;
  SourceScope& operator=(const SourceScope&) = delete;

 private:
  friend struct ScopeAccess;
  std::string name_;
  ReadSource& source_;
  SourceScope* outer_;
};

// The source standing in for `name` on this thread, or nullptr.
ReadSource* ScopedSource(const std::string& name);

// Every input file the library opens for reading is reported here first
// (tests count opens per file with it). The observer is called on the thread
// that opens, so it must be thread-safe; nullptr removes it.
using OpenObserver = void (*)(const std::string& name);
void SetOpenObserver(OpenObserver observer);
void NoteOpen(const std::string& name);
// ::open(name, flags | O_CLOEXEC) for reading, reported to the observer.
int OpenForReading(const std::string& name, int flags = 0);

// File system queries -------------------------------------------------------
int64_t FileSizeByName(const std::string& name);

struct MemoryStatusRec {
  uint64_t physicalTotal = 0, physicalFree = 0, pageTotal = 0, pageFree = 0;
};
void MemoryStatus(MemoryStatusRec& status);  // failures leave status unchanged
void DiskSpace(const std::string& path, int64_t& total, int64_t& freeBytes);
std::string VolumeLabel(const std::string& path);  // empty: the platform has none

// Formatting ----------------------------------------------------------------
// width < 100: right-aligned decimal; 100..199: "," grouped, right-aligned to
// width-100; >= 200: zero padded to width-200 digits.
std::string FormatInt(int64_t value, int width);
// Fixed point with `decimals` decimals in width % 100; ≥ 100 groups with ",".
std::string FormatReal(double value, int width, int decimals);

// Numeric helpers -----------------------------------------------------------
inline int Clamp(int v, int lo, int hi) { return v > hi ? hi : (v > lo ? v : lo); }
inline double Clamp(double v, double lo, double hi) { return v > hi ? hi : (v > lo ? v : lo); }
inline int64_t Min64(int64_t a, int64_t b) { return a < b ? a : b; }
inline int64_t Max64(int64_t a, int64_t b) { return a > b ? a : b; }
inline uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
inline uint32_t Swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
void SwapBytes(void* a, void* b, size_t n);
void ZeroMem(void* p, size_t n);
inline bool BitTest(int64_t a, int64_t b) { return (a & b) != 0; }

// Stopwatch: elapsed seconds since Start, less the offset (milliseconds).
struct Stopwatch {
  std::chrono::steady_clock::time_point start{};
  int64_t offsetMs = 0;
  double elapsed = 0.0;
  void Start();
  double Elapsed();  // also kept in `elapsed`
};

}  // namespace Basic
