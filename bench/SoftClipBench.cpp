#include "BenchHost.h"
#include "PeerSignal.h"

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

// Drive 12 dB, the other plug-in's drive 3, over the minute of programme
// material.
void softClipAsPeer(benchmark::State &state) {
  MasterSettings master;
  master.samplesPerTick = peerTickFrames;
  HostedMachine host(benchDeliverable("Zandrik SoftClip"), master);
  host.init();
  host.setGlobal(0, 51);
  host.setGlobal(1, int(state.range(0)));
  StereoSignal const &signal = peerSignal();
  std::vector<float> block(2 * maxBlockFrames);
  playPeerSignal(
      state, [&] { host.tick(); },
      [&](int offset, int frames) {
        std::copy_n(signal.samples.data() + 2 * offset, 2 * frames, block.data());
        host.work(block.data(), frames, WM_READWRITE);
        benchmark::DoNotOptimize(block.data());
      });
}
BENCHMARK(softClipAsPeer)->ArgName("hardness")->Arg(0)->Arg(127);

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
