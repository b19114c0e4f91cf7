// OutputFolder: the rules for the folder the optimized copies go to.
//
// Validation refuses folders that would make the run read its own output or
// write over its input (same folder, inside, containing), optical media and
// system folders. The run writes into a subfolder named after the input
// folder; when that one already holds something, a date-time suffix keeps
// earlier output from being overwritten.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DialogService.h"
#include "RunTypes.h"

namespace OutputFolder {

enum class State : uint8_t { Valid = 0, Invalid = 1, ValidExisting = 2 };

// Subfolder name used when the input folder is a root ("/").
inline constexpr char kRootRunFolderName[] = "PressoPackedFiles";

struct Validation {
  State state = State::Invalid;
  std::string message;  // empty when valid
};

// Folders refused as output, with everything below them.
const std::vector<std::string>& SystemFolders();
// True when the folder's file system is an optical medium (ISO 9660, UDF).
bool IsOnOpticalDrive(const std::string& folder);

// Checks `output` against `input`; the first rule that applies decides.
Validation Validate(const std::string& input, const std::string& output);

// The subfolder of `output` that a run over `input` writes to.
std::string RunFolderFor(const std::string& input, const std::string& output);

// Picks the run folder at Start: the plain run folder, or, when it already
// holds something, the first "<name> (date_time)" that is missing or empty,
// trying one day later each time. Tells the user through `dialogs`; returns
// "" (after an error message) when the result is not usable.
std::string NameRunFolder(const std::string& input, const std::string& output, DialogService& dialogs);
// The same with a given moment (local date-time value), for tests.
std::string NameRunFolderAt(const std::string& input, const std::string& output, double now,
                            DialogService& dialogs);

// The free-space line under the folder box.
struct FreeSpaceLine {
  bool visible = false;
  bool notEnough = false;  // drawn bold maroon; the warning goes with it
  std::string text;
};
FreeSpaceLine MakeFreeSpaceLine(int64_t freeSpace, int64_t keptSize);
FreeSpaceLine FreeSpaceLineFor(const std::string& folder, int64_t keptSize);
inline constexpr char kNotEnoughSpaceWarning[] =
    "The selected drive may not have enough space to store output files.";

// The Start button, quick help and navigation for a run phase.
struct ButtonState {
  std::string startCaption;  // empty: unchanged
  bool startEnabled = false;
  std::string quickHelp;
  bool backEnabled = false;
  bool nextEnabled = false;
};
ButtonState ButtonsFor(RunPhase phase, bool folderChosen);

}  // namespace OutputFolder
