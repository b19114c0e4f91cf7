// End-to-end runs over small folders made on the fly.
#include "Work.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "Conform.h"
#include "ExifOrientation.h"
#include "ExtLists.h"
#include "FakeDialogs.h"
#include "JpegFixtures.h"
#include "NoReplaceFallbacks.h"
#include "InputScan.h"
#include "OptionTables.h"
#include "RunOptions.h"
#include "PictureFixtures.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

// Answers Stop once, at the first chance, then lets the run go on.
class PausingProgress : public Work::ProgressView {
 public:
  // The run to pause; while it is null, ProcessEvents never requests anything.
  Work::QRun* run = nullptr;
  // How many pause requests remain; each ProcessEvents call with a run set spends one, so the
  // default of 1 asks once and 0 never asks.
  int pauses = 1;
  int updates = 0;
  // Percent from the latest Update call, -1 until the first one; a test reads it to see whether
  // the run reached 100.
  int lastPercent = -1;
  void Update(int32_t percent, const std::string&, double, double) override {
    ++updates;
    lastPercent = percent;
  }
  // Requests a pause on the first event poll after run is set, then lets every later poll pass.
  void ProcessEvents() override {
    if (pauses > 0 && run) {
      --pauses;
      run->RequestPause();
    }
  }
};

// Each test gets a fresh temporary folder with input under Trip and output under out, a
// FakeDialogs that records questions and errors and to which tests queue answers, and one
// QInputPage and QOptions shared by Scan and Run.
class WorkTest : public ::testing::Test {
 protected:
  // Binds the libraries once for the whole suite rather than once per test.
  static void SetUpTestSuite() { Conform::BindLibraries(); }

  TempDir dir;
  // dir is declared above in and out, so it is built first and these paths can be derived from it.
  std::string in = dir / "Trip";
  std::string out = dir / "out";
  FakeDialogs dialogs;
  // A plain ProgressView for runs that need no pause or abort hook.
  Work::ProgressView quiet;
  InputScan::QInputPage page;
  Options::QOptions options;

  // Creates the output folder, then lists the input folder with subfolders into page; tests that
  // delete out call Scan again, which recreates it before the next run.
  void Scan() {
    fs::create_directories(out);
    page.inputFolder = in;
    page.includeSubfolders = true;
    page.convertibleList = ExtLists::BuildExtensionLists().convertible;
    InputScan::Scan(page);
  }

  // Builds a job from the scanned page, the output folder, the current options and fresh extension
  // lists, and returns the phase the run ends in.
  RunPhase Run(Work::QRun& run) {
    return run.Work_Perform(Work::QRun::JobFor(page, out, options, ExtLists::BuildExtensionLists()));
  }

  // What the run asked or reported, for failure messages.
  std::string Said() const {
    // Questions come first, then errors, one per line, each tagged with its kind.
    std::string text;
    for (const auto& q : dialogs.questions) text += "[question] " + q.text + "\n";
    for (const auto& e : dialogs.errors) text += "[error] " + e + "\n";
    return text;
  }

  // Returns the first scanned item with that file name; the exception fails the calling test when
  // the scan did not list it.
  InputScan::QItemData& Item(const std::string& name) {
    for (auto& item : page.items)
      if (item.FileName == name) return item;
    throw std::runtime_error("no item " + name);
  }
};

TEST_F(WorkTest, MirrorsTheFolderReencodingWhatShrinks) {
  // Three pictures, a text file and a file without an extension; the nested IMG_0001.JPG checks
  // folder mirroring and extension lower-casing at once.
  std::string big = dir.Write("Trip/big.jpg", fixtures::JpegBytes(640, 480, 98));
  std::string small = dir.Write("Trip/small.jpg", fixtures::JpegBytes(320, 240, 40, 2));
  dir.Write("Trip/notes.txt", "not a picture");
  dir.Write("Trip/sub/deeper/IMG_0001.JPG", fixtures::JpegBytes(400, 300, 98, 3));
  dir.Write("Trip/noext", "plain");
  Scan();
  Work::QRun run(dialogs, quiet);
  ASSERT_EQ(Run(run), RunPhase::Finished) << Said();
  EXPECT_TRUE(dialogs.questions.empty());
  EXPECT_TRUE(dialogs.errors.empty());

  // The run folder is the input folder's own name, Trip, under out.
  const std::string root = out + "/Trip/";
  EXPECT_EQ(run.RunFolder(), out + "/Trip");
  // Re-encoded: smaller than 95 % of the input, still a JPEG.
  std::string bigOut = fixtures::ReadAll(root + "big.jpg");
  ASSERT_FALSE(bigOut.empty());
  // For example, a 100000-byte input must come out under 95000 bytes.
  EXPECT_LT(bigOut.size(), fs::file_size(big) * 95 / 100);
  EXPECT_EQ(bigOut.substr(0, 2), "\xFF\xD8");
  EXPECT_TRUE(Item("big.jpg").Converted);
  EXPECT_EQ(Item("big.jpg").OutputSize, static_cast<int64_t>(bigOut.size()));
  // Not small enough: copied byte for byte.
  EXPECT_EQ(fixtures::ReadAll(root + "small.jpg"), fixtures::ReadAll(small));
  EXPECT_FALSE(Item("small.jpg").Converted);
  // Other files are copied unchanged; nested folders are mirrored; the
  // extension is lower-cased.
  EXPECT_EQ(fixtures::ReadAll(root + "notes.txt"), "not a picture");
  EXPECT_EQ(fixtures::ReadAll(root + "noext"), "plain");
  EXPECT_TRUE(fs::exists(root + "sub/deeper/IMG_0001.jpg"));
  EXPECT_FALSE(fs::exists(root + "sub/deeper/IMG_0001.JPG"));

  const auto& stats = run.Stats();
  // Five files in all: the three pictures, notes.txt and noext.
  EXPECT_EQ(stats.filesDone, 5);
  EXPECT_EQ(stats.bytesIn, page.totals.TotalInputSize);
  int64_t written = 0;
  // Sums every regular file under out, so bytesOut must cover converted and copied files alike.
  for (auto& e : fs::recursive_directory_iterator(out))
    if (e.is_regular_file()) written += static_cast<int64_t>(e.file_size());
  EXPECT_EQ(stats.bytesOut, written);
  // 640 x 480 is the largest of the three pictures; the others are 320 x 240 and 400 x 300.
  EXPECT_EQ(stats.maxInputPixels, 640 * 480);
  for (const auto& item : page.items) EXPECT_TRUE(item.Processed) << item.FileName;
}

