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

}  // namespace
