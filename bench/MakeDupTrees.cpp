// pressola-make-dups: writes folders for timing the duplicate search.
//   pressola-make-dups tree FOLDER   6,600 files, about 1.1 GB, in 20 folders:
//                                    4,000 unique files of random sizes and
//                                    times, 2,000 copies that keep their
//                                    original's time, and 600 files of one
//                                    size and one time that differ only in
//                                    their last bytes
//   pressola-make-dups flat FOLDER   100,000 files of 512 bytes in one folder,
//                                    all within one second; every hundredth
//                                    file repeats the one before it
//   pressola-make-dups damaged FOLDER 20,000 ".jpg" files of 2 KB that are no
//                                    pictures (random bytes), in 20 folders
//   pressola-make-dups text FOLDER   100,000 ".txt" files of 512 random bytes
//                                    in one folder
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

uint64_t state = 0x9E3779B97F4A7C15ull;
uint64_t Next() {  // xorshift64*
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return state * 2685821657736338717ull;
}

void Fill(std::vector<unsigned char>& bytes) {
  for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    uint64_t v = Next();
    std::memcpy(&bytes[i], &v, 8);
  }
}

// Writes the file and sets its modification time (seconds since 1970).
bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes, double mtime) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(mtime);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((mtime - static_cast<double>(times[0].tv_sec)) * 1e9);
  return ok && ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

std::string Name(const std::string& folder, int sub, const char* stem, int i) {
  char name[96];
  std::snprintf(name, sizeof name, "/d%02d/%s%05d.jpg", sub, stem, i);
  return folder + name;
}

int MakeTree(const std::string& folder) {
  for (int d = 0; d < 20; ++d) std::filesystem::create_directories(folder + "/d" + (d < 10 ? "0" : "") + std::to_string(d));
  const double base = 1.6e9;
  std::vector<unsigned char> bytes;
  std::vector<std::pair<size_t, double>> uniques;  // size, time; content from a replayed seed
  for (int i = 0; i < 4000; ++i) {
    size_t size = 10000 + Next() % 290000;
    double mtime = base + static_cast<double>(Next() % 100000000) + 0.01 * static_cast<double>(Next() % 100);
    uint64_t seed = state;
    bytes.assign(size, 0);
    Fill(bytes);
    if (!WriteFile(Name(folder, i % 20, "u", i), bytes, mtime)) return 1;
    // The first 2,000 get a copy with the same time in another folder.
    if (i < 2000) {
      uint64_t keep = state;
      state = seed;
      Fill(bytes);
      state = keep;
      if (!WriteFile(Name(folder, (i + 7) % 20, "c", i), bytes, mtime)) return 1;
    }
  }
  bytes.assign(300000, 0);
  Fill(bytes);
  for (int i = 0; i < 600; ++i) {
    std::memcpy(&bytes[bytes.size() - sizeof i], &i, sizeof i);
    if (!WriteFile(Name(folder, i % 20, "s", i), bytes, base - 1000)) return 1;
  }
  return 0;
}

int MakeFlat(const std::string& folder) {
  std::filesystem::create_directories(folder + "/d00");
  const double base = 1.6e9;
  std::vector<unsigned char> bytes(512);
  for (int i = 0; i < 100000; ++i) {
    if (i % 100 != 99) Fill(bytes);  // else repeat the previous file
    if (!WriteFile(Name(folder, 0, "f", i), bytes, base + 1e-5 * (i % 100 == 99 ? i - 1 : i))) return 1;
  }
  return 0;
}

int MakeDamaged(const std::string& folder) {
  for (int d = 0; d < 20; ++d) std::filesystem::create_directories(folder + "/d" + (d < 10 ? "0" : "") + std::to_string(d));
  std::vector<unsigned char> bytes(2048);
  for (int i = 0; i < 20000; ++i) {
    Fill(bytes);
    if (!WriteFile(Name(folder, i / 1000, "img", i), bytes, 1.6e9 + i)) return 1;
  }
  return 0;
}

int MakeText(const std::string& folder) {
  std::filesystem::create_directories(folder);
  std::vector<unsigned char> bytes(512);
  for (int i = 0; i < 100000; ++i) {
    Fill(bytes);
    char name[64];
    std::snprintf(name, sizeof name, "/n%06d.txt", i);
    if (!WriteFile(folder + name, bytes, 1.6e9 + i)) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "tree" && mode != "flat" && mode != "damaged" && mode != "text") {
    std::fprintf(stderr, "usage: %s tree|flat|damaged|text FOLDER\n", argv[0]);
    return 2;
  }
  int rc = mode == "tree" ? MakeTree(argv[2]) : mode == "flat" ? MakeFlat(argv[2])
           : mode == "damaged" ? MakeDamaged(argv[2]) : MakeText(argv[2]);
  if (rc != 0) std::perror(argv[2]);
  return rc;
}