// A JPEG with an EXIF segment spliced in after SOI.
std::string WithExif(const std::string& jpeg) {
  // The payload is the EXIF identifier, a short header and then the readable marker string that
  // the tests search for in the output.
  const std::string payload = std::string("Exif\0\0", 6) + "II*\0" + std::string("\x08\0\0\0\0\0", 6) +
                              "camera-serial-4711";
  // A JPEG segment length counts its own two bytes but not the marker: the 34-byte payload (6 + 4
  // + 6 + 18) gives 36, written high byte first as 0x00 0x24.
  const size_t length = payload.size() + 2;
  std::string segment = "\xFF\xE1";
  segment += static_cast<char>(length >> 8);
  segment += static_cast<char>(length & 0xFF);
  // SOI stays first, the new segment goes right behind it, and the rest of the original file
  // follows unchanged.
  return jpeg.substr(0, 2) + segment + payload + jpeg.substr(2);
}

TEST_F(WorkTest, MetadataCarriedOnlyWhenKept) {
  dir.Write("Trip/exif.jpg", WithExif(fixtures::JpegBytes(640, 480, 98)));
  Scan();
  {
    // The default options keep metadata; this run is destroyed at the end of the block, before out
    // is removed.
    Work::QRun run(dialogs, quiet);
    ASSERT_EQ(Run(run), RunPhase::Finished) << Said();
    ASSERT_TRUE(Item("exif.jpg").Converted);
    EXPECT_NE(fixtures::ReadAll(out + "/Trip/exif.jpg").find("camera-serial-4711"), std::string::npos);
  }
  fs::remove_all(out);
  options.keepExif = false;
  // Scan is called again after out is removed because Scan is what recreates the output folder.
  Scan();
  Work::QRun run(dialogs, quiet);
  ASSERT_EQ(Run(run), RunPhase::Finished) << Said();
  ASSERT_TRUE(Item("exif.jpg").Converted);
  EXPECT_EQ(fixtures::ReadAll(out + "/Trip/exif.jpg").find("camera-serial-4711"), std::string::npos);
}

// A photo-like picture as packed RGB rows (as it should be seen).
std::vector<uint8_t> PhotoRgb(int width, int height) {
  ImgBasic::Qimg img;
  fixtures::FillPhotoLike(img, width, height);
  std::vector<uint8_t> rgb(img.data, img.data + img.size);
  // Swapping the first and third byte of each three-byte pixel reverses the channel order of the
  // filled picture into RGB.
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
  // The vector holds its own copy of the bytes, so the picture can be freed before returning.
  ImgBasic::ImgFree(img);
  return rgb;
}

// How a camera stores `shown` (width x height) under EXIF orientation o:
// displayed pixel (x, y) sits at the stored pixel the tag's definition names.
std::vector<uint8_t> StoredAs(int o, const std::vector<uint8_t>& shown, int width, int height, int& sw, int& sh) {
  // Orientations 5 to 8 turn the picture by a quarter, so the stored picture has its width and
  // height exchanged.
  const bool quarter = o >= 5;
  sw = quarter ? height : width;
  sh = quarter ? width : height;
  std::vector<uint8_t> stored(shown.size());
  // Walks every displayed pixel and writes it where the stored picture keeps it; e.g. o = 6 with
  // 320 x 200 gives sw = 200, sh = 320, and displayed (0, 0) lands at stored (0, 319).
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int sx = x, sy = y;
      switch (o) {
        case 2: sx = sw - 1 - x; break;
        case 3: sx = sw - 1 - x; sy = sh - 1 - y; break;
        case 4: sy = sh - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = sh - 1 - x; break;
        case 7: sx = sw - 1 - y; sy = sh - 1 - x; break;
        case 8: sx = sw - 1 - y; sy = x; break;
        // Orientation 1, and any value outside 2 to 8, stores the picture exactly as shown.
        default: break;
      }
      // Each pixel is three bytes, so both offsets are (row * row width + column) * 3, with the
      // stored row width sw.
      std::copy_n(&shown[(static_cast<size_t>(y) * width + x) * 3], 3, &stored[(static_cast<size_t>(sy) * sw + sx) * 3]);
    }
  return stored;
}

// A camera-style JPEG of `shown` stored under orientation o.
std::string CameraJpeg(int o, const std::vector<uint8_t>& shown, int width, int height) {
  int sw = 0, sh = 0;
  std::vector<uint8_t> stored = StoredAs(o, shown, width, height, sw, sh);
  // Encodes the stored pixels at sw x sh, then adds an APP1 segment that carries the EXIF payload
  // for orientation o.
  return jpegfix::WithSegments(jpegfix::Encode(stored, sw, sh, 3, JCS_YCbCr, 98),
                               jpegfix::Segment(0xE1, jpegfix::ExifPayload(o, o % 2 == 0)));
}

TEST_F(WorkTest, OrientationIsAppliedWhenMetadataIsDropped) {
  const int width = 320, height = 200;
  const std::vector<uint8_t> shown = PhotoRgb(width, height);
  // Writes o1.jpg to o8.jpg, one file per orientation, all showing the same picture.
  for (int o = 1; o <= 8; ++o) dir.Write("Trip/o" + std::to_string(o) + ".jpg", CameraJpeg(o, shown, width, height));
  options.keepExif = false;
  Scan();
  Work::QRun run(dialogs, quiet);
  ASSERT_EQ(Run(run), RunPhase::Finished) << Said();
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    const std::string name = "o" + std::to_string(o) + ".jpg";
    ASSERT_TRUE(Item(name).Converted);
    const std::string written = fixtures::ReadAll(out + "/Trip/" + name);
    // With metadata dropped, the orientation can survive only by turning the pixels, so each
    // output must lack EXIF, have the shown size and match the shown picture closely.
    EXPECT_FALSE(jpegfix::HasSegment(written, 0xE1, "Exif"));
    jpegfix::Decoded d = jpegfix::Decode(written);
    ASSERT_EQ(d.width, width);
    ASSERT_EQ(d.height, height);
    // The 6.0 bound on the mean difference leaves room for re-encoding loss.
    EXPECT_LT(jpegfix::MeanDiff(d.pixels, shown), 6.0);
  }
}

