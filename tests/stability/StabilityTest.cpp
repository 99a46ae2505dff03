// Recursive filters stable at every rate, through the machines: settings that
// grew without bound or rang out for ever, and a sweep of the lowest
// frequencies at extreme gain and Q at 96 to 768 kHz, each run on noise; the
// linear-phase equaliser at rates near 1 kHz; and the single-precision
// recursion of stored sets that sit on the ring-out margins (RingOut.h).
//
// Bounds used here:
// - On white noise a section's output power is at most its largest squared
//   gain times the input's; the largest gain is the design's (a peak or shelf
//   max(G, 1), a low- or high-pass its resonance, the band-pass Q, the
//   all-pass 1). Output RMS over a run must stay within 1.25 times that.
// - A ring-out on silence decays with its slowest stored pole rho: the output
//   must fall below 1e-3 (in the host's scale, -150 dB from full scale) within
//   twice the time rho^n takes to fall by the factor from the loudest the run
//   could have been to that level. rho is taken from the cookbook formulas
//   written out apart from the machines (ReferenceCookbook.h), not from the
//   machines' stored sets. Where that time is longer than the run on silence,
//   the output at the run's end must have fallen at least as fast: within the
//   loudest times rho^(n/2).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "BandDesign.h"
#include "ReferenceCookbook.h"
#include "RingOut.h"
#include "TestHost.h"
#include "TwoPoleDesigns.h"

namespace {

enum { eqFreq = 0, eqGain = 1, eqQ = 2, eqType = 3 };
enum { filterFreq = 0, filterQ = 1, filterType = 3 };

// Uniform noise of peak `level` in both channels.
std::vector<float> noise(int frames, uint32_t seed, float level = 8000.0f) {
  std::vector<float> s(2 * std::size_t(frames));
  for (float &v : s) {
    seed = seed * 1664525u + 1013904223u;
    v = level * float(int(seed >> 8) - (1 << 23)) / float(1 << 23);
  }
  return s;
}

double rms(std::vector<float> const &s, std::size_t from) {
  double sum = 0.0;
  for (std::size_t i = from; i < s.size(); ++i) sum += double(s[i]) * double(s[i]);
  return std::sqrt(sum / double(s.size() - from));
}

// The resonance of a second-order low- or high-pass of quality q.
double resonance(double q) { return q <= std::sqrt(0.5) ? 1.0 : q / std::sqrt(1.0 - 0.25 / (q * q)); }

// The slowest pole's radius of 1 + a1 z^-1 + a2 z^-2.
double slowestPole(double a1, double a2) {
  double const d = a1 * a1 - 4.0 * a2;
  return d < 0.0 ? std::sqrt(a2) : (std::fabs(a1) + std::sqrt(d)) / 2.0;
}

// The slowest pole a machine may store for a cookbook design (ReferenceCookbook.h):
// the formulas' rounded set where that rings out, since it is then stored as it
// is, and otherwise the exact design's, which a moved set never lags (it is
// scaled away from the edge and pulled in from the unit circle).
double slowestStoredPole(int type, double w0, double q, double g) {
  reference::Coefficients const r = reference::cookbook(type, w0, q, g);
  if (ringsOutInSingle(r.a1, r.a2)) return slowestPole(r.a1, r.a2);
  reference::Design const d = reference::cookbookDesign(type, w0, q, g);
  return slowestPole(d.a1 / d.a0, d.a2 / d.a0);
}

// Samples for a ring-out from `loudest` to 1e-3 by poles of radius rho, twice over.
double ringOutBound(double loudest, double rho) { return 2.0 * std::log(loudest / 1e-3) / -std::log(rho); }

struct NoiseRun {
  bool finite = true;
  double outRms = 0.0, inRms = 0.0;
};

// Noise through the machine in calls of 256 frames, all samples checked.
NoiseRun runNoise(HostedMachine &host, int frames, uint32_t seed) {
  std::vector<float> const in = noise(frames, seed);
  std::vector<float> out = in;
  workInBlocks(host, out, WM_READWRITE);
  NoiseRun r;
  r.finite = std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); });
  r.inRms = rms(in, in.size() / 2);
  r.outRms = rms(out, out.size() / 2);
  return r;
}

