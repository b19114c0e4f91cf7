// RegWrap: the per-user settings store, kept as a text file in the form of a
// registry export ("Windows Registry Editor Version 5.00", [key] sections,
// "name"="text", dword:, hex:, hex(N): values).
//
// The store is a registry access object rooted at the current user's
// configuration folder ($XDG_CONFIG_HOME, default ~/.config). A key path such
// as "\Software\Velmora\Pressola\" names the file
// <config>/Velmora/Pressola/settings.reg and the section
// [HKEY_CURRENT_USER\Software\Velmora\Pressola] inside it.
//
// No routine raises. A missing, unreadable, oversized or damaged file reads as
// an empty key (every read then returns its default); every write rewrites the
// whole file through a temporary file and a rename, so a crash or a full disk
// never leaves a half-written settings file behind.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace RegWrap {

// Registry value types as the export format numbers them.
enum RegType : uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
};

// Dates accepted by ReadDate: 1910-01-01 00:00 to 2100-01-01 00:00.
inline constexpr double kMinDate = 3654.0;
inline constexpr double kMaxDate = 73051.0;

// A settings file larger than this is treated as damaged (never loaded whole).
inline constexpr int64_t kMaxStoreFileSize = 1 << 20;

// One stored value. Texts (kRegSz, kRegExpandSz) hold UTF-8 without the
// terminating NUL; every other type holds its raw bytes.
struct QRegValue {
  uint32_t type = kRegNone;
  std::string data;
};

// Comparison of key and value names: the registry ignores ASCII letter case.
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using QRegKey = std::map<std::string, QRegValue, NoCaseLess>;

// The registry access object: the open key and the file behind it.
struct QRegistry {
  std::string root;      // configuration folder, no trailing "/"
  std::string keyPath;   // "Software\Velmora\Pressola" ("" while no key is open)
  std::string filePath;  // settings file of the open key
  std::map<std::string, QRegKey, NoCaseLess> sections;  // every key of the file, by full name
  // Why the settings file exists but could not be read ("Permission denied",
  // "larger than 1024 kB"); while set, writes are refused and the file is
  // kept, and the first refusal says so once on standard error.
  std::string keptReason;
  bool keptTold = false;
};

// Configuration folder: the override set by SetConfigHome when not empty, else
// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config (the home
// folder from the password database when HOME is unset). "" when none exists.
std::string ConfigHome();
// Points the store at another configuration folder (tests, portable setups);
// "" returns to the environment's folder.
void SetConfigHome(const std::string& folder);

// Opens the store; nullptr when no configuration folder can be determined.
std::unique_ptr<QRegistry> OpenStore();
// Releases the store and clears the reference; an absent store is ignored.
void CloseStore(std::unique_ptr<QRegistry>& reg);

// Opens a key below HKEY_CURRENT_USER ("\Software\Vendor\Product\"): creates
// its folder when `create` is set, then loads its file. False when the folder
// is missing (or cannot be created) or the path is unusable.
bool OpenKey(QRegistry* reg, const std::string& keyPath, bool create);

// Writes: true when the value reached the file.
bool WriteString(QRegistry* reg, const std::string& name, const std::string& text);
bool WriteInteger(QRegistry* reg, const std::string& name, int32_t value);
bool WriteFloat(QRegistry* reg, const std::string& name, double value);
bool WriteDate(QRegistry* reg, const std::string& name, double date);
bool WriteBool(QRegistry* reg, const std::string& name, bool value);

// Reads: the stored value when present and of the right type (and size),
// otherwise `def`.
std::string ReadString(QRegistry* reg, const std::string& name, const std::string& def);
int32_t ReadInteger(QRegistry* reg, const std::string& name, int32_t def);
double ReadFloat(QRegistry* reg, const std::string& name, double def);
double ReadDate(QRegistry* reg, const std::string& name, double def);
bool ReadBool(QRegistry* reg, const std::string& name, bool def);

// Low-level access for tests and tools: the raw value, or nullptr.
const QRegValue* FindValue(QRegistry* reg, const std::string& name);
// Stores a raw value of any type (used to write REG_EXPAND_SZ or odd types).
bool WriteValue(QRegistry* reg, const std::string& name, const QRegValue& value);

// The file format on its own, so that parsing can be tested without files.
// ParseExport never fails: lines it cannot understand are skipped.
std::map<std::string, QRegKey, NoCaseLess> ParseExport(const std::string& text);
std::string FormatExport(const std::map<std::string, QRegKey, NoCaseLess>& sections);

}  // namespace RegWrap
