// Zandrik ParamEQ linked into the test program and driven through the stand-in
// host, so that a test can look at what only the machine object shows: its
// graph state and its bands.
#pragma once

#include "ParamEQ.h"
#include "TestHost.h"

enum { pFreq = 0, pGain = 1, pQ = 2, pType = 3 };
int const pInertia = 0;

struct Equaliser : HostedMachine {
  explicit Equaliser(int tracks = 4, MasterSettings const &master = {})
      : HostedMachine(paramEQInfo, &createMachine<mi>, master) {
    init();
    if (tracks != numTracks()) setNumTracks(tracks);
  }
  mi &eq() { return static_cast<mi &>(machine()); }
  ParamEQGraph &graph() { return eq().graph; }
  EqBand &band(int b) { return eq().engine.bands[b]; }

  // Work in blocks of at most 256 frames over `frames` frames of `mode`.
  void run(int frames, int mode, float level = 0.0f) {
    std::vector<float> block(2 * 256);
    uint32_t seed = 99;
    for (int done = 0; done < frames;) {
      int const n = std::min(256, frames - done);
      for (float &v : block) {
        seed = seed * 1664525u + 1013904223u;
        v = level * float(int(seed >> 16) - 32768) / 32768.0f;
      }
      work(block.data(), n, mode);
      done += n;
    }
  }
};
