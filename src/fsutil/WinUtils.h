// WinUtils: folder search, file information, folder questions and the path
// text helpers of the utility layer.
//
// The search reports entries with the classic attribute bits so that callers
// filter with the same masks everywhere. Linux has no such bits; they are
// synthesized from the file's status: directory 0x10, read-only 0x01 when the
// owner cannot write, hidden 0x02 for names starting with ".", archive 0x20
// for regular files, reparse point 0x400 for symbolic links (their type and
// size are the target's), and system 0x04 for sockets, pipes and devices, which
// therefore never match the file masks and are never read or copied.
//
// Paths use "/" as separator and "/" as the only root. The companions hold the
// rest of the unit: FileCRC.h (fingerprints), FileWrite.h (writing and
// copying files safely, free space), Shell.h (processes, opening documents,
// exception texts), TextFormat.h (numbers, sizes, dates, durations) and
// DateTime.h (date-time values). Including this header includes them all.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "DateTime.h"

namespace WinUtils {

// Attribute bits.
enum : uint32_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrNormal = 0x80,
  kAttrSparse = 0x200,
  kAttrReparsePoint = 0x400,
  kAttrCompressed = 0x800,
  kAttrNotContentIndexed = 0x2000,
};

// Attribute masks: an entry matches when its bits AND the mask are non-zero.
inline constexpr int32_t kMaskFiles = 11939;           // GetDiskFileInfo
inline constexpr int32_t kMaskFilesAndFolders = 11955;  // the input scan
inline constexpr int32_t kMaskAll = -1;                 // FolderIsEmpty

// What the system said about the current entry.
struct QFindData {
  struct stat st {};           // the entry, or a link's target when it resolves
  bool isLink = false;         // the entry itself is a symbolic link
  bool linkBroken = false;     // ... whose target does not exist
  int64_t birthTime = 0;       // raw file time; 0 when the file system has none
};

// Search state. Move-only: it owns the open folder handle, which the
// destructor closes if the caller did not call SearchClose.
struct QSearchRec32 {
  int32_t mask = 0;
  std::string name;            // without folder
  int64_t size = 0;
  uint32_t attributes = 0;
  double created = 0, modified = 0, accessed = 0;  // local date-time values
  void* handle = nullptr;      // the open folder (DIR*), nullptr when closed
  QFindData findData;
  // Linux-side search state: folder (with "/") and name filter.
  std::string folder;
  std::string filter;          // empty: every entry; else an fnmatch pattern
  bool singleEntry = false;    // the pattern named one entry exactly

  QSearchRec32() = default;
  QSearchRec32(const QSearchRec32&) = delete;
  QSearchRec32& operator=(const QSearchRec32&) = delete;
  QSearchRec32(QSearchRec32&& other) noexcept;
  QSearchRec32& operator=(QSearchRec32&& other) noexcept;
  ~QSearchRec32();
};

struct QDiskFileInfo {
  std::string fullName;        // absolute folder + the entry's name
  int64_t size = 0;
  uint32_t attributes = 0;
  int64_t createdRaw = 0, modifiedRaw = 0, accessedRaw = 0;  // ns since 1970 UTC
  double created = 0, modified = 0, accessed = 0;            // local date-time values
  uint32_t mode = 0;           // permission bits: what "the file's attributes" copy
};

// Search ---------------------------------------------------------------------
// `pattern` is a folder followed by "*.*" (or "*", or nothing after the "/"):
// every entry of the folder, "." and ".." included. A last part with "*" or
// "?" filters names like a shell glob; a last part without them names one
// entry. False when nothing matches or the folder cannot be read; the record
// then holds no handle.
bool SearchFirst(const std::string& pattern, int32_t mask, QSearchRec32& rec);
bool SearchNext(QSearchRec32& rec);
void SearchClose(QSearchRec32& rec);

// Computes the attribute bits of an entry (exposed for callers and tests).
uint32_t AttributesOf(const std::string& name, const QFindData& data);

// File and folder queries ----------------------------------------------------
// Information about one entry, taken literally (no wildcards, trailing "/"
// ignored); false when it does not exist or does not match the file mask.
bool GetDiskFileInfo(const std::string& name, QDiskFileInfo& info);
// The same for the file open on `fd`, which `name` names: no path is looked
// up, and the status is that of the very file that was opened.
bool GetOpenFileInfo(int fd, const std::string& name, QDiskFileInfo& info);
bool FolderExists(const std::string& path);
// True when the folder holds nothing but "." and "..", or does not exist.
bool FolderIsEmpty(const std::string& path);
std::string NearestExistingFolder(const std::string& path);
// 0 same folder, 1 second lies inside first, 2 first lies inside second,
// -1 unrelated or either path empty. Paths are made absolute and normalized
// as text (symbolic links are not resolved) and compared case-sensitively.
int FolderRelation(const std::string& first, const std::string& second);

// Sets access and modification times (raw file times; 0 leaves a time as it
// is). Linux keeps no settable creation time, so `creation` is ignored.
bool SetFileTimes(const std::string& name, int64_t creation, int64_t lastWrite,
                  int64_t lastAccess);
// The same from date-time values (0 leaves a time as it is).
bool SetFileDateTimes(const std::string& name, double creation, double lastWrite,
                      double lastAccess);
// Gives a file the permission bits of another (its "attributes").
bool SetFilePermissions(const std::string& name, uint32_t mode);

// Path text ------------------------------------------------------------------
std::string AddBackslash(const std::string& path);
std::string RemoveBackslash(const std::string& path);
std::string PathRoot(const std::string& path);
std::string ParentFolder(const std::string& path, bool keepRoot);
std::string LastPathPart(const std::string& path);
std::string ExtractFileExt(const std::string& name);  // with its dot; "" when none
std::string ChangeExt(const std::string& name, const std::string& ext);
bool ExtInList(const std::string& name, const std::string& list);
std::string QuotePath(const std::string& text);
std::string QuoteIfSpaces(const std::string& text);
std::string Trim(const std::string& text);

// Special folders (each with a trailing "/", empty when unknown) -------------
std::string ProgramFolder();
// There is no single system folder on Linux; the output-folder rules check
// the system folders themselves. Always empty, which relates to no folder.
std::string WindowsFolder();
std::string DocumentsFolder();
std::string PicturesFolder();
// An empty text gives "/"; otherwise the nearest existing folder.
std::string NormalizeFolder(const std::string& text);

}  // namespace WinUtils

#include "FileCRC.h"
#include "FileWrite.h"
#include "Shell.h"
#include "TextFormat.h"
