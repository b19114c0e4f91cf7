// A strict JSON reader for tests: checks that a text is one JSON value and
// nothing else, and gives access to its members. Small on purpose; it knows
// exactly the grammar of RFC 8259 and nothing more.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace minijson {

struct Value {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  bool boolean = false;
  std::string text;  // the string, or the number as written
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;

  // Searches the members in order, so with a duplicate key the first one wins; returns nullptr
  // when the key is absent, and also for any non-object value, whose members stay empty.
  const Value* Get(const std::string& key) const {
    for (const auto& [k, v] : members)
      if (k == key) return &v;
    return nullptr;
  }
  // Reads only the leading integer of the number as written: "1.5e3" gives 1 and "-7" gives -7.
  // Any text that is not a number gives 0.
  long long Int() const { return std::strtoll(text.c_str(), nullptr, 10); }
};

class Parser {
 public:
  // Keeps a reference to `text`, not a copy, so the string must outlive the parser.
  explicit Parser(const std::string& text) : s_(text) {}

  // True when the whole text is one value (surrounding white space allowed).
  bool Parse(Value& out) {
    Space();
    if (!ParseValue(out, 0)) return false;
    Space();
    return i_ == s_.size();
  }
  // The offset where parsing stopped, which points at the first rejected character when Parse
  // fails.
  size_t Position() const { return i_; }

 private:
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool Eat(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool Word(const char* w) {
    std::string word(w);
    if (s_.compare(i_, word.size(), word) != 0) return false;
    i_ += word.size();
    return true;
  }
  bool Digits() {
    size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > start;
  }
  // Follows the JSON number grammar: an optional minus, then a lone 0 or a run of digits, an
  // optional fraction and an optional exponent. "01" stops after the 0 and the caller then fails
  // on the leftover "1"; "+1", "1." and "1e" are rejected.
  bool ParseNumber(Value& v) {
    size_t start = i_;
    Eat('-');
    if (Eat('0')) {
    } else if (!Digits()) {
      return false;
    }
    if (Eat('.') && !Digits()) return false;
    if (Eat('e') || Eat('E')) {
      if (!Eat('+')) Eat('-');
      if (!Digits()) return false;
    }
    v.kind = Value::Kind::Number;
    v.text = s_.substr(start, i_ - start);
    return true;
  }
  // Encodes one code point as UTF-8 of 1 to 4 bytes; U+00E9 becomes 0xC3 0xA9.
  static void AppendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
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
  // Consumes exactly four hex digits of either case; fails if fewer than four characters remain.
  bool Hex4(unsigned& cp) {
    if (i_ + 4 > s_.size()) return false;
    cp = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_++];
      cp <<= 4;
      if (c >= '0' && c <= '9') cp |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') cp |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') cp |= static_cast<unsigned>(c - 'A' + 10);
      else return false;
    }
    return true;
  }
  bool ParseString(std::string& out) {
    if (!Eat('"')) return false;
    while (i_ < s_.size()) {
      unsigned char c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return true;
      // Bytes of 0x80 and above are copied unchanged, so the input's UTF-8 is not checked.
      if (c < 0x20) return false;  // control characters must be escaped
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (i_ >= s_.size()) return false;
      char e = s_[i_++];
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = 0;
          if (!Hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {
            unsigned low = 0;
            if (!Eat('\\') || !Eat('u') || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            return false;
          }
          AppendUtf8(out, cp);
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool ParseValue(Value& v, int depth) {
    // Nesting deeper than 64 levels fails, which bounds the recursion.
    if (depth > 64 || i_ >= s_.size()) return false;
    char c = s_[i_];
    if (c == '{') {
      ++i_;
      v.kind = Value::Kind::Object;
      Space();
      if (Eat('}')) return true;
      // After each comma another member must follow, so a trailing comma as in {"a":1,} fails in
      // ParseString.
      do {
        Space();
        std::string key;
        if (!ParseString(key)) return false;
        Space();
        if (!Eat(':')) return false;
        Space();
        Value member;
        if (!ParseValue(member, depth + 1)) return false;
        v.members.emplace_back(std::move(key), std::move(member));
        Space();
      } while (Eat(','));
      return Eat('}');
    }
    if (c == '[') {
      ++i_;
      v.kind = Value::Kind::Array;
      Space();
      if (Eat(']')) return true;
      do {
        Space();
        Value item;
        if (!ParseValue(item, depth + 1)) return false;
        v.items.push_back(std::move(item));
        Space();
      } while (Eat(','));
      return Eat(']');
    }
    if (c == '"') {
      v.kind = Value::Kind::String;
      return ParseString(v.text);
    }
    if (Word("true")) {
      v.kind = Value::Kind::Bool;
      v.boolean = true;
      return true;
    }
    if (Word("false")) {
      v.kind = Value::Kind::Bool;
      return true;
    }
    // Leaves `kind` at its default of Null, which relies on `v` being freshly constructed.
    if (Word("null")) return true;
    // Anything else is tried as a number, so an unknown word fails there.
    return ParseNumber(v);
  }

  const std::string& s_;
  size_t i_ = 0;
};

// Parses `text`; false when it is not exactly one JSON value.
inline bool Parse(const std::string& text, Value& out) { return Parser(text).Parse(out); }

}  // namespace minijson
