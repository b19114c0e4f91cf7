// The remaining-time predictor, driven by explicit times or a hand-moved clock.
#include <gtest/gtest.h>

#include "Predictor.h"

namespace {

using Predictor::QPredictor;

// The first two calls return 0 and only set the baseline; later estimates divide the units left by
// the rate measured since then.
TEST(Predictor, FirstTwoSamplesOnlySetTheBaseline) {
  QPredictor p;
  p.SetTotal(100);
  p.Start();
  EXPECT_EQ(p.GetRemainingTime(10, 1), 0);
  EXPECT_EQ(p.GetRemainingTime(20, 2), 0);
  // 10 units per second from now on: 70 units left.
  EXPECT_DOUBLE_EQ(p.GetRemainingTime(30, 3), 7);
}

// The slow step adds 10 units over 18 seconds. While it is inside the five-step window it lowers
// the rate and lengthens the estimate. Once four more steps push it out, the result matches the
// steady (10000 - progress) / 100 to within 1e-9, even after 40 samples.
TEST(Predictor, SmallWindowStaysExactOverManySamples) {
  QPredictor p;
  p.SetWindowSize(5);
  p.SetTotal(10000);
  p.Start();
  p.GetRemainingTime(100, 1);
  p.GetRemainingTime(200, 2);
  p.GetRemainingTime(210, 20);  // one slow step, which must leave the window again
  for (int k = 1; k <= 40; ++k) {
    double progress = 210 + 100.0 * k;
    double r = p.GetRemainingTime(progress, 20.0 + k);
    double steady = (10000 - progress) / 100.0;
    if (k < 5) EXPECT_GT(r, steady) << k;
    else EXPECT_NEAR(r, steady, 1e-9) << k;
  }
}

// A step with no progress still adds its time, so the window holds 10 units over 4 seconds instead
// of 1. The rate falls to 2.5 units per second, and the 70 units left take 28 seconds.
TEST(Predictor, StalledProgressStillRecordsTime) {
  QPredictor p;
  p.SetTotal(100);
  p.Start();
  p.GetRemainingTime(10, 1);
  p.GetRemainingTime(20, 2);
  double before = p.GetRemainingTime(30, 3);
  double after = p.GetRemainingTime(30, 6);  // dp = 0, dt = 3
  EXPECT_DOUBLE_EQ(before, 7);
  EXPECT_DOUBLE_EQ(after, 4.0 / 10.0 * 70.0);
}

// A negative total is stored as 0. With no total, with no progress, or with progress past the
// total, the estimate is 0 rather than negative.
TEST(Predictor, NoEstimateWithoutTotalOrMovement) {
  QPredictor p;
  p.SetTotal(-5);
  EXPECT_EQ(p.Total(), 0);
  p.Start();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(p.GetRemainingTime(i, i), 0);
  p.SetTotal(100);
  p.Start();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(p.GetRemainingTime(0, i), 0);  // progress sum stays 0
  // Past the total: never negative.
  p.Start();
  p.GetRemainingTime(0, 0);
  p.GetRemainingTime(50, 1);
  EXPECT_EQ(p.GetRemainingTime(150, 2), 0);
}

// The window defaults to 50 steps and is kept between 5 and 1000.
TEST(Predictor, WindowSizeIsClamped) {
  QPredictor p;
  EXPECT_EQ(p.WindowSize(), 50);
  p.SetWindowSize(2);
  EXPECT_EQ(p.WindowSize(), 5);
  p.SetWindowSize(5000);
  EXPECT_EQ(p.WindowSize(), 1000);
}

// Elapsed time still counts a pause while it lasts and drops it on Resume. A Resume with no pause
// in progress changes nothing, and Start sets the elapsed time back to zero.
TEST(Predictor, PausedTimeIsLeftOut) {
  double now = 100;
  QPredictor p;
  p.SetClock([&] { return now; });
  p.Start();
  now += 10;
  EXPECT_DOUBLE_EQ(p.GetElapsedTime(), 10);
  p.Pause();
  now += 30;
  EXPECT_DOUBLE_EQ(p.GetElapsedTime(), 40);  // still growing while paused
  p.Resume();
  EXPECT_DOUBLE_EQ(p.GetElapsedTime(), 10);
  p.Resume();  // no pause in progress: nothing changes
  now += 5;
  EXPECT_DOUBLE_EQ(p.GetElapsedTime(), 15);
  p.Start();
  EXPECT_DOUBLE_EQ(p.GetElapsedTime(), 0);
}

// Zero and negative values give 0, and any positive value gives at least 1. Values under a minute
// round to whole seconds, while 127.4 gives 125 and 4000 gives 3900, so larger values go to
// coarser steps.
TEST(Predictor, DisplayRounding) {
  struct {
    double in, out;
  } cases[] = {
      {0, 0},      {-3, 0},     {0.2, 1},     {47.3, 47},   {59.6, 60},     {60.0, 60},
      {127.4, 125}, {599, 600},  {1799, 1800}, {3599, 3600}, {4000, 3900},
  };
  for (const auto& c : cases) EXPECT_EQ(Predictor::RoundRemaining(c.in), c.out) << c.in;
}

// GetRemainingTimeRounded reads the time from the clock set by SetClock instead of taking it as an
// argument.
TEST(Predictor, RoundedEstimateFromTheClock) {
  double now = 0;
  QPredictor p;
  p.SetClock([&] { return now; });
  p.SetTotal(1000);
  p.Start();
  for (int i = 1; i <= 3; ++i) {
    now = i;
    p.GetRemainingTimeRounded(i * 10.0);
  }
  now = 4;
  EXPECT_EQ(p.GetRemainingTimeRounded(40), 95);  // 96 s at 10 units/s, in 5 s steps
}

}  // namespace
