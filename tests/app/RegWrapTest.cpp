// The settings store: file format, type and size checks, defaults for damaged
// input, atomic writes and the fatal open failure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "RegWrap.h"
#include "Settings.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

// Reads in binary mode so that line endings are compared byte for byte; the expected texts below
// use bare LF.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Points the store at a scratch configuration folder for one test.
class RegWrapTest : public ::testing::Test {
 protected:
  // Every store call in a test resolves its files under this scratch folder. TearDown passes an
  // empty path to drop the override, so the next test does not inherit the folder.
  void SetUp() override { RegWrap::SetConfigHome(dir.path()); }
  void TearDown() override { RegWrap::SetConfigHome(""); }

  // The key's folder under the configuration home, with settings.reg inside it.
  std::string SettingsFile() const { return dir / "Velmora/Pressola/settings.reg"; }
  // Writes a settings file with the given value lines under the program's key.
  void WriteSettings(const std::string& lines) {
    // The header is written with CRLF, as an exported file would have it; the caller supplies the
    // line endings of its own value lines.
    dir.Write("Velmora/Pressola/settings.reg",
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_CURRENT_USER\\Software\\Velmora\\Pressola]\r\n" + lines);
  }
  // Any store these tests use must open without a fatal message; store.get() is what the RegWrap
  // routines take.
  Settings::QStore Open() {
    std::string fatal;
    Settings::QStore store = Settings::OpenSettings(fatal);
    EXPECT_TRUE(store);
    EXPECT_EQ(fatal, "");
    return store;
  }

  TempDir dir;
};

// With nothing on disk, opening creates the key folder, and each typed read returns the default it
// was given.
TEST_F(RegWrapTest, FreshUserGetsTheKeyCreatedAndDefaults) {
  Settings::QStore store = Open();
  EXPECT_TRUE(fs::is_directory(dir / "Velmora/Pressola"));
  EXPECT_EQ(RegWrap::ReadInteger(store.get(), "Options_Quality", 85), 85);
  EXPECT_TRUE(RegWrap::ReadBool(store.get(), "Options_KeepDate", true));
  EXPECT_FALSE(RegWrap::ReadBool(store.get(), "Options_Convert8", false));
  EXPECT_EQ(RegWrap::ReadString(store.get(), "Input_LastUsedFolder", "dflt"), "dflt");
  EXPECT_EQ(RegWrap::ReadDate(store.get(), "Update_NextDate", 40000.5), 40000.5);
}

TEST_F(RegWrapTest, EveryTypeSurvivesCloseAndReopen) {
  const std::string awkward[] = {
      "/home/ann/Pictures/",
      "C:\\Photos\\\"quoted\" name",
      "two\nlines\r\nand\ttab",
      "Fotos \xC3\xBC\xE2\x82\xAC \xF0\x9F\x93\xB7",  // ü € and a camera emoji
      std::string("bad utf8 \xFF\xC3 end"),
      "",
  };
  {
    // The inner scope writes every type, then closes; the reopen below must read everything back
    // from the file, not from memory.
    Settings::QStore store = Open();
    for (size_t i = 0; i < std::size(awkward); ++i)
      ASSERT_TRUE(RegWrap::WriteString(store.get(), "Text" + std::to_string(i), awkward[i]));
    ASSERT_TRUE(RegWrap::WriteInteger(store.get(), "Negative", -123456));
    ASSERT_TRUE(RegWrap::WriteInteger(store.get(), "Largest", 2147483647));
    ASSERT_TRUE(RegWrap::WriteFloat(store.get(), "Float", -0.1));
    ASSERT_TRUE(RegWrap::WriteDate(store.get(), "Date", 45000.75));
    ASSERT_TRUE(RegWrap::WriteBool(store.get(), "On", true));
    ASSERT_TRUE(RegWrap::WriteBool(store.get(), "Off", false));
    Settings::CloseSettings(store);
    // CloseSettings leaves the handle empty.
    EXPECT_FALSE(store);
  }
  Settings::QStore store = Open();
  for (size_t i = 0; i < std::size(awkward); ++i)
    EXPECT_EQ(RegWrap::ReadString(store.get(), "Text" + std::to_string(i), "?"), awkward[i]) << i;
  EXPECT_EQ(RegWrap::ReadInteger(store.get(), "Negative", 0), -123456);
  EXPECT_EQ(RegWrap::ReadInteger(store.get(), "Largest", 0), 2147483647);
  // EXPECT_EQ on -0.1 means the stored double must come back bit for bit, not just close to it.
  EXPECT_EQ(RegWrap::ReadFloat(store.get(), "Float", 0), -0.1);
  EXPECT_EQ(RegWrap::ReadDate(store.get(), "Date", 0), 45000.75);
  EXPECT_TRUE(RegWrap::ReadBool(store.get(), "On", false));
  EXPECT_FALSE(RegWrap::ReadBool(store.get(), "Off", true));
  // Value names ignore letter case, as registry names do.
  EXPECT_EQ(RegWrap::ReadInteger(store.get(), "NEGATIVE", 0), -123456);
  // A name that cannot stand on one line of the file is refused.
  EXPECT_FALSE(RegWrap::WriteInteger(store.get(), "two\nlines", 1));
}

