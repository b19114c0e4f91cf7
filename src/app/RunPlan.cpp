// RunPlan: the dry run's per-file verdicts. It reads folders and picture
// headers only; it never creates a folder or writes a file.
#include "RunPlan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_map>

#include "ConvertRules.h"
#include "FileHead.h"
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

// A file in an existing folder: gone, unreadable, converted or copied. A
// picture the run would identify is judged from its head, read once (the
// open also tells whether the file is there and readable); any other file
// is only looked up.
void Classify(QPlanEntry& e, const RunOptions::QRunOptions& run) {
  auto gone = [&](int err) {
    e.action = Action::Skip;
    // The run would report an unreadable file as failed.
    e.reason = err == EACCES || err == EPERM || err == EIO ? "cannot be read" : "file no longer exists";
  };
  if (ConvertRules::Listed(e.path, run)) {
    FileHead::QFileHead head;
    if (!head.Open(e.path)) return gone(errno);
    ConvertRules::Verdict v = ConvertRules::JudgeHead(head, run);
    e.action = v.reencode ? Action::Convert : Action::Copy;
    e.reason = v.reason;
    return;
  }
  struct stat st {};
  if (::stat(e.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return gone(ENOENT);
  if (::access(e.path.c_str(), R_OK) != 0) return gone(EACCES);
  e.action = Action::Copy;
  e.reason = ConvertRules::Judge(e.path, run).reason;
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
  // Items come folder by folder: each folder is looked at once.
  std::string lastFolder;
  bool lastFolderExists = false;
  for (const InputScan::QItemData& item : items) {
    QPlanEntry e;
    e.path = item.FullPath();
    e.relativePath = Below(e.path, root);
    e.size = item.Size;
    if (!item.Keep) {
      e.action = Action::Duplicate;
      auto it = originals.find(item.ListIndex);
      if (it != originals.end() && it->second >= 0 && static_cast<size_t>(it->second) < items.size())
        e.reason = "same as " + Below(items[static_cast<size_t>(it->second)].FullPath(), root);
    } else {
      if (item.Folder != lastFolder || lastFolder.empty()) {
        lastFolder = item.Folder;
        lastFolderExists = WinUtils::FolderExists(item.Folder);
      }
      if (!lastFolderExists) {
        e.action = Action::Skip;
        e.reason = "folder no longer exists";
      } else {
        Classify(e, run);
      }
    }
    const size_t a = static_cast<size_t>(e.action);
    ++plan.count[a];
    plan.bytes[a] += e.size;
    plan.entries.push_back(std::move(e));
  }
  return plan;
}

}  // namespace RunPlan
