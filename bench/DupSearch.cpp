// pressola-dup-search: times the scan and the duplicate search alone, as the
// wizard runs them, and prints what was found and the peak memory.
//   pressola-dup-search FOLDER
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "Conform.h"
#include "Duplicates.h"
#include "ExtLists.h"
#include "InputScan.h"

namespace {

// Unreadable files are skipped, as a user answering Yes would.
class YesDialogs : public DialogService {
 public:
  void ShowInfo(const std::string&, bool*) override {}
  void ShowWarning(const std::string&, bool*) override {}
  void ShowError(const std::string&) override {}
  Answer AskYesNo(Question, const std::string& text, DefaultButton) override {
    std::fprintf(stderr, "%s Yes\n", text.c_str());
    return Answer::Yes;
  }
  bool BrowseForFolder(const std::string&, std::string&, bool) override { return false; }
  void OpenTarget(const std::string&) override {}
};

double Since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  Conform::BindLibraries();  // the readable list holds the formats whose readers are bound
  const ExtLists::QExtLists lists = ExtLists::BuildExtensionLists();
  InputScan::QInputPage page;
  page.convertibleList = lists.convertible;
  page.inputFolder = InputScan::ExpandInputPath(argv[1]);
  auto start = std::chrono::steady_clock::now();
  InputScan::Scan(page);
  double scan = Since(start);
  YesDialogs dialogs;
  Duplicates::QDupPage dups;
  start = std::chrono::steady_clock::now();
  Duplicates::FindDuplicates(page.items, lists.readable, dups, dialogs);
  double search = Since(start);
  int32_t left = 0;
  for (const auto& d : dups.dups) left += d.IsOriginal ? 0 : 1;
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("files %zu  listed %d  duplicates %d  scan %.3f s  search %.3f s  total %.3f s  peak %.1f MB\n",
              page.items.size(), dups.DupCount, left, scan, search, scan + search,
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
