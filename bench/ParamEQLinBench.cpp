// Zandrik ParamEQLin: the machine at 5, 50 and 200 ms with 16 active bands, at
// rest, gliding and with one band gliding, as real-time factors; the worst
// tick (every column of every band); one full redesign of 16 bands and its
// time per section step beside the bound of the recursion's dependency chain;
// one rebuild of the response curve; the spectrum products, alone and summed
// for both channels.
#include <algorithm>
#include <vector>

#include "BenchHost.h"
#include "FirEngine.h"
#include "ResponseDisplay.h"

namespace {

enum { pFreq = 0, pGain = 1, pQ = 2, pType = 3 };
int const pInertia = 0;
constexpr double pi = 3.14159265358979323846;

// 16 active bands spread over the range, none at 0 dB.
void sixteenBands(HostedMachine &host) {
  host.setNumTracks(16);
  for (int t = 0; t < 16; ++t) {
    host.setTrack(t, pFreq, 4000 + t * 3600);
    host.setTrack(t, pGain, t % 2 ? 90 : 170);
    host.setTrack(t, pQ, 100 + t * 8);
    host.setTrack(t, pType, t == 0 ? 1 : (t == 15 ? 2 : 0));
  }
  host.tick();
}

void paramEQLinAtRest(benchmark::State &state) {
  HostedMachine host(benchDeliverable("Zandrik ParamEQLin"));
  host.setAttribute(0, int(state.range(0)));
  host.init();
  sixteenBands(host);
  WorkLoop loop;
  loop.run(state, [&](float *samples, int frames) { host.work(samples, frames, WM_READWRITE); });
}
BENCHMARK(paramEQLinAtRest)->ArgName("ms")->Arg(5)->Arg(50)->Arg(200);

// 16 active bands with an "Inertia" of 256 ticks, the bands `first` to
// `last` gliding in frequency all the time (turning round every 64 blocks):
// every second block boundary redesigns the filter.
void glidingBands(benchmark::State &state, int first, int last) {
  HostedMachine host(benchDeliverable("Zandrik ParamEQLin"));
  host.setAttribute(0, int(state.range(0)));
  host.init();
  host.setGlobal(pInertia, 4096);
  sixteenBands(host);
  int blocks = 0;
  bool up = true;
  WorkLoop loop;
  loop.run(state, [&](float *samples, int frames) {
    if (blocks++ % 64 == 0) {
      for (int t = first; t <= last; ++t) host.setTrack(t, pFreq, up ? 60000 - t * 1000 : 8000 + t * 1000);
      up = !up;
      host.tick();
    }
    host.work(samples, frames, WM_READWRITE);
  });
}

void paramEQLinGliding(benchmark::State &state) { glidingBands(state, 0, 15); }
BENCHMARK(paramEQLinGliding)->ArgName("ms")->Arg(5)->Arg(50)->Arg(200);

// One band glides, the others rest: a design reruns that band and those after it.
void paramEQLinOneBandGliding(benchmark::State &state) {
  glidingBands(state, int(state.range(1)), int(state.range(1)));
}
BENCHMARK(paramEQLinOneBandGliding)->ArgNames({"ms", "band"})->ArgsProduct({{50, 200}, {0, 8, 15}});

// The worst tick: 16 bands of a 200 ms filter, each tick delivering Filter
// Type (and, with `columns` 4, Freq, Gain and Q too) for every band, the types
// alternating between two sets so that every tick changes all of them. The
// time is the Tick call alone, at a rate (44100 and 384000 samples/s).
void paramEQLinWorstTick(benchmark::State &state) {
  MasterSettings master;
  master.samplesPerSec = int(state.range(0));
  HostedMachine host(benchDeliverable("Zandrik ParamEQLin"), master);
  host.setAttribute(0, 200);
  host.init();
  host.setGlobal(pInertia, 4096);
  sixteenBands(host);
  bool const allColumns = state.range(1) == 4;
  int ticks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    int const flip = ticks++ % 2;
    for (int t = 0; t < 16; ++t) {
      host.setTrack(t, pType, (t + flip) % 5);
      if (!allColumns) continue;
      host.setTrack(t, pFreq, 4000 + t * 3600 + flip * 500);
      host.setTrack(t, pGain, flip ? 90 : 170);
      host.setTrack(t, pQ, 100 + t * 8 - flip * 20);
    }
    state.ResumeTiming();
    host.tick();
  }
}
BENCHMARK(paramEQLinWorstTick)
    ->ArgNames({"rate", "columns"})
    ->ArgsProduct({{44100, 384000}, {1, 4}})
    ->Unit(benchmark::kMillisecond);

// The design inputs of 16 active bands from 40 Hz to 18 kHz.
struct SixteenBands {
  float omega[16], q[16], gain[16];
  int type[16];
  explicit SixteenBands(int rate) {
    for (int i = 0; i < 16; ++i) {
      omega[i] = float(2.0 * pi * (40.0 + 1200.0 * i) / double(rate));
      q[i] = 0.7f + 0.2f * float(i);
      gain[i] = i % 2 ? 0.5f : 2.0f;
      type[i] = i == 0 ? 1 : (i == 15 ? 2 : 0);
    }
  }
  void designInto(FirEngine &engine) const { engine.design(omega, q, gain, type, 16); }
};

