#include "BenchHost.h"
#include "PeerSoftClip.h"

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

void softClipAsPeer(benchmark::State &state) { playSoftClipAsPeer(state, int(state.range(0))); }
BENCHMARK(softClipAsPeer)->ArgName("hardness")->Arg(0)->Arg(127);

// The same settings with Work in place over the minute itself.
void softClipInPlace(benchmark::State &state) { playSoftClipInPlace(state, int(state.range(0))); }
BENCHMARK(softClipInPlace)->ArgName("hardness")->Arg(0)->Arg(127);

// The same loop without the machine: what reading the minute from memory into
// the block costs, the floor of the cases above.
void peerSignalCopy(benchmark::State &state) {
  StereoSignal const &signal = peerSignal();
  std::vector<float> block(2 * maxBlockFrames);
  playPeerSignal(
      state, [] {},
      [&](int offset, int frames) {
        std::copy_n(signal.samples.data() + 2 * offset, 2 * frames, block.data());
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
      });
}
BENCHMARK(peerSignalCopy);

}  // namespace
