// ProgressForm: TfrmProgress, the small window shown while a run is active.
// It displays what the run hands it (bar, option line, saved space, elapsed
// and remaining time) and reports Stop (the button or Esc) through one
// callback; it decides nothing itself.
//
// One window serves every run: Open shows it with zeros, Close hides it.
// It stays on top and is not modal. Its close box does not stop a run: the
// window stays up and the run goes on, so Stop remains within reach (the
// main window is disabled during a run).
#pragma once

#include <QDialog>
#include <QLabel>
#include <functional>
#include <string>

#include "Work.h"

class QProgressBar;
class QPushButton;
class QGroupBox;

// A label that acts like a web link: hand cursor, click signal.
class TLinkLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TLinkLabel(const QString& text, QWidget* parent = nullptr);

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

class TfrmProgress : public QDialog, public Work::ProgressView {
  Q_OBJECT
 public:
  using PauseCallback = std::function<void()>;

  explicit TfrmProgress(PauseCallback onPause = {}, QWidget* parent = nullptr);
  ~TfrmProgress() override;

  // The run's pause request; may be empty.
  void SetPauseCallback(PauseCallback onPause) { onPause_ = std::move(onPause); }

  // Work::ProgressView
  void Open() override;
  void SetOptionsLine(const std::string& text) override;
  void Update(int32_t barPercent, const std::string& gainText, double elapsedSeconds,
              double remainingSeconds) override;
  void Close() override;
  void ProcessEvents() override;

  bool IsOpen() const { return open_; }
  // The progress window while one is open, else nullptr.
  static TfrmProgress* Current();

  void btnStopClick();
  void labLink1Click();

  QGroupBox* boxProgress = nullptr;
  QProgressBar* barProgress = nullptr;
  QLabel* labOptions = nullptr;
  QLabel* labGain = nullptr;
  QLabel* labElapsed = nullptr;
  QLabel* labRemaining = nullptr;
  QPushButton* btnStop = nullptr;
  QLabel* labText1 = nullptr;
  QLabel* labText2 = nullptr;
  QLabel* labText3 = nullptr;
  TLinkLabel* labLink1 = nullptr;

 public slots:
  void reject() override;  // Esc arrives as Stop, never as closing

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void ShowZeros();
  void FitToText();

  PauseCallback onPause_;
  bool open_ = false;
};
