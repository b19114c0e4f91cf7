// WinUtils: folder search, file information and path text.
//
// The hardest part is the search record: it must report every entry of a
// folder with attribute bits and local times, follow symbolic links for the
// entry's type and size while still marking them, and never stop on an entry
// that vanishes between listing and status (such an entry is skipped). One
// statx call per entry gives the status and, where the file system keeps one,
// the birth time; a link costs a second call for the link itself.
#include "WinUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include "LibLoader.h"

namespace WinUtils {
namespace {

// "[" counts as a wildcard because fnmatch treats it as the start of a bracket set.
bool HasWildcard(const std::string& text) {
  return text.find_first_of("*?[") != std::string::npos;
}

void StatxToStat(const struct statx& x, struct stat& st) {
  // The stat is zeroed first, so any field that statx does not carry stays 0 rather than holding
  // stale data.
  st = {};
  st.st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
  st.st_ino = x.stx_ino;
  st.st_mode = x.stx_mode;
  st.st_nlink = x.stx_nlink;
  st.st_uid = x.stx_uid;
  st.st_gid = x.stx_gid;
  st.st_rdev = makedev(x.stx_rdev_major, x.stx_rdev_minor);
  st.st_size = static_cast<off_t>(x.stx_size);
  st.st_blksize = static_cast<blksize_t>(x.stx_blksize);
  st.st_blocks = static_cast<blkcnt_t>(x.stx_blocks);
  st.st_atim = {x.stx_atime.tv_sec, static_cast<long>(x.stx_atime.tv_nsec)};
  st.st_mtim = {x.stx_mtime.tv_sec, static_cast<long>(x.stx_mtime.tv_nsec)};
  st.st_ctim = {x.stx_ctime.tv_sec, static_cast<long>(x.stx_ctime.tv_nsec)};
}

// Status of `path` (relative to dirFd) into data; false when the entry is gone.
// With AT_EMPTY_PATH and an empty path, the status of the open file dirFd.
bool QueryEntry(int dirFd, const char* path, QFindData& data, int flags = 0) {
  constexpr unsigned kWanted = STATX_BASIC_STATS | STATX_BTIME;
  struct statx x {};
  // The first call never follows a link, so a link is seen as a link. Only if it is one does a
  // second, following call fetch the target's status. A failure here means the entry itself is
  // gone, and callers skip it.
  if (statx(dirFd, path, AT_SYMLINK_NOFOLLOW | flags, kWanted, &x) != 0) return false;
  data = {};
  if (S_ISLNK(x.stx_mode)) {
    data.isLink = true;
    struct statx target {};
    if (statx(dirFd, path, 0, kWanted, &target) == 0)
      x = target;
    else
      data.linkBroken = true;
  }
  StatxToStat(x, data.st);
  // Birth time is used only when the file system reports it in the returned mask; otherwise
  // birthTime stays 0, which CreationFileTime reads as "none".
  if (x.stx_mask & STATX_BTIME)
    data.birthTime = TimespecToFileTime({x.stx_btime.tv_sec, static_cast<long>(x.stx_btime.tv_nsec)});
  return true;
}

int64_t CreationFileTime(const QFindData& d) {
  // Without a birth time, the status-change time stands in for creation.
  return d.birthTime != 0 ? d.birthTime : TimespecToFileTime(d.st.st_ctim);
}

void FillRecord(QSearchRec32& rec, const std::string& name, const QFindData& data) {
  rec.name = name;
  rec.findData = data;
  rec.attributes = AttributesOf(name, data);
  // Only regular files, including link targets that resolve to one, report a size. Folders,
  // devices and broken links report 0.
  rec.size = S_ISREG(data.st.st_mode) && !data.linkBroken ? static_cast<int64_t>(data.st.st_size) : 0;
  rec.created = FileTimeToDateTime(CreationFileTime(data));
  rec.modified = TimespecToDateTime(data.st.st_mtim);
  rec.accessed = TimespecToDateTime(data.st.st_atim);
}

bool Matches(const QSearchRec32& rec) {
  // The mask is reinterpreted as unsigned, so kMaskAll (-1) accepts any entry with at least one
  // attribute bit.
  return (rec.attributes & static_cast<uint32_t>(rec.mask)) != 0;
}

std::string HomeFolder() {
  // HOME wins when set and non-empty. Otherwise the password database is used, and the result is
  // empty when neither gives a folder.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

// A value of user-dirs.dirs: "$HOME/Pictures" or "/abs/path", in double quotes,
// with backslash escapes.
std::string ParseUserDirValue(const std::string& raw, const std::string& home) {
  std::string text = Trim(raw);
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return {};
  std::string value;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == '\\' && i + 2 < text.size()) ++i;
    value.push_back(text[i]);
  }
  if (value.rfind("$HOME", 0) == 0) return home + value.substr(5);
  // Values that are neither $HOME-relative nor absolute are rejected, so UserFolder falls back to
  // ~/fallbackName.
  return value.empty() || value[0] != '/' ? std::string() : value;
}

// The XDG user folder `key` (e.g. XDG_PICTURES_DIR), else ~/fallbackName.
std::string UserFolder(const char* key, const char* fallbackName) {
  std::string home = HomeFolder();
  if (home.empty()) return {};
  std::string configHome;
  // A relative XDG_CONFIG_HOME is ignored, as is an empty one.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && xdg[0] == '/')
    configHome = xdg;
  else
    configHome = home + "/.config";
  std::ifstream file(configHome + "/user-dirs.dirs");
  std::string line, found;
  const std::string prefix = std::string(key) + "=";
  // The loop reads to the end, so a later line for the same key overrides an earlier one. A
  // missing file simply yields no lines.
  while (std::getline(file, line)) {
    std::string t = Trim(line);
    if (t.rfind(prefix, 0) == 0) found = ParseUserDirValue(t.substr(prefix.size()), home);
  }
  if (found.empty()) found = AddBackslash(home) + fallbackName;
  return AddBackslash(found);
}

// Absolute, lexically normal, with a trailing "/" and no doubled separators.
std::string ExpandFolder(const std::string& path) {
  std::error_code ec;
  // Relative paths are resolved against the current working folder. lexically_normal removes "."
  // and "a/.." without touching the disk, so links are not resolved.
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  if (ec) return {};
  std::string text = abs.lexically_normal().string();
  std::string out;
  for (char c : text)
    if (!(c == '/' && !out.empty() && out.back() == '/')) out.push_back(c);
  return AddBackslash(out);
}

}  // namespace

