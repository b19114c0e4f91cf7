// Predictor: the remaining-time estimate of a long job (QPredictor).
//
// Progress is any non-decreasing number; the total is the value it reaches at
// the end. The estimate extrapolates the rest at the average speed of a
// sliding window of recent (progress step, time step) samples, so it follows
// the recent speed rather than the average since the start. Paused time is
// left out of the elapsed time.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Basic.h"

namespace Predictor {

class QPredictor {
 public:
  static constexpr int32_t kMinWindow = 5;
  static constexpr int32_t kMaxWindow = 1000;
  static constexpr int32_t kDefaultWindow = 50;

  QPredictor();

  void SetWindowSize(int32_t n);  // clamped to 5..1000, clears the window
  void ClearWindow();
  void SetTotal(double total);    // negative totals count as 0
  void Start();
  void Pause();
  void Resume();

  double GetElapsedTime();  // seconds since Start, pauses left out
  // The estimate for progress p at elapsed time t (seconds); records a sample.
  double GetRemainingTime(double progress, double elapsed);
  double GetRemainingTimeNow(double progress);
  double GetRemainingTimeRounded(double progress);

  int32_t WindowSize() const { return windowSize_; }
  double Total() const { return total_; }

  // Replaces the stopwatch by another clock that returns seconds (tests use a
  // hand-moved clock); an empty function returns to the stopwatch.
  void SetClock(std::function<double()> clock);

 private:
  double ClockSeconds_();

  double total_ = 0;
  int32_t windowSize_ = 0;
  std::vector<double> progressSteps_;
  std::vector<double> timeSteps_;
  int32_t ringPos_ = 0;
  int32_t sampleCount_ = 0;
  double progressSum_ = 0;
  double timeSum_ = 0;
  double lastProgress_ = 0;
  double lastTime_ = 0;
  Basic::Stopwatch stopwatch_;
  std::function<double()> clock_;
  double clockStart_ = 0;
  double pausedSeconds_ = 0;
  bool paused_ = false;
  double pauseStart_ = 0;
};

// The display rounding of an estimate: steps of 1 s below a minute, then 5,
// 10, 20, 60 and 300 s as the value grows, so the shown value does not flicker.
double RoundRemaining(double seconds);

}  // namespace Predictor
