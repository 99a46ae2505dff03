// The real FFT beside FFTW's single-precision real transforms (planned with
// FFTW_MEASURE), forward and inverse, at every power of two from 32 to 65536,
// in one run. FFTW's forward transform is timed as r2c and as r2r (halfcomplex)
// and the faster of the two is the reference; its inverse likewise as c2r and
// r2r, with FFTW_PRESERVE_INPUT, since our inverse leaves its input as it was.
// Only times are compared (the layouts differ). After the run a table gives
// each length's time and the ratio ours / FFTW.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "PackedRealFft.h"

namespace {

constexpr int shortest = 32, longest = 65536;

std::vector<float> noise(int n) {
  std::vector<float> x(n);
  unsigned state = 12345u;
  for (float &v : x) {
    state = state * 1664525u + 1013904223u;
    v = float(int(state >> 8) - (1 << 23)) * 0x1p-23f;
  }
  return x;
}

// Input and output arrays FFTW allocates (aligned as it likes them).
struct FftwArrays {
  float *in, *out;
  explicit FftwArrays(int n)
      : in(static_cast<float *>(fftwf_malloc(sizeof(float) * (n + 2)))),
        out(static_cast<float *>(fftwf_malloc(sizeof(float) * (n + 2)))) {}
  ~FftwArrays() {
    fftwf_free(in);
    fftwf_free(out);
  }
};

void ours(benchmark::State &state, bool forward) {
  int const n = int(state.range(0));
  PackedRealFft fft(n);
  std::vector<float> const x = noise(n);
  std::vector<float> in(n), out(n);
  fft.forward(in.data(), x.data());
  if (forward) in = x;
  for (auto _ : state) {
    if (forward)
      fft.forward(out.data(), in.data());
    else
      fft.inverse(out.data(), in.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

enum class FftwKind { r2c, c2r, r2hc, hc2r };

void fftw(benchmark::State &state, FftwKind kind) {
  int const n = int(state.range(0));
  FftwArrays a(n);
  unsigned const flags = FFTW_MEASURE | FFTW_PRESERVE_INPUT;
  fftwf_plan plan = nullptr;
  switch (kind) {
    case FftwKind::r2c: plan = fftwf_plan_dft_r2c_1d(n, a.in, reinterpret_cast<fftwf_complex *>(a.out), flags); break;
    case FftwKind::c2r: plan = fftwf_plan_dft_c2r_1d(n, reinterpret_cast<fftwf_complex *>(a.in), a.out, flags); break;
    case FftwKind::r2hc: plan = fftwf_plan_r2r_1d(n, a.in, a.out, FFTW_R2HC, flags); break;
    case FftwKind::hc2r: plan = fftwf_plan_r2r_1d(n, a.in, a.out, FFTW_HC2R, flags); break;
  }
  // Planning with FFTW_MEASURE overwrites the arrays; the data goes in after.
  std::vector<float> const x = noise(n + 2);
  std::copy(x.begin(), x.end(), a.in);
  for (auto _ : state) {
    fftwf_execute(plan);
    benchmark::DoNotOptimize(a.out);
    benchmark::ClobberMemory();
  }
  fftwf_destroy_plan(plan);
}

void lengths(benchmark::internal::Benchmark *b) { b->RangeMultiplier(2)->Range(shortest, longest); }

BENCHMARK_CAPTURE(ours, forward, true)->Apply(lengths);
BENCHMARK_CAPTURE(fftw, r2c, FftwKind::r2c)->Apply(lengths);
BENCHMARK_CAPTURE(fftw, r2hc, FftwKind::r2hc)->Apply(lengths);
BENCHMARK_CAPTURE(ours, inverse, false)->Apply(lengths);
BENCHMARK_CAPTURE(fftw, c2r, FftwKind::c2r)->Apply(lengths);
BENCHMARK_CAPTURE(fftw, hc2r, FftwKind::hc2r)->Apply(lengths);

// Passes everything to the console and keeps each run's time per iteration, in
// nanoseconds, by family and length.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(std::vector<Run> const &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (Run const &run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      std::string const name = run.benchmark_name();
      std::size_t const slash = name.rfind('/');
      int const n = std::stoi(name.substr(slash + 1));
      double const ns = run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                        benchmark::GetTimeUnitMultiplier(run.time_unit);
      times_[name.substr(0, slash)][n] = ns;
    }
  }

  void summary() const {
    std::printf("\n%8s %12s %12s %7s %12s %12s %7s\n", "N", "forward ns", "FFTW ns", "ratio", "inverse ns", "FFTW ns",
                "ratio");
    for (int n = shortest; n <= longest; n *= 2) {
      double const f = at("ours/forward", n), fw = std::min(at("fftw/r2c", n), at("fftw/r2hc", n));
      double const i = at("ours/inverse", n), iw = std::min(at("fftw/c2r", n), at("fftw/hc2r", n));
      if (f <= 0 && i <= 0) continue;
      std::printf("%8d %12.1f %12.1f %7.2f %12.1f %12.1f %7.2f\n", n, f, fw, f / fw, i, iw, i / iw);
    }
  }

 private:
  double at(std::string const &family, int n) const {
    auto const f = times_.find(family);
    if (f == times_.end()) return 0;
    auto const t = f->second.find(n);
    return t == f->second.end() ? 0 : t->second;
  }
  std::map<std::string, std::map<int, double>> times_;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.summary();
  benchmark::Shutdown();
  return 0;
}