// QSearchRec32 ---------------------------------------------------------------

QSearchRec32::QSearchRec32(QSearchRec32&& other) noexcept { *this = std::move(other); }

QSearchRec32& QSearchRec32::operator=(QSearchRec32&& other) noexcept {
  // Self-move is skipped so the record does not close its own handle.
  if (this != &other) {
    // The target's own folder handle is closed before it takes the other's, so it is not leaked.
    SearchClose(*this);
    mask = other.mask;
    name = std::move(other.name);
    size = other.size;
    attributes = other.attributes;
    created = other.created;
    modified = other.modified;
    accessed = other.accessed;
    // The source's handle is nulled so its destructor or SearchClose does not close the same DIR a
    // second time.
    handle = std::exchange(other.handle, nullptr);
    findData = other.findData;
    folder = std::move(other.folder);
    filter = std::move(other.filter);
    singleEntry = other.singleEntry;
  }
  return *this;
}

QSearchRec32::~QSearchRec32() { SearchClose(*this); }

uint32_t AttributesOf(const std::string& name, const QFindData& data) {
  uint32_t attrs = 0;
  const mode_t mode = data.st.st_mode;
  if (data.isLink) attrs |= kAttrReparsePoint;
  // For a broken link, st is the link's own status, so type and read-only are not judged from it.
  // Such an entry gets only the reparse bit, plus hidden for a dot name.
  if (!data.linkBroken) {
    if (S_ISDIR(mode))
      attrs |= kAttrDirectory;
    else if (S_ISREG(mode))
      attrs |= kAttrArchive;
    else
      attrs |= kAttrSystem;
    // Read-only looks only at the owner's write bit, whoever the calling user is.
    if (!(mode & S_IWUSR)) attrs |= kAttrReadOnly;
  }
  // "." and ".." are navigation, not hidden entries.
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attrs |= kAttrHidden;
  return attrs;
}

