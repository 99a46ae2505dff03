#include "BenchHost.h"

namespace {

enum { pFreq = 0, pGain = 1, pQ = 2, pType = 3 };
int const pInertia = 0;

// `bands` active bands (none at 0 dB, so none falls idle), spread over the range.
HostedMachine &equaliser(HostedMachine &host, int bands) {
  host.setNumTracks(bands);
  for (int t = 0; t < bands; ++t) {
    host.setTrack(t, pFreq, 4000 + t * (58000 / bands));
    host.setTrack(t, pGain, t % 2 ? 90 : 170);
    host.setTrack(t, pQ, 100 + t * 8);
    host.setTrack(t, pType, t == 0 ? 1 : (t == bands - 1 ? 2 : 0));
  }
  host.tick();
  return host;
}

// At rest: the coefficients never change, so every frame is each band's glide
// counter and two sections.
void parameqAtRest(benchmark::State &state) {
  HostedMachine host(benchDeliverable("Zandrik ParamEQ"));
  host.setAttribute(0, int(state.range(1)));
  host.init();
  equaliser(host, int(state.range(0)));
  WorkLoop loop;
  loop.run(state, [&](float *samples, int frames) { host.work(samples, frames, WM_READWRITE); });
}
BENCHMARK(parameqAtRest)->ArgNames({"bands", "resolution"})->ArgsProduct({{4, 8, 16}, {1, 8}});

// Gliding all the time: every band's frequency glides over 256 ticks and turns
// round every 64 blocks, so every glide step redesigns every band.
void parameqGliding(benchmark::State &state) {
  HostedMachine host(benchDeliverable("Zandrik ParamEQ"));
  host.setAttribute(0, int(state.range(1)));
  host.init();
  int const bands = int(state.range(0));
  host.setGlobal(pInertia, 4096);
  equaliser(host, bands);
  int blocks = 0;
  bool up = true;
  WorkLoop loop;
  loop.run(state, [&](float *samples, int frames) {
    if (blocks++ % 64 == 0) {
      for (int t = 0; t < bands; ++t) host.setTrack(t, pFreq, up ? 60000 - t * 1000 : 8000 + t * 1000);
      up = !up;
      host.tick();
    }
    host.work(samples, frames, WM_READWRITE);
  });
}
BENCHMARK(parameqGliding)->ArgNames({"bands", "resolution"})->ArgsProduct({{4, 8, 16}, {1, 8}});

// An automated sweep: ticks of 21 blocks, each moving every band's Freq, Gain
// and Q along its own triangle, with glides of two ticks, so no glide ever
// lands and every glide step of every band redesigns it.
void parameqSweep(benchmark::State &state) {
  int const blocksPerTick = 21;
  HostedMachine host(benchDeliverable("Zandrik ParamEQ"),
                     MasterSettings{.samplesPerTick = blocksPerTick * maxBlockFrames});
  host.setAttribute(0, int(state.range(1)));
  host.init();
  int const bands = int(state.range(0));
  host.setGlobal(pInertia, 32);
  equaliser(host, bands);
  // 0..period-1..0 in `period` ticks, from `phase`.
  auto triangle = [](int tick, int period, int phase) {
    int const p = (tick + phase) % (2 * period);
    return p < period ? p : 2 * period - p;
  };
  int blocks = 0;
  WorkLoop loop;
  loop.run(state, [&](float *samples, int frames) {
    if (blocks % blocksPerTick == 0) {
      int const tick = blocks / blocksPerTick;
      for (int t = 0; t < bands; ++t) {
        host.setTrack(t, pFreq, 2000 + 2000 * triangle(tick, 30, 3 * t));
        host.setTrack(t, pGain, 40 + 6 * triangle(tick, 14, t) + (t % 2) * 90);
        host.setTrack(t, pQ, 40 + 10 * triangle(tick, 17, 2 * t));
      }
      host.tick();
    }
    ++blocks;
    host.work(samples, frames, WM_READWRITE);
  });
}
BENCHMARK(parameqSweep)->ArgNames({"bands", "resolution"})->ArgsProduct({{16}, {1, 8}});

}  // namespace