// Each write rewrites the whole file, so after four writes it holds all four values. They come out
// sorted by name rather than in the order they were written: KeepDate comes before Quality. The
// store writes LF endings even though files it reads may use CRLF.
TEST_F(RegWrapTest, FileIsARegistryExport) {
  Settings::QStore store = Open();
  RegWrap::WriteString(store.get(), "Input_LastUsedFolder", "/pics/");
  RegWrap::WriteInteger(store.get(), "Options_Quality", 85);
  RegWrap::WriteBool(store.get(), "Options_KeepDate", true);
  RegWrap::WriteDate(store.get(), "Update_NextDate", 1.0);
  // 85 appears as dword:00000055 (hexadecimal), true as dword 1, and a date as eight hex bytes.
  EXPECT_EQ(ReadText(SettingsFile()),
            "Windows Registry Editor Version 5.00\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Velmora\\Pressola]\n"
            "\"Input_LastUsedFolder\"=\"/pics/\"\n"
            "\"Options_KeepDate\"=dword:00000001\n"
            "\"Options_Quality\"=dword:00000055\n"
            "\"Update_NextDate\"=hex:00,00,00,00,00,00,f0,3f\n");
}

// Each row: the value line in the file, and what the typed reads give.
struct TypeCase {
  // The only value line under the key; every row uses the name V.
  const char* line;
  int32_t asInteger;   // ReadInteger with default -1
  int asBool;          // ReadBool with default true: 1/0
  double asDate;       // ReadDate with default 99999
  const char* asText;  // ReadString with default "dflt"
};