// Search ---------------------------------------------------------------------

bool SearchFirst(const std::string& pattern, int32_t mask, QSearchRec32& rec) {
  // A reused record first gives up any handle from an earlier search.
  SearchClose(rec);
  rec.mask = mask;
  rec.name.clear();
  if (pattern.empty()) return false;
  const size_t slash = pattern.rfind('/');
  // The folder keeps its trailing "/"; a pattern without "/" searches the current folder.
  rec.folder = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
  std::string last = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  rec.filter.clear();
  rec.singleEntry = false;

  // "*" and "*.*" both mean every entry. As an fnmatch pattern "*.*" would require a dot, so it is
  // never used as a filter. An empty last part, from a pattern ending in "/", also lists
  // everything.
  if (!last.empty() && last != "*" && last != "*.*" && !HasWildcard(last)) {
    // One named entry.
    rec.singleEntry = true;
    QFindData data;
    // The whole pattern is queried relative to the working folder. After this, SearchNext returns
    // false because singleEntry is set.
    if (!QueryEntry(AT_FDCWD, pattern.c_str(), data)) return false;
    FillRecord(rec, last, data);
    return Matches(rec);
  }
  if (last != "*" && last != "*.*") rec.filter = last;
  DIR* dir = opendir(rec.folder.empty() ? "." : rec.folder.c_str());
  if (!dir) return false;
  rec.handle = dir;
  if (SearchNext(rec)) return true;
  // When no entry matches, the handle is closed here so a failed search leaves none open.
  SearchClose(rec);
  return false;
}

bool SearchNext(QSearchRec32& rec) {
  if (rec.singleEntry || !rec.handle) return false;
  DIR* dir = static_cast<DIR*>(rec.handle);
  while (struct dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    // Flags 0 let "*" match a leading dot, so hidden names, "." and ".." pass the filter.
    if (!rec.filter.empty() && fnmatch(rec.filter.c_str(), name, 0) != 0) continue;
    QFindData data;
    // The status is taken relative to the open folder's descriptor, so the folder path is not
    // rebuilt for each name.
    if (!QueryEntry(dirfd(dir), name, data)) continue;  // vanished meanwhile
    FillRecord(rec, name, data);
    // Entries outside the mask are skipped. The loop ends only when readdir returns null, and the
    // handle stays open for SearchClose.
    if (Matches(rec)) return true;
  }
  return false;
}

void SearchClose(QSearchRec32& rec) {
  // Safe to call repeatedly: the handle is nulled after closing.
  if (rec.handle) closedir(static_cast<DIR*>(rec.handle));
  rec.handle = nullptr;
}

// File and folder queries ----------------------------------------------------

namespace {

// The information of the file `path` names, from its status in `data`.
bool FillDiskFileInfo(const std::string& path, const QFindData& data, QDiskFileInfo& info) {
  const size_t slash = path.rfind('/');
  const std::string entryName = slash == std::string::npos ? path : path.substr(slash + 1);
  const uint32_t attrs = AttributesOf(entryName, data);
  // Entries without any bit of the file mask are refused before info is touched.
  if ((attrs & static_cast<uint32_t>(kMaskFiles)) == 0) return false;

  info = {};
  // With no "/" the entry is in the current folder. ExpandFolder then makes the name absolute.
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  info.fullName = ExpandFolder(folder) + entryName;
  info.attributes = attrs;
  info.size = S_ISREG(data.st.st_mode) && !data.linkBroken ? static_cast<int64_t>(data.st.st_size) : 0;
  info.createdRaw = CreationFileTime(data);
  info.modifiedRaw = TimespecToFileTime(data.st.st_mtim);
  info.accessedRaw = TimespecToFileTime(data.st.st_atim);
  info.created = FileTimeToDateTime(info.createdRaw);
  info.modified = FileTimeToDateTime(info.modifiedRaw);
  info.accessed = FileTimeToDateTime(info.accessedRaw);
  // All twelve mode bits are kept, set-user-id included. SetFilePermissions keeps only the
  // permission bits.
  info.mode = data.st.st_mode & 07777;
  return true;
}

}  // namespace

