// Basic: tracked memory, tracked files and shared helpers.
//
// The handle table is a plain vector scanned linearly: it holds only the
// library's large buffers. Freeing moves the last entry into the hole, so a
// frame's release by index relies only on "index >= count at frame entry".
//
// Threads: each thread has its own handle table and file table, as it has its
// own monitor frames (Errors). A frame's release by index is only sound when
// no other thread adds entries between the frame's entry and its release, so
// shared tables would need a lock held for the whole frame; per-thread
// tables need none. The price: a tracked block or file belongs to the thread
// that acquired it and must be freed or closed there (a worker hands over
// plain bytes, never a tracked buffer). File numbers come from one
// process-wide counter, so they stay unique.
#include "Basic.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <vector>

#include "Errors.h"

namespace Basic {
namespace {

struct MemEntry {
  void* block = nullptr;
  void** owner = nullptr;  // the caller's pointer variable
  int64_t size = 0;
  std::string label;
};

struct MemTable {
  std::vector<MemEntry> entries;
  int highWater = 0;
  int64_t requests = 0;
};

MemTable& Mem() {
  thread_local MemTable table;
  return table;
}

enum class FileKind { Untyped, Text };

struct FileEntry {
  int32_t number = 0;
  FileKind kind = FileKind::Untyped;
  std::string name;
  int fd = -1;            // untyped files
  std::FILE* text = nullptr;  // text files
  ReadSource* source = nullptr;  // untyped files read from a stand-in (fd -1)
  int64_t position = 0;          // read position in `source`
};

struct FileTable {
  std::vector<FileEntry> entries;  // at most kMaxOpenFiles
};

std::atomic<int32_t> nextFileNumber{1};

FileTable& Files() {
  thread_local FileTable table;
  return table;
}

FileEntry* FindFile(int32_t f) {
  if (f == kNoFile) return nullptr;
  for (auto& e : Files().entries)
    if (e.number == f) return &e;
  return nullptr;
}

// Raises (inside a frame) or records the error and returns its number.
int Fail(int32_t group, int32_t number, int32_t location) {
  Errors::SetError(group, number, location);
  return number;
}

std::string MakeLabel(int32_t location, const char* owner, size_t index, int64_t requests) {
  std::string label = "C:" + FormatInt(location, 100) + ":";
  if (owner && *owner)
    label += owner;
  else
    label += "Handle #" + std::to_string(index) + " - " + std::to_string(requests);
  if (label.size() > static_cast<size_t>(kOwnerLabelMax)) label.resize(kOwnerLabelMax);
  return label;
}

// Closes the file behind an entry; false when the system reports a failure.
bool CloseEntry(FileEntry& e) {
  if (e.kind == FileKind::Text) return e.text == nullptr || std::fclose(e.text) == 0;
  return e.fd < 0 || ::close(e.fd) == 0;
}

void RemoveFileAt(size_t index) {
  auto& v = Files().entries;
  if (index + 1 != v.size()) v[index] = std::move(v.back());
  v.pop_back();
}

// Common start of the open operations: no file yet, the name remembered for
// messages, and the table checked before the file system is touched.
thread_local SourceScope* g_scope = nullptr;
std::atomic<OpenObserver> g_openObserver{nullptr};

int BeginOpen(int32_t& f, const std::string& name) {
  f = kNoFile;
  Errors::SetLastFileName(name);
  return OpenFileCount() >= kMaxOpenFiles ? Fail(Errors::kGroupFile, 11, 1) : 0;
}

int32_t AddFile(FileKind kind, const std::string& name, int fd, std::FILE* text) {
  FileTable& t = Files();
  FileEntry e;
  e.number = nextFileNumber.fetch_add(1, std::memory_order_relaxed);
  e.kind = kind;
  e.name = name.substr(0, 255);
  e.fd = fd;
  e.text = text;
  t.entries.push_back(std::move(e));
  return t.entries.back().number;
}

}  // namespace

// ---------------------------------------------------------------------------
// Memory

int64_t RoundedAllocSize(int64_t size) {
  double scaled = std::nearbyint(static_cast<double>(size) * 1.05);  // ties to even
  int64_t r = static_cast<int64_t>(scaled);
  if (r <= 0) return r;
  return 4 * ((r + 3) / 4);
}

// A picture-sized block comes in huge pages where the kernel offers them:
// touching it then costs one fault per 2 MiB instead of one per 4 KiB (the
// kernel's share of a photo run fell from 17 % to 11 % of its CPU time).
static void* AllocateBlock(size_t bytes) {
  constexpr size_t kHuge = size_t{2} << 20;
  if (bytes < 4 * kHuge) return std::malloc(bytes);
  void* block = nullptr;
  if (posix_memalign(&block, kHuge, bytes) != 0) return nullptr;
  madvise(block, bytes, MADV_HUGEPAGE);  // a hint: without it the block still works
  return block;
}

int _memalloc_(void*& p, int64_t size, int32_t location, const char* owner) {
  Errors::NamePush("Basic._memalloc_");
  MemTable& t = Mem();
  int64_t rounded = size > 0 ? RoundedAllocSize(size) : 0;
  if (size > 0) ++t.requests;
  int result = 0;
  if (rounded <= 0) {
    result = Fail(Errors::kGroupMemory, 5, location);
  } else {
    MemEntry* existing = nullptr;
    if (p != nullptr)
      for (auto& e : t.entries)
        if (e.block == p && e.owner == &p) { existing = &e; break; }
    if (existing) {
      void* grown = std::realloc(existing->block, static_cast<size_t>(rounded));
      if (!grown) {
        result = Fail(Errors::kGroupMemory, 3, location);
      } else {
        existing->block = grown;
        existing->size = rounded;
        existing->label = MakeLabel(location, owner, existing - t.entries.data(), t.requests);
        p = grown;
      }
    } else {
      void* block = AllocateBlock(static_cast<size_t>(rounded));
      if (!block) {
        result = Fail(Errors::kGroupMemory, 1, location);
      } else {
        try {
          t.entries.push_back({block, &p, rounded, MakeLabel(location, owner, t.entries.size(), t.requests)});
        } catch (const std::bad_alloc&) {
          std::free(block);
          result = Fail(Errors::kGroupMemory, 6, location);
        }
        if (result == 0) {
          p = block;
          t.highWater = std::max<int>(t.highWater, static_cast<int>(t.entries.size()));
        }
      }
    }
  }
  Errors::NamePop();
  return result;
}

void MemFree(void*& p) {
  Errors::ClearWarning();
  auto& v = Mem().entries;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i].block != p) continue;
    std::free(v[i].block);
    if (i + 1 != v.size()) v[i] = std::move(v.back());
    v.pop_back();
    p = nullptr;
    return;
  }
}