// The file is replaced and reopened for each row, so each read sees a fresh parse of exactly one
// line. A read whose type or size does not match gives its default. For ReadBool that default is
// true, so a 1 in asBool on a non-DWORD row means the default was returned, not that true was
// stored.
TEST_F(RegWrapTest, ReadsCheckTypeAndSize) {
  const TypeCase cases[] = {
      {"\"V\"=dword:00000005", 5, 1, 99999, "dflt"},  // a boolean stored as 5 reads true
      {"\"V\"=dword:00000000", 0, 0, 99999, "dflt"},
      {"\"V\"=dword:ffffffff", -1, 1, 99999, "dflt"},
      {"\"V\"=dword:123456789", -1, 1, 99999, "dflt"},  // too many digits: line ignored
      {"\"V\"=hex(4):07,00,00,00", 7, 1, 99999, "dflt"},
      {"\"V\"=hex(4):07,00", -1, 1, 99999, "dflt"},  // a DWORD of the wrong size
      {"\"V\"=\"85\"", -1, 1, 99999, "85"},
      {"\"V\"=hex(2):2f,00,74,00,00,00", -1, 1, 99999, "/t"},  // REG_EXPAND_SZ is text too
      {"\"V\"=hex:00,00,00,00,00,00,e6,40", -1, 1, 45056, "dflt"},
      {"\"V\"=hex:00,00,00,00", -1, 1, 99999, "dflt"},             // 4-byte binary date
      {"\"V\"=hex:00,00,00,00,00,00,00,00", -1, 1, 99999, "dflt"},  // 0.0 is out of range
      {"\"V\"=hex:00,00,00,00,00,00,f8,7f", -1, 1, 99999, "dflt"},  // NaN
      {"\"V\"=hex(b):05,00,00,00,00,00,00,00", -1, 1, 99999, "dflt"},  // QWORD: no reader
      {"\"V\"=dword:0000000x", -1, 1, 99999, "dflt"},
      {"\"V\"=\"unterminated", -1, 1, 99999, "dflt"},
  };
  for (const TypeCase& c : cases) {
    // WriteSettings puts back the header, so only the value line changes from row to row.
    WriteSettings(std::string(c.line) + "\r\n");
    Settings::QStore store = Open();
    EXPECT_EQ(RegWrap::ReadInteger(store.get(), "V", -1), c.asInteger) << c.line;
    EXPECT_EQ(RegWrap::ReadBool(store.get(), "V", true) ? 1 : 0, c.asBool) << c.line;
    EXPECT_EQ(RegWrap::ReadDate(store.get(), "V", 99999), c.asDate) << c.line;
    EXPECT_EQ(RegWrap::ReadString(store.get(), "V", "dflt"), c.asText) << c.line;
  }
}

// Both bounds are inclusive: 3654.0 and 73051.0 are accepted, while 3653.999 and 73051.0001 are
// not. Negatives and infinity are refused too.
TEST_F(RegWrapTest, DatesOutsideTheRangeAreRefused) {
  struct {
    double stored;
    bool accepted;
  } cases[] = {
      {3653.999, false}, {3654.0, true}, {45000.5, true}, {73051.0, true}, {73051.0001, false},
      {-5.0, false}, {std::numeric_limits<double>::infinity(), false},
  };
  Settings::QStore store = Open();
  for (const auto& c : cases) {
    // WriteFloat stores even infinity, which the ASSERT_TRUE confirms; only ReadDate applies the
    // range.
    ASSERT_TRUE(RegWrap::WriteFloat(store.get(), "D", c.stored));
    // The default 12345.0 lies inside the range, yet it differs from every stored value, so a
    // refusal is still visible.
    EXPECT_EQ(RegWrap::ReadDate(store.get(), "D", 12345.0), c.accepted ? c.stored : 12345.0) << c.stored;
  }
}

TEST_F(RegWrapTest, DamagedFileGivesDefaultsAndIsRewrittenClean) {
  using namespace std::string_literals;
  // The s suffix keeps the leading \x00 and the bytes after it in the string; a plain literal
  // would stop at the first NUL.
  std::string junk = "\x00\x01garbage\xFF\n[unclosed\n\"Options_Quality\"=dword:\n=\n\"\"\"\n"s;
  junk += std::string(300, '\0');
  dir.Write("Velmora/Pressola/settings.reg", junk);
  Settings::QStore store = Open();
  // The broken Options_Quality line has no digits, so it gives no value and the default applies.
  EXPECT_EQ(RegWrap::ReadInteger(store.get(), "Options_Quality", 85), 85);
  ASSERT_TRUE(RegWrap::WriteInteger(store.get(), "Options_Quality", 80));
  Settings::CloseSettings(store);
  // Reopening reads from disk: 80 must have been written, and the junk must not have been carried
  // into the rewrite.
  store = Open();
  EXPECT_EQ(RegWrap::ReadInteger(store.get(), "Options_Quality", 85), 80);
  EXPECT_EQ(ReadText(SettingsFile()).find("garbage"), std::string::npos);
}

