// RegWrap: the settings store as a registry-export text file.
//
// The hard part is being forgiving on input and strict on output. Reading
// accepts what a registry export may hold (UTF-8 or UTF-16 text, "\" line
// continuations, hex(N) values, @ default values, deletion markers) and skips
// any line it cannot understand, so a hand-edited or damaged file costs at most
// the values on its bad lines. Writing always produces the canonical form and
// replaces the file only by renaming a complete temporary copy over it.
#include "RegWrap.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace RegWrap {

namespace {

const char kHeader[] = "Windows Registry Editor Version 5.00";
const char kRootName[] = "HKEY_CURRENT_USER";
const char kFileName[] = "settings.reg";

std::string& ConfigOverride_() {
  static std::string folder;
  return folder;
}

char LowerAscii_(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualNoCase_(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii_(a[i]) != LowerAscii_(b[i])) return false;
  return true;
}

std::string StripTrailingSlashes_(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// --- UTF-8 <-> UTF-16LE, lossless for any byte string ------------------------
// Bytes that are not valid UTF-8 travel as the code units U+DC80..U+DCFF, so a
// value written as hex(1)/hex(2) reads back byte for byte.

void AppendUtf8_(std::string& out, uint32_t cp) {
  if (cp >= 0xDC80 && cp <= 0xDCFF) {  // an escaped raw byte
    out += static_cast<char>(cp - 0xDC00);
  } else if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes UTF-16LE units; stops at the first NUL unit (the string's end).
std::string Utf16ToUtf8_(const std::string& bytes) {
  std::string out;
  size_t units = bytes.size() / 2;
  auto unit = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i])) |
           (static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8);
  };
  for (size_t i = 0; i < units; ++i) {
    uint32_t u = unit(i);
    if (u == 0) break;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      uint32_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8_(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF && !(u >= 0xDC80 && u <= 0xDCFF)) u = 0xFFFD;
    AppendUtf8_(out, u);
  }
  return out;
}

// Length of the valid UTF-8 sequence at text[i], or 0.
size_t Utf8SequenceAt_(const std::string& text, size_t i, uint32_t& cp) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t len = (b0 >= 0xC2 && b0 <= 0xDF) ? 2 : (b0 >= 0xE0 && b0 <= 0xEF) ? 3 : (b0 >= 0xF0 && b0 <= 0xF4) ? 4 : 0;
  if (len == 0 || i + len > text.size()) return 0;
  cp = b0 & (0xFF >> (len + 1));
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// UTF-16LE with the terminating NUL unit, as the registry stores texts.
std::string Utf8ToUtf16_(const std::string& text) {
  std::string out;
  auto put = [&](uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    size_t len = Utf8SequenceAt_(text, i, cp);
    if (len == 0) {
      put(0xDC00 + static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
    i += len;
  }
  put(0);
  return out;
}

// --- Parsing -------------------------------------------------------------------

// Reads a quoted text starting at text[pos] == '"'; "\\" and "\"" are the only
// escapes. Returns false when the closing quote is missing.
bool ParseQuoted_(const std::string& text, size_t& pos, std::string& out) {
  out.clear();
  for (size_t i = pos + 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
      out += text[++i];
    } else if (c == '"') {
      pos = i + 1;
      return true;
    } else {
      out += c;
    }
  }
  return false;
}

bool OnlyBlanks_(const std::string& text, size_t from) {
  for (size_t i = from; i < text.size(); ++i)
    if (text[i] != ' ' && text[i] != '\t') return false;
  return true;
}

int HexDigit_(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii_(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "00,ff,1a" (blanks allowed around the commas) into bytes.
bool ParseHexBytes_(const std::string& list, std::string& out) {
  out.clear();
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < list.size() && (list[i] == ' ' || list[i] == '\t')) ++i;
  };
  skipBlanks();
  if (i == list.size()) return true;  // an empty value
  for (;;) {
    skipBlanks();
    if (i + 2 > list.size()) return false;
    int hi = HexDigit_(list[i]), lo = HexDigit_(list[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
    skipBlanks();
    if (i == list.size()) return true;
    if (list[i] != ',') return false;
    ++i;
  }
}

// The data part of a value line (after "="). False when it is not understood.
bool ParseData_(const std::string& data, QRegValue& value) {
  if (!data.empty() && data[0] == '"') {
    size_t pos = 0;
    std::string text;
    if (!ParseQuoted_(data, pos, text) || !OnlyBlanks_(data, pos)) return false;
    value = {kRegSz, text};
    return true;
  }
  if (data.compare(0, 6, "dword:") == 0) {
    std::string digits = data.substr(6);
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.pop_back();
    if (digits.empty() || digits.size() > 8) return false;
    uint32_t v = 0;
    for (char c : digits) {
      int d = HexDigit_(c);
      if (d < 0) return false;
      v = v * 16 + static_cast<uint32_t>(d);
    }
    std::string bytes(4, '\0');
    for (int k = 0; k < 4; ++k) bytes[k] = static_cast<char>((v >> (8 * k)) & 0xFF);
    value = {kRegDword, bytes};
    return true;
  }
  uint32_t type = kRegBinary;
  size_t listStart = 0;
  if (data.compare(0, 4, "hex:") == 0) {
    listStart = 4;
  } else if (data.compare(0, 4, "hex(") == 0) {
    size_t close = data.find("):", 4);
    if (close == std::string::npos || close == 4 || close > 12) return false;
    type = 0;
    for (size_t i = 4; i < close; ++i) {
      int d = HexDigit_(data[i]);
      if (d < 0) return false;
      type = type * 16 + static_cast<uint32_t>(d);
    }
    listStart = close + 2;
  } else {
    return false;
  }
  std::string bytes;
  if (!ParseHexBytes_(data.substr(listStart), bytes)) return false;
  if (type == kRegSz || type == kRegExpandSz) {
    if (bytes.size() % 2 != 0) return false;
    value = {type, Utf16ToUtf8_(bytes)};
  } else {
    value = {type, bytes};
  }
  return true;
}

// Splits into logical lines: CR stripped, "\" at a line's end joins the next
// in a hex value. Whether a logical line is a hex value is decided once, on
// its first physical line, so a long run of continuations loads in linear time.
std::vector<std::string> LogicalLines_(const std::string& text) {
  std::vector<std::string> lines;
  std::string current;
  bool continuing = false;
  bool hexValue = false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (continuing) {
      size_t first = line.find_first_not_of(" \t");
      line = first == std::string::npos ? std::string() : line.substr(first);
    }
    if (!continuing) hexValue = line.find("=hex") != std::string::npos;
    current += line;
    continuing = hexValue && !current.empty() && current.back() == '\\';
    if (continuing) {
      current.pop_back();
    } else {
      lines.push_back(current);
      current.clear();
    }
    start = end + 1;
  }
  if (!current.empty()) lines.push_back(current);
  return lines;
}

// Text of a file as UTF-8: a UTF-8 byte-order mark is dropped, UTF-16LE text
// (as registry exports are often saved) is converted.
std::string DecodeFileText_(const std::string& raw) {
  if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF && static_cast<unsigned char>(raw[1]) == 0xFE)
    return Utf16ToUtf8_(raw.substr(2));
  if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) return raw.substr(3);
  return raw;
}