void MemXchg(void*& a, void*& b) {
  Errors::Monitored("Basic.MemXchg", [&] {
    MemEntry* ea = nullptr;
    MemEntry* eb = nullptr;
    for (auto& e : Mem().entries) {
      if (e.owner == &a) ea = &e;
      if (e.owner == &b) eb = &e;
    }
    if (!ea || !eb) Errors::SetError(Errors::kGroupMemory, 2, 1);
    // The caller already exchanged the variables' contents: each entry takes
    // the block (and its size) that its variable now holds.
    std::swap(ea->block, eb->block);
    std::swap(ea->size, eb->size);
  });
}

bool MemAllocated(const void* p) {
  for (const auto& e : Mem().entries)
    if (e.block == p) return true;
  return false;
}

int64_t MemBlockSize(const void* p) {
  for (const auto& e : Mem().entries)
    if (e.block == p) return e.size;
  return 0;
}

std::string MemOwner(const void* p) {
  for (const auto& e : Mem().entries)
    if (e.block == p) return e.label;
  return {};
}

int MemHandleCount() { return static_cast<int>(Mem().entries.size()); }
int MemHandleHighWater() { return Mem().highWater; }
int64_t MemAllocRequests() { return Mem().requests; }

void MemFreeFrom(int index) {
  auto& v = Mem().entries;
  if (index < 0) index = 0;
  while (static_cast<int>(v.size()) > index) {
    MemEntry& e = v.back();
    // The owner variable is left alone: it may live in a stack frame that the
    // exception has already unwound.
    std::free(e.block);
    v.pop_back();
  }
}

