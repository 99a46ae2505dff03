// Zandrik Freezer live, capturing in every frame and frozen, at frame lengths of
// 5, 36 and 250 ms; and the project's single-precision sine and cosine beside
// the C library's sinf and cosf.
#include <cmath>
#include <random>

#include "BenchHost.h"
#include "SinCos.h"

namespace {

enum { pFreeze = 0, pFrameLen = 1, pDrift = 2, pMelt = 3 };

// FrameLen raw values for 5, about 36 and 250 ms.
void frameLengths(benchmark::internal::Benchmark *b) { b->ArgName("frameLen")->Arg(0)->Arg(128)->Arg(254); }

HostedMachine &freezer(HostedMachine &host, int frameLen) {
  host.init();
  host.setGlobal(pFrameLen, int(frameLen));
  host.setGlobal(pMelt, 32);
  host.tick();
  return host;
}

void freezerLive(benchmark::State &state) {
  HostedMachine host(benchDeliverable("Zandrik Freezer"));
  freezer(host, int(state.range(0)));
  WorkLoop loop;
  loop.run(state, [&](float *samples, int frames) { host.work(samples, frames, WM_READWRITE); });
}
BENCHMARK(freezerLive)->Apply(frameLengths);

// A capture requested at every block: every frame is a capture frame, with its
// forward transforms and arctangents.
void freezerCapturing(benchmark::State &state) {
  HostedMachine host(benchDeliverable("Zandrik Freezer"));
  freezer(host, int(state.range(0)));
  WorkLoop loop;
  loop.run(state, [&](float *samples, int frames) {
    host.setGlobal(pFreeze, 1);
    host.tick();
    host.work(samples, frames, WM_READWRITE);
  });
}
BENCHMARK(freezerCapturing)->Apply(frameLengths);

void freezerFrozen(benchmark::State &state) {
  HostedMachine host(benchDeliverable("Zandrik Freezer"));
  freezer(host, int(state.range(0)));
  host.setGlobal(pFreeze, 1);
  host.tick();
  WorkLoop loop;
  loop.run(state, [&](float *samples, int frames) { host.work(samples, frames, WM_READWRITE); });
}
BENCHMARK(freezerFrozen)->Apply(frameLengths);

// Angles as the frozen frames form them: Drift times phase advances in (-2 pi, 2 pi).
std::vector<float> angles() {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> u(-6.2831853f, 6.2831853f);
  std::vector<float> x(1023);
  for (float &v : x) v = u(random);
  return x;
}

void reportPairs(benchmark::State &state, std::size_t count) {
  state.counters["time_per_pair"] = benchmark::Counter(double(state.iterations()) * double(count),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void sinCosArrayPairs(benchmark::State &state) {
  std::vector<float> const x = angles();
  std::vector<float> s(x.size()), c(x.size());
  for (auto _ : state) {
    sinCosArray(x.data(), s.data(), c.data(), int(x.size()));
    benchmark::DoNotOptimize(s.data());
    benchmark::DoNotOptimize(c.data());
  }
  reportPairs(state, x.size());
}
BENCHMARK(sinCosArrayPairs);

void sinCosPairs(benchmark::State &state) {
  std::vector<float> const x = angles();
  std::vector<float> s(x.size()), c(x.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < x.size(); ++i) {
      SinCos const v = sinCos(x[i]);
      s[i] = v.sin;
      c[i] = v.cos;
    }
    benchmark::DoNotOptimize(s.data());
    benchmark::DoNotOptimize(c.data());
  }
  reportPairs(state, x.size());
}
BENCHMARK(sinCosPairs);

void librarySinfCosfPairs(benchmark::State &state) {
  std::vector<float> const x = angles();
  std::vector<float> s(x.size()), c(x.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < x.size(); ++i) {
      s[i] = std::sin(x[i]);
      c[i] = std::cos(x[i]);
    }
    benchmark::DoNotOptimize(s.data());
    benchmark::DoNotOptimize(c.data());
  }
  reportPairs(state, x.size());
}
BENCHMARK(librarySinfCosfPairs);

}  // namespace