TEST_F(WorkTest, OrientationTravelsInTheTagWhenMetadataIsKept) {
  const int width = 320, height = 200;
  const std::vector<uint8_t> shown = PhotoRgb(width, height);
  int sw = 0, sh = 0;
  // Orientation 6 stores the 320 x 200 picture as 200 x 320; with metadata kept, the output must
  // keep that stored layout together with the tag.
  const std::vector<uint8_t> stored = StoredAs(6, shown, width, height, sw, sh);
  dir.Write("Trip/side.jpg", CameraJpeg(6, shown, width, height));
  Scan();
  Work::QRun run(dialogs, quiet);
  ASSERT_EQ(Run(run), RunPhase::Finished) << Said();
  ASSERT_TRUE(Item("side.jpg").Converted);
  const std::string path = out + "/Trip/side.jpg";
  EXPECT_EQ(ExifOrientation::FromJpegFile(path), 6);
  jpegfix::Decoded d = jpegfix::Decode(fixtures::ReadAll(path));
  ASSERT_EQ(d.width, sw);
  ASSERT_EQ(d.height, sh);
  EXPECT_LT(jpegfix::MeanDiff(d.pixels, stored), 6.0);
}

TEST_F(WorkTest, OrientationIsAppliedBeforeTheSizeLimit) {
  // Stored 2400 x 600 (a panorama by its stored shape), shown 600 x 2400: an
  // ordinary tall picture, reduced to the 1 mpix limit.
  const int width = 600, height = 2400;
  dir.Write("Trip/tall.jpg", CameraJpeg(6, PhotoRgb(width, height), width, height));
  options.keepExif = false;
  // 600 x 2400 is 1.44 Mpix; scaling both sides by the square root of 1/1.44, which is 5/6, gives
  // the expected 500 x 2000.
  options.mpixRow = OptionTables::MpixToRow(1000000);
  Scan();
  Work::QRun run(dialogs, quiet);
  ASSERT_EQ(Run(run), RunPhase::Finished) << Said();
  jpegfix::Decoded d = jpegfix::Decode(fixtures::ReadAll(out + "/Trip/tall.jpg"));
  EXPECT_EQ(d.width, 500);
  EXPECT_EQ(d.height, 2000);
}

TEST_F(WorkTest, PrintFilesAreCopiedByteForByte) {
  const std::vector<uint8_t> rgb = PhotoRgb(320, 240);
  std::vector<uint8_t> cmyk;
  // Builds four bytes per pixel from the three RGB values, with a constant fourth channel of 40.
  for (size_t i = 0; i < rgb.size(); i += 3) cmyk.insert(cmyk.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 40});
  const std::string cmykJpeg = dir.Write("Trip/print.jpg", jpegfix::Encode(cmyk, 320, 240, 4, JCS_CMYK, 98));
  // The YCCK version also carries a 3000-byte CMYK profile split into segments.
  const std::string ycckJpeg = dir.Write(
      "Trip/print-ycck.jpg",
      jpegfix::WithSegments(jpegfix::Encode(cmyk, 320, 240, 4, JCS_YCCK, 98),
                            jpegfix::ProfileSegments(jpegfix::Profile("CMYK", 3000), 2000)));
  // Under both settings of keepExif, these files must stay unconverted and identical to their
  // input.
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    fs::remove_all(out);
    options.keepExif = keep;
    Scan();
    Work::QRun run(dialogs, quiet);
    ASSERT_EQ(Run(run), RunPhase::Finished) << Said();
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_FALSE(Item("print.jpg").Converted);
    EXPECT_FALSE(Item("print-ycck.jpg").Converted);
    EXPECT_EQ(fixtures::ReadAll(out + "/Trip/print.jpg"), fixtures::ReadAll(cmykJpeg));
    EXPECT_EQ(fixtures::ReadAll(out + "/Trip/print-ycck.jpg"), fixtures::ReadAll(ycckJpeg));
  }
}

TEST_F(WorkTest, GreyScanStaysGreyWithItsProfile) {
  // 1200 x 1000 is above the 1 mpix limit: reduced, and still grey.
  ImgBasic::Qimg photo;
  fixtures::FillPhotoLike(photo, 1200, 1000);
  std::vector<uint8_t> levels(photo.data, photo.data + photo.size);
  // Takes the middle byte of each three-byte pixel as its grey level, in place; the index i*3+1
  // never falls below i, so no byte is read after it has been overwritten.
  for (size_t i = 0; i < levels.size() / 3; ++i) levels[i] = levels[i * 3 + 1];
  // Drops the two thirds that are no longer used.
  levels.resize(levels.size() / 3);
  ImgBasic::ImgFree(photo);
  const std::string profile = jpegfix::Profile("GRAY", 400);
  dir.Write("Trip/scan.jpg", jpegfix::WithSegments(jpegfix::Encode(levels, 1200, 1000, 1, JCS_GRAYSCALE, 98),
                                                   jpegfix::ProfileSegments(profile, 60000)));
  // Each limit is run once with metadata kept and once with it dropped: four runs on one input.
  for (int32_t limit : {OptionTables::kKeepDimensions, 1000000})
    for (bool keep : {true, false}) {
      SCOPED_TRACE(testing::Message() << limit << (keep ? " keep" : " drop"));
      fs::remove_all(out);
      options.keepExif = keep;
      options.mpixRow = OptionTables::MpixToRow(limit);
      Scan();
      Work::QRun run(dialogs, quiet);
      ASSERT_EQ(Run(run), RunPhase::Finished) << Said();
      ASSERT_TRUE(Item("scan.jpg").Converted);
      const std::string written = fixtures::ReadAll(out + "/Trip/scan.jpg");
      // A single frame component means the output is still greyscale, and the grey profile must
      // come back whole.
      EXPECT_EQ(jpegfix::FrameComponents(written), 1);
      EXPECT_EQ(jpegfix::CarriedProfile(written), profile);
      // 1200 x 1000 is 1.2 Mpix; scaling by the square root of 1/1.2 (about 0.913) gives a width
      // of about 1095.4, expected as 1095, while kKeepDimensions leaves 1200.
      EXPECT_EQ(jpegfix::Decode(written).width, limit == 1000000 ? 1095 : 1200);
    }
}

