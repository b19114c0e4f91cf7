// CliJson: a small JSON writer for pressola-cli's --json output. Commas and
// nesting are tracked by the writer, so callers only name keys and values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace CliJson {

// A JSON string literal with its quotes. Bytes that are not valid UTF-8 (a
// Linux file name may hold any) become U+FFFD, so the output always parses.
std::string Quote(const std::string& text);

class Writer {
 public:
  Writer& BeginObject();
  Writer& EndObject();
  Writer& BeginArray();
  Writer& EndArray();
  Writer& Key(const std::string& name);
  Writer& String(const std::string& value);
  Writer& Int(int64_t value);
  // Fixed notation with `decimals` digits, whatever the user's locale.
  Writer& Fixed(double value, int decimals);
  Writer& Bool(bool value);
  Writer& Null();

  const std::string& Text() const { return out_; }

 private:
  void BeforeValue();
  std::string out_;
  std::vector<bool> hasItems_;  // one per open object or array
  bool afterKey_ = false;
};

}  // namespace CliJson