TEST_F(RegWrapTest, OversizedFileIsNotLoaded) {
  std::string big = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Velmora\\Pressola]\n"
                    "\"Options_Quality\"=dword:00000050\n";
  // The padding alone is kMaxStoreFileSize bytes, so the file exceeds the limit whatever the
  // header adds.
  big += "; " + std::string(RegWrap::kMaxStoreFileSize, 'x') + "\n";
  dir.Write("Velmora/Pressola/settings.reg", big);
  Settings::QStore store = Open();
  // The Options_Quality line is valid, but the file is not loaded, so the default comes back.
  EXPECT_EQ(RegWrap::ReadInteger(store.get(), "Options_Quality", 85), 85);
  // The file holds what this program could not read: it is never replaced by
  // the defaults, and the refusal is said once.
  testing::internal::CaptureStderr();
  // Both writes are refused while stderr is captured, so the check below can count the messages of
  // both.
  EXPECT_FALSE(RegWrap::WriteInteger(store.get(), "Options_Quality", 80));
  EXPECT_FALSE(RegWrap::WriteString(store.get(), "Input_LastUsedFolder", "/x"));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("cannot be read (larger than 1024 kB); it is kept"), std::string::npos) << said;
  // Searching again from just after the first "kept" shows the word appears once: the second
  // refusal adds no message.
  EXPECT_EQ(said.find("kept", said.find("kept") + 1), std::string::npos) << "said once: " << said;
  Settings::CloseSettings(store);
  // Comparing with == inside EXPECT_TRUE keeps a failure from printing two strings larger than the
  // limit.
  EXPECT_TRUE(ReadText(SettingsFile()) == big);
}

// A hex value continued over very many lines is read whole, in linear time.
TEST_F(RegWrapTest, LongContinuedHexValueLoads) {
  std::string lines = "\"Blob\"=hex:";
  const int kLines = 100000;
  // Each line holds one byte, "0" followed by i % 10, then a comma, a backslash continuation, CRLF
  // and two spaces of indent.
  for (int i = 0; i < kLines; ++i) lines += "0" + std::to_string(i % 10) + ",\\\r\n  ";
  // The final ff has no continuation and ends the value. The value that follows shows that parsing
  // resumes correctly after it.
  lines += "ff\r\n\"After\"=dword:00000007\r\n";
  WriteSettings(lines);
  // A file over the limit would not be loaded at all, as OversizedFileIsNotLoaded shows, so the
  // test first makes sure it is under.
  ASSERT_LT(ReadText(SettingsFile()).size(), static_cast<size_t>(RegWrap::kMaxStoreFileSize));
  Settings::QStore store = Open();
  const RegWrap::QRegValue* blob = RegWrap::FindValue(store.get(), "Blob");
  ASSERT_NE(blob, nullptr);
  // One byte for each of the kLines continued lines, plus the closing ff.
  ASSERT_EQ(blob->data.size(), static_cast<size_t>(kLines + 1));
  // Index 12345 holds 12345 % 10, which is 5.
  EXPECT_EQ(blob->data[12345], 5);
  EXPECT_EQ(static_cast<unsigned char>(blob->data.back()), 0xFF);
  EXPECT_EQ(RegWrap::ReadInteger(store.get(), "After", 0), 7);
}

// An unknown value type (hex(7)) and a second key section must both survive a write to an
// unrelated value.
TEST_F(RegWrapTest, KeepsOtherKeysAndValuesOfTheFile) {
  WriteSettings(
      "\"Unknown\"=hex(7):41,00,00,00,00,00\r\n"
      "\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n\"Keep\"=dword:00000009\r\n");
  Settings::QStore store = Open();
  ASSERT_TRUE(RegWrap::WriteInteger(store.get(), "Options_Quality", 80));
  std::string text = ReadText(SettingsFile());
  EXPECT_NE(text.find("\"Unknown\"=hex(7):41,00,00,00,00,00"), std::string::npos);
  // The rewritten file uses LF, so the expected text has \n even though the input lines ended in
  // CRLF.
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Other]\n\"Keep\"=dword:00000009"), std::string::npos);
}

