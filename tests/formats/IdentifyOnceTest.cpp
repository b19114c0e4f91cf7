// Identification from one head: every file identifies exactly as it does
// when each reader opens the file itself (the outcome table), and the file
// is opened once for it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Basic.h"
#include "Conform.h"
#include "FF_BAY.h"
#include "FileFmtDef.h"
#include "FileHead.h"
#include "FormatTestUtil.h"
#include "PictureFixtures.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

std::mutex g_opensLock;
std::map<std::string, int> g_opens;
void CountOpen(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_opensLock);
  ++g_opens[name];
}

class IdentifyOnceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FileFmtDef::FFRestoreTables();
    Conform::BindLibraries();
    Basic::SetOpenObserver(CountOpen);
    g_opens.clear();
  }
  void TearDown() override {
    Basic::SetOpenObserver(nullptr);
    Conform::SetSharedHeads(true);
    FileFmtDef::FFRestoreTables();
  }

  // Everything identification reports, as one comparable text.
  static std::string Outcome(const std::string& path, int32_t seqOptions = 0) {
    Conform::UniInfoRec info;
    const bool ok = Conform::UniInfo(path, info, seqOptions);
    const auto& p = info.picture;
    std::string text = ok ? "ok" : "refused";
    auto add = [&](const char* name, int64_t value) { text += std::string(" ") + name + "=" + std::to_string(value); };
    add("format", info.formatId);
    add("kind", info.kind);
    add("size", info.fileSize);
    add("w", p.width);
    add("h", p.height);
    add("Bpp", p.bytesPerPixel);
    add("bpp", p.bitsPerPixel);
    add("src", p.srcBitsPerPixel);
    add("dpi", p.dpiX * 100000 + p.dpiY);
    add("count", p.imageCount);
    add("stream", p.streamFlag);
    add("readable", p.readableFlag);
    add("picSize", p.fileSize);
    add("metadata", info.jpegMetadata != 0);
    for (int32_t t : p.timing) add("t", t);
    text += " codec=" + p.codecName + " desc=" + info.description;
    text += " tags=" + std::string(info.tags.begin(), info.tags.end());
    return text;
  }

  // The outcome with heads shared, checked against every reader opening
  // the file itself.
  static void ExpectSameOutcome(const std::string& path, const std::string& label) {
    Conform::SetSharedHeads(false);
    const std::string before = Outcome(path);
    Conform::SetSharedHeads(true);
    const std::string now = Outcome(path);
    EXPECT_EQ(now, before) << label;
  }
};

// Extensions a file is given besides its own: every reader's first, and
// ones that belong to no reader.
const char* const kNames[] = {".jpg", ".png", ".gif", ".bmp", ".tif", ".tga", ".pcx", ".ppm", ".ras",
                              ".rgb", ".bay", ".xpm", ".jp2", ".cin", ".avi", ".txt", ""};

TEST_F(IdentifyOnceTest, CorpusFilesUnderEveryNameIdentifyAsBefore) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  TempDir dir;
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(CorpusDir())) {
    if (!entry.is_regular_file() || entry.path().extension() == ".tsv" || entry.path().extension() == ".md")
      continue;
    const std::string bytes = fixtures::ReadAll(entry.path().string());
    ExpectSameOutcome(entry.path().string(), entry.path().string());
    // Every fourth file also under names that lie about it.
    if (files++ % 4 != 0) continue;
    for (const char* ext : kNames) {
      const std::string path = dir.Write("f" + std::to_string(files) + ext, bytes);
      ExpectSameOutcome(path, entry.path().string() + " as " + ext);
      fs::remove(path);
    }
  }
  EXPECT_GT(files, 100);
}

// A JPEG whose header runs past the head: a 70 KB application segment before
// the frame header.
std::string JpegWithLongHeader() {
  const std::string jpeg = fixtures::JpegBytes(64, 48, 90);
  std::string segments;
  for (int i = 0; i < 2; ++i) {
    std::string payload(35000, static_cast<char>('a' + i));
    const size_t length = payload.size() + 2;
    segments += std::string("\xFF\xEF", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + payload;
  }
  return jpeg.substr(0, 2) + segments + jpeg.substr(2);
}

// Bayer mosaic of the 100K camera: its trailer, at the end, is beyond the head.
std::string BayerHundredK() {
  std::string bytes(197632, '\x40');
  std::memcpy(&bytes[bytes.size() - FF_BAY::kTrailerBytes + 3], "100K", 5);
  return bytes;
}

TEST_F(IdentifyOnceTest, EdgeCasesIdentifyAsBefore) {
  TempDir dir;
  const std::string jpeg = fixtures::JpegBytes(320, 240, 90);
  const std::string bmp = fixtures::BmpBytes(40, 30);
  const std::string png = "\x89PNG\r\n\x1a\n";
  std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"one byte", "\xFF"},
      {"jpeg soi only", "\xFF\xD8"},
      {"bmp mark only", "BM"},
      {"png signature only", png},
      {"gif header cut", "GIF89a\x01\x00"},
      {"pnm magic only", "P6"},
      {"pnm after comment", "# made by hand\nP5 2 2 255\n\x01\x02\x03\x04"},
      {"text", "plain text, no picture in here"},
      {"long header jpeg", JpegWithLongHeader()},
      {"bayer trailer past the head", BayerHundredK()},
      {"vga bayer size", std::string(FF_BAY::kPlainVgaBytes, '\x20')},
      {"big random", std::string(200000, '\x5A')},
  };
  // Heads cut shorter than a signature or a header.
  for (size_t n : {1, 2, 3, 4, 10, 17, 18, 54, 100, 600}) {
    cases.push_back({"jpeg cut at " + std::to_string(n), jpeg.substr(0, n)});
    cases.push_back({"bmp cut at " + std::to_string(n), bmp.substr(0, n)});
  }
  // A picture larger than the head, complete.
  std::string large = fixtures::JpegBytes(1200, 900, 98);
  ASSERT_GT(static_cast<int64_t>(large.size()), FileHead::kHeadBytes);
  cases.push_back({"large jpeg", large});
  int i = 0;
  for (const auto& [label, bytes] : cases) {
    for (const char* ext : kNames) {
      const std::string path = dir.Write("c" + std::to_string(i++) + ext, bytes);
      ExpectSameOutcome(path, label + " as " + ext);
    }
  }
  // Not there, and a folder.
  ExpectSameOutcome(dir / "missing.jpg", "missing");
  fs::create_directories(dir / "folder.jpg");
  ExpectSameOutcome(dir / "folder.jpg", "folder");
}

TEST_F(IdentifyOnceTest, EachFileIsOpenedOnceToIdentify) {
  TempDir dir;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"photo.jpg", fixtures::JpegBytes(320, 240, 90)},
      {"large.jpg", fixtures::JpegBytes(1200, 900, 98)},
      {"long-header.jpg", JpegWithLongHeader()},
      {"damaged.jpg", std::string(2048, '\x33')},
      {"bitmap-named.jpg", fixtures::BmpBytes(40, 30)},
      {"picture.bmp", fixtures::BmpBytes(40, 30)},
      {"trailer.jpg", BayerHundredK()},
      {"empty.jpg", ""},
  };
  for (const auto& [name, bytes] : files) {
    const std::string path = dir.Write(name, bytes);
    g_opens.clear();
    Conform::UniInfoRec info;
    Conform::UniInfo(path, info);
    EXPECT_EQ(g_opens[path], 1) << name;
    EXPECT_EQ(g_opens.size(), 1u) << name;
  }
}

}  // namespace
