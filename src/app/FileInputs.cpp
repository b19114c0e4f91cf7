// FileInputs: checking and listing files named on the command line.
#include "FileInputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <utility>

#include "ExtLists.h"
#include "WinUtils.h"

namespace FileInputs {
namespace {

// Goes by the lower-cased extension of the last path part only, so a name with no dot, or one
// ending in a lone dot, is never taken for a picture.
bool LooksLikePicture(const std::string& path, const std::string& readableList) {
  return ExtLists::InList(ExtLists::LowerExt(WinUtils::LastPathPart(path)), readableList);
}

// The longest common folder prefix of two folders ending in "/".
std::string CommonFolder(const std::string& a, const std::string& b) {
  // `end` stays just past the last slash of the shared prefix, so a partly shared name is cut off:
  // "/a/bc/" and "/a/bd/" share "/a/b", but the result is "/a/".
  size_t end = 0;
  for (size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i)
    if (a[i] == '/') end = i + 1;
  return a.substr(0, end);
}

}  // namespace

// True for an existing folder, or for a missing path whose extension is not in `readableList`: a
// missing "photos" counts as a folder, a missing "x.jpg" does not, and an existing file never
// does.
bool NamesFolder(const std::string& path, const std::string& readableList) {
  const std::string full = InputScan::ExpandInputPath(path);
  if (WinUtils::FolderExists(full)) return true;
  struct stat st {};
  return ::stat(full.c_str(), &st) != 0 && !LooksLikePicture(full, readableList);
}

// Returns "" on success, else the message for the first refused path; a refusal also clears the
// items and totals, so nothing is left half-listed.
std::string ListFiles(const std::vector<std::string>& paths, InputScan::QInputPage& page) {
  page.items.clear();
  page.totals = InputScan::QScanTotals{};
  page.inputFolder.clear();
  std::string common;
  std::set<std::pair<dev_t, ino_t>> seen;
  auto refuse = [&page](const std::string& path, const std::string& why) {
    page.items.clear();
    page.totals = InputScan::QScanTotals{};
    return "File " + WinUtils::QuotePath(path) + " " + why;
  };
  for (const std::string& given : paths) {
    const std::string path = InputScan::ExpandInputPath(given);
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return refuse(given, "cannot be found.");
    if (S_ISDIR(st.st_mode)) return refuse(given, "is a folder. Give one input folder, or picture files only.");
    if (!S_ISREG(st.st_mode)) return refuse(given, "is not a regular file.");
    if (::access(path.c_str(), R_OK) != 0) return refuse(given, "cannot be read.");
    // A second name for a file already listed (the same path twice, or a hard link) is skipped
    // silently; it still has to pass the checks above first.
    if (!seen.insert({st.st_dev, st.st_ino}).second) continue;

    WinUtils::QDiskFileInfo info;
    if (!WinUtils::GetDiskFileInfo(path, info)) return refuse(given, "cannot be read.");
    InputScan::QItemData item;
    item.FileName = WinUtils::LastPathPart(path);
    // Folder is the path minus the name, so it keeps its trailing slash, as CommonFolder needs.
    item.Folder = path.substr(0, path.size() - item.FileName.size());
    item.Ext = ExtLists::LowerExt(item.FileName);
    item.Size = info.size;
    item.Attributes = info.attributes;
    item.Created = info.created;
    item.Modified = info.modified;
    item.Accessed = info.accessed;
    // ListIndex equals the item's position in `page.items`, which the duplicates list relies on
    // when it looks items up by index.
    item.ListIndex = static_cast<int32_t>(page.items.size());
    item.Inode = st.st_ino;
    common = page.items.empty() ? item.Folder : CommonFolder(common, item.Folder);
    page.totals.TotalInputSize += item.Size;
    if (ExtLists::InList(item.Ext, page.convertibleList)) ++page.totals.OptimizableCount;
    page.items.push_back(std::move(item));
  }
  // A common folder longer than one character goes through RemoveBackslash; a lone "/" or "" is
  // kept as it is.
  page.inputFolder = common.size() > 1 ? WinUtils::RemoveBackslash(common) : common;
  InputScan::CountKept(page.items, page.totals);
  return {};
}

OutputFolder::Validation ValidateOutput(const InputScan::QInputList& items, const std::string& output,
                                        const std::string& readableList) {
  using OutputFolder::State;
  const std::string out = InputScan::ExpandInputPath(output);
  if (out.empty()) return {State::Invalid, "Please choose the output folder."};
  struct stat st {};
  const bool exists = ::stat(out.c_str(), &st) == 0;
  if (exists && !S_ISDIR(st.st_mode))
    return {State::Invalid, "Output " + WinUtils::QuotePath(output) +
                                " is a file, not a folder. Please choose the folder to write into."};
  // A missing output named like a picture is refused, so a file name is not taken for a folder to
  // create.
  if (!exists && LooksLikePicture(out, readableList))
    return {State::Invalid, "Output folder " + WinUtils::QuotePath(output) +
                                " does not exist and is named like a picture. Please give the folder to write "
                                "into; the files keep their own names."};
  // The output may not exist yet, so the drive is judged from its nearest existing folder.
  if (OutputFolder::IsOnOpticalDrive(WinUtils::NearestExistingFolder(out)))
    return {State::Invalid, "That folder is located on an optical drive.  Please choose another output folder."};
  for (const auto& system : OutputFolder::SystemFolders()) {
    const int relation = WinUtils::FolderRelation(out, system);
    if (relation == 0 || relation == 2)
      return {State::Invalid, "That is a system folder. Please choose another output folder."};
  }
  for (const InputScan::QItemData& item : items)
    if (WinUtils::FolderRelation(item.Folder, out) == 0)
      return {State::Invalid, "Output folder is the folder of the input file " + WinUtils::QuotePath(item.FullPath()) +
                                  ". Please choose another output folder."};
  // A folder that does not exist yet counts as Valid; ValidExisting only when it exists and holds
  // something.
  return {exists && !WinUtils::FolderIsEmpty(out) ? State::ValidExisting : State::Valid, {}};
}

}  // namespace FileInputs
