// SoftClip as the other plug-ins are timed: Drive 12 dB (the other plug-in's
// drive 3), ticking as the minute of programme material is played.
#pragma once

#include <algorithm>
#include <vector>

#include "PeerSignal.h"

struct PeerSoftClip {
  static constexpr int drive = 51;
  HostedMachine host;
  explicit PeerSoftClip(int hardness) : host(benchDeliverable("Zandrik SoftClip"), peerMaster()) {
    host.init();
    host.setGlobal(0, drive);
    host.setGlobal(1, hardness);
  }
  static MasterSettings peerMaster() {
    MasterSettings master;
    master.samplesPerTick = peerTickFrames;
    return master;
  }
};

// The minute played through the stand-in host, each block copied from it
// into the block the machine works on.
inline void playSoftClipAsPeer(benchmark::State &state, int hardness) {
  PeerSoftClip clipper(hardness);
  HostedMachine &host = clipper.host;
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

// Work in place over the minute itself, as a host works on its own buffers:
// the machine reads and writes the song's memory (the other plug-in likewise
// reads the whole input and writes the whole output).
inline void playSoftClipInPlace(benchmark::State &state, int hardness) {
  PeerSoftClip clipper(hardness);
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
