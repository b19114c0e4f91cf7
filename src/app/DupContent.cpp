// DupContent: classes of byte-identical files (see the header for the stages).
#include "DupContent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <thread>
#include <tuple>

#include "DateTime.h"

namespace DupContent {

namespace {

constexpr int64_t kPrefixBytes = 4096;
constexpr int64_t kSampleBlock = 65536;
constexpr int64_t kWholeSampleLimit = 262144;  // below this the sample is the whole file
constexpr size_t kCompareChunk = 256 * 1024;
constexpr int kMaxThreads = 8;

// A regular file opened for reading. O_NONBLOCK: a pipe put in a file's place
// must not hang the search (and fstat then refuses it).
class ReadOnlyFile_ {
 public:
  explicit ReadOnlyFile_(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) Close_();
    if (fd_ >= 0) {
      size_ = st.st_size;
      modifiedNs_ = WinUtils::TimespecToFileTime(st.st_mtim);
    }
  }
  ~ReadOnlyFile_() { Close_(); }
  ReadOnlyFile_(const ReadOnlyFile_&) = delete;
  ReadOnlyFile_& operator=(const ReadOnlyFile_&) = delete;

  bool ok() const { return fd_ >= 0; }
  int64_t size() const { return size_; }
  int64_t modifiedNs() const { return modifiedNs_; }
  // Reads exactly `count` bytes at `offset`; false on an error or a short file.
  bool ReadAt(int64_t offset, unsigned char* buf, size_t count) const {
    size_t done = 0;
    while (done < count) {
      ssize_t got = ::pread(fd_, buf + done, count - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<size_t>(got);
    }
    return true;
  }

 private:
  void Close_() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  int64_t size_ = 0;
  int64_t modifiedNs_ = 0;
};

// A fast 64-bit hash for telling files apart; equal hashes only nominate a
// pair for the byte comparison, so it needs to spread well, not to resist
// attacks. Four independent lanes keep the multiplier busy.
uint64_t Mix_(uint64_t h, uint64_t w) {
  h ^= w;
  h *= 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

uint64_t Hash_(const unsigned char* p, size_t n, uint64_t seed) {
  uint64_t lane[4] = {seed, seed ^ 0x243F6A8885A308D3ull, seed ^ 0x13198A2E03707344ull, seed ^ 0xA4093822299F31D0ull};
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    for (int k = 0; k < 4; ++k) {
      uint64_t w;
      std::memcpy(&w, p + i + 8 * k, 8);
      lane[k] = Mix_(lane[k], w);
    }
  }
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    lane[0] = Mix_(lane[0], w);
  }
  uint64_t tail = 0;
  std::memcpy(&tail, p + i, n - i);
  uint64_t h = Mix_(lane[0], tail ^ (static_cast<uint64_t>(n) << 3));
  for (int k = 1; k < 4; ++k) h = Mix_(h, lane[k]);
  return Mix_(h, n);
}

// Runs fn(0) … fn(count - 1) on up to `threads` threads, each taking the next
// index as it finishes one, so the order of `count` is roughly the reading
// order. fn must not throw.
template <class Fn>
void ParallelFor_(size_t count, int threads, const Fn& fn) {
  size_t workers = std::min(static_cast<size_t>(std::max(threads, 1)), count);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) fn(i);
  };
  std::vector<std::jthread> pool;
  for (size_t t = 1; t < workers; ++t) pool.emplace_back(work);
  work();
}

struct State_ {
  int64_t size = 0;
  uint64_t prefix = 0;
  uint64_t sample = 0;
  bool unreadable = false;
  std::shared_ptr<const QKeptHead> head;  // kept for the run, when asked for
};

std::vector<unsigned char>& Buffer_(size_t size) {
  thread_local std::vector<unsigned char> buf;
  if (buf.size() < size) buf.resize(size);
  return buf;
}