struct RingOut {
  int took = -1;          // frames until it ended, or -1 if not within the run
  float lastPeak = 0.0f;  // the largest output of the run's last call
};

// Silence through the machine in calls of 256 frames for up to `limit` frames:
// as input (WM_READWRITE) until the output stays under 1e-3 for a call, or as
// no input (WM_WRITE) until the machine reports no output.
RingOut ringOut(HostedMachine &host, int limit, int mode) {
  std::vector<float> block(2 * 256);
  RingOut r;
  for (int done = 0; done < limit; done += 256) {
    std::fill(block.begin(), block.end(), 0.0f);
    bool const sounding = host.work(block.data(), 256, mode);
    if (mode == WM_WRITE && !sounding) {
      r.took = done;
      return r;
    }
    r.lastPeak = 0.0f;
    for (float v : block) r.lastPeak = std::max(r.lastPeak, std::fabs(v));
    if (mode != WM_WRITE && r.lastPeak < 1e-3f) {
      r.took = done;
      return r;
    }
  }
  return r;
}

// The ring-out ended within `bound` frames (and a call) where that is inside
// the run, and otherwise fell at least as fast as rho^(n/2) from `loudest`.
void expectRingsOut(RingOut const &r, double bound, int limit, double loudest, double rho) {
  if (bound < limit) {
    EXPECT_GE(r.took, 0);
    EXPECT_LE(r.took, bound + 256);
  } else if (r.took < 0) {
    EXPECT_LE(r.lastPeak, loudest * std::pow(rho, 0.5 * double(limit - 256))) << "bound " << bound;
  }
}

struct EqSetting {
  int rate, type, freq, q, gain;
  int quarterSeconds = 1;  // of noise
};

void PrintTo(EqSetting const &s, std::ostream *os) {
  *os << s.rate << " Hz type " << s.type << " Freq " << s.freq << " Q " << s.q << " Gain " << s.gain;
}

// The settings found growing or ringing for ever, then the sweep.
std::vector<EqSetting> equaliserSettings() {
  // High shelves at 21.1 Hz (192 kHz) and 31 Hz (384 kHz), Q 1, -32.11 dB.
  std::vector<EqSetting> v = {{192000, bandHighShelf, 512, 128, 0, 16}, {384000, bandHighShelf, 4115, 128, 0, 16}};
  for (int rate : {96000, 192000, 384000, 768000})
    for (int type = 0; type < bandTypeCount; ++type)
      for (int freq : {0, 600, 6000})
        for (int q : {0, 254})
          for (int gain : {0, 254}) {
            if (type > bandHighShelf && gain != 0) continue;  // the gain is not used
            v.push_back({rate, type, freq, q, type > bandHighShelf ? 128 : gain});
          }
  return v;
}

// One band at the setting, the other three at 0 dB: finite, within the
// designed gain, and a ring-out on silence that ends in time (within 4 s for
// the table, half a second for the sweep) or falls as fast as it must.
TEST(Stability, EqualiserBandsAtEveryRate) {
  for (EqSetting const &s : equaliserSettings()) {
    SCOPED_TRACE(::testing::PrintToString(s));
    MasterSettings master;
    master.samplesPerSec = s.rate;
    InitialisedMachine host("Zandrik ParamEQ", master);
    host.setTrack(0, eqFreq, s.freq);
    host.setTrack(0, eqQ, s.q);
    host.setTrack(0, eqGain, s.gain);
    host.setTrack(0, eqType, s.type);
    host.tick();
    NoiseRun const r = runNoise(host, s.quarterSeconds * (s.rate / 4), 11u + uint32_t(s.freq));
    ASSERT_TRUE(r.finite);
    float const G = bandGain(s.gain), Q = bandQuality(s.q);
    double const designed = s.type <= bandHighShelf ? std::max(double(G), 1.0) : resonance(Q);
    EXPECT_LE(r.outRms, 1.25 * designed * r.inRms);
    double const w0 = limitAngularFrequency(bandAngularFrequency(s.freq, s.rate));
    double const loudest = 8000.0 * designed * 100.0, rho = slowestStoredPole(s.type, w0, Q, G);
    int const limit = s.quarterSeconds > 1 ? 4 * s.rate : s.rate / 2;
    expectRingsOut(ringOut(host, limit, WM_READWRITE), ringOutBound(loudest, rho), limit, loudest, rho);
  }
}

