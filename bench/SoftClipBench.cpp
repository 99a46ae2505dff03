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

// The same settings with Work in place over the minute itself, as a host works
// on its own buffers: the machine reads and writes the song's memory (the other
// plug-in likewise reads the whole input and writes the whole output).
void softClipInPlace(benchmark::State &state) {
  PeerSoftClip clipper(int(state.range(0)));
  HostedMachine &host = clipper.host;
  StereoSignal const &signal = peerSignal();
  std::vector<float> song(signal.samples.size());
  int const frames = signal.frames();
  long long done = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(signal.samples.begin(), signal.samples.end(), song.begin());
    state.ResumeTiming();
    for (int start = 0; start < frames; start += peerTickFrames) {
      host.tick();
      int const end = std::min(frames, start + peerTickFrames);
      for (int b = start; b < end; b += maxBlockFrames)
        host.work(song.data() + 2 * std::size_t(b), std::min(maxBlockFrames, end - b), WM_READWRITE);
    }
    benchmark::DoNotOptimize(song.data());
    done += frames;
  }
  reportFrames(state, done, peerRate);
}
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
