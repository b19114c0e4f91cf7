// Shots of the wizard's main window: every page, over a real folder of
// generated photos (with one duplicate) and a real run into a real output
// folder, all below /tmp/pressola-demo with their own settings store.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "DialogService.h"
#include "InputPage.h"
#include "MainForm.h"
#include "OutputPage.h"
#include "ShotRegistry.h"

namespace {

namespace fs = std::filesystem;

// Every demo file lies below this root; MakeDemoFolder deletes it whole for each shot, so each
// page starts from the same files.
const std::string kRoot = "/tmp/pressola-demo";
const std::string kInput = kRoot + "/Pictures/Holiday 2024";
const std::string kOutput = kRoot + "/Optimized";

// Says yes to going on and no to stopping; shows nothing.
class QuietDialogs : public DialogService {
 public:
  // All overrides return at once, so no modal window can stop a run that has no one to answer it.
  void ShowInfo(const std::string&, bool*) override {}
  void ShowWarning(const std::string&, bool*) override {}
  void ShowError(const std::string&) override {}
  Answer AskYesNo(Question kind, const std::string&, DefaultButton) override {
    // The pause question gets No and every other question gets Yes, so a run goes on to its end.
    return kind == Question::PauseRun ? Answer::No : Answer::Yes;
  }
  // Reports that no folder was chosen.
  bool BrowseForFolder(const std::string&, std::string&, bool) override { return false; }
  void OpenTarget(const std::string&) override {}
};

class EventsOnly : public Work::ProgressView {
 public:
  // Only pumps the event queue, so the window keeps repainting while Work_Perform runs.
  void ProcessEvents() override { QApplication::processEvents(); }
};

// A landscape-like picture: sky, sun, hills and some texture, so the JPEG
// behaves like a photo.
void WritePhoto(const std::string& path, int width, int height, quint32 seed) {
  QImage img(width, height, QImage::Format_RGB32);
  // A fixed seed gives the same picture for that seed on every run.
  QRandomGenerator rng(seed);
  QPainter p(&img);
  QLinearGradient sky(0, 0, 0, height);
  sky.setColorAt(0, QColor::fromHsv(200 + rng.bounded(30), 120, 230));
  sky.setColorAt(0.6, QColor::fromHsv(30 + rng.bounded(20), 80, 250));
  p.fillRect(img.rect(), sky);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 220, 120));
  // The sun sits at a random x between 20% and 80% of the width, 30% down, radius 8% of the
  // height: 128 px for a 1600-pixel picture.
  p.drawEllipse(QPointF(width * (0.2 + rng.bounded(0.6)), height * 0.3), height * 0.08, height * 0.08);
  for (int layer = 0; layer < 3; ++layer) {
    QPainterPath hill;
    hill.moveTo(0, height);
    // Steps of width / 8: for a width of 2400, nine points 300 px apart from 0 to 2400.
    for (int x = 0; x <= width; x += width / 8)
      hill.lineTo(x, height * (0.55 + 0.1 * layer) + rng.bounded(height / 10));
    hill.lineTo(width, height);
    // The value falls by 30 per layer (140, 110, 80), so each nearer hill is darker.
    p.setBrush(QColor::fromHsv(100 + rng.bounded(40), 150, 140 - layer * 30));
    p.drawPath(hill);
  }
  p.end();
  // Grain on width * height / 6 random pixels, 640,000 for 2400 x 1600; each gets one shift from
  // -15 to 15 on all three channels, clamped to 0..255.
  for (int i = 0; i < width * height / 6; ++i) {
    int x = rng.bounded(width), y = rng.bounded(height);
    QRgb c = img.pixel(x, y);
    int d = rng.bounded(31) - 15;
    img.setPixel(x, y, qRgb(std::clamp(qRed(c) + d, 0, 255), std::clamp(qGreen(c) + d, 0, 255),
                            std::clamp(qBlue(c) + d, 0, 255)));
  }
  img.save(QString::fromStdString(path), "JPEG", 97);
}

void MakeDemoFolder() {
  std::error_code ec;
  // The error_code keeps a missing root on the first run from throwing.
  fs::remove_all(kRoot, ec);
  fs::create_directories(kInput + "/Beach");
  fs::create_directories(kOutput);
  const char* names[] = {"IMG_0412.JPG", "IMG_0413.JPG", "IMG_0415.JPG", "IMG_0420.JPG", "Beach/IMG_0431.JPG",
                         "Beach/IMG_0432.JPG", "Beach/IMG_0437.JPG"};
  quint32 seed = 7;
  // Seeds 7 to 13 give seven different pictures.
  for (const char* name : names) WritePhoto(kInput + "/" + name, 2400, 1600, seed++);
  // A copy made by a photo importer: same bytes, same time.
  fs::copy_file(kInput + "/IMG_0413.JPG", kInput + "/Beach/IMG_0413 (copy).JPG");
  // copy_file alone would give the copy a new modification time.
  fs::last_write_time(kInput + "/Beach/IMG_0413 (copy).JPG", fs::last_write_time(kInput + "/IMG_0413.JPG"));
  std::ofstream(kInput + "/notes.txt") << "Ferry at 9:40, bring the blue bag.\n";
}

std::unique_ptr<QWidget> WizardAt(int page) {
  // Static, because the main window keeps references to them and they must outlive every window
  // made here.
  static QuietDialogs dialogs;
  static EventsOnly progress;
  ::setenv("XDG_CONFIG_HOME", (kRoot + "-config").c_str(), 1);
  MakeDemoFolder();
  auto w = std::make_unique<TfrmMain>(dialogs, progress);
  w->Input()->SetInputFolder(kInput);
  w->Output()->SetFolder(kOutput, true);
  // Walks each page from 1 up to the one asked for, but no further than the output page; later
  // pages need a run.
  for (int i = 1; i <= std::min(page, static_cast<int>(TfrmMain::kPageOutput)); ++i) w->GoToPage(i);
  if (page >= TfrmMain::kPageResult) {
    // Shown before Work_Perform, so the run paints into a visible window.
    w->show();
    w->Work_Perform();
    // The run brings the window to the results page; pages after it are reached with GoToPage
    // afterwards.
    if (page > TfrmMain::kPageResult) w->GoToPage(page);
  }
  return w;
}

const bool registered[] = {
    Screenshots::Register("wizard-1-input", [] { return WizardAt(TfrmMain::kPageInput); }),
    Screenshots::Register("wizard-2-duplicates", [] { return WizardAt(TfrmMain::kPageDuplicates); }),
    Screenshots::Register("wizard-3-options", [] { return WizardAt(TfrmMain::kPageOptions); }),
    Screenshots::Register("wizard-4-output", [] { return WizardAt(TfrmMain::kPageOutput); }),
    Screenshots::Register("wizard-5-results", [] { return WizardAt(TfrmMain::kPageResult); }),
    Screenshots::Register("wizard-6-finish", [] { return WizardAt(TfrmMain::kPageEnd); }),
};

}  // namespace
