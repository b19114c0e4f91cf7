// Resampling speed: a 24-megapixel 24-bit photo (6000 x 4000) reduced to the
// optimizer's 6 and 2 megapixel limits, into another record and in place (the
// way the optimizer calls it, with the temporary and the exchange).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "ImgBasic.h"

using namespace ImgBasic;

namespace {

constexpr int kSrcW = 6000, kSrcH = 4000;

// Output size for a target of `megapixels`, rounded to nearest.
void Fit(double megapixels, int& w, int& h) {
  // The factor scales both sides alike, which keeps the 3:2 shape. For 6 MP, 6e6 / 24e6 = 0.25 and
  // s = 0.5, giving 3000 x 2000. For 2 MP, s = sqrt(1/12) ≈ 0.2887, giving 1732 x 1155.
  const double s = std::sqrt(megapixels * 1e6 / (double(kSrcW) * kSrcH));
  w = static_cast<int>(std::lround(kSrcW * s));
  h = static_cast<int>(std::lround(kSrcH * s));
}

std::string SizeLabel(int w, int h) {
  char text[32];
  std::snprintf(text, sizeof text, "%dx%d", w, h);
  return text;
}

// Each channel is a slow ramp plus a little noise, filled from a fixed seed so every run sees the
// same pixels. Rows are taken as width * 3 bytes with no padding.
void FillPhotoLike(Qimg& img) {
  uint32_t seed = 12345;
  for (int y = 0; y < img.height; ++y) {
    uint8_t* row = img.data + static_cast<int64_t>(y) * img.width * 3;
    for (int x = 0; x < img.width; ++x) {
      // The top bits of the generator add noise of 0..15, 0..7 and 0..3 to the three channels; the
      // uint8_t cast wraps the ramps at 256.
      seed = seed * 1664525u + 1013904223u;
      row[3 * x] = static_cast<uint8_t>((x >> 4) + (seed >> 28));
      row[3 * x + 1] = static_cast<uint8_t>((y >> 4) + (seed >> 29));
      row[3 * x + 2] = static_cast<uint8_t>(((x + y) >> 5) + (seed >> 30));
    }
  }
}

void BM_Reduce(benchmark::State& state) {
  int w, h;
  Fit(static_cast<double>(state.range(0)), w, h);
  Qimg src, dst;
  _imgalloc_(src, kSrcW, kSrcH, 24, 1, "Bench.src");
  FillPhotoLike(src);
  for (auto _ : state) {
    ImgResample(src, dst, w, h);
    // Keeps the output from being treated as unused and optimized away.
    benchmark::DoNotOptimize(dst.data);
  }
  // The rate counts source bytes, 6000 * 4000 * 3 per iteration, so both targets report input
  // throughput.
  state.SetBytesProcessed(state.iterations() * int64_t{src.size});
  state.SetLabel(SizeLabel(w, h));
  ImgFree(src);
  ImgFree(dst);
}

void BM_ReduceInPlace(benchmark::State& state) {
  int w, h;
  Fit(static_cast<double>(state.range(0)), w, h);
  Qimg master, img;
  _imgalloc_(master, kSrcW, kSrcH, 24, 1, "Bench.master");
  FillPhotoLike(master);
  for (auto _ : state) {
    // The in-place call shrinks img, so each iteration restores the full-size copy outside the
    // timed part.
    state.PauseTiming();
    ImgCopy(master, img);
    state.ResumeTiming();
    // Source and destination are the same record, which makes this the in-place path.
    ImgResample(img, img, w, h);
    benchmark::DoNotOptimize(img.data);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{master.size});
  state.SetLabel(SizeLabel(w, h));
  ImgFree(master);
  ImgFree(img);
}

}  // namespace

// The arguments are the megapixel targets that Fit reads from state.range(0).
BENCHMARK(BM_Reduce)->Arg(6)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReduceInPlace)->Arg(6)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
