// What a listener hears of a filter-type change: the test signal (two low
// sines, 220 and 330 Hz, -9 dBFS RMS together) and the output's content above
// 6 kHz around the change, through a fourth-order Butterworth high-pass in
// double. A click is broadband; the sines and what a filter makes of them lie
// far below 6 kHz, so whatever passes there near the change is the click.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "TestHost.h"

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
// or -85 dBFS where that is lower, far below hearing at any playback level.
constexpr double inaudible = -85.0;
inline double allowedPeak(double outright) { return std::max(outright - 45.0, inaudible); }

// One row of a table of type changes: the rate, the machine's level setting
// (a band's raw Gain, the filter's raw Q), and the types before and after.
struct TypeChange {
  int rate, level, from, to;
};

// Every pair of differing types of `typeCount`, at 44.1 and 96 kHz, at each level.
inline std::vector<TypeChange> typeChanges(int typeCount, std::initializer_list<int> levels) {
  std::vector<TypeChange> rows;
  for (int rate : {44100, 96000})
    for (int level : levels)
      for (int from = 0; from < typeCount; ++from)
        for (int to = 0; to < typeCount; ++to)
          if (to != from) rows.push_back({rate, level, from, to});
  return rows;
}

inline std::string describe(TypeChange const &c) {
  return std::to_string(c.rate) + " Hz, level " + std::to_string(c.level) + ", type " + std::to_string(c.from) +
         " -> " + std::to_string(c.to);
}

// The tables' tick: an eighth of a second. The change comes with tick 4 of 6.
inline int tickLength(int rate) { return rate / 8; }
constexpr int changeTick = 4;

// The test signal through two machines, the one with the fade and the one
// without: `tick(k)` delivers tick k to both, `work(faded, outright, frames)`
// runs a block of at most 256 frames through both.
struct Renders {
  std::vector<float> faded, outright;
  int change;  // the first frame of the change's tick
};
template <class Tick, class Work>
Renders render(int rate, Tick &&tick, Work &&work) {
  int const length = tickLength(rate), ticks = 6;
  Renders r{twoSines(ticks * length, rate), {}, changeTick * length};
  r.outright = r.faded;
  for (int k = 0; k < ticks; ++k) {
    tick(k);
    for (int done = 0; done < length; done += 256) {
      std::size_t const at = 2 * std::size_t(k * length + done);
      work(r.faded.data() + at, r.outright.data() + at, std::min(256, length - done));
    }
  }
  return r;
}

// Runs `row(c, master)` for every row under its own trace, with the host's
// settings for its rate, and records the loudest faded peak the rows return.
template <class Row>
void forEveryRow(std::vector<TypeChange> const &rows, Row &&row) {
  double worst = -400.0;
  for (TypeChange const &c : rows) {
    SCOPED_TRACE(describe(c));
    MasterSettings master;
    master.samplesPerSec = c.rate;
    master.samplesPerTick = tickLength(c.rate);
    worst = std::max(worst, row(c, master));
  }
  ::testing::Test::RecordProperty("loudestAboveSixKilohertz", std::to_string(worst));
}

// A row's checks: from 10 ms before the change to 10 ms after `fadeEnd`, the
// faded output's content above 6 kHz is within allowedPeak of the outright
// one's; outside [change, fadeEnd) both have the same bits; and where the
// change clicks, the fade is what removed it. Returns the faded peak.
inline double expectNoClick(Renders const &r, int rate, int fadeEnd) {
  int const ms10 = rate / 100;
  double const clicked = highBandPeak(r.outright, rate, r.change - ms10, fadeEnd + ms10);
  double const heard = highBandPeak(r.faded, rate, r.change - ms10, fadeEnd + ms10);
  EXPECT_LE(heard, allowedPeak(clicked)) << "outright " << clicked << " dBFS";
  EXPECT_EQ(firstMismatchOutside(r.faded, r.outright, r.change, fadeEnd), -1);
  if (clicked > inaudible) {
    EXPECT_NE(firstMismatchOutside(r.faded, r.outright, -1, -1), -1);
  }
  return heard;
}

}  // namespace click