// Calls ParseExport directly on its text. The key header in lowercase is found under the
// mixed-case name. The value line before any header is dropped. @ becomes the empty value name,
// and "=-" removes a value. A header starting with [- adds no section, and the value under it is
// lost, so exactly one section remains.
TEST(RegWrapFormat, ReadsContinuationsDefaultValuesAndDeletions) {
  std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "\"Orphan\"=dword:00000001\r\n"  // before any key: ignored
      "[hkey_current_user\\software\\velmora\\pressola]\r\n"
      "@=\"default\"\r\n"
      "\"Long\"=hex:01,02,\\\r\n  03,04\r\n"
      "\"Gone\"=-\r\n"
      "[-HKEY_CURRENT_USER\\Software\\Deleted]\r\n"
      "\"Lost\"=dword:00000001\r\n";
  auto sections = RegWrap::ParseExport(text);
  ASSERT_EQ(sections.size(), 1u);
  const RegWrap::QRegKey& key = sections.at("HKEY_CURRENT_USER\\Software\\Velmora\\Pressola");
  EXPECT_EQ(key.at("").data, "default");
  // The backslash continuation joins both hex lines into a single four-byte value.
  EXPECT_EQ(key.at("Long").data, std::string("\x01\x02\x03\x04"));
  EXPECT_EQ(key.count("Gone"), 0u);
  EXPECT_EQ(key.count("Orphan"), 0u);
}

TEST_F(RegWrapTest, Utf16FileIsRead) {
  std::string ascii =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Velmora\\Pressola]\r\n"
      "\"Options_Mpix\"=dword:001e8480\r\n";
  // The file is the two marker bytes followed by each ASCII byte widened with a zero byte; the
  // settings must read the same as their 8-bit form.
  std::string utf16 = "\xFF\xFE";
  for (char c : ascii) {
    utf16 += c;
    utf16 += '\0';
  }
  dir.Write("Velmora/Pressola/settings.reg", utf16);
  Settings::QStore store = Open();
  // dword:001e8480 is 2000000 in hexadecimal.
  EXPECT_EQ(RegWrap::ReadInteger(store.get(), "Options_Mpix", 0), 2000000);
}