// --- Formatting ----------------------------------------------------------------

std::string Quote_(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool FitsOnOneLine_(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

std::string HexList_(const std::string& bytes, size_t prefixLength) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  size_t column = prefixLength;
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    out += digits[b >> 4];
    out += digits[b & 15];
    column += 2;
    if (i + 1 < bytes.size()) {
      out += ',';
      ++column;
      if (column > 76) {  // wrap long values as registry exports do
        out += "\\\n  ";
        column = 2;
      }
    }
  }
  return out;
}

std::string FormatValue_(const std::string& name, const QRegValue& value) {
  std::string head = (name.empty() ? std::string("@") : Quote_(name)) + "=";
  char buf[32];
  switch (value.type) {
    case kRegSz:
      if (FitsOnOneLine_(value.data)) return head + Quote_(value.data);
      head += "hex(1):";
      return head + HexList_(Utf8ToUtf16_(value.data), head.size());
    case kRegExpandSz:
      head += "hex(2):";
      return head + HexList_(Utf8ToUtf16_(value.data), head.size());
    case kRegDword:
      if (value.data.size() == 4) {
        uint32_t v = 0;
        for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(value.data[k]);
        std::snprintf(buf, sizeof buf, "dword:%08x", v);
        return head + buf;
      }
      break;
    case kRegBinary:
      head += "hex:";
      return head + HexList_(value.data, head.size());
    default:
      break;
  }
  std::snprintf(buf, sizeof buf, "hex(%x):", value.type);
  head += buf;
  return head + HexList_(value.data, head.size());
}

// --- Files ---------------------------------------------------------------------

