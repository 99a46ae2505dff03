// A minute of stereo programme material at 44100 Hz (pink noise, a tone on each
// side, repeated exponential sweeps, a slow deep tremolo so that a -20 dB
// threshold is crossed both ways, peaks at -3 dBFS), in the host's scale. Shared
// by the Google Benchmark programs and the timing program, which is built for
// Windows too and so includes nothing of Google Benchmark.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Session.h"

constexpr int peerRate = 44100;
constexpr int peerTickFrames = 5376;

inline StereoSignal programmeMaterial() {
  constexpr int frames = 60 * peerRate;
  constexpr double pi = 3.14159265358979323846;
  StereoSignal s;
  s.samples.resize(2 * std::size_t(frames));
  uint32_t noise = 12345;
  double pink[2][3] = {};
  double sweepPhase = 0.0;
  double peak = 0.0;
  for (int i = 0; i < frames; ++i) {
    double const t = double(i) / peerRate;
    // Sweep from 30 Hz to 18 kHz, exponential, restarting every 6 s.
    double const sweepTime = std::fmod(t, 6.0);
    sweepPhase += 2.0 * pi * 30.0 * std::pow(600.0, sweepTime / 6.0) / peerRate;
    double const sweep = 0.25 * std::sin(sweepPhase);
    double const tremolo = 1.0 - 0.9 * (0.5 + 0.5 * std::sin(2.0 * pi * 0.2 * t));
    for (int c = 0; c < 2; ++c) {
      noise = noise * 1664525u + 1013904223u;
      double const white = double(noise >> 8) / 8388608.0 - 1.0;
      // Pink by three one-pole bands (a -3 dB/octave approximation).
      pink[c][0] = 0.99765 * pink[c][0] + white * 0.0990460;
      pink[c][1] = 0.96300 * pink[c][1] + white * 0.2965164;
      pink[c][2] = 0.57000 * pink[c][2] + white * 1.0526913;
      double const pinkNoise = 0.5 * 0.25 * (pink[c][0] + pink[c][1] + pink[c][2] + white * 0.1848);
      double const tone = 0.25 * std::sin(2.0 * pi * (c == 0 ? 110.0 : 440.0) * t);
      double const value = tremolo * (pinkNoise + tone + sweep);
      s.samples[2 * std::size_t(i) + std::size_t(c)] = float(value);
      peak = std::max(peak, std::fabs(value));
    }
  }
  double const scale = 32768.0 * std::pow(10.0, -3.0 / 20.0) / peak;
  for (float &x : s.samples) x = float(x * scale);
  return s;
}