// Stage 1: size and the hash of the first 4 KiB; those bytes are kept while
// `budget` (when given) has room for them.
void HashPrefix_(const QContentFile& file, State_& s, std::atomic<int64_t>* budget) {
  ReadOnlyFile_ f(file.path);
  s.unreadable = !f.ok() || f.size() <= 0;
  if (s.unreadable) return;
  s.size = f.size();
  size_t n = static_cast<size_t>(std::min(s.size, kPrefixBytes));
  unsigned char buf[kPrefixBytes];
  s.unreadable = !f.ReadAt(0, buf, n);
  if (s.unreadable) return;
  s.prefix = Hash_(buf, n, 1);
  if (budget && budget->fetch_sub(static_cast<int64_t>(n)) >= static_cast<int64_t>(n)) {
    auto head = std::make_shared<QKeptHead>();
    head->bytes.assign(buf, buf + n);
    head->size = s.size;
    head->modifiedNs = f.modifiedNs();
    s.head = std::move(head);
  }
}

// Stage 2: the hash of the start, middle and end blocks (whole file when small).
void HashSample_(const QContentFile& file, State_& s) {
  ReadOnlyFile_ f(file.path);
  if (!f.ok() || f.size() != s.size) {
    s.unreadable = true;
    return;
  }
  if (s.size < kWholeSampleLimit) {
    auto& buf = Buffer_(static_cast<size_t>(s.size));
    s.unreadable = !f.ReadAt(0, buf.data(), static_cast<size_t>(s.size));
    if (!s.unreadable) s.sample = Hash_(buf.data(), static_cast<size_t>(s.size), 2);
    return;
  }
  auto& buf = Buffer_(static_cast<size_t>(kSampleBlock));
  uint64_t h = 2;
  for (int64_t offset : {int64_t{0}, s.size / 2 - kSampleBlock / 2, s.size - kSampleBlock}) {
    if (!f.ReadAt(offset, buf.data(), static_cast<size_t>(kSampleBlock))) {
      s.unreadable = true;
      return;
    }
    h = Hash_(buf.data(), static_cast<size_t>(kSampleBlock), h);
  }
  s.sample = h;
}

enum class Compare_ { Equal, Different, FirstUnreadable, SecondUnreadable };

Compare_ CompareFiles_(const std::string& first, const std::string& second) {
  ReadOnlyFile_ a(first);
  if (!a.ok()) return Compare_::FirstUnreadable;
  ReadOnlyFile_ b(second);
  if (!b.ok()) return Compare_::SecondUnreadable;
  if (a.size() != b.size()) return Compare_::Different;
  auto& buf = Buffer_(2 * kCompareChunk);
  unsigned char* bufA = buf.data();
  unsigned char* bufB = buf.data() + kCompareChunk;
  for (int64_t offset = 0; offset < a.size(); offset += static_cast<int64_t>(kCompareChunk)) {
    size_t n = static_cast<size_t>(std::min<int64_t>(kCompareChunk, a.size() - offset));
    if (!a.ReadAt(offset, bufA, n)) return Compare_::FirstUnreadable;
    if (!b.ReadAt(offset, bufB, n)) return Compare_::SecondUnreadable;
    if (std::memcmp(bufA, bufB, n) != 0) return Compare_::Different;
  }
  return Compare_::Equal;
}

// Stage 3: splits files with equal hashes (ascending indexes) into classes
// proven equal byte for byte: each file is compared with the first member of
// every class found so far and joins the first that equals it.
void SplitByBytes_(const std::vector<QContentFile>& files, const std::vector<size_t>& members,
                   std::vector<State_>& state, std::vector<int32_t>& classOf) {
  std::vector<size_t> heads;
  for (size_t m : members) {
    bool placed = false;
    for (size_t h = 0; h < heads.size() && !placed;) {
      Compare_ c = CompareFiles_(files[heads[h]].path, files[m].path);
      if (c == Compare_::Equal) {
        classOf[m] = classOf[heads[h]];
        placed = true;
      } else if (c == Compare_::SecondUnreadable) {
        state[m].unreadable = true;
        placed = true;
      } else if (c == Compare_::FirstUnreadable) {
        // The head vanished or broke since it was hashed: it matches nothing
        // further; members already proven equal to it stay its class.
        state[heads[h]].unreadable = true;
        heads.erase(heads.begin() + static_cast<std::ptrdiff_t>(h));
      } else {
        ++h;
      }
    }
    if (!placed) {
      classOf[m] = static_cast<int32_t>(m);
      heads.push_back(m);
    }
  }
}