TEST_F(WorkTest, ColourProfileTravelsEvenWithoutMetadata) {
  // A 90000-byte profile split at 60000 bytes per segment takes two segments, and the output must
  // reassemble both of them.
  const std::string profile = jpegfix::Profile("RGB ", 90000);  // two chunks
  dir.Write("Trip/adobe.jpg",
            jpegfix::WithSegments(jpegfix::Encode(PhotoRgb(480, 320), 480, 320, 3, JCS_YCbCr, 98),
                                  jpegfix::Segment(0xE1, jpegfix::ExifPayload(1, true)) +
                                      jpegfix::ProfileSegments(profile, 60000) + jpegfix::PictureIndexSegment()));
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    fs::remove_all(out);
    options.keepExif = keep;
    Scan();
    Work::QRun run(dialogs, quiet);
    ASSERT_EQ(Run(run), RunPhase::Finished) << Said();
    ASSERT_TRUE(Item("adobe.jpg").Converted);
    const std::string written = fixtures::ReadAll(out + "/Trip/adobe.jpg");
    EXPECT_EQ(jpegfix::CarriedProfile(written), profile);
    // The profile travels in both runs, but EXIF only when metadata is kept.
    EXPECT_EQ(jpegfix::HasSegment(written, 0xE1, "Exif"), keep);
    if (keep) {
      // When kept, EXIF must be the first segment, right after SOI.
      EXPECT_EQ(written.substr(2, 2), "\xFF\xE1");
    }
    // No APP2 segment tagged MPF may reach the output, whether or not metadata is kept.
    EXPECT_FALSE(jpegfix::HasSegment(written, 0xE2, "MPF"));
  }
}

TEST_F(WorkTest, ProgressiveOutputHasTheSamePixelsAsBaseline) {
  dir.Write("Trip/photo.jpg", fixtures::JpegBytes(640, 480, 98));
  // written[false] holds the baseline output and written[true] the progressive one, since a bool
  // indexes as 0 and 1.
  std::string written[2];
  for (bool progressive : {false, true}) {
    fs::remove_all(out);
    options.progressive = progressive;
    Scan();
    Work::QRun run(dialogs, quiet);
    ASSERT_EQ(Run(run), RunPhase::Finished) << Said();
    ASSERT_TRUE(Item("photo.jpg").Converted);
    written[progressive] = fixtures::ReadAll(out + "/Trip/photo.jpg");
  }
  jpegfix::Decoded baseline = jpegfix::Decode(written[0]), progressive = jpegfix::Decode(written[1]);
  EXPECT_FALSE(baseline.progressive);
  EXPECT_TRUE(progressive.progressive);
  // The decoded pixels of both outputs must match exactly, and the progressive file must be the
  // smaller of the two.
  EXPECT_EQ(baseline.pixels, progressive.pixels);
  EXPECT_LT(written[1].size(), written[0].size());
}

TEST_F(WorkTest, KeepsTimesAndPermissionsOfReencodedFiles) {
  std::string big = dir.Write("Trip/big.jpg", fixtures::JpegBytes(640, 480, 98));
  ::chmod(big.c_str(), 0640);
  struct timespec times[2] = {{1300000000, 0}, {1300000000, 500000000}};
  ::utimensat(AT_FDCWD, big.c_str(), times, 0);
  Scan();
  Work::QRun run(dialogs, quiet);
  ASSERT_EQ(Run(run), RunPhase::Finished) << Said();
  struct stat st {};
  ASSERT_EQ(::stat((out + "/Trip/big.jpg").c_str(), &st), 0);
  EXPECT_TRUE(Item("big.jpg").Converted);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Only the whole seconds of the modification time are checked, not the half second that was also
  // set.
  EXPECT_EQ(st.st_mtim.tv_sec, 1300000000);
}

TEST_F(WorkTest, SizeLimitReducesLargePictures) {
  dir.Write("Trip/big.jpg", fixtures::JpegBytes(1600, 1200, 90));
  options.mpixRow = OptionTables::MpixToRow(1000000);
  Scan();
  Work::QRun run(dialogs, quiet);
  ASSERT_EQ(Run(run), RunPhase::Finished) << Said();
  // 1600 x 1200 is 1.92 Mpix; scaling by the square root of 1/1.92 (about 0.7217) gives 1154.7 x
  // 866.0, expected as 1155 x 866.
  EXPECT_EQ(run.Stats().maxInputPixels, 1600 * 1200);
  EXPECT_EQ(run.Stats().maxOutputPixels, 1155 * 866);
  Conform::UniInfoRec info;
  // Reads the written file's dimensions back through Conform::UniInfo rather than trusting the
  // run's statistics.
  ASSERT_TRUE(Conform::UniInfo(out + "/Trip/big.jpg", info));
  EXPECT_EQ(info.picture.width, 1155);
  EXPECT_EQ(info.picture.height, 866);
}

TEST_F(WorkTest, OtherFormatsOnlyWithTheOption) {
  std::string bmp = dir.Write("Trip/scan.bmp", fixtures::BmpBytes(200, 150));
  // With the default options, the BMP is copied unchanged.
  Scan();
  {
    Work::QRun run(dialogs, quiet);
    ASSERT_EQ(Run(run), RunPhase::Finished) << Said();
    EXPECT_EQ(fixtures::ReadAll(out + "/Trip/scan.bmp"), fixtures::ReadAll(bmp));
  }
  fs::remove_all(out);
  // With convertOtherFormats set, the BMP is written as scan.jpg and no scan.bmp appears.
  options.convertOtherFormats = true;
  Scan();
  Work::QRun run(dialogs, quiet);
  ASSERT_EQ(Run(run), RunPhase::Finished) << Said();
  EXPECT_TRUE(Item("scan.bmp").Converted) << Item("scan.bmp").Note;
  EXPECT_TRUE(fs::exists(out + "/Trip/scan.jpg"));
  EXPECT_FALSE(fs::exists(out + "/Trip/scan.bmp"));
}

TEST_F(WorkTest, ConvertedNameNeverOverwritesAnotherFile) {
  // scan.bmp would become scan.jpg, which is another input picture.
  std::string bmp = dir.Write("Trip/scan.bmp", fixtures::BmpBytes(200, 150));
  // scan.jpg and IMG.jpg are small pictures expected to be copied unchanged, so their bytes
  // identify them in the output.
  std::string jpg = dir.Write("Trip/scan.jpg", fixtures::JpegBytes(64, 48, 30));
  // IMG.JPG lower-cased would land on IMG.jpg.
  std::string upper = dir.Write("Trip/IMG.JPG", fixtures::JpegBytes(320, 240, 98, 4));
  std::string lower = dir.Write("Trip/IMG.jpg", fixtures::JpegBytes(64, 48, 30, 5));
  options.convertOtherFormats = true;
  Scan();
  Work::QRun run(dialogs, quiet);
  ASSERT_EQ(Run(run), RunPhase::Finished) << Said();
  const std::string root = out + "/Trip/";
  // scan.bmp is expected under its own name, unchanged, since its converted name already belongs
  // to scan.jpg.
  EXPECT_EQ(fixtures::ReadAll(root + "scan.bmp"), fixtures::ReadAll(bmp));
  EXPECT_EQ(fixtures::ReadAll(root + "scan.jpg"), fixtures::ReadAll(jpg));
  EXPECT_EQ(fixtures::ReadAll(root + "IMG.jpg"), fixtures::ReadAll(lower));
  // An IMG.JPG must exist beside IMG.jpg, which keeps the lower-case input's bytes.
  EXPECT_TRUE(fs::exists(root + "IMG.JPG"));
  EXPECT_EQ(run.Stats().filesDone, 4);
}

