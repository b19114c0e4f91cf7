// pressola-cli prepares pictures on several threads, but nobody can tell how
// many: for --jobs 1, --jobs 3 and the default, on a mixed folder with a
// damaged photo, the text output, the --json report and the output folder are
// the same, times aside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "MiniJson.h"
#include "PictureFixtures.h"
#include "RunCommand.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& s) { return "'" + s + "'"; }
std::string CliPath() { return (fs::read_symlink("/proc/self/exe").parent_path() / "pressola-cli").string(); }

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}
bool NamesATime(const std::string& key) {
  const std::string k = Lower(key);
  return k.find("time") != std::string::npos || k.find("second") != std::string::npos ||
         k.find("elapsed") != std::string::npos;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

// A JSON value written out again with every time masked: members named like
// a time, and the value of a report row whose label names a time.
std::string Canonical(const minijson::Value& v) {
  using Kind = minijson::Value::Kind;
  switch (v.kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return v.boolean ? "true" : "false";
    case Kind::Number: return v.text;
    case Kind::String: return "\"" + v.text + "\"";
    case Kind::Array: {
      std::string s = "[";
      for (const auto& item : v.items) s += Canonical(item) + ",\n";
      return s + "]";
    }
    case Kind::Object: {
      const minijson::Value* label = v.Get("label");
      const bool timeRow = label && label->kind == Kind::String && NamesATime(label->text);
      std::string s = "{";
      for (const auto& [key, member] : v.members)
        s += "\"" + key + "\":" + (NamesATime(key) || (timeRow && key == "value") ? "<time>" : Canonical(member)) + ",\n";
      return s + "}";
    }
  }
  return "?";
}

// Text lines whose label names a time keep the label only; any other
// duration ("1 min, 5 sec") is masked where it stands.
std::string TimesMasked(const std::string& text) {
  static const std::regex timeLine(R"(^([^:\n]*[Tt]ime[^:\n]*:)[^\n]*$)", std::regex::multiline);
  static const std::regex duration(R"((\d+ h, )?(\d+ min, )?\d+ sec)");
  return std::regex_replace(std::regex_replace(text, timeLine, "$1 <time>"), duration, "<time>");
}

std::map<std::string, std::string> FolderBytes(const std::string& root) {
  std::map<std::string, std::string> files;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = fixtures::ReadAll(e.path().string());
  return files;
}

struct CliRun {
  int status = -1;
  std::string shown;  // what the user sees, times masked, the output folder as <OUT>
  std::map<std::string, std::string> files;
};

class CliJobs : public ::testing::Test {
 protected:
  TempDir dir;

  // Pictures re-encoded and reduced, one copied because re-encoding does not
  // pay, a damaged photo, a bitmap converted, a duplicate, an extension case
  // collision, other files and a subfolder.
  void MakeMixedFolder() {
    for (int i = 0; i < 5; ++i)
      dir.Write("in/photo" + std::to_string(i) + ".jpg", fixtures::JpegBytes(640 + 40 * i, 480, 98, i + 1));
    dir.Write("in/big.jpg", fixtures::JpegBytes(1400, 1000, 97, 11));
    dir.Write("in/sub/big2.JPG", fixtures::JpegBytes(1300, 1100, 97, 12));
    dir.Write("in/small.jpg", fixtures::JpegBytes(320, 240, 40, 13));
    const std::string whole = fixtures::JpegBytes(800, 600, 98, 14);
    dir.Write("in/damaged.jpg", whole.substr(0, whole.size() / 2));
    dir.Write("in/scan.bmp", fixtures::BmpBytes(300, 200, 15));
    dir.Write("in/IMG.JPG", fixtures::JpegBytes(500, 400, 98, 17));
    dir.Write("in/IMG.jpg", fixtures::JpegBytes(500, 400, 98, 18));
    dir.Write("in/sub/copy-of-photo0.jpg", fixtures::ReadAll(dir / "in/photo0.jpg"));
    fs::last_write_time(dir / "in/sub/copy-of-photo0.jpg", fs::last_write_time(dir / "in/photo0.jpg"));
    dir.Write("in/notes.txt", std::string(3 << 20, 'n'));  // copied in several chunks
    dir.Write("in/sub/later.jpg", fixtures::JpegBytes(900, 700, 98, 19));
  }

  CliRun RunCli(const std::string& jobs, bool json) {
    const std::string out = dir / ("out-" + (jobs.empty() ? std::string("default") : jobs) + (json ? "-json" : "-text"));
    const std::string args = "--mpix 1 --convert-other " + (jobs.empty() ? std::string() : "--jobs " + jobs + " ") +
                             (json ? "--json " : "") + Quote(dir / "in") + " " + Quote(out);
    const std::string errFile = dir / "stderr";
    const CommandOutcome o = RunCommand(Quote(CliPath()) + " " + args + " 2>" + Quote(errFile));
    CliRun r;
    r.status = o.status;
    std::string shown;
    if (json) {
      minijson::Value v;
      EXPECT_TRUE(minijson::Parse(o.output, v)) << o.output;
      shown = Canonical(v);
    } else {
      shown = TimesMasked(o.output);
    }
    shown += "\n--- standard error\n" + TimesMasked(fixtures::ReadAll(errFile));
    r.shown = Replaced(shown, out, "<OUT>");
    r.files = FolderBytes(out);
    return r;
  }
};

TEST_F(CliJobs, OutputIsTheSameForEveryNumberOfJobs) {
  MakeMixedFolder();
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    const CliRun one = RunCli("1", json);
    // The folder is what it is meant to be: the damaged photo failed and is
    // named, the rest was written.
    EXPECT_EQ(one.status, 1) << one.shown;
    EXPECT_NE(one.shown.find(dir / "in/damaged.jpg"), std::string::npos) << one.shown;
    EXPECT_EQ(one.files.size(), 14u) << one.shown;
    EXPECT_EQ(one.files.at("in/damaged.jpg"), fixtures::ReadAll(dir / "in/damaged.jpg"));
    EXPECT_EQ(one.files.count("in/scan.jpg"), 1u);
    for (const std::string jobs : {"3", ""}) {
      SCOPED_TRACE("--jobs " + (jobs.empty() ? std::string("(default)") : jobs));
      const CliRun other = RunCli(jobs, json);
      EXPECT_EQ(other.status, one.status);
      EXPECT_EQ(other.shown, one.shown);
      EXPECT_TRUE(other.files == one.files) << "the output folders differ";
    }
  }
}

}  // namespace