// Indexes of `all` grouped into runs of equal `key`; only runs of two or more.
template <class Key>
std::vector<std::vector<size_t>> RunsOfEqual_(std::vector<size_t> all, const Key& key) {
  std::stable_sort(all.begin(), all.end(), [&](size_t x, size_t y) { return key(x) < key(y); });
  std::vector<std::vector<size_t>> runs;
  for (size_t i = 0; i < all.size();) {
    size_t j = i + 1;
    while (j < all.size() && key(all[j]) == key(all[i])) ++j;
    if (j - i >= 2) {
      runs.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(i), all.begin() + static_cast<std::ptrdiff_t>(j));
      std::sort(runs.back().begin(), runs.back().end());
    }
    i = j;
  }
  return runs;
}

}  // namespace

int DefaultThreads() {
  unsigned n = std::thread::hardware_concurrency();
  return std::clamp(static_cast<int>(n), 1, kMaxThreads);
}

std::vector<int32_t> ClassifyByContent(const std::vector<QContentFile>& files, int threads,
                                       std::vector<std::shared_ptr<const QKeptHead>>* heads, int64_t headBudget) {
  if (threads < 1) threads = DefaultThreads();
  const size_t n = files.size();
  std::vector<State_> state(n);
  std::vector<int32_t> classOf(n);
  std::iota(classOf.begin(), classOf.end(), 0);

  auto byInode = [&](std::vector<size_t>& list) {
    std::stable_sort(list.begin(), list.end(), [&](size_t x, size_t y) { return files[x].inode < files[y].inode; });
  };
  auto guarded = [&](auto stage) {
    return [&, stage](const std::vector<size_t>& list, size_t i) {
      try {
        stage(files[list[i]], state[list[i]]);
      } catch (...) {  // out of memory for a buffer: the file cannot be judged
        state[list[i]].unreadable = true;
      }
    };
  };

  // Stage 1: every file's size and prefix hash.
  std::vector<size_t> all(n);
  std::iota(all.begin(), all.end(), 0);
  byInode(all);
  std::atomic<int64_t> budget{headBudget};
  auto prefixStage = guarded([keep = heads ? &budget : nullptr](const QContentFile& file, State_& s) {
    HashPrefix_(file, s, keep);
  });
  ParallelFor_(n, threads, [&](size_t i) { prefixStage(all, i); });

  auto readable = [&] {
    std::vector<size_t> r;
    for (size_t i = 0; i < n; ++i)
      if (!state[i].unreadable) r.push_back(i);
    return r;
  };
  auto prefixKey = [&](size_t i) { return std::make_tuple(files[i].group, state[i].size, state[i].prefix); };

  // Stage 2: sample hashes for files larger than the prefix whose prefix
  // matched at least two others'. A pair is compared at once: that reads
  // each file once when they are equal, and stops at the first difference
  // when they are not, which sampling could not beat.
  std::vector<size_t> toSample;
  for (const auto& run : RunsOfEqual_(readable(), prefixKey))
    for (size_t i : run)
      if (run.size() > 2 && state[i].size > kPrefixBytes) toSample.push_back(i);
  byInode(toSample);
  auto sampleStage = guarded(HashSample_);
  ParallelFor_(toSample.size(), threads, [&](size_t i) { sampleStage(toSample, i); });

  // Stage 3: byte comparison within equal hashes, one set per task, the sets
  // in the reading order of their first member.
  auto fullKey = [&](size_t i) {
    return std::make_tuple(files[i].group, state[i].size, state[i].prefix, state[i].sample);
  };
  auto sets = RunsOfEqual_(readable(), fullKey);
  std::stable_sort(sets.begin(), sets.end(), [&](const auto& x, const auto& y) {
    return files[x.front()].inode < files[y.front()].inode;
  });
  ParallelFor_(sets.size(), threads, [&](size_t s) {
    try {
      SplitByBytes_(files, sets[s], state, classOf);
    } catch (...) {
      for (size_t i : sets[s]) state[i].unreadable = true;
    }
  });

  for (size_t i = 0; i < n; ++i)
    if (state[i].unreadable) classOf[i] = kUnreadable;
  if (heads) {
    heads->assign(n, nullptr);
    for (size_t i = 0; i < n; ++i)
      if (!state[i].unreadable) (*heads)[i] = std::move(state[i].head);
  }
  return classOf;
}

}  // namespace DupContent
