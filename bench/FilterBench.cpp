#include "BenchHost.h"

namespace {

enum { pFreq = 0, pQ = 1, pInertia = 2, pType = 3 };

// At rest: the coefficients never change, so every frame is the glide counter
// and two sections.
void filterAtRest(benchmark::State &state) {
  HostedMachine host(benchDeliverable("Zandrik Filter"));
  host.init();
  host.setGlobal(pFreq, 30000);
  host.setGlobal(pQ, 32);
  host.setGlobal(pType, 0);
  host.tick();
  WorkLoop loop;
  loop.run(state, [&](float *samples, int frames) { host.work(samples, frames, WM_READWRITE); });
}
BENCHMARK(filterAtRest);

// Gliding all the time: a glide of 256 ticks, turned round every 64 blocks, in
// Work calls of `mode`.
void glidingIn(benchmark::State &state, int mode) {
  HostedMachine host(benchDeliverable("Zandrik Filter"));
  host.setAttribute(0, int(state.range(0)));
  host.init();
  host.setGlobal(pFreq, 10000);
  host.setGlobal(pQ, 48);
  host.setGlobal(pInertia, 4096);
  host.setGlobal(pType, 1);
  host.tick();
  int blocks = 0;
  bool up = true;
  WorkLoop loop;
  loop.run(state, [&](float *samples, int frames) {
    if (blocks++ % 64 == 0) {
      host.setGlobal(pFreq, up ? 60000 : 10000);
      up = !up;
      host.tick();
    }
    host.work(samples, frames, mode);
  });
}

// Filtering: every glide step (one per resolution samples) redesigns the
// section.
void filterGliding(benchmark::State &state) { glidingIn(state, WM_READWRITE); }
BENCHMARK(filterGliding)->ArgName("resolution")->Arg(1)->Arg(8)->Arg(256);

// Gliding without filtering (WM_READ): the glides step and one design per call
// follows the last step.
void filterGlidingUnheard(benchmark::State &state) { glidingIn(state, WM_READ); }
BENCHMARK(filterGlidingUnheard)->ArgName("resolution")->Arg(1)->Arg(8);

}  // namespace