struct ScopeAccess {
  static ReadSource* Find(const std::string& name) {
    for (SourceScope* s = g_scope; s; s = s->outer_)
      if (s->name_ == name) return &s->source_;
    return nullptr;
  }
};

SourceScope::SourceScope(const std::string& name, ReadSource& source)
    : name_(name), source_(source), outer_(g_scope) {
  g_scope = this;
}

SourceScope::~SourceScope() { g_scope = outer_; }

ReadSource* ScopedSource(const std::string& name) { return ScopeAccess::Find(name); }

void SetOpenObserver(OpenObserver observer) { g_openObserver.store(observer); }

void NoteOpen(const std::string& name) {
  if (OpenObserver observer = g_openObserver.load()) observer(name);
}

int OpenForReading(const std::string& name, int flags) {
  NoteOpen(name);
  return ::open(name.c_str(), flags | O_CLOEXEC);
}

// ---------------------------------------------------------------------------
// Files

int OpenFileCount() { return static_cast<int>(Files().entries.size()); }

void FCloseFrom(int index) {
  auto& v = Files().entries;
  if (index < 0) index = 0;
  while (static_cast<int>(v.size()) > index) {
    CloseEntry(v.back());
    v.pop_back();
  }
}

int FOpen(int32_t& f, const std::string& name, int mode) {
  Errors::NamePush("Basic.FOpen");
  int result = BeginOpen(f, name);
  ReadSource* source = mode == kOpenRead && result == 0 ? ScopeAccess::Find(name) : nullptr;
  if (source) {
    f = AddFile(FileKind::Untyped, name, -1, nullptr);
    FindFile(f)->source = source;
  } else if (result == 0) {
    int access = mode == kOpenRead ? O_RDONLY : mode == kOpenWrite ? O_WRONLY : O_RDWR;
    int fd = -1;
    if (mode & kOpenCreate) {
      if (access == O_RDONLY) access = O_RDWR;
      fd = ::open(name.c_str(), access | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd < 0) result = Fail(Errors::kGroupFile, 2, 2);
    } else if (mode & kOpenAppend) {
      fd = ::open(name.c_str(), access | O_CLOEXEC);
      if (fd < 0) {
        result = Fail(Errors::kGroupFile, 7, 3);
      } else if (::lseek(fd, 0, SEEK_END) < 0) {
        ::close(fd);
        fd = -1;
        result = Fail(Errors::kGroupFile, 5, 4);
      }
    } else {
      fd = access == O_RDONLY ? OpenForReading(name, access) : ::open(name.c_str(), access | O_CLOEXEC);
      if (fd >= 0) {
        struct stat st{};
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {  // a folder is not a file
          ::close(fd);
          fd = -1;
        }
      }
      if (fd < 0) result = Fail(Errors::kGroupFile, 1, 5);
    }
    if (fd >= 0) f = AddFile(FileKind::Untyped, name, fd, nullptr);
  }
  Errors::NamePop();
  return result;
}

int FRead(int32_t f, void* buffer, int64_t count) {
  int64_t got = 0;
  if (count <= 0 || !FindFile(f)) return 0;
  if (FReadTry(f, buffer, count, got)) return 0;
  Errors::NamePush("Basic.FRead");
  int result = Fail(Errors::kGroupFile, 3, 1);
  Errors::NamePop();
  return result;
}