bool GetDiskFileInfo(const std::string& name, QDiskFileInfo& info) {
  // One trailing "/" is removed so "dir/" reports dir itself and the entry name is not empty. "/"
  // stays as it is.
  const std::string path = RemoveBackslash(name);
  if (path.empty()) return false;
  QFindData data;
  if (!QueryEntry(AT_FDCWD, path.c_str(), data)) return false;
  return FillDiskFileInfo(path, data, info);
}

bool GetOpenFileInfo(int fd, const std::string& name, QDiskFileInfo& info) {
  const std::string path = RemoveBackslash(name);
  if (path.empty() || fd < 0) return false;
  QFindData data;
  // AT_EMPTY_PATH with "" asks about the descriptor itself. `name` only supplies the folder, entry
  // name and hidden bit.
  if (!QueryEntry(fd, "", data, AT_EMPTY_PATH)) return false;
  return FillDiskFileInfo(path, data, info);
}

bool FolderExists(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  // stat follows links, so a link to a folder counts as a folder.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FolderIsEmpty(const std::string& path) {
  if (path.empty()) return true;
  QSearchRec32 rec;
  // A folder that cannot be opened or has no entries counts as empty. The record's destructor
  // closes the handle on the early return below.
  if (!SearchFirst(AddBackslash(path) + "*.*", kMaskAll, rec)) return true;
  do {
    if (rec.name != "." && rec.name != "..") return false;
  } while (SearchNext(rec));
  return true;
}

std::string NearestExistingFolder(const std::string& path) {
  std::string current = path;
  // Example: a missing "/a/b/c" steps to "/a/b/", "/a/" and then "/". At "/" ParentFolder returns
  // "/" again, which ends the loop. A relative path has no parent and becomes "".
  while (!FolderExists(current)) {
    std::string parent = ParentFolder(current, true);
    if (parent == current) break;
    current = parent;
  }
  return current;
}

int FolderRelation(const std::string& first, const std::string& second) {
  if (Trim(first).empty() || Trim(second).empty()) return -1;
  const std::string a = ExpandFolder(first);
  const std::string b = ExpandFolder(second);
  if (a.empty() || b.empty()) return -1;
  if (a == b) return 0;
  // Both texts end in "/", so a prefix match is a whole-folder match: "/a/" is a prefix of "/a/b/"
  // but not of "/ab/".
  if (b.compare(0, a.size(), a) == 0) return 1;  // b lies inside a
  if (a.compare(0, b.size(), b) == 0) return 2;  // a lies inside b
  return -1;
}

bool SetFileTimes(const std::string& name, int64_t /*creation*/, int64_t lastWrite,
                  int64_t lastAccess) {
  struct timespec times[2];
  times[0] = FileTimeToTimespec(lastAccess);
  times[1] = FileTimeToTimespec(lastWrite);
  // UTIME_OMIT in tv_nsec leaves that time unchanged. Index 0 is access and 1 is modification, and
  // flags 0 follow links.
  if (lastAccess == 0) times[0].tv_nsec = UTIME_OMIT;
  if (lastWrite == 0) times[1].tv_nsec = UTIME_OMIT;
  return !name.empty() && utimensat(AT_FDCWD, name.c_str(), times, 0) == 0;
}

bool SetFileDateTimes(const std::string& name, double creation, double lastWrite,
                      double lastAccess) {
  // A zero date maps to zero, so the omit rule of SetFileTimes carries through.
  return SetFileTimes(name, creation != 0 ? DateTimeToFileTime(creation) : 0,
                      lastWrite != 0 ? DateTimeToFileTime(lastWrite) : 0,
                      lastAccess != 0 ? DateTimeToFileTime(lastAccess) : 0);
}

