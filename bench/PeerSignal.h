// The conditions under which the machines are compared with other plug-ins:
// the minute of programme material, played whole as a song plays it: a Tick
// every 5376 frames, Work or MultiWork in blocks of 256 frames.
#pragma once

#include <algorithm>

#include "BenchHost.h"
#include "ProgrammeMaterial.h"

inline StereoSignal const &peerSignal() {
  static StereoSignal const signal = programmeMaterial();
  return signal;
}

// Plays the whole signal once per benchmark iteration: `tick()` before every
// tick, `block(offset, frames)` for each block (offset in frames).
template <typename Tick, typename Block>
void playPeerSignal(benchmark::State &state, Tick &&tick, Block &&block) {
  int const frames = peerSignal().frames();
  long long done = 0;
  for (auto _ : state) {
    for (int start = 0; start < frames; start += peerTickFrames) {
      tick();
      int const end = std::min(frames, start + peerTickFrames);
      for (int b = start; b < end; b += maxBlockFrames) block(b, std::min(maxBlockFrames, end - b));
    }
    done += frames;
  }
  reportFrames(state, done, peerRate);
}