bool FReadTry(int32_t f, void* buffer, int64_t count, int64_t& got) {
  got = 0;
  FileEntry* e = FindFile(f);
  if (count <= 0 || !e || e->kind != FileKind::Untyped) return count <= 0 || !e;
  auto* out = static_cast<char*>(buffer);
  if (e->source) {
    while (got < count) {
      int64_t n = e->source->ReadAt(e->position, out + got, count - got);
      if (n <= 0) break;
      got += n;
      e->position += n;
    }
    return got == count;
  }
  while (got < count) {
    ssize_t n = ::read(e->fd, out + got, static_cast<size_t>(count - got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  return got == count;
}

int FWrite(int32_t f, const void* buffer, int64_t count) {
  FileEntry* e = FindFile(f);
  if (count <= 0 || !e) return 0;
  const auto* in = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    ssize_t n = e->kind == FileKind::Untyped
                    ? ::write(e->fd, in + done, static_cast<size_t>(count - done))
                    : static_cast<ssize_t>(std::fwrite(in + done, 1, static_cast<size_t>(count - done), e->text));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  if (done == count) return 0;
  Errors::NamePush("Basic.FWrite");
  int result = Fail(Errors::kGroupFile, 4, 1);
  Errors::NamePop();
  return result;
}

int FSeek(int32_t f, int64_t position) {
  FileEntry* e = FindFile(f);
  if (!e || e->kind != FileKind::Untyped) return 0;
  if (e->source && position >= 0) {
    e->position = position;
    return 0;
  }
  if (!e->source && position >= 0 && ::lseek(e->fd, position, SEEK_SET) == position) return 0;
  Errors::NamePush("Basic.FSeek");
  int result = Fail(Errors::kGroupFile, 5, 1);
  Errors::NamePop();
  return result;
}

int64_t FSize(int32_t f) {
  FileEntry* e = FindFile(f);
  if (!e || e->kind != FileKind::Untyped) return kNoFile;
  if (e->source) return e->source->Size();
  struct stat st{};
  if (::fstat(e->fd, &st) != 0) return kNoFile;
  return st.st_size;
}

int64_t FPos(int32_t f) {
  FileEntry* e = FindFile(f);
  if (!e || e->kind != FileKind::Untyped) return kNoFile;
  if (e->source) return e->position;
  off_t pos = ::lseek(e->fd, 0, SEEK_CUR);
  return pos < 0 ? kNoFile : pos;
}

bool FEof(int32_t f) {
  FileEntry* e = FindFile(f);
  if (!e) return true;
  if (e->kind == FileKind::Text) return std::feof(e->text) != 0;
  return FPos(f) >= FSize(f);
}

void FClose(int32_t& f) {
  Errors::ClearWarning();
  auto& v = Files().entries;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i].number != f) continue;
    bool ok = CloseEntry(v[i]);
    RemoveFileAt(i);
    if (!ok) Errors::SetWarning(Errors::kGroupFile, 8, 1);
    break;
  }
  f = kNoFile;
}

std::string FName(int32_t f) {
  FileEntry* e = FindFile(f);
  return e ? e->name : std::string();
}

int FDelete(const std::string& name) {
  Errors::NamePush("Basic.FDelete");
  Errors::SetLastFileName(name);
  int result = 0;
  struct stat st{};
  if (::lstat(name.c_str(), &st) == 0) {
    // Deleting needs write permission on the folder, not the file; a read-only
    // file gets its owner write bit back first, as the archive-only attribute did.
    if (!S_ISLNK(st.st_mode)) ::chmod(name.c_str(), (st.st_mode & 07777) | S_IWUSR);
    if (S_ISDIR(st.st_mode) || ::unlink(name.c_str()) != 0) result = Fail(Errors::kGroupFile, 6, 1);
  }
  Errors::NamePop();
  return result;
}

int FRename(const std::string& oldName, const std::string& newName) {
  Errors::NamePush("Basic.FRename");
  Errors::ClearError();
  Errors::SetLastFileName(oldName);
  int result = 0;
  if (std::rename(oldName.c_str(), newName.c_str()) != 0) result = Fail(Errors::kGroupFile, 10, 1);
  Errors::NamePop();
  return result;
}

int TXTOpen(int32_t& f, const std::string& name, int mode) {
  Errors::NamePush("Basic.TXTOpen");
  int result = BeginOpen(f, name);
  if (result == 0) {
    const char* how = (mode & kOpenCreate) ? "wbe" : (mode & kOpenAppend) ? "abe" : "rbe";
    std::FILE* file = std::fopen(name.c_str(), how);
    if (!file)
      result = Fail(Errors::kGroupFile, (mode & kOpenCreate) ? 2 : (mode & kOpenAppend) ? 7 : 1, 2);
    else
      f = AddFile(FileKind::Text, name, -1, file);
  }
  Errors::NamePop();
  return result;
}

