// Predictor: remaining-time estimate over a sliding window of samples.
//
// The window sums are kept incrementally: each new sample replaces the oldest
// ring slot and the sums change by the difference, so a sample costs the same
// whatever the window size. The first two samples only set the baseline (their
// steps include start-up time), so an estimate exists from the third on.
#include "Predictor.h"

#include <cmath>

#include "WinUtils.h"

namespace Predictor {

QPredictor::QPredictor() { SetWindowSize(kDefaultWindow); }

void QPredictor::SetWindowSize(int32_t n) {
  windowSize_ = n < kMinWindow ? kMinWindow : (n > kMaxWindow ? kMaxWindow : n);
  progressSteps_.assign(static_cast<size_t>(windowSize_), 0.0);
  timeSteps_.assign(static_cast<size_t>(windowSize_), 0.0);
  ClearWindow();
}

void QPredictor::ClearWindow() {
  std::fill(progressSteps_.begin(), progressSteps_.end(), 0.0);
  std::fill(timeSteps_.begin(), timeSteps_.end(), 0.0);
  ringPos_ = 0;
  progressSum_ = 0;
  timeSum_ = 0;
}

void QPredictor::SetTotal(double total) { total_ = total < 0 ? 0 : total; }

void QPredictor::SetClock(std::function<double()> clock) {
  clock_ = std::move(clock);
  clockStart_ = clock_ ? clock_() : 0;
}

double QPredictor::ClockSeconds_() { return clock_ ? clock_() - clockStart_ : stopwatch_.Elapsed(); }

void QPredictor::Start() {
  ClearWindow();
  sampleCount_ = 0;
  lastProgress_ = 0;
  lastTime_ = 0;
  pausedSeconds_ = 0;
  paused_ = false;
  stopwatch_.Start();
  if (clock_) clockStart_ = clock_();
}

void QPredictor::Pause() {
  pauseStart_ = ClockSeconds_();
  paused_ = true;
}

void QPredictor::Resume() {
  if (!paused_) return;
  pausedSeconds_ += ClockSeconds_() - pauseStart_;
  paused_ = false;
}

double QPredictor::GetElapsedTime() { return ClockSeconds_() - pausedSeconds_; }

double QPredictor::GetRemainingTime(double progress, double elapsed) {
  if (!(total_ > 0)) return 0;
  double dp = progress - lastProgress_;
  double dt = elapsed - lastTime_;
  if (dp > 0 || dt > 0) {
    if (sampleCount_ > 1) {
      progressSum_ += dp - progressSteps_[ringPos_];
      timeSum_ += dt - timeSteps_[ringPos_];
      progressSteps_[ringPos_] = dp;
      timeSteps_[ringPos_] = dt;
      if (++ringPos_ >= windowSize_) ringPos_ = 0;
    }
    ++sampleCount_;
    lastProgress_ = progress;
    lastTime_ = elapsed;
  }
  if (sampleCount_ > 2 && progressSum_ > 0) {
    double r = timeSum_ / progressSum_ * (total_ - progress);
    // Overflow or NaN from odd inputs is an arithmetic failure: no estimate.
    if (!std::isfinite(r)) return 0;
    return r >= 0 ? r : 0;
  }
  return 0;
}

double QPredictor::GetRemainingTimeNow(double progress) { return GetRemainingTime(progress, GetElapsedTime()); }

double QPredictor::GetRemainingTimeRounded(double progress) { return RoundRemaining(GetRemainingTimeNow(progress)); }

double RoundRemaining(double x) {
  if (!(x > 0) || !std::isfinite(x)) return 0;
  double step = x < 60 ? 1 : x < 180 ? 5 : x < 600 ? 10 : x < 1800 ? 20 : x < 3600 ? 60 : 300;
  return WinUtils::RoundToMultiple(step, x);
}

}  // namespace Predictor