TEST_F(WorkTest, DamagedPictureIsNeverRereadAsAnotherFormat) {
  // Not a JPEG, but exactly the size of a bare 640x480 Bayer mosaic, which is
  // recognised by size alone: it must not come out as a "converted" picture.
  std::string junk(640 * 480, '\0');
  // Fills exactly 640 * 480 bytes with a deterministic, non-uniform pattern.
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 7919) >> 3);
  std::string path = dir.Write("Trip/damaged.jpg", junk);
  Scan();
  // One Yes is queued for the question a failed file may raise, so the run can go on to the end.
  dialogs.answers = {DialogService::Answer::Yes};
  Work::QRun run(dialogs, quiet);
  ASSERT_EQ(Run(run), RunPhase::Finished) << Said();
  EXPECT_FALSE(Item("damaged.jpg").Converted);
  // Whatever the reader made of it, the file is in the copy, byte for byte.
  ASSERT_TRUE(fs::is_regular_file(out + "/Trip/damaged.jpg"));
  EXPECT_EQ(fixtures::ReadAll(out + "/Trip/damaged.jpg"), junk);
  // The single file counts as done.
  EXPECT_EQ(run.Stats().filesDone, 1);
}

TEST_F(WorkTest, FailedFileAskedAndRunGoesOn) {
  std::string good = fixtures::JpegBytes(640, 480, 98);
  dir.Write("Trip/a_broken.jpg", good.substr(0, good.size() / 3));
  dir.Write("Trip/b_good.jpg", good);
  Scan();
  dialogs.answers = {DialogService::Answer::Yes};
  Work::QRun run(dialogs, quiet);
  // What the front ends read from the run while the question is open.
  std::string fileWhenAsked;
  bool copiedWhenAsked = false;
  // Runs while the question is open; run is captured by reference and is already constructed when
  // this is called.
  dialogs.onQuestion = [&] {
    fileWhenAsked = run.Stats().currentInputPath;
    copiedWhenAsked = run.Stats().currentCopiedAfterError;
  };
  RunPhase phase = Run(run);
  auto& broken = Item("a_broken.jpg");
  // The first third of a valid JPEG must fail to decode, or the rest of this test proves nothing.
  ASSERT_TRUE(broken.Failed) << "the truncated JPEG decoded";
  EXPECT_EQ(fileWhenAsked, dir / "Trip/a_broken.jpg");
  EXPECT_TRUE(copiedWhenAsked);
  EXPECT_EQ(phase, RunPhase::Finished);
  ASSERT_EQ(dialogs.questions.size(), 1u);
  EXPECT_NE(dialogs.questions[0].text.find("\r\nContinue anyway?"), std::string::npos);
  EXPECT_EQ(dialogs.questions[0].defaultButton, DialogService::DefaultButton::No);
  EXPECT_TRUE(broken.Processed);
  EXPECT_TRUE(Item("b_good.jpg").Converted);
  // The damaged picture is still in the copy, unchanged, and counted as saved.
  EXPECT_EQ(fixtures::ReadAll(out + "/Trip/a_broken.jpg"), good.substr(0, good.size() / 3));
  // Both files count as done, and one of them as copied after an error.
  EXPECT_EQ(run.Stats().filesDone, 2);
  EXPECT_EQ(run.Stats().copiedAfterError, 1);
}

TEST_F(WorkTest, FailedFileAnsweredNoInterrupts) {
  std::string good = fixtures::JpegBytes(640, 480, 98);
  dir.Write("Trip/a_broken.jpg", good.substr(0, good.size() / 3));
  dir.Write("Trip/b_good.jpg", good);
  Scan();
  // No answer is queued here, and the run is expected to stop on the failed file.
  Work::QRun run(dialogs, quiet);
  RunPhase phase = Run(run);
  ASSERT_TRUE(Item("a_broken.jpg").Failed) << "the truncated JPEG decoded";
  EXPECT_EQ(phase, RunPhase::Interrupted);
  EXPECT_TRUE(fs::exists(out + "/Trip/a_broken.jpg"));
  EXPECT_EQ(dialogs.questions.size(), 1u);
  // Nothing after the failed entry was handled.
  bool after = false;
  for (const auto& item : page.items) {
    if (after) {
      EXPECT_FALSE(item.Processed) << item.FileName;
    }
    if (item.FileName == "a_broken.jpg") after = true;
  }
}

// Damaged versions of a picture: cut in the middle, cut before the last few
// bytes, and with a run of bytes flipped in the middle.
std::vector<std::pair<std::string, std::string>> DamagedVersions(const std::string& bytes) {
  std::string flipped = bytes;
  // Inverts up to 16 bytes starting at the middle; the second bound stops at the end of inputs
  // shorter than 32 bytes.
  for (size_t i = flipped.size() / 2; i < flipped.size() / 2 + 16 && i < flipped.size(); ++i)
    flipped[i] = static_cast<char>(~flipped[i]);
  return {{"half", bytes.substr(0, bytes.size() / 2)},
          {"cut", bytes.substr(0, bytes.size() > 8 ? bytes.size() - 8 : 0)},
          {"flipped", flipped}};
}

