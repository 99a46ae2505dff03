// Cost of the compressor and the expander per second of stereo audio at 44100 Hz:
// hard and soft knee, keyed by the input itself or by a side-chain.
#include <cmath>

#include "BenchHost.h"
#include "EnvelopeDetector.h"
#include "ExactPower.h"
#include "PeerSignal.h"

namespace {

enum Keying { SelfKeyed = 0, SideChained = 1 };

void dynamics(benchmark::State &state, char const *name) {
  HostedMachine host(benchDeliverable(name));
  host.init();
  // Threshold -24 dB, ratio 1:3.33, so the test signal spends time on both sides.
  host.setGlobal(0, 80);
  host.setGlobal(1, 127);
  host.setGlobal(2, int(state.range(0)));
  host.tick();
  bool const sideChained = state.range(1) == SideChained;
  StereoSignal const signal = testSignal(44100, 1.0);
  std::vector<float> key(2 * maxBlockFrames), out(2 * maxBlockFrames);
  WorkLoop loop;
  int position = 0;
  loop.run(state, [&](float *samples, int frames) {
    // The key: the test signal's right channel on both sides.
    if (sideChained) {
      for (std::size_t i = 0; i < std::size_t(frames); ++i)
        key[2 * i] = key[2 * i + 1] = signal.samples[2 * (std::size_t(position) + i) + 1];
    }
    position = (position + frames) % (signal.frames() - maxBlockFrames);
    float const *inputs[2] = {samples, sideChained ? key.data() : nullptr};
    float *outputs[1] = {out.data()};
    host.multiWork(inputs, outputs, frames);
    benchmark::DoNotOptimize(out.data());
  });
}

void compressor(benchmark::State &state) { dynamics(state, "Zandrik Compressor"); }
void expander(benchmark::State &state) { dynamics(state, "Zandrik Expander"); }

BENCHMARK(compressor)->ArgNames({"soft", "keyed"})->ArgsProduct({{0, 1}, {SelfKeyed, SideChained}});
BENCHMARK(expander)->ArgNames({"soft", "keyed"})->ArgsProduct({{0, 1}, {SelfKeyed, SideChained}});

// The settings that match the other plug-ins' -20 dB, 1:4, 10 ms attack,
// 100 ms release, over the minute of programme material, keyed by the input.
void peerSettings(benchmark::State &state, char const *name, int ratio) {
  MasterSettings master;
  master.samplesPerTick = peerTickFrames;
  HostedMachine host(benchDeliverable(name), master);
  host.init();
  int const values[] = {88, ratio, int(state.range(0)), 127, 127, 32};
  for (int p = 0; p < 6; ++p) host.setGlobal(p, values[p]);
  StereoSignal const &signal = peerSignal();
  std::vector<float> out(2 * maxBlockFrames);
  playPeerSignal(
      state, [&] { host.tick(); },
      [&](int offset, int frames) {
        float const *inputs[2] = {signal.samples.data() + 2 * offset, nullptr};
        float *outputs[1] = {out.data()};
        host.multiWork(inputs, outputs, frames);
        benchmark::DoNotOptimize(out.data());
      });
}
void compressorAsPeer(benchmark::State &state) { peerSettings(state, "Zandrik Compressor", 142); }
void expanderAsPeer(benchmark::State &state) { peerSettings(state, "Zandrik Expander", 139); }
BENCHMARK(compressorAsPeer)->ArgName("soft")->Arg(0)->Arg(1);
BENCHMARK(expanderAsPeer)->ArgName("soft")->Arg(0)->Arg(1);

// The compressor's hard-knee loop outside the machine, once with exactPower
// and once with the C library's pow, so that one run shows what the power costs.
template <bool Library>
void compressorLoop(benchmark::State &state) {
  StereoSignal const signal = testSignal(44100, 1.0);
  EnvelopeDetector detectors[2];
  float const k = 1.0f / float(std::pow(10.0, -2.4)), e = -0.35f, outGain = 1.0f;
  std::vector<float> out(2 * maxBlockFrames);
  WorkLoop loop;
  loop.run(state, [&](float *samples, int frames) {
    for (int i = 0; i < 2 * frames; ++i) {
      float const u = k * detectors[i & 1].step(samples[i] * hostToUnit);
      float const power = Library ? float(std::pow(double(u), double(e))) : exactPower(u, e);
      out[std::size_t(i)] = (u > 1.0f ? power * outGain : outGain) * samples[i];
    }
    benchmark::DoNotOptimize(out.data());
  });
}
BENCHMARK(compressorLoop<false>)->Name("compressorLoop/exactPower");
BENCHMARK(compressorLoop<true>)->Name("compressorLoop/libraryPow");

}  // namespace
