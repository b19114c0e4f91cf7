// The JSON writer: every string it is given comes out as valid JSON text,
// and nested values get their commas right.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CliJson.h"
#include "MiniJson.h"

namespace {

TEST(CliJson, QuoteEscapesWhatJsonRequires) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir", "\"C:\\\\dir\""},
      {"line\r\nnext\ttab", "\"line\\r\\nnext\\ttab\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"\x1b[K\x7f", "\"\\u001b[K\\u007f\""},
      {"caf\xC3\xA9 \xF0\x9F\x93\xB7", "\"caf\xC3\xA9 \xF0\x9F\x93\xB7\""},  // valid UTF-8 stays as it is
  };
  for (const Case& c : cases) EXPECT_EQ(CliJson::Quote(c.in), c.out) << c.in;
}

TEST(CliJson, InvalidUtf8BecomesReplacementCharacters) {
  const std::string kBad = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"a\xFF" "b", "a" + kBad + "b"},                 // a byte that never starts a sequence
      {"\xC3", kBad},                                  // a sequence cut short at the end
      {"\xC0\x80", kBad + kBad},                       // an overlong NUL
      {"\xED\xA0\x80", kBad + kBad + kBad},            // a UTF-16 surrogate
      {"\xF4\x90\x80\x80", kBad + kBad + kBad + kBad}, // past U+10FFFF
      {"Latin-1 \xE9t\xE9", "Latin-1 " + kBad + "t" + kBad},
  };
  for (const Case& c : cases) EXPECT_EQ(CliJson::Quote(c.in), "\"" + c.out + "\"");
}

TEST(CliJson, NestedValuesParse) {
  CliJson::Writer w;
  w.BeginObject();
  w.Key("name").String("a \"b\"\n");
  w.Key("list").BeginArray().Int(1).Int(-2).BeginObject().EndObject().BeginArray().EndArray().EndArray();
  w.Key("none").Null();
  w.Key("yes").Bool(true);
  w.Key("ratio").Fixed(12.345, 1);
  w.Key("nan").Fixed(std::nan(""), 2);
  w.Key("inf").Fixed(std::numeric_limits<double>::infinity(), 2);
  w.Key("huge").Fixed(1e300, 3);
  w.EndObject();

  minijson::Value v;
  ASSERT_TRUE(minijson::Parse(w.Text(), v)) << w.Text();
  EXPECT_EQ(v.Get("name")->text, "a \"b\"\n");
  ASSERT_EQ(v.Get("list")->items.size(), 4u);
  EXPECT_EQ(v.Get("list")->items[1].Int(), -2);
  EXPECT_EQ(v.Get("ratio")->text, "12.3");
  EXPECT_EQ(v.Get("nan")->kind, minijson::Value::Kind::Null);  // JSON has no NaN or infinity
  EXPECT_EQ(v.Get("inf")->kind, minijson::Value::Kind::Null);
  EXPECT_EQ(v.Get("huge")->kind, minijson::Value::Kind::Number);
}

}  // namespace
