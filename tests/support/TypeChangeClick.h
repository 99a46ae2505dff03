// What a listener hears of a filter-type change: the test signal (two low
// sines, 220 and 330 Hz, -9 dBFS RMS together) and the output's content above
// 6 kHz around the change, through a fourth-order Butterworth high-pass in
// double. A click is broadband; the sines and what a filter makes of them lie
// far below 6 kHz, so whatever passes there near the change is the click.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace click {

inline double const pi = 3.14159265358979323846;

inline std::vector<float> twoSines(int frames, int rate) {
  double const amplitude = 32768.0 * std::pow(10.0, -9.0 / 20.0);  // each; RMS of the sum
  std::vector<float> s(2 * std::size_t(frames));
  for (int n = 0; n < frames; ++n) {
    double const t = double(n) / rate;
    double const v = amplitude * (std::sin(2 * pi * 220.0 * t) + std::sin(2 * pi * 330.0 * t + 0.7));
    s[2 * std::size_t(n)] = s[2 * std::size_t(n) + 1] = float(v);
  }
  return s;
}

// The peak in dBFS (full scale 32768) of either channel above 6 kHz over frames
// [from, to).
inline double highBandPeak(std::vector<float> const &samples, int rate, int from, int to) {
  // Two cookbook high-pass sections with the Q of a fourth-order Butterworth.
  double const w = 2 * pi * 6000.0 / rate;
  double peak = 0.0;
  for (int channel = 0; channel < 2; ++channel) {
    std::vector<double> x(samples.size() / 2);
    for (std::size_t n = 0; n < x.size(); ++n) x[n] = samples[2 * n + std::size_t(channel)];
    for (double q : {0.54119610, 1.3065630}) {
      double const alpha = std::sin(w) / (2 * q), c = std::cos(w), a0 = 1 + alpha;
      double const b0 = (1 + c) / 2 / a0, b1 = -(1 + c) / a0, b2 = b0, a1 = -2 * c / a0, a2 = (1 - alpha) / a0;
      double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
      for (double &v : x) {
        double const y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = v, y2 = y1, y1 = y;
        v = y;
      }
    }
    for (int n = std::max(from, 0); n < std::min(to, int(x.size())); ++n)
      peak = std::max(peak, std::abs(x[std::size_t(n)]));
  }
  return 20 * std::log10(std::max(peak, 1e-30) / 32768.0);
}

// The first sample index where `a` and `b` differ bit for bit outside the
// frames [from, to); -1 where they agree there.
inline long long firstMismatchOutside(std::vector<float> const &a, std::vector<float> const &b, int from, int to) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    int const frame = int(i / 2);
    if (frame >= from && frame < to) continue;
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return (long long)i;
  }
  return a.size() == b.size() ? -1 : (long long)std::min(a.size(), b.size());
}

// What the fade must give: 45 dB under the click of the change made outright,
// or -90 dBFS where that is lower, far below hearing at any playback level.
inline double allowedPeak(double outright) { return std::max(outright - 45.0, -90.0); }

}  // namespace click
