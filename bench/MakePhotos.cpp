// pressola-make-photos: writes a folder of photo-like JPEGs for timing real
// runs. Usage: pressola-make-photos FOLDER COUNT WIDTH HEIGHT [QUALITY]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Conform.h"
#include "PictureFixtures.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s FOLDER COUNT WIDTH HEIGHT [QUALITY]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const int count = std::atoi(argv[2]);
  const int width = std::atoi(argv[3]);
  const int height = std::atoi(argv[4]);
  // QUALITY is optional and defaults to 95; like COUNT, WIDTH and HEIGHT it goes through atoi, so
  // text that is not a number reads as 0.
  const int quality = argc > 5 ? std::atoi(argv[5]) : 95;
  Conform::BindLibraries();
  std::filesystem::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    // Each picture gets its own seed, starting at 1, so no two files in the folder are built from
    // the same seed.
    std::string bytes = fixtures::JpegBytes(width, height, quality, static_cast<uint32_t>(i + 1));
    // An empty result stops the whole run with status 1; files written before it stay in the
    // folder.
    if (bytes.empty()) {
      std::fprintf(stderr, "encoding failed\n");
      return 1;
    }
    char name[64];
    // Names count from 1 and are padded to four digits, so i = 0 writes IMG_0001.JPG; past 9999
    // the number just grows wider.
    std::snprintf(name, sizeof name, "/IMG_%04d.JPG", i + 1);
    std::ofstream(folder + name, std::ios::binary) << bytes;
  }
  return 0;
}