int tapsFor(int rate, int ms) { return std::max(int((long long)rate * ms / 1000) | 1, FirEngine::shortestFilter); }

// One design of 16 active bands at 44100 Hz, and the partition transforms that
// install it.
void redesign(benchmark::State &state) {
  int const taps = tapsFor(44100, int(state.range(0)));
  FirEngine engine;
  engine.configure(taps, 512);
  SixteenBands const bands(44100);
  for (auto _ : state) {
    engine.forgetDesign();  // a design from scratch, not the repeat it would skip
    bands.designInto(engine);
    benchmark::DoNotOptimize(engine.impulseResponse());
  }
  double const steps = 16.0 * 2.0 * 3.0 * taps;
  state.counters["section_steps"] = steps;
  state.counters["ns_per_step"] =
      benchmark::Counter(steps * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(redesign)->ArgName("ms")->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

// One rebuild of the curve from a published response of 16 bands, at a rate
// and length: 200 ms at 192000 Hz is one transform of 65536 points (38401
// taps), at 384000 Hz two.
void curveRebuild(benchmark::State &state) {
  int const rate = int(state.range(0)), taps = tapsFor(rate, int(state.range(1)));
  FirEngine engine;
  engine.configure(taps, 512);
  SixteenBands(rate).designInto(engine);
  ResponseDisplay display;
  ResponseBuffers sized;
  ParamEQLinGraph graph;
  resizeResponse(sized, taps, rate);
  installResponse(display, sized, graph);
  publishResponse(display, engine.impulseResponse(), taps);
  for (auto _ : state) {
    rebuildCurve(display, graph);
    benchmark::DoNotOptimize(graph.points);
    benchmark::ClobberMemory();
  }
  state.counters["taps"] = taps;
  state.counters["transform"] = display.size;
}
BENCHMARK(curveRebuild)
    ->ArgNames({"rate", "ms"})
    ->Args({192000, 200})
    ->Args({44100, 50})
    ->Args({22050, 5})
    ->Args({384000, 200})
    ->Unit(benchmark::kMicrosecond);

void refreshPartitions(benchmark::State &state) {
  int const taps = tapsFor(44100, int(state.range(0)));
  FirEngine engine;
  engine.configure(taps, 512);
  for (auto _ : state) engine.refreshPartitions();
  state.counters["partitions"] = engine.partitionCount;
}
BENCHMARK(refreshPartitions)->ArgName("ms")->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

// The bound: one step of the recursion is three dependent operations (an add
// to z1, the product with a1, the subtraction), here alone in a chain.
void dependencyChain(benchmark::State &state) {
  float z = 0.0f;
  float const x = 0.25f, a = 0.999f, b = 1e-3f;
  long long steps = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100000; ++i) {
      float const y = x + z;
      z = b - a * y;
    }
    benchmark::DoNotOptimize(z);
    steps += 100000;
  }
  state.counters["ns_per_step"] =
      benchmark::Counter(double(steps) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(dependencyChain);

void spectrumProducts(benchmark::State &state) {
  int const n = int(state.range(0));
  std::vector<float> a(std::size_t(n), 0.5f), b(std::size_t(n), 0.25f), d(std::size_t(n), 0.0f);
  for (auto _ : state) {
    multiplyAddSpectra(d.data(), a.data(), b.data(), n);
    benchmark::DoNotOptimize(d.data());
  }
  state.counters["ns_per_bin"] = benchmark::Counter(
      double(n / 2) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(spectrumProducts)->Arg(64)->Arg(512);

// Both channels' summed products of one block at 512 points over P partitions
// (9 at 50 ms, 35 at 200 ms), laid out as the convolution keeps them.
void stereoSpectrumSums(benchmark::State &state) {
  int const n = 512, p = int(state.range(0));
  SpectrumTable left, right, partitions;
  left.make(p, n);
  right.make(p, n);
  partitions.make(p, n);
  std::vector<float> dl(std::size_t(n), 0.0f), dr(std::size_t(n), 0.0f);
  for (int j = 0; j < p; ++j) {
    for (int i = 0; i < n; ++i) {
      left[j][i] = 0.5f;
      right[j][i] = 0.25f;
      partitions[j][i] = 0.125f;
    }
  }
  for (auto _ : state) {
    stereoSumOfSpectrumProducts(dl.data(), dr.data(), left.rows(), right.rows(), partitions.rows(), p, n);
    benchmark::DoNotOptimize(dl.data());
    benchmark::DoNotOptimize(dr.data());
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_bin"] = benchmark::Counter(
      2.0 * p * (n / 2) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(stereoSpectrumSums)->Arg(9)->Arg(35);

}  // namespace
