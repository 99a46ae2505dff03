// The band designs' trigonometry, sinCosDouble and sinDouble, beside the C
// library's double sine and cosine: per angle, over 4096 float angles in
// (0, pi], either in ascending order (a glide) or shuffled. "design" is what a
// peaking or shelving design takes: sin and cos of w, sin(w/4) and the sine of
// 4 sin(w/4).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "SinCosDouble.h"

namespace {

std::vector<double> angles(bool shuffled) {
  std::vector<double> w(4096);
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = double(float(3.14159265 * double(i + 1) / double(w.size())));
  if (shuffled) {
    uint32_t state = 1;
    for (std::size_t i = w.size() - 1; i > 0; --i) {
      state = state * 1664525u + 1013904223u;
      std::swap(w[i], w[state % (i + 1)]);
    }
  }
  return w;
}

template <typename F>
void run(benchmark::State &state, F f) {
  std::vector<double> const w = angles(state.range(0) != 0);
  for (auto _ : state)
    for (double x : w) benchmark::DoNotOptimize(f(x));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(w.size()));
}

void ownSinCos(benchmark::State &state) {
  run(state, [](double x) { return sinCosDouble(x); });
}
void librarySinCos(benchmark::State &state) {
  run(state, [](double x) { return SinCosD{std::sin(x), std::cos(x)}; });
}
void ownSin(benchmark::State &state) {
  run(state, [](double x) { return sinDouble(x); });
}
void librarySin(benchmark::State &state) {
  run(state, [](double x) { return std::sin(x); });
}
void ownDesign(benchmark::State &state) {
  run(state, [](double x) {
    SinCosD const t = sinCosDouble(x);
    return t.sin + t.cos + sinDouble(4.0 * sinDouble(x / 4.0));
  });
}
void libraryDesign(benchmark::State &state) {
  run(state, [](double x) { return std::sin(x) + std::cos(x) + std::sin(4.0 * std::sin(x / 4.0)); });
}

BENCHMARK(ownSinCos)->ArgName("shuffled")->Arg(0)->Arg(1);
BENCHMARK(librarySinCos)->ArgName("shuffled")->Arg(0)->Arg(1);
BENCHMARK(ownSin)->ArgName("shuffled")->Arg(0)->Arg(1);
BENCHMARK(librarySin)->ArgName("shuffled")->Arg(0)->Arg(1);
BENCHMARK(ownDesign)->ArgName("shuffled")->Arg(0)->Arg(1);
BENCHMARK(libraryDesign)->ArgName("shuffled")->Arg(0)->Arg(1);

}  // namespace