// Whatever the damage, every kept file is in the copy: converted, or byte for
// byte under its own name; a failure is reported and names the file.
TEST_F(WorkTest, DamagedPicturesOfEveryFormatAreInTheCopy) {
  // A generated JPEG and BMP always run; the corpus adds one real file for each other format.
  std::vector<std::pair<std::string, std::string>> sources = {
      {"photo.jpg", fixtures::JpegBytes(320, 240, 95)},
      {"scan.bmp", fixtures::BmpBytes(120, 90)},
  };
  // Real files of the other formats, from the corpus.
  REQUIRE_CORPUS();
  const std::string corpus = CorpusDir();
  for (const char* rel : {"png/basn2c08.png", "png/basi3p02.png", "gif/hopper.gif", "tiff/hopper.iccprofile.tif",
                          "tga/200x32_rgb_bl_rle.tga", "pcx/pil184.pcx", "ppm/hopper.ppm", "sgi/hopper.rgb",
                          "ras/hopper.ras", "jp2/test-card-lossless.jp2", "bmp/g/pal4rle.bmp"}) {
    ASSERT_TRUE(fs::is_regular_file(corpus + "/" + rel)) << rel;
    // Only the file name is kept, so all inputs sit flat under Trip.
    sources.push_back({fs::path(rel).filename().string(), fixtures::ReadAll(corpus + "/" + rel)});
  }
  std::map<std::string, std::string> inputs;
  for (const auto& [name, bytes] : sources)
    for (const auto& [kind, damaged] : DamagedVersions(bytes)) {
      // Each damaged copy is named kind-name, e.g. half-photo.jpg, and remembered for the byte
      // comparison.
      const std::string file = kind + "-" + name;
      inputs[file] = damaged;
      dir.Write("Trip/" + file, damaged);
    }
  // All three conversion options are on, so a conversion is tried for every format.
  options.convertOtherFormats = options.convert8 = options.convert32 = true;
  Scan();
  // One Yes per input file, enough to answer a question on every file.
  dialogs.answers.assign(inputs.size(), DialogService::Answer::Yes);
  Work::QRun run(dialogs, quiet);
  ASSERT_EQ(Run(run), RunPhase::Finished) << Said();

  int failed = 0;
  for (const auto& item : page.items) {
    SCOPED_TRACE(item.FileName);
    const std::string own = out + "/Trip/" + item.FileName;
    // A converted item only has to report a positive output size; every other item must be in the
    // copy, byte for byte, under its own name.
    if (item.Converted) {
      EXPECT_GT(item.OutputSize, 0);
      continue;
    }
    EXPECT_EQ(fixtures::ReadAll(own), inputs[item.FileName]) << "missing or changed";
    if (item.Failed) {
      ++failed;
      EXPECT_FALSE(item.Note.empty());
    }
  }
  // At least one damaged file must fail, and each failure must match exactly one copy after error
  // and one question.
  EXPECT_GT(failed, 0);
  EXPECT_EQ(run.Stats().copiedAfterError, failed);
  EXPECT_EQ(run.Stats().filesDone, static_cast<int32_t>(page.items.size()));
  EXPECT_EQ(dialogs.questions.size(), static_cast<size_t>(failed));
}

TEST_F(WorkTest, JpegWithoutEndMarkerConverts) {
  const std::string jpeg = fixtures::JpegBytes(640, 480, 98);
  // Drops the last two bytes, the EOI marker, from a valid JPEG.
  dir.Write("Trip/no-eoi.jpg", jpeg.substr(0, jpeg.size() - 2));
  Scan();
  Work::QRun run(dialogs, quiet);
  ASSERT_EQ(Run(run), RunPhase::Finished) << Said();
  // A missing end marker alone must not raise a question.
  EXPECT_TRUE(dialogs.questions.empty()) << Said();
  EXPECT_TRUE(Item("no-eoi.jpg").Converted);
}

// A header claiming 30000 x 30000 pixels over a few hundred bytes: copied,
// reported, and not taken as the largest input picture.
TEST_F(WorkTest, HostileHeaderDoesNotCountAsLargestPicture) {
  std::string jpeg = fixtures::JpegBytes(16, 16, 90);
  // Walks the segments from just after SOI: pos sits on a marker's 0xFF byte, pos + 2 and pos + 3
  // hold the big-endian segment length, and each step skips the marker plus that length.
  for (size_t pos = 2; pos + 9 < jpeg.size();) {
    // In an SOF0 header, one precision byte follows the length, then the height at pos + 5 and the
    // width at pos + 7, each two bytes high first; both are set to 30000.
    if (static_cast<uint8_t>(jpeg[pos + 1]) == 0xC0) {
      jpeg[pos + 5] = jpeg[pos + 7] = static_cast<char>(30000 >> 8);
      jpeg[pos + 6] = jpeg[pos + 8] = static_cast<char>(30000 & 0xFF);
      break;
    }
    pos += 2 + static_cast<uint8_t>(jpeg[pos + 2]) * 256u + static_cast<uint8_t>(jpeg[pos + 3]);
  }
  dir.Write("Trip/hostile.jpg", jpeg);
  dir.Write("Trip/real.jpg", fixtures::JpegBytes(640, 480, 98));
  Scan();
  // A Yes for the question the failed file raises.
  dialogs.answers = {DialogService::Answer::Yes};
  Work::QRun run(dialogs, quiet);
  ASSERT_EQ(Run(run), RunPhase::Finished) << Said();
  EXPECT_TRUE(Item("hostile.jpg").Failed);
  EXPECT_EQ(fixtures::ReadAll(out + "/Trip/hostile.jpg"), jpeg);
  // The largest input stays real.jpg's 640 x 480, not the claimed 30000 x 30000.
  EXPECT_EQ(run.Stats().maxInputPixels, 640 * 480);
}