struct FilterSetting {
  int rate, type, freq, q;
  int quarterSeconds = 1;  // of noise
};

void PrintTo(FilterSetting const &s, std::ostream *os) {
  *os << s.rate << " Hz type " << s.type << " Freq " << s.freq << " Q " << s.q;
}

std::vector<FilterSetting> filterSettings() {
  // A 22 Hz high-pass at +24 dB and a 20 Hz band-pass at 768 kHz, then the sweep.
  std::vector<FilterSetting> v = {{768000, 2, 894, 80, 16}, {768000, 1, 0, 16, 16}};
  for (int rate : {96000, 192000, 384000, 768000})
    for (int type = 0; type < 4; ++type)
      for (int freq : {0, 600, 6000})
        for (int q : {0, 80, 254}) v.push_back({rate, type, freq, q});
  return v;
}

// The machine's first tick takes Q in single precision.
double firstQuality(int v) { return double(float(std::pow(2.0, double(float(v - 16) / 16.0f)))); }

// The two-pole filter: finite, within the designed gain, and its own ring-out
// (the output after the input stops) ending in time or falling as fast as it
// must, checked as above.
TEST(Stability, TwoPoleFilterAtEveryRate) {
  for (FilterSetting const &s : filterSettings()) {
    SCOPED_TRACE(::testing::PrintToString(s));
    MasterSettings master;
    master.samplesPerSec = s.rate;
    InitialisedMachine host("Zandrik Filter", master);
    host.setGlobal(filterFreq, s.freq);
    host.setGlobal(filterQ, s.q);
    host.setGlobal(filterType, s.type);
    host.tick();
    NoiseRun const r = runNoise(host, s.quarterSeconds * (s.rate / 4), 5u + uint32_t(s.q));
    ASSERT_TRUE(r.finite);
    double const Q = firstQuality(s.q);
    double const designed = s.type == 1 ? Q : s.type == 3 ? 1.0 : resonance(Q);
    EXPECT_LE(r.outRms, 1.25 * designed * r.inRms);
    // The four responses share the cookbook low-pass's denominator. The
    // machine's own ring-out ends at a window (12.5 ms, twice) whose root power
    // is at most 1.
    double const w = limitAngularFrequency(bandAngularFrequency(s.freq, s.rate));
    double const loudest = 8000.0 * designed * 100.0, rho = slowestStoredPole(bandLowPass, w, Q, 1.0);
    int const limit = s.quarterSeconds > 1 ? 4 * s.rate : s.rate / 2;
    double const windows = 2.0 * double(int(double(s.rate) * 0.0125));
    expectRingsOut(ringOut(host, limit, WM_WRITE), ringOutBound(loudest, rho) + windows, limit, loudest, rho);
  }
}

