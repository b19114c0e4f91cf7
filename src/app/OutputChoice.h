// OutputChoice: the output folder page's model. The chosen folder and its
// state, the last-used folder kept in the settings store, setting the folder
// with or without validation, Browse, Explore and the rule for moving on.
// The rules themselves (validation, run folder, free space, button states)
// are the OutputFolder unit's; this unit keeps the page's state around them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "DialogService.h"
#include "OutputFolder.h"
#include "RegWrap.h"

namespace OutputChoice {

struct QOutputPage {
  std::string folder;          // edOutputFolder, trimmed and expanded
  std::string lastUsedFolder;  // start of Browse; saved in the settings store
  OutputFolder::State state = OutputFolder::State::Invalid;
  // The input folder and the size of the kept files, read when needed (the
  // input page owns them).
  std::function<std::string()> inputFolder;
  std::function<int64_t()> keptSize;
  // Receives the free-space line after every change. Optional.
  std::function<void(const OutputFolder::FreeSpaceLine&)> showFreeSpace;
};

inline constexpr char kPageTitle[] = "Output folder";
inline constexpr char kPageQuickHelp[] = "Where do you wish to save the optimized images";
inline constexpr char kBrowseTitle[] = "Choose Output Folder";

// Reads the last-used folder (default: the documents folder); state Invalid.
void Init(QOutputPage& page, RegWrap::QRegistry* store);
// The folder box shows the last-used folder again, unvalidated.
void Reset(QOutputPage& page, DialogService& dialogs);
// Writes the last-used folder.
void Close(const QOutputPage& page, RegWrap::QRegistry* store);

// Trims and expands `path`. With validation an unchanged folder is left
// alone and a refused one is not taken (the user is told why); false then.
// A folder taken becomes the last-used folder. The free-space line is
// refreshed, and with validation a shortage is also warned about.
bool SetFolder(QOutputPage& page, const std::string& path, bool validate, DialogService& dialogs);
// A folder dropped on the page: set with validation. A file is refused with
// a warning (it would become the output folder and the run would fail).
// False when nothing was taken.
bool DropPath(QOutputPage& page, const std::string& path, DialogService& dialogs);
inline constexpr char kDroppedFileText[] = "%s is a file, not a folder. Please drop the folder to save the optimized images in.";
// Validates the folder box; with `messages` a refusal is shown.
OutputFolder::State Validate(QOutputPage& page, bool messages, DialogService& dialogs);

// The free-space line for the folder box; with `warn` a shortage is told.
OutputFolder::FreeSpaceLine RefreshFreeSpace(const QOutputPage& page, bool warn, DialogService& dialogs);

// The Browse button. The chosen folder becomes the last-used folder even when
// it is refused, so the next dialog starts there.
void Browse(QOutputPage& page, DialogService& dialogs);
// Shows the folder of the last run (`runFolder`, with its date-time suffix
// when it has one) while it lies in the chosen output folder; before a run
// the plain run folder when it exists, else the output folder. A folder that
// does not exist (yet) is not opened: the user is told so.
void Explore(const QOutputPage& page, const std::string& runFolder, DialogService& dialogs);
void Explore(const QOutputPage& page, DialogService& dialogs);
inline constexpr char kFolderMissingText[] = "The folder %s doesn't exist yet.";
std::string FolderMissingText(const std::string& folder);
// Going back is always allowed; going on needs a valid folder (else the
// folder dialog opens and the page stays).
bool CanLeave(QOutputPage& page, int from, int to, DialogService& dialogs);

}  // namespace OutputChoice