int TXTWrite(int32_t f, const std::string& line) {
  FileEntry* e = FindFile(f);
  if (!e || e->kind != FileKind::Text) return 0;
  if (std::fputs(line.c_str(), e->text) >= 0 && std::fputs("\r\n", e->text) >= 0) return 0;
  Errors::NamePush("Basic.TXTWrite");
  int result = Fail(Errors::kGroupFile, 4, 1);
  Errors::NamePop();
  return result;
}

bool TXTReadLine(int32_t f, std::string& line) {
  line.clear();
  FileEntry* e = FindFile(f);
  if (!e || e->kind != FileKind::Text) return false;
  int c;
  bool any = false;
  while ((c = std::fgetc(e->text)) != EOF) {
    any = true;
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

void TXTClose(int32_t& f) { FClose(f); }

// ---------------------------------------------------------------------------
// File system queries

int64_t FileSizeByName(const std::string& name) {
  if (ReadSource* source = ScopeAccess::Find(name)) return source->Size();
  struct stat st{};
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return st.st_size;
}

void MemoryStatus(MemoryStatusRec& status) {
  struct sysinfo info{};
  if (::sysinfo(&info) != 0) return;
  uint64_t unit = info.mem_unit ? info.mem_unit : 1;
  status.physicalTotal = info.totalram * unit;
  status.physicalFree = (info.freeram + info.bufferram) * unit;
  status.pageTotal = info.totalswap * unit;
  status.pageFree = info.freeswap * unit;
}

void DiskSpace(const std::string& path, int64_t& total, int64_t& freeBytes) {
  struct statvfs vfs{};
  if (::statvfs(path.c_str(), &vfs) != 0) return;
  total = static_cast<int64_t>(vfs.f_blocks) * static_cast<int64_t>(vfs.f_frsize);
  freeBytes = static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
}

std::string VolumeLabel(const std::string&) { return {}; }

// ---------------------------------------------------------------------------
// Formatting

namespace {
std::string GroupDigits(const std::string& digits) {
  std::string out;
  int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    out.push_back(digits[i]);
    int left = n - 1 - i;
    if (left > 0 && left % 3 == 0) out.push_back(',');
  }
  return out;
}

std::string PadLeft(std::string text, int width, char fill) {
  int pad = std::min(width - static_cast<int>(text.size()), 50);
  if (pad > 0) text.insert(0, static_cast<size_t>(pad), fill);
  return text;
}
}  // namespace

std::string FormatInt(int64_t value, int width) {
  bool negative = value < 0;
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  if (width >= 200) {
    std::string padded = PadLeft(digits, width - 200 - (negative ? 1 : 0), '0');
    return negative ? "-" + padded : padded;
  }
  if (width >= 100) {
    std::string grouped = (negative ? "-" : "") + GroupDigits(digits);
    return PadLeft(grouped, width - 100, ' ');
  }
  return PadLeft((negative ? "-" : "") + digits, width, ' ');
}

std::string FormatReal(double value, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  // to_chars ignores the process locale, so "." stays the decimal mark here.
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, std::min(decimals, 60));
  std::string text = res.ec == std::errc() ? std::string(buf, res.ptr) : std::string("0");
  if (width >= 100) {
    bool negative = !text.empty() && text[0] == '-';
    std::string body = negative ? text.substr(1) : text;
    size_t dot = body.find('.');
    std::string intPart = body.substr(0, dot);
    std::string rest = dot == std::string::npos ? "" : body.substr(dot);
    text = (negative ? "-" : "") + GroupDigits(intPart) + rest;
  }
  return PadLeft(text, width % 100, ' ');
}

// ---------------------------------------------------------------------------
// Helpers

void SwapBytes(void* a, void* b, size_t n) {
  auto* x = static_cast<unsigned char*>(a);
  auto* y = static_cast<unsigned char*>(b);
  for (size_t i = 0; i < n; ++i) std::swap(x[i], y[i]);
}

void ZeroMem(void* p, size_t n) {
  if (n) std::memset(p, 0, n);
}

void Stopwatch::Start() {
  start = std::chrono::steady_clock::now();
  offsetMs = 0;
  elapsed = 0.0;
}

double Stopwatch::Elapsed() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  elapsed = static_cast<double>(ms - offsetMs) * 0.001;
  return elapsed;
}

}  // namespace Basic
