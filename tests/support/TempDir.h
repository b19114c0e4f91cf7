// A scratch folder for one test, removed with everything in it at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TempDir {
 public:
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "pressola-test-XXXXXX").string();
    path_ = ::mkdtemp(templ.data()) ? templ : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    // Read-only files or folders made by a test must not block the clean-up.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Writes `bytes` to a file below the folder (parents created) and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::string full = *this / name;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full, std::ios::binary) << bytes;
    return full;
  }

 private:
  std::string path_;
};

// Folder of the shared test corpus, or "" when it is absent. Tests that need
// it start with REQUIRE_CORPUS().
inline std::string CorpusDir() {
#ifdef PRESSOLA_CORPUS_DIR
  std::error_code ec;
  if (std::filesystem::is_directory(PRESSOLA_CORPUS_DIR, ec)) return PRESSOLA_CORPUS_DIR;
#endif
  return {};
}

// CI (CI=true) always has the corpus beside the checkout: there a missing
// corpus is a failure, not a reason to pass over the tests that read it.
inline bool CorpusRequired() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

#ifdef PRESSOLA_CORPUS_DIR
#define PRESSOLA_CORPUS_WHERE PRESSOLA_CORPUS_DIR
#else
#define PRESSOLA_CORPUS_WHERE "(no corpus folder configured)"
#endif

// Returns from the test (or void helper) when the corpus is absent: a skip on
// a developer's machine, a failure under CI=true.
#define REQUIRE_CORPUS()                                                              \
  do {                                                                                \
    if (CorpusDir().empty()) {                                                        \
      if (CorpusRequired()) FAIL() << "the test corpus is missing: " PRESSOLA_CORPUS_WHERE; \
      GTEST_SKIP() << "no test corpus at " PRESSOLA_CORPUS_WHERE;                     \
    }                                                                                 \
  } while (0)
