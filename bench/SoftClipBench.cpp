#include "BenchHost.h"

namespace {

void softClip(benchmark::State &state) {
  HostedMachine host(benchDeliverable("Zandrik SoftClip"));
  host.init();
  host.setGlobal(0, 160);
  host.setGlobal(1, int(state.range(0)));
  host.tick();
  WorkLoop loop;
  loop.run(state, [&](float *samples, int frames) { host.work(samples, frames, WM_READWRITE); });
}
BENCHMARK(softClip)->ArgName("hardness")->Arg(0)->Arg(200);

}  // namespace
