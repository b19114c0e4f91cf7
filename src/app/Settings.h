// Settings: the program's key in the settings store, its value names and
// defaults, and the opening and closing of the store that the wizard and the
// command line share. The options page's values are read and written by
// the Options unit; the folders and the update date here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "RegWrap.h"

namespace Settings {

inline constexpr char kKeyPath[] = "\\Software\\Velmora\\Pressola\\";

// The text to show before the program ends when the store cannot be opened.
inline constexpr char kRegistryErrorText[] =
    "ERROR: Cannot access current user registry. Please check your user privileges.\r\n\r\n"
    "Pressola will now exit.\r\n";

// Value names.
inline constexpr char kInputLastUsedFolder[] = "Input_LastUsedFolder";
inline constexpr char kOutputLastUsedFolder[] = "Output_LastUsedFolder";
inline constexpr char kOptionsQuality[] = "Options_Quality";
inline constexpr char kOptionsMpix[] = "Options_Mpix";
inline constexpr char kOptionsConvertOtherFormats[] = "Options_ConvertOtherFormats";
inline constexpr char kOptionsConvert32[] = "Options_Convert32";
inline constexpr char kOptionsConvert8[] = "Options_Convert8";
inline constexpr char kOptionsPanoramicExtension[] = "Options_PanoramicExtension";
inline constexpr char kOptionsKeepDate[] = "Options_KeepDate";
inline constexpr char kOptionsKeepEXIF[] = "Options_KeepEXIF";
inline constexpr char kOptionsLowerCaseExt[] = "Options_LowerCaseExt";
inline constexpr char kOptionsProgressive[] = "Options_Progressive";
inline constexpr char kOptionsPlainJpeg[] = "Options_PlainJpeg";
inline constexpr char kUpdateNextDate[] = "Update_NextDate";

// Days between update checks.
inline constexpr double kUpdateInterval = 15.0;

using QStore = std::unique_ptr<RegWrap::QRegistry>;

// Opens the store with the program's key (created when missing). On failure
// the store is closed again, `fatalText` receives kRegistryErrorText and the
// result is empty; the caller shows the text and ends.
QStore OpenSettings(std::string& fatalText);
void CloseSettings(QStore& store);

// Folder of the input page's Browse dialog; default the pictures folder.
std::string ReadInputLastUsedFolder(RegWrap::QRegistry* store);
bool WriteInputLastUsedFolder(RegWrap::QRegistry* store, const std::string& folder);
// Output folder last accepted; default the documents folder.
std::string ReadOutputLastUsedFolder(RegWrap::QRegistry* store);
bool WriteOutputLastUsedFolder(RegWrap::QRegistry* store, const std::string& folder);
// Moment from which the next update check is due; default today (midnight)
// plus kUpdateInterval days.
double ReadUpdateNextDate(RegWrap::QRegistry* store);
bool WriteUpdateNextDate(RegWrap::QRegistry* store, double date);
double DefaultUpdateNextDate();
// The next check date for the start-up check. A store without a usable date
// (a first start, or a value that is absent, of the wrong type or out of
// range) gets the default written into it, so that the check does come 15
// days on rather than being "not due" at every start for ever.
double ReadOrStartUpdateNextDate(RegWrap::QRegistry* store);

}  // namespace Settings