// Collisions in the run folder, made with a plain folder: the names a
// case-insensitive volume would report as taken already exist. Whatever the
// path (re-encoded or copied, extension lower-cased or not), nothing present
// is replaced and the new file takes the first free numbered name.
// Also on volumes without RENAME_NOREPLACE or hard links, played through the
// writers' seam.
TEST_F(WorkTest, TakenNamesAreNeverReplaced) {
  // Each case crosses extension lower-casing with a picture expected to be re-encoded (640 x 480)
  // or copied (64 x 48).
  struct Case {
    bool lowerCase;
    bool reencoded;
  } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
  // The first volume has empty calls; each fallback from noreplace::Fallbacks follows it.
  std::vector<noreplace::Volume> volumes = {{"NoReplaceRename", {}}};
  for (const auto& v : noreplace::Fallbacks()) volumes.push_back(v);
  for (const noreplace::Volume& volume : volumes)
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(volume.name) + ", " + (c.lowerCase ? "lower-case" : "own case") +
                 (c.reencoded ? ", re-encoded" : ", copied"));
    // Lives only for this case's iteration.
    noreplace::Playing playing(volume);
    TempDir d;
    const std::string inFolder = d / "in/";
    const std::string outFolder = d / "out/";
    const std::string picture = c.reencoded ? fixtures::JpegBytes(640, 480, 98) : fixtures::JpegBytes(64, 48, 30);
    d.Write("in/IMG_1.JPG", picture);
    // Both case variants are taken, as on a FAT card holding img_1.jpg.
    d.Write("out/IMG_1.JPG", "earlier upper");
    d.Write("out/IMG_1.jpg", "earlier lower");
    d.Write("out/IMG_1 (2).JPG", "earlier numbered");

    // Only lowerCaseExt changes between cases; every other option is the fixture's.
    options.lowerCaseExt = c.lowerCase;
    InputScan::QItemData entry;
    entry.FileName = "IMG_1.JPG";
    entry.Folder = inFolder;
    entry.Keep = true;
    // Drives one entry directly, without Scan or a job: the run options are set first, then the
    // single file goes from inFolder to outFolder.
    Work::QRun run(dialogs, quiet);
    run.SetRunOptions(RunOptions::Make(options, ExtLists::BuildExtensionLists()));
    run.Work_ConvertSingleFile(entry, inFolder, outFolder);

    // The three earlier files keep their content.
    EXPECT_EQ(fixtures::ReadAll(outFolder + "IMG_1.JPG"), "earlier upper");
    EXPECT_EQ(fixtures::ReadAll(outFolder + "IMG_1.jpg"), "earlier lower");
    EXPECT_EQ(fixtures::ReadAll(outFolder + "IMG_1 (2).JPG"), "earlier numbered");
    const std::string written = outFolder + "IMG_1 (3).JPG";
    EXPECT_EQ(run.Stats().currentOutputPath, written);
    EXPECT_EQ(entry.Converted, c.reencoded);
    if (c.reencoded)
      EXPECT_EQ(fixtures::ReadAll(written).substr(0, 2), "\xFF\xD8");
    else
      EXPECT_EQ(fixtures::ReadAll(written), picture);
    EXPECT_EQ(run.Stats().renamedFiles, 1);
    EXPECT_EQ(run.Stats().filesDone, 1);
    // The entry's note names the numbered file it was written to.
    EXPECT_NE(entry.Note.find("IMG_1 (3).JPG"), std::string::npos) << entry.Note;
    // On a volume whose calls include link, three link calls show that the fallback path was
    // taken.
    if (volume.calls.link) {
      EXPECT_EQ(noreplace::linkCalls, 3) << "the fallback was not taken";
    }
    // Nothing else: no temporary file, no leftover claim.
    int files = 0;
    for (auto& e : fs::directory_iterator(outFolder)) files += e.is_regular_file() ? 1 : 0;
    // Four files: the three earlier ones and the new one.
    EXPECT_EQ(files, 4);
  }
}

// Two inputs that differ only in letter case, one re-encoded into the other's
// lower-case name: both end up in the run folder.
TEST_F(WorkTest, CaseVariantInputsBothSurvive) {
  const std::string upper = fixtures::JpegBytes(640, 480, 98, 7);
  const std::string lower = fixtures::JpegBytes(64, 48, 30, 8);
  dir.Write("Trip/IMG_1.JPG", upper);
  dir.Write("Trip/img_1.jpg", lower);
  Scan();
  Work::QRun run(dialogs, quiet);
  ASSERT_EQ(Run(run), RunPhase::Finished) << Said();
  int files = 0;
  for (auto& e : fs::directory_iterator(out + "/Trip")) files += e.is_regular_file() ? 1 : 0;
  // Exactly two files, with the lower-case input's bytes intact under its own name.
  EXPECT_EQ(files, 2);
  EXPECT_EQ(fixtures::ReadAll(out + "/Trip/img_1.jpg"), lower);
  EXPECT_EQ(run.Stats().filesDone, 2);
}

// A FAT image mounted through FUSE: a real case-insensitive volume, when the
// machine has the tools and may mount; the test skips otherwise.
class FatVolume {
 public:
  // mounted_ stays false unless /dev/fuse is usable, the image is made and formatted, the mount
  // succeeds and the mounted volume folds letter case.
  FatVolume(const std::string& image, const std::string& mountPoint) : mountPoint_(mountPoint) {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return;
    fs::create_directories(mountPoint);
    // A 32 MiB image formatted as FAT; the tools' output is discarded.
    const std::string make = "truncate -s 32M '" + image + "' && mkfs.vfat '" + image + "' >/dev/null 2>&1";
    const std::string mount = "fusefat -o rw+ '" + image + "' '" + mountPoint + "' >/dev/null 2>&1";
    // The && chain stops at the first failing step, so a failed format never tries to mount and a
    // failed mount is never probed.
    mounted_ = std::system(make.c_str()) == 0 && std::system(mount.c_str()) == 0 && IsCaseInsensitive();
  }
  ~FatVolume() {
    // Unmounts only what this object mounted.
    if (mounted_) std::system(("fusermount -u '" + mountPoint_ + "' >/dev/null 2>&1").c_str());
  }
  bool Mounted() const { return mounted_; }

 private:
  // Writes PROBE.TXT, checks whether probe.txt then exists, and removes the probe either way.
  bool IsCaseInsensitive() const {
    const std::string probe = mountPoint_ + "/PROBE.TXT";
    std::ofstream(probe) << "x";
    const bool folded = fs::exists(mountPoint_ + "/probe.txt");
    fs::remove(probe);
    return folded;
  }
  std::string mountPoint_;
  bool mounted_ = false;
};

TEST_F(WorkTest, CaseVariantsOnAFatVolumeBothSurvive) {
  FatVolume volume(dir / "fat.img", dir / "fat");
  if (!volume.Mounted()) GTEST_SKIP() << "no FAT volume can be mounted here (mkfs.vfat, fusefat, /dev/fuse)";
  // The run writes into the mounted volume, so its case folding applies to the output.
  out = dir / "fat/out";
  const std::string upper = fixtures::JpegBytes(640, 480, 98, 7);
  const std::string lower = fixtures::JpegBytes(64, 48, 30, 8);
  dir.Write("Trip/IMG_1.JPG", upper);
  dir.Write("Trip/img_1.jpg", lower);
  // The two notes files differ only in letter case, and so does the pair of pictures.
  dir.Write("Trip/Notes.txt", "upper notes");
  dir.Write("Trip/notes.TXT", "lower notes");
  Scan();
  Work::QRun run(dialogs, quiet);
  ASSERT_EQ(Run(run), RunPhase::Finished) << Said();
  std::vector<std::string> contents;
  for (auto& e : fs::directory_iterator(out + "/Trip"))
    if (e.is_regular_file()) contents.push_back(fixtures::ReadAll(e.path().string()));
  // Four files must come out; the re-encoded upper-case picture is not compared by bytes, the
  // other three are.
  EXPECT_EQ(contents.size(), 4u);
  EXPECT_NE(std::find(contents.begin(), contents.end(), lower), contents.end());
  EXPECT_NE(std::find(contents.begin(), contents.end(), "upper notes"), contents.end());
  EXPECT_NE(std::find(contents.begin(), contents.end(), "lower notes"), contents.end());
  // One rename for each pair whose names collide on the folded volume.
  EXPECT_EQ(run.Stats().renamedFiles, 2);
  EXPECT_EQ(run.Stats().filesDone, 4);
}

