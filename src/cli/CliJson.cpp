// CliJson: string escaping and the comma bookkeeping of nested values.
#include "CliJson.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace CliJson {
namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0.
size_t Utf8Length(const std::string& s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  // The lead byte decides the length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3 and
  // 11110xxx gives 4. A continuation byte, or 0xF8 and above, as the lead gives 0.
  size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  // A sequence cut short by the end of the string is invalid.
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
  if (n == 2 && c < 0xC2) return 0;
  // After E0 the second byte must be at least A0, since lower values are overlong. After ED it
  // must be below A0, since A0 and above encode UTF-16 surrogates.
  if (n == 3 && ((c == 0xE0 && b(i + 1) < 0xA0) || (c == 0xED && b(i + 1) >= 0xA0))) return 0;
  // After F0 the second byte must be at least 0x90 (overlong otherwise), and after F4 below 0x90
  // (past U+10FFFF otherwise). Leads F5 and above are never valid.
  if (n == 4 && ((c == 0xF0 && b(i + 1) < 0x90) || c > 0xF4 || (c == 0xF4 && b(i + 1) >= 0x90))) return 0;
  return n;
}

}  // namespace

std::string Quote(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t n = Utf8Length(text, i);
    // Each bad byte is replaced on its own and skipped by one, so two stray bytes give two
    // replacement characters.
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    if (n > 1) {
      // Valid multi-byte sequences are copied raw; JSON strings may hold non-ASCII text unescaped.
      out.append(text, i, n);
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
    i += n;
  }
  out += '"';
  return out;
}

void Writer::BeforeValue() {
  // A value right after a key takes no comma. Otherwise a comma precedes every item but the first
  // of the innermost open container, as in {"a":1,"b":2}. At top level, with no open container,
  // nothing is added.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!hasItems_.empty()) {
    if (hasItems_.back()) out_ += ',';
    hasItems_.back() = true;
  }
}

Writer& Writer::BeginObject() {
  BeforeValue();
  out_ += '{';
  hasItems_.push_back(false);
  return *this;
}

Writer& Writer::EndObject() {
  // Closing needs no comma, only popping the innermost flag; each End must match an earlier Begin.
  hasItems_.pop_back();
  out_ += '}';
  return *this;
}

Writer& Writer::BeginArray() {
  BeforeValue();
  out_ += '[';
  hasItems_.push_back(false);
  return *this;
}

Writer& Writer::EndArray() {
  hasItems_.pop_back();
  out_ += ']';
  return *this;
}

Writer& Writer::Key(const std::string& name) {
  BeforeValue();
  out_ += Quote(name);
  out_ += ':';
  // The key has already placed any comma, so this flag stops the value from adding a second one.
  afterKey_ = true;
  return *this;
}

Writer& Writer::String(const std::string& value) {
  BeforeValue();
  out_ += Quote(value);
  return *this;
}

Writer& Writer::Int(int64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
  return *this;
}

Writer& Writer::Fixed(double value, int decimals) {
  if (!std::isfinite(value)) return Null();  // JSON has no NaN or infinity
  BeforeValue();
  char buf[512];  // the largest double in fixed notation has 309 digits
  // Decimals are clamped to 0..17. The buffer has room for 309 integer digits, the point and 17
  // decimals.
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, std::clamp(decimals, 0, 17));
  if (r.ec == std::errc())
    out_.append(buf, r.ptr);
  else
    out_ += "null";
  return *this;
}

Writer& Writer::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
  return *this;
}

Writer& Writer::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}

}  // namespace CliJson