// The file's text, or "" when it is missing, not a regular file, unreadable or
// too large to be a settings file.
// The settings file's bytes; "" when it is missing. A file that exists but
// cannot be read whole (no permission, a read error, over the size limit, not
// a regular file) sets `unusable` to why: it must never be replaced by what
// the running program knows, which is only the defaults.
std::string LoadFile_(const std::string& path, std::string& unusable) {
  unusable.clear();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) unusable = std::strerror(errno);
    return {};
  }
  if (!S_ISREG(st.st_mode)) {
    unusable = "not a regular file";
    return {};
  }
  const std::string tooLarge = "larger than " + std::to_string(kMaxStoreFileSize / 1024) + " kB";
  if (st.st_size > kMaxStoreFileSize) {
    unusable = tooLarge;
    return {};
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    unusable = std::strerror(errno);
    return {};
  }
  std::string raw;
  char buf[16384];
  for (;;) {
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) unusable = std::strerror(errno);
    if (got <= 0) break;
    raw.append(buf, static_cast<size_t>(got));
    if (static_cast<int64_t>(raw.size()) > kMaxStoreFileSize) {  // grew since stat
      unusable = tooLarge;
      break;
    }
  }
  ::close(fd);
  if (!unusable.empty()) raw.clear();
  return raw;
}

bool WriteAll_(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

// Replaces the file by a complete new copy: temporary file in the same
// folder, flushed to disk, renamed over the old one. A symbolic link (a
// settings file kept elsewhere) is followed, so the link itself survives.
bool SaveFile_(const std::string& path, const std::string& text) {
  std::string target = path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  std::string temp = target + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = WriteAll_(fd, text) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// "\Software\Velmora\Pressola\" into its parts; false for an unusable path.
bool SplitKeyPath_(const std::string& keyPath, std::vector<std::string>& parts) {
  parts.clear();
  std::string part;
  for (size_t i = 0; i <= keyPath.size(); ++i) {
    if (i == keyPath.size() || keyPath[i] == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += keyPath[i];
    }
  }
  for (const std::string& p : parts)
    if (p == "." || p == ".." || p.find('/') != std::string::npos || p.find('\0') != std::string::npos) return false;
  return !parts.empty();
}

QRegKey* OpenSection_(QRegistry* reg) {
  if (!reg || reg->keyPath.empty()) return nullptr;
  return &reg->sections[std::string(kRootName) + "\\" + reg->keyPath];
}

}  // namespace

bool NoCaseLess::operator()(const std::string& a, const std::string& b) const {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    char x = LowerAscii_(a[i]), y = LowerAscii_(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return a.size() < b.size();
}

std::string ConfigHome() {
  if (!ConfigOverride_().empty()) return StripTrailingSlashes_(ConfigOverride_());
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return StripTrailingSlashes_(xdg);  // relative values are ignored
  std::string home;
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') {
    home = pw->pw_dir;
  }
  if (home.empty()) return {};
  home = StripTrailingSlashes_(home);
  return (home == "/" ? std::string() : home) + "/.config";
}

void SetConfigHome(const std::string& folder) { ConfigOverride_() = folder; }

std::unique_ptr<QRegistry> OpenStore() {
  try {
    std::string root = ConfigHome();
    if (root.empty()) return nullptr;
    auto reg = std::make_unique<QRegistry>();
    reg->root = root;
    return reg;
  } catch (...) {
    return nullptr;
  }
}

void CloseStore(std::unique_ptr<QRegistry>& reg) {
  try {
    reg.reset();
  } catch (...) {
  }
  reg = nullptr;
}

bool OpenKey(QRegistry* reg, const std::string& keyPath, bool create) {
  if (!reg) return false;
  try {
    std::vector<std::string> parts;
    if (!SplitKeyPath_(keyPath, parts)) return false;
    // The "Software" level is the configuration folder itself.
    size_t first = EqualNoCase_(parts[0], "Software") ? 1 : 0;
    if (first == parts.size()) return false;
    std::string folder = reg->root == "/" ? std::string() : reg->root;
    for (size_t i = first; i < parts.size(); ++i) folder += "/" + parts[i];
    std::error_code ec;
    if (create) std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec)) return false;

    std::string name;
    for (const std::string& p : parts) name += (name.empty() ? "" : "\\") + p;
    reg->keyPath = name;
    reg->filePath = folder + "/" + kFileName;
    reg->sections = ParseExport(DecodeFileText_(LoadFile_(reg->filePath, reg->keptReason)));
    reg->keptTold = false;
    OpenSection_(reg);  // the open key exists from now on, even when empty
    return true;
  } catch (...) {
    return false;
  }
}

const QRegValue* FindValue(QRegistry* reg, const std::string& name) {
  try {
    QRegKey* key = OpenSection_(reg);
    if (!key) return nullptr;
    auto it = key->find(name);
    return it == key->end() ? nullptr : &it->second;
  } catch (...) {
    return nullptr;
  }
}