// A copy the user stops half way leaves no file and counts nothing.
TEST_F(WorkTest, StoppedCopyIsNotCounted) {
  // 3 << 20 is a 3 MiB file of x bytes.
  dir.Write("Trip/big.raw", std::string(3 << 20, 'x'));
  Scan();
  class StopInCopy : public Work::ProgressView {
   public:
    Work::QRun* run = nullptr;
    int calls = 0;
    void ProcessEvents() override {
      // Aborts on the second ProcessEvents call.
      if (++calls == 2 && run) run->RequestAbort();  // the first chunk's refresh
    }
  } progress;
  Work::QRun run(dialogs, progress);
  progress.run = &run;
  EXPECT_EQ(Run(run), RunPhase::Interrupted);
  EXPECT_EQ(run.Stats().filesDone, 0);
  EXPECT_EQ(run.Stats().bytesOut, 0);
  EXPECT_EQ(run.Stats().bytesIn, 0);
  // fs::is_empty throws for a missing path, so this also requires the run folder to exist, with no
  // partial copy left in it.
  EXPECT_TRUE(fs::is_empty(out + "/Trip"));
}

// Kept times are the input's as they were before it was read for decoding.
TEST_F(WorkTest, KeptAccessTimeIsTheInputs) {
  const std::string big = dir.Write("Trip/big.jpg", fixtures::JpegBytes(640, 480, 98));
  // Access time 1200000000 and modification time 1300000000, set apart so each can be told from
  // the other.
  struct timespec times[2] = {{1200000000, 0}, {1300000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, big.c_str(), times, 0), 0);
  Scan();
  Work::QRun run(dialogs, quiet);
  ASSERT_EQ(Run(run), RunPhase::Finished) << Said();
  ASSERT_TRUE(Item("big.jpg").Converted);
  struct stat st {};
  ASSERT_EQ(::stat((out + "/Trip/big.jpg").c_str(), &st), 0);
  // The output's access time must be the value set on the input, not the moment the input was
  // read.
  EXPECT_EQ(st.st_atim.tv_sec, 1200000000);
  EXPECT_EQ(st.st_mtim.tv_sec, 1300000000);
}

TEST_F(WorkTest, MissingFolderAskedOnce) {
  dir.Write("Trip/gone/a.txt", "a");
  dir.Write("Trip/gone/b.txt", "b");
  dir.Write("Trip/z.txt", "z");
  Scan();
  // The gone folder disappears after the scan, so the run meets two listed files whose folder is
  // missing.
  fs::remove_all(in + "/gone");
  dialogs.answers = {DialogService::Answer::Yes};
  Work::QRun run(dialogs, quiet);
  ASSERT_EQ(Run(run), RunPhase::Finished) << Said();
  ASSERT_EQ(dialogs.questions.size(), 1u);
  // The question is asked once for the folder, not once per file, and its default is Yes.
  EXPECT_EQ(dialogs.questions[0].text, "Input folder \"" + in + "/gone/\" cannot be found. Continue anyway?");
  EXPECT_EQ(dialogs.questions[0].defaultButton, DialogService::DefaultButton::Yes);
  EXPECT_TRUE(fs::exists(out + "/Trip/z.txt"));
  EXPECT_FALSE(fs::exists(out + "/Trip/gone"));
  // Both files of the missing folder count as skipped.
  EXPECT_EQ(run.Stats().skippedMissing, 2);
}

TEST_F(WorkTest, UncheckedEntriesCountButAreNotWritten) {
  dir.Write("Trip/a.txt", "aaaa");
  dir.Write("Trip/b.txt", "bb");
  Scan();
  // Every entry is unchecked.
  for (auto& item : page.items) item.Keep = false;
  PausingProgress progress;
  // No pause is requested; PausingProgress only records the progress percent here.
  progress.pauses = 0;
  Work::QRun run(dialogs, progress);
  ASSERT_EQ(Run(run), RunPhase::Finished) << Said();
  // Unchecked files still add their 4 + 2 bytes to bytesIn and progress still reaches 100, yet
  // nothing is written or counted as done.
  EXPECT_EQ(run.Stats().bytesIn, 6);
  EXPECT_EQ(run.Stats().bytesOut, 0);
  EXPECT_EQ(run.Stats().filesDone, 0);
  EXPECT_EQ(progress.lastPercent, 100);
  // out exists because Scan created it; no run folder may appear inside it.
  EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(WorkTest, PauseDeclinedGoesOnConfirmedStops) {
  dir.Write("Trip/a.txt", "a");
  dir.Write("Trip/b.txt", "b");
  Scan();
  {
    PausingProgress progress;
    Work::QRun run(dialogs, progress);
    progress.run = &run;
    // No answer is queued, and the inline note reads the result as No, so the run goes on and
    // finishes both files.
    ASSERT_EQ(Run(run), RunPhase::Finished) << Said();  // "No": go on
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].text, "Optimization paused. Do you want to abort optimization?");
    EXPECT_EQ(run.Stats().filesDone, 2);
  }
  fs::remove_all(out);
  // Second run: Yes to the pause question stops it before either file is done.
  dialogs.answers = {DialogService::Answer::Yes};
  PausingProgress progress;
  Work::QRun run(dialogs, progress);
  progress.run = &run;
  EXPECT_EQ(Run(run), RunPhase::Interrupted);
  EXPECT_EQ(run.Stats().filesDone, 0);
}

TEST_F(WorkTest, RefusedOutputFolderDoesNotStart) {
  dir.Write("Trip/a.txt", "a");
  Scan();
  Work::QRun run(dialogs, quiet);
  Work::QRun::Job job;
  job.items = &page.items;
  job.inputFolder = in;
  // An output folder inside the input folder is refused before anything runs, leaving the phase
  // Idle.
  job.outputFolder = in + "/inner";
  EXPECT_EQ(run.Work_Perform(job), RunPhase::Idle);
  ASSERT_EQ(dialogs.errors.size(), 1u);
  // rfind from position 0 matches only at the start, so the message must begin with this prefix.
  EXPECT_EQ(dialogs.errors[0].rfind("Output folder is invalid: ", 0), 0u);
}

}  // namespace
