// Rows of the test corpus manifest (MANIFEST.tsv): path, size, class and
// note of every file, so tests can walk a folder's files without hard-coding
// lists. Empty when the corpus is absent (tests guard with REQUIRE_CORPUS()).
//
// A loop over these rows must not pass on zero rows: a malformed manifest
// row, a row whose file is missing or has another size, a corpus file that
// has no row, and a folder with no row at all are test failures here.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TempDir.h"

struct CorpusRow {
  std::string path;   // relative to the corpus folder, e.g. "tiff/rgb-3c-8b.tiff"
  std::string klass;  // valid, questionable, tolerated, invalid
  std::string note;
  std::string full;   // absolute path
};

// Rows whose path starts with `folder` + "/" (subfolders included).
inline std::vector<CorpusRow> CorpusRows(const std::string& folder) {
  std::vector<CorpusRow> rows;
  const std::string dir = CorpusDir();
  if (dir.empty()) return rows;
  std::ifstream in(dir + "/MANIFEST.tsv");
  std::string line;
  if (!std::getline(in, line)) {
    ADD_FAILURE() << dir << "/MANIFEST.tsv is missing or empty";
    return rows;
  }
  std::set<std::string> listed;
  for (int number = 2; std::getline(in, line); ++number) {
    if (line.empty()) continue;
    std::vector<std::string> cols;
    std::stringstream fields(line);
    for (std::string col; std::getline(fields, col, '\t');) cols.push_back(col);
    if (cols.size() != 9) {
      ADD_FAILURE() << "MANIFEST.tsv line " << number << " has " << cols.size() << " columns, not 9: " << line;
      continue;
    }
    if (cols[0].rfind(folder + "/", 0) != 0) continue;
    const std::string full = dir + "/" + cols[0];
    std::error_code ec;
    const auto size = std::filesystem::file_size(full, ec);
    if (ec || std::to_string(size) != cols[1]) {
      ADD_FAILURE() << "MANIFEST.tsv line " << number << ": " << full << " is missing or not " << cols[1] << " bytes";
      continue;
    }
    listed.insert(cols[0]);
    rows.push_back({cols[0], cols[3], cols[8], full});
  }
  // Every file of the folder has its row.
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(dir + "/" + folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const std::string rel = std::filesystem::relative(it->path(), dir).string();
    if (!listed.count(rel)) ADD_FAILURE() << "corpus file without a MANIFEST.tsv row: " << rel;
  }
  if (rows.empty()) ADD_FAILURE() << "MANIFEST.tsv lists no file below " << folder << "/";
  return rows;
}