// Each write replaces the file whole. After five writes, settings.reg is the only entry in the
// folder, so no temporary file outlives a write.
TEST_F(RegWrapTest, WritesReplaceTheFileWholeAndLeaveNoTemporaries) {
  Settings::QStore store = Open();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(RegWrap::WriteInteger(store.get(), "N" + std::to_string(i), i));
  int entries = 0;
  for (const auto& e : fs::directory_iterator(dir / "Velmora/Pressola")) {
    EXPECT_EQ(e.path().filename(), "settings.reg");
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(RegWrapTest, SymlinkedSettingsFileStaysALink) {
  fs::create_directories(dir / "Velmora/Pressola");
  // Write returns the path it created, which then becomes the target of the link.
  std::string target = dir.Write("dotfiles/pressola.reg", "");
  fs::create_symlink(target, SettingsFile());
  Settings::QStore store = Open();
  ASSERT_TRUE(RegWrap::WriteInteger(store.get(), "Options_Quality", 80));
  EXPECT_TRUE(fs::is_symlink(SettingsFile()));
  // The write goes through the link into its target (80 is dword:00000050), and the link itself is
  // not replaced by a regular file.
  EXPECT_NE(ReadText(target).find("dword:00000050"), std::string::npos);
}

TEST_F(RegWrapTest, FailedWriteReportsFalseAndKeepsTheOldValue) {
  Settings::QStore store = Open();
  ASSERT_TRUE(RegWrap::WriteInteger(store.get(), "Options_Quality", 85));
  // A non-empty folder where the file should be: no rename can replace it.
  fs::remove(SettingsFile());
  // The blocker file makes the folder non-empty, so the rename onto settings.reg fails.
  dir.Write("Velmora/Pressola/settings.reg/blocker", "x");
  EXPECT_FALSE(RegWrap::WriteInteger(store.get(), "Options_Quality", 80));
  // After the failed write, the in-memory value is still 85, in step with what was last saved.
  EXPECT_EQ(RegWrap::ReadInteger(store.get(), "Options_Quality", 0), 85);
  for (const auto& e : fs::directory_iterator(dir / "Velmora/Pressola"))
    EXPECT_EQ(e.path().filename(), "settings.reg") << "temporary file left behind";
}

TEST_F(RegWrapTest, OpenSettingsFailsOnlyWhenTheKeyFolderCannotBeMade) {
  // The configuration "folder" is a plain file: nothing can be created below it.
  std::string blocker = dir.Write("not-a-folder", "x");
  // With a plain file as the configuration home, the key folder cannot be created beneath it.
  RegWrap::SetConfigHome(blocker);
  std::string fatal;
  Settings::QStore store = Settings::OpenSettings(fatal);
  EXPECT_FALSE(store);
  // The fatal text is matched exactly, including its CRLF line ends.
  EXPECT_EQ(fatal,
            "ERROR: Cannot access current user registry. Please check your user privileges.\r\n\r\n"
            "Pressola will now exit.\r\n");
  // Every routine copes with the absent store.
  EXPECT_FALSE(RegWrap::WriteInteger(store.get(), "X", 1));
  // A read on the empty store gives its default; CloseSettings below must accept the empty store
  // too.
  EXPECT_EQ(RegWrap::ReadInteger(store.get(), "X", 7), 7);
  Settings::CloseSettings(store);
}

TEST_F(RegWrapTest, UnusableKeyPathsAreRefused) {
  auto store = RegWrap::OpenStore();
  ASSERT_TRUE(store);
  EXPECT_FALSE(RegWrap::OpenKey(store.get(), "\\Software\\..\\..\\etc\\", true));
  EXPECT_FALSE(RegWrap::OpenKey(store.get(), "\\Software\\", true));
  EXPECT_FALSE(RegWrap::OpenKey(store.get(), "\\Software\\Velmora\\Missing\\", false));
  EXPECT_TRUE(RegWrap::OpenKey(store.get(), "\\Software\\Velmora\\Pressola\\", true));
}

// An absolute XDG_CONFIG_HOME is used with its trailing slash removed. A relative one is ignored
// in favour of HOME/.config, and an override set through SetConfigHome beats both.
TEST(RegWrapConfigHome, FollowsXdgConfigHomeAndIgnoresRelativeValues) {
  const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
  std::string saved = savedXdg ? savedXdg : "";
  ::setenv("XDG_CONFIG_HOME", "/some/where/", 1);
  EXPECT_EQ(RegWrap::ConfigHome(), "/some/where");
  ::setenv("XDG_CONFIG_HOME", "relative/path", 1);
  ::setenv("HOME", ::getenv("HOME") ? ::getenv("HOME") : "/root", 1);
  EXPECT_EQ(RegWrap::ConfigHome(), std::string(::getenv("HOME")) + "/.config");
  RegWrap::SetConfigHome("/override");
  EXPECT_EQ(RegWrap::ConfigHome(), "/override");
  RegWrap::SetConfigHome("");
  // Restores XDG_CONFIG_HOME, or unsets it again, so other tests see the environment as it was.
  if (savedXdg) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(RegWrapTest, UpdateDateDefaultsToFifteenDaysFromToday) {
  // A DWORD is the wrong type for a date, so the stored value is ignored.
  WriteSettings("\"Update_NextDate\"=dword:00000010\r\n");
  Settings::QStore store = Open();
  double d = Settings::ReadUpdateNextDate(store.get());
  EXPECT_EQ(d, Settings::DefaultUpdateNextDate());
  // The default is a whole number of days, with no fraction.
  EXPECT_EQ(d, std::floor(d));  // midnight
  // A fraction that is written explicitly is kept on read.
  ASSERT_TRUE(Settings::WriteUpdateNextDate(store.get(), 45000.25));
  EXPECT_EQ(Settings::ReadUpdateNextDate(store.get()), 45000.25);
}

}  // namespace
