// RunPlan: the dry run's per-file verdicts. It reads folders and picture
// headers only; it never creates a folder or writes a file.
#include "RunPlan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <unordered_map>

#include "ConvertRules.h"
#include "WinUtils.h"

namespace RunPlan {
namespace {

// ListIndex of every duplicate mapped to its original's.
std::unordered_map<int32_t, int32_t> OriginalsOf(const Duplicates::QDupPage& dups) {
  std::unordered_map<int32_t, int32_t> originals;
  int32_t original = -1;
  for (const Duplicates::QDupEntry& d : dups.dups) {
    if (d.IsOriginal)
      original = d.ItemIndex;
    else if (original >= 0)
      originals[d.ItemIndex] = original;
  }
  return originals;
}

std::string Below(const std::string& path, const std::string& folder) {
  return path.compare(0, folder.size(), folder) == 0 ? path.substr(folder.size()) : path;
}

}  // namespace

const char* ActionName(Action action) {
  switch (action) {
    case Action::Convert: return "convert";
    case Action::Copy: return "copy";
    case Action::Duplicate: return "duplicate";
    case Action::Skip: return "skip";
  }
  return "?";
}

QPlan MakePlan(const InputScan::QInputList& items, const std::string& inputFolder,
               const RunOptions::QRunOptions& run, const Duplicates::QDupPage* dups) {
  const std::string root = WinUtils::AddBackslash(inputFolder);
  const auto originals = dups ? OriginalsOf(*dups) : std::unordered_map<int32_t, int32_t>{};
  QPlan plan;
  plan.entries.reserve(items.size());
  for (const InputScan::QItemData& item : items) {
    QPlanEntry e;
    e.path = item.FullPath();
    e.relativePath = Below(e.path, root);
    e.size = item.Size;
    struct stat st {};
    if (!item.Keep) {
      e.action = Action::Duplicate;
      auto it = originals.find(item.ListIndex);
      if (it != originals.end() && it->second >= 0 && static_cast<size_t>(it->second) < items.size())
        e.reason = "same as " + Below(items[static_cast<size_t>(it->second)].FullPath(), root);
    } else if (!WinUtils::FolderExists(item.Folder)) {
      e.action = Action::Skip;
      e.reason = "folder no longer exists";
    } else if (::stat(e.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      e.action = Action::Skip;
      e.reason = "file no longer exists";
    } else if (::access(e.path.c_str(), R_OK) != 0) {
      e.action = Action::Skip;  // the run would report it as failed
      e.reason = "cannot be read";
    } else {
      ConvertRules::Verdict v = ConvertRules::Judge(e.path, run);
      e.action = v.reencode ? Action::Convert : Action::Copy;
      e.reason = v.reason;
    }
    const size_t a = static_cast<size_t>(e.action);
    ++plan.count[a];
    plan.bytes[a] += e.size;
    plan.entries.push_back(std::move(e));
  }
  return plan;
}

}  // namespace RunPlan