bool SetFilePermissions(const std::string& name, uint32_t mode) {
  // Only the permission bits: set-user-id and the like are never handed on.
  return !name.empty() && ::chmod(name.c_str(), static_cast<mode_t>(mode & 0777)) == 0;
}

// Path text --------------------------------------------------------------------

std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

std::string AddBackslash(const std::string& path) {
  // An empty path stays empty rather than becoming the root "/".
  if (path.empty() || path.back() == '/') return path;
  return path + "/";
}

std::string RemoveBackslash(const std::string& path) {
  // Only one separator is removed, and "/" itself is kept so the root survives.
  if (path.size() <= 1 || path.back() != '/') return path;
  return path.substr(0, path.size() - 1);
}

std::string PathRoot(const std::string& path) {
  std::string t = Trim(path);
  return !t.empty() && t[0] == '/' ? "/" : "";
}

std::string ParentFolder(const std::string& path, bool keepRoot) {
  const std::string root = PathRoot(path);
  if (root.empty()) return {};
  const std::string t = Trim(path);
  // The root alone has no parent: "/" gives "/" with keepRoot, else "".
  if (t.size() <= root.size()) return keepRoot ? root : std::string();
  size_t end = t.size();
  if (t[end - 1] == '/') --end;  // one trailing separator belongs to the last part
  // Example: "/a/b/" ignores its trailing "/", finds the "/" at index 2 and gives "/a/"; "/a"
  // gives "/".
  size_t slash = t.rfind('/', end - 1);
  return t.substr(0, slash + 1);
}

std::string LastPathPart(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && path[end - 1] == ' ') --end;
  if (end > 0 && path[end - 1] == '/') --end;
  if (end == 0) return {};
  const size_t slash = path.rfind('/', end - 1);
  const size_t begin = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(begin, end - begin);
}

std::string ExtractFileExt(const std::string& name) {
  const size_t dot = name.rfind('.');
  const size_t slash = name.rfind('/');
  // A dot inside a folder name does not count: "/x.d/file" has no extension. A name like ".bashrc"
  // counts as all extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return name.substr(dot);
}

std::string ChangeExt(const std::string& name, const std::string& ext) {
  // The extension gets a leading dot if it lacks one, and an empty one removes the old extension:
  // ChangeExt("a.txt", "md") gives "a.md".
  std::string dotted = ext.empty() || ext[0] == '.' ? ext : "." + ext;
  const std::string current = ExtractFileExt(name);
  return name.substr(0, name.size() - current.size()) + dotted;
}

bool ExtInList(const std::string& name, const std::string& list) {
  std::string ext = ExtractFileExt(name);
  // A bare "." would be found in every dotted list.
  if (ext.size() < 2) return false;
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Only the extension is lower-cased; the list is searched as it is.
  return list.find(ext) != std::string::npos;
}

std::string QuotePath(const std::string& text) {
  // A text that already starts with a quote is taken as quoted.
  if (text.empty() || text[0] == '"') return text;
  return "\"" + text + "\"";
}

std::string QuoteIfSpaces(const std::string& text) {
  std::string t = Trim(text);
  const bool enclosed = t.size() >= 2 && t.front() == '"' && t.back() == '"';
  // The trimmed text is returned whether or not quotes are added.
  if (t.find(' ') == std::string::npos || enclosed) return t;
  return "\"" + t + "\"";
}

// Special folders ------------------------------------------------------------

std::string ProgramFolder() { return LibLoader::ProgramFolder(); }

std::string WindowsFolder() { return {}; }

std::string DocumentsFolder() { return UserFolder("XDG_DOCUMENTS_DIR", "Documents"); }

std::string PicturesFolder() { return UserFolder("XDG_PICTURES_DIR", "Pictures"); }

std::string NormalizeFolder(const std::string& text) {
  const std::string t = Trim(text);
  // An empty or all-blank text maps to the root. Anything else goes through NearestExistingFolder.
  if (t.empty()) return "/";
  return NearestExistingFolder(t);
}

}  // namespace WinUtils