bool WriteValue(QRegistry* reg, const std::string& name, const QRegValue& value) {
  try {
    QRegKey* key = OpenSection_(reg);
    // A name must fit on its line of the file.
    if (!key || !FitsOnOneLine_(name)) return false;
    if (!reg->keptReason.empty()) {
      // The file holds settings this program could not read: keep it.
      if (!reg->keptTold)
        std::fprintf(stderr, "pressola: settings file \"%s\" cannot be read (%s); it is kept as it is and "
                             "settings are not saved.\n", reg->filePath.c_str(), reg->keptReason.c_str());
      reg->keptTold = true;
      return false;
    }
    auto it = key->find(name);
    bool existed = it != key->end();
    QRegValue previous = existed ? it->second : QRegValue{};
    (*key)[name] = value;
    if (SaveFile_(reg->filePath, FormatExport(reg->sections))) return true;
    // Keep memory in step with the file: the failed write did not happen.
    if (existed) (*key)[name] = previous; else key->erase(name);
    return false;
  } catch (...) {
    return false;
  }
}

bool WriteString(QRegistry* reg, const std::string& name, const std::string& text) {
  return WriteValue(reg, name, {kRegSz, text});
}

bool WriteInteger(QRegistry* reg, const std::string& name, int32_t value) {
  std::string bytes(4, '\0');
  uint32_t v = static_cast<uint32_t>(value);
  for (int k = 0; k < 4; ++k) bytes[k] = static_cast<char>((v >> (8 * k)) & 0xFF);
  return WriteValue(reg, name, {kRegDword, bytes});
}

bool WriteFloat(QRegistry* reg, const std::string& name, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  std::string bytes(8, '\0');
  for (int k = 0; k < 8; ++k) bytes[k] = static_cast<char>((bits >> (8 * k)) & 0xFF);
  return WriteValue(reg, name, {kRegBinary, bytes});
}

bool WriteDate(QRegistry* reg, const std::string& name, double date) { return WriteFloat(reg, name, date); }

bool WriteBool(QRegistry* reg, const std::string& name, bool value) {
  return WriteInteger(reg, name, value ? 1 : 0);
}

std::string ReadString(QRegistry* reg, const std::string& name, const std::string& def) {
  try {
    const QRegValue* v = FindValue(reg, name);
    if (!v || (v->type != kRegSz && v->type != kRegExpandSz)) return def;
    return v->data;
  } catch (...) {
    return def;
  }
}

int32_t ReadInteger(QRegistry* reg, const std::string& name, int32_t def) {
  const QRegValue* v = FindValue(reg, name);
  if (!v || v->type != kRegDword || v->data.size() != 4) return def;
  uint32_t bits = 0;
  for (int k = 3; k >= 0; --k) bits = (bits << 8) | static_cast<unsigned char>(v->data[k]);
  return static_cast<int32_t>(bits);
}

double ReadFloat(QRegistry* reg, const std::string& name, double def) {
  const QRegValue* v = FindValue(reg, name);
  if (!v || v->type != kRegBinary || v->data.size() != 8) return def;
  uint64_t bits = 0;
  for (int k = 7; k >= 0; --k) bits = (bits << 8) | static_cast<unsigned char>(v->data[k]);
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

double ReadDate(QRegistry* reg, const std::string& name, double def) {
  double date = ReadFloat(reg, name, def);
  // Written so that NaN fails the test as well.
  return (date >= kMinDate && date <= kMaxDate) ? date : def;
}

bool ReadBool(QRegistry* reg, const std::string& name, bool def) {
  const QRegValue* v = FindValue(reg, name);
  if (!v || v->type != kRegDword || v->data.size() != 4) return def;
  return ReadInteger(reg, name, 0) != 0;
}

std::map<std::string, QRegKey, NoCaseLess> ParseExport(const std::string& text) {
  std::map<std::string, QRegKey, NoCaseLess> sections;
  QRegKey* current = nullptr;
  for (const std::string& rawLine : LogicalLines_(text)) {
    size_t first = rawLine.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    std::string line = rawLine.substr(first);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line[0] == '[') {
      current = nullptr;
      if (line.size() > 2 && line.back() == ']' && line[1] != '-')
        current = &sections[line.substr(1, line.size() - 2)];
      continue;
    }
    if (!current || (line[0] != '"' && line[0] != '@')) continue;  // header, comments, junk
    std::string name;
    size_t pos = 1;  // after "@", the default value's name
    if (line[0] == '"') {
      pos = 0;
      if (!ParseQuoted_(line, pos, name)) continue;
    }
    if (pos >= line.size() || line[pos] != '=') continue;
    QRegValue value;
    if (ParseData_(line.substr(pos + 1), value)) (*current)[name] = value;
  }
  return sections;
}

std::string FormatExport(const std::map<std::string, QRegKey, NoCaseLess>& sections) {
  std::string out = std::string(kHeader) + "\n";
  for (const auto& [section, values] : sections) {
    out += "\n[" + section + "]\n";
    for (const auto& [name, value] : values) out += FormatValue_(name, value) + "\n";
  }
  return out;
}

}  // namespace RegWrap
