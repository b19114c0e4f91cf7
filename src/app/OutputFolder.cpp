// OutputFolder: validation, run folder naming, free-space line, button states.
#include "OutputFolder.h"

#include <sys/vfs.h>

#include <filesystem>

#include "DateTime.h"
#include "FileWrite.h"
#include "TextFormat.h"
#include "WinUtils.h"

namespace OutputFolder {
namespace {

// These are compared with statfs's f_type for the nearest existing folder.
constexpr long kIso9660Magic = 0x9660;
constexpr long kUdfMagic = 0x15013346;

// Full path with links resolved as far as the folder exists, so that a link
// into the input folder counts as the input folder.
std::string Expanded(const std::string& path) {
  std::error_code ec;
  // On any error the path is returned as given, so validation still compares something rather than
  // failing.
  auto full = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return ec ? path : full.string();
}

// With FolderRelation(a, b), 0 means the same folder and 2 means a lies inside b, as the messages
// in Validate show.
bool SameOrInside(int relationOfFirstToSecond) {
  return relationOfFirstToSecond == 0 || relationOfFirstToSecond == 2;
}

}  // namespace

const std::vector<std::string>& SystemFolders() {
  static const std::vector<std::string> folders = {"/bin", "/boot", "/dev",  "/etc", "/lib", "/lib32",
                                                   "/lib64", "/proc", "/sbin", "/sys", "/usr"};
  return folders;
}

bool IsOnOpticalDrive(const std::string& folder) {
  // The folder may not exist yet, so the file system asked about is that of its nearest existing
  // ancestor; a failed statfs counts as not optical.
  std::string existing = WinUtils::NearestExistingFolder(folder);
  struct statfs fs {};
  if (existing.empty() || ::statfs(existing.c_str(), &fs) != 0) return false;
  long type = static_cast<long>(fs.f_type);
  return type == kIso9660Magic || type == kUdfMagic;
}

Validation Validate(const std::string& input, const std::string& output) {
  // The optical check runs on the trimmed text before expansion; the relation checks then compare
  // both sides expanded, so a link into the input folder is caught.
  std::string out = WinUtils::Trim(output);
  if (out.empty()) return {State::Invalid, "Please choose the output folder."};
  if (IsOnOpticalDrive(out))
    return {State::Invalid, "That folder is located on an optical drive.  Please choose another output folder."};
  std::string in = Expanded(input);
  out = Expanded(out);
  int relation = WinUtils::FolderRelation(in, out);
  if (relation == 0)
    return {State::Invalid,
            "Output folder is same as input. That could cause problems during optimization. Please choose another "
            "output folder."};
  if (relation == 1)
    return {State::Invalid, "Output folder is inside the input folder. Please choose another output folder."};
  if (relation == 2)
    return {State::Invalid, "Input folder is inside the output folder. Please choose another output folder."};
  // A system folder is refused only when the output equals it or lies below it; each system path
  // is expanded too, so a linked one is compared by its target.
  for (const auto& system : SystemFolders())
    if (SameOrInside(WinUtils::FolderRelation(out, Expanded(system))))
      return {State::Invalid, "That is a system folder. Please choose another output folder."};
  // Any refusal above returns first; only a valid folder is tested for an occupied run folder,
  // which turns Valid into ValidExisting.
  bool occupied = !WinUtils::FolderIsEmpty(RunFolderFor(input, output));
  return {occupied ? State::ValidExisting : State::Valid, {}};
}

std::string RunFolderFor(const std::string& input, const std::string& output) {
  std::string name = WinUtils::LastPathPart(input);
  // A root input has no last path part, so the fixed name stands in for it.
  if (name.empty()) name = kRootRunFolderName;
  return WinUtils::AddBackslash(WinUtils::Trim(output)) + name;
}

std::string NameRunFolder(const std::string& input, const std::string& output, DialogService& dialogs) {
  return NameRunFolderAt(input, output, WinUtils::NowDateTime(), dialogs);
}

std::string NameRunFolderAt(const std::string& input, const std::string& output, double now,
                            DialogService& dialogs) {
  std::string runFolder = RunFolderFor(input, output);
  Validation v = Validate(input, output);
  if (v.state == State::ValidExisting) {
    const std::string base = runFolder;
    // The stamp moment advances by 1.0 per try, and the loop stops at the first stamped folder
    // that FolderIsEmpty accepts, so earlier stamped runs are skipped.
    double moment = now;
    do {
      runFolder = base + " (" + WinUtils::DateTimeStamp(moment) + ")";
      moment += 1.0;
    } while (!WinUtils::FolderIsEmpty(runFolder));
    dialogs.ShowInfo(
        "The output folder already contains an equally named subfolder.\r\n\r\nTo avoid overwriting, output will "
        "be saved to:\r\n" +
        WinUtils::QuotePath(runFolder) + "\r\n");
  }
  // The chosen name is validated again, so a run folder that breaks a rule, such as lying on an
  // optical drive, gives an error and an empty result.
  if (v.state == State::Invalid || Validate(input, runFolder).state == State::Invalid) {
    dialogs.ShowError("Output folder is invalid: " + WinUtils::QuotePath(runFolder) +
                      ". Please select another folder.");
    return {};
  }
  return runFolder;
}

FreeSpaceLine MakeFreeSpaceLine(int64_t freeSpace, int64_t keptSize) {
  FreeSpaceLine line;
  // A negative free space marks an unknown amount: the line is hidden and notEnough stays false.
  line.visible = freeSpace >= 0;
  if (!line.visible) return line;
  line.text = "Free disk space: " + WinUtils::FormatByteSize(freeSpace);
  // For example free 500 bytes and kept 800 sets notEnough and appends the note; equal sizes do
  // not.
  line.notEnough = freeSpace < keptSize;
  if (line.notEnough) line.text += "  (not enough free space on the destionation drive)";
  return line;
}

FreeSpaceLine FreeSpaceLineFor(const std::string& folder, int64_t keptSize) {
  // A blank folder box hides the line instead of asking about the current folder.
  if (WinUtils::Trim(folder).empty()) return MakeFreeSpaceLine(-1, keptSize);
  // A failed query must not show a made-up number: it hides the line.
  int64_t space = WinUtils::FreeSpace(WinUtils::NearestExistingFolder(folder));
  return MakeFreeSpaceLine(space < 0 ? -1 : space, keptSize);
}

ButtonState ButtonsFor(RunPhase phase, bool folderChosen) {
  static const char kChoose[] = "Choose the folder to write optimized files";
  ButtonState s;
  switch (phase) {
    case RunPhase::Idle:
      // Fields in order: caption, Start enabled, quick help, Back enabled, Next enabled; without a
      // chosen folder Start stays off and the help asks for one.
      s = {"&Start", folderChosen, folderChosen ? "Press \"Start\" to begin" : kChoose, true, false};
      break;
    case RunPhase::Running:
      // The empty caption leaves the button text as it was; Start, Back and Next are all disabled
      // while optimizing.
      s = {"", false, "Optimizing...", false, false};
      break;
    case RunPhase::Finished:
      // After a run Next is also enabled; Finished and Interrupted differ only in the quick help.
      s = {"Re&start", folderChosen, folderChosen ? "Press \"Restart\" to optimize again" : kChoose, true, true};
      break;
    case RunPhase::Interrupted:
      s = {"Re&start", folderChosen, folderChosen ? "Press \"Restart\" to optimize" : kChoose, true, true};
      break;
  }
  return s;
}

}  // namespace OutputFolder