// At rates near 1 kHz the linear-phase equaliser's bands reach up to just under
// the Nyquist frequency. Three bands at extreme values, the others at 0 dB, and
// then, with the track count raised, four fresh bands (still at the default
// frequency, above the Nyquist frequency below 1327 samples/s) given +31.6 dB:
// the output stays finite and within the bands' gains, and the new bands are
// heard.
TEST(Stability, LinearPhaseEqualiserNearOneKilohertz) {
  for (int rate : {1000, 1200, 1300, 2000}) {
    for (int lengthMs : {5, 200}) {
      SCOPED_TRACE(::testing::Message() << rate << " Hz, " << lengthMs << " ms");
      MasterSettings master;
      master.samplesPerSec = rate;
      HostedMachine host(deliverable("Zandrik ParamEQLin"), master);
      host.setAttribute(0, lengthMs);
      host.init();
      struct Band {
        int freq, gain, q, type;
      };
      Band const bands[] = {{65534, 254, 254, 0}, {60000, 0, 0, 2}, {64000, 128, 254, 3}};
      double designed = 1.0;
      for (int b = 0; b < 3; ++b) {
        host.setTrack(b, eqFreq, bands[b].freq);
        host.setTrack(b, eqGain, bands[b].gain);
        host.setTrack(b, eqQ, bands[b].q);
        host.setTrack(b, eqType, bands[b].type);
      }
      designed *= double(bandGain(254)) * 15.4;  // the peak; the low-pass resonance of Q 15.3
      host.tick();
      NoiseRun const before = runNoise(host, 4 * rate, 3u);
      ASSERT_TRUE(before.finite);
      EXPECT_LE(before.outRms, 1.25 * designed * before.inRms);
      host.setNumTracks(16);
      for (int b = 3; b < 7; ++b) host.setTrack(b, eqGain, 254);
      host.tick();
      NoiseRun const after = runNoise(host, 4 * rate, 4u);
      ASSERT_TRUE(after.finite);
      EXPECT_LE(after.outRms, 1.25 * designed * std::pow(double(bandGain(254)), 4.0) * after.inRms);
      // The new bands lift the noise near the top; the others stay.
      EXPECT_GT(after.outRms / after.inRms, 1.5 * before.outRms / before.inRms);
    }
  }
}

// Stored sets on the margins (the moved ones sit there) taken from designs
// across the range at high rates and near 1 kHz: the single-precision
// recursion on silence, from an impulse, falls by 1e6 within twice the time
// the slowest pole needs for it. Rounding holds no constant, alternating or
// slowly turning state.
TEST(Stability, RecursionOnTheMarginsRingsOut) {
  double const u = std::ldexp(1.0, -24);
  std::vector<BiquadTaps> sets;
  auto take = [&](BiquadSection const &s) {
    BiquadTaps const t = s.taps();
    ASSERT_TRUE(ringsOutInSingle(t.a1, t.a2));
    bool const nearCircle = std::fabs(double(t.a2)) >= 1.0 - 40.0 * u;
    bool const nearEdge = 1.0 + double(t.a2) - std::fabs(double(t.a1)) <= 8.0 * u;
    bool const known =
        std::any_of(sets.begin(), sets.end(), [&](BiquadTaps const &o) { return o.a1 == t.a1 && o.a2 == t.a2; });
    if ((nearCircle || nearEdge) && !known) sets.push_back(t);
  };
  for (int rate : {1000, 96000, 192000, 384000, 768000}) {
    for (int v : {0, 120, 1500, 5000, 65534}) {
      double const w = limitAngularFrequency(bandAngularFrequency(v, rate));
      for (int type = 0; type < 4; ++type)
        for (int q : {230, 254}) {
          NormalizedBiquad s;
          twoPole::byType(type)(s, w, std::pow(2.0, (q - 16) / 16.0));
          take(s);
        }
      for (int type = 0; type < bandTypeCount; ++type)
        for (int q : {0, 254})
          for (int g : {0, 254}) {
            NormalizedBiquad s;
            bandDesign(type)(s, w, bandQuality(q), bandGain(g));
            take(s);
          }
    }
  }
  ASSERT_GE(sets.size(), 20u);
  for (BiquadTaps const &t : sets) {
    SCOPED_TRACE(::testing::Message() << "a1 " << t.a1 << " a2 " << t.a2);
    BiquadTaps const poles = {1.0f, 0.0f, 0.0f, t.a1, t.a2};
    float z1 = 0.0f, z2 = 0.0f;
    runBiquad(poles, z1, z2, 1.0f);
    double const rho = slowestPole(t.a1, t.a2);
    long long const bound = (long long)(2.0 * std::log(1e6) / -std::log(rho));
    long long n = 0;
    while (n < bound && (std::fabs(z1) > 1e-6f || std::fabs(z2) > 1e-6f)) {
      runBiquad(poles, z1, z2, 0.0f);
      ++n;
    }
    EXPECT_LT(n, bound);
  }
}

}  // namespace
