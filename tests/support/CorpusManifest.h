// Rows of the test corpus manifest (MANIFEST.tsv): path, size, class and
// note of every file, so tests can walk a folder's files without hard-coding
// lists. Empty when the corpus is absent.
#pragma once

#include <fstream>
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
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream fields(line);
    for (std::string col; std::getline(fields, col, '\t');) cols.push_back(col);
    if (cols.size() < 9 || cols[0].rfind(folder + "/", 0) != 0) continue;
    rows.push_back({cols[0], cols[3], cols[8], dir + "/" + cols[0]});
  }
  return rows;
}
