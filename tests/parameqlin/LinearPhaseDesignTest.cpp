// FirEngine's design: the identity, measured magnitudes at band centres and
// corners, the window against its formula in long double, the zeroed last
// third, and the whole buffer bit for bit against the design written out
// step by step (which also proves the skipped leading silence exact).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "FirEngine.h"
#include "ReferenceDesign.h"

namespace {

constexpr double pi = 3.14159265358979323846;

struct Designed {
  FirEngine engine;
  explicit Designed(int taps) { engine.configure(taps, 512); }
  void design(std::vector<ReferenceBand> const &bands) {
    float omega[16], q[16], gain[16];
    int type[16];
    for (std::size_t i = 0; i < bands.size(); ++i) {
      omega[i] = bands[i].omega;
      q[i] = bands[i].q;
      gain[i] = bands[i].gain;
      type[i] = bands[i].type;
    }
    engine.design(omega, q, gain, type, int(bands.size()));
  }
  float const *taps() const { return engine.impulseResponse(); }
  float const *buffer() const { return engine.designBuffer.get(); }
};

float w0(double hz) { return float(hz * 2.0 * pi / 44100.0); }

TEST(LinearPhaseDesign, InactiveBandsLeaveTheCentredImpulseUntapered) {
  Designed d(129);
  d.design({{w0(1000), 2.0f, 1.0f, 0}, {w0(200), 0.5f, 1.0f, 1}, {w0(9000), 4.0f, 1.0f, 2}});
  for (int k = 0; k < 3 * 129; ++k) EXPECT_EQ(d.buffer()[k], k == 129 + 64 ? 1.0f : 0.0f) << k;
  d.design({});
  EXPECT_EQ(d.taps()[64], 1.0f);
}

TEST(LinearPhaseDesign, BandGainsAtTheirFrequencies) {
  struct Case {
    char const *what;
    ReferenceBand band;
    double hz, db, tolerance;
  } const cases[] = {
      {"PeakEQ +12 dB", {w0(1000), 1.0f, float(std::pow(10.0, 12.0 / 20.0)), 0}, 1000, 12.0, 0.05},
      {"PeakEQ -12 dB narrow", {w0(3000), 4.0f, float(std::pow(10.0, -12.0 / 20.0)), 0}, 3000, -12.0, 0.05},
      {"LowShelf +9 dB plateau", {w0(300), 1.0f, float(std::pow(10.0, 9.0 / 20.0)), 1}, 40, 9.0, 0.1},
      {"LowPass q 1 at its corner", {w0(2000), 1.0f, 1.0f, 3}, 2000, 0.0, 0.02},
      {"LowPass q 0.5 at its corner", {w0(2000), 0.5f, 1.0f, 3}, 2000, -6.0206, 0.02},
      {"HighPass q 2 at its corner", {w0(5000), 2.0f, 1.0f, 4}, 5000, 6.0206, 0.02},
  };
  for (Case const &c : cases) {
    Designed d(2205);
    d.design({c.band});
    EXPECT_NEAR(responseDb(d.taps(), 2205, c.hz * 2.0 * pi / 44100.0), c.db, c.tolerance) << c.what;
    // Symmetric about the centre, up to the state left between the passes.
    double peak = 0.0, asymmetry = 0.0;
    for (int k = 0; k < 2205; ++k) {
      peak = std::max(peak, std::fabs(double(d.taps()[k])));
      asymmetry = std::max(asymmetry, std::fabs(double(d.taps()[k]) - double(d.taps()[2204 - k])));
    }
    EXPECT_LT(asymmetry, 1e-4 * peak) << c.what;
  }
}

TEST(LinearPhaseDesign, ShelfSlopeAboveOneCountsAsOne) {
  Designed one(1025), steep(1025);
  float const g = float(std::pow(10.0, 6.0 / 20.0));
  one.design({{w0(500), 1.0f, g, 2}});
  steep.design({{w0(500), 15.3f, g, 2}});
  EXPECT_EQ(std::memcmp(one.taps(), steep.taps(), 1025 * sizeof(float)), 0);
}

TEST(LinearPhaseDesign, TaperOf129TapsFollowsTheBlackmanFormula) {
  FirEngine engine;
  engine.allocate(129);
  float const *w = engine.taper.get();
  EXPECT_EQ(w[64], 1.0f);
  long double const twoPi = 6.283185307179586476925286766559L;
  float const step = float(2.0 * pi / 130.0);
  for (int i = 0; i < 64; ++i) {
    long double const t = (long double)(float(i + 1) * step);
    long double const exact = (long double)0.42f - 0.5L * std::cos(t) + (long double)0.08f * std::cos(2 * t);
    // The single-precision steps: the rounding of cos t and of the difference
    // (a few 1e-9 near the edges), and of the result (half a unit in its last place).
    double const ulp = double(std::nextafter(w[i], 2.0f) - w[i]);
    EXPECT_NEAR(w[i], double(exact), 2e-8 + ulp) << i;
    EXPECT_EQ(w[i], w[128 - i]) << i;
  }
  long double const outermost = 0.42L - 0.5L * std::cos(twoPi / 130) + 0.08L * std::cos(2 * twoPi / 130);
  EXPECT_NEAR(w[0], double(outermost), 1e-7);
  EXPECT_NEAR(w[0], 0.00021, 0.000005);
}

// Bands of every type, active and inactive, at several lengths: the whole
// buffer equals the design written out, and its last third is zero.
TEST(LinearPhaseDesign, BitForBitTheFormulasAndLastThirdZero) {
  std::vector<ReferenceBand> const bands = {
      {w0(80), 0.7f, 2.5f, 1},    {w0(663.4), 1.0f, 1.0f, 0}, {w0(1500), 3.1f, 0.3f, 0},   {w0(6000), 0.5f, 1.7f, 2},
      {w0(15000), 1.4f, 1.0f, 4}, {w0(18000), 0.8f, 0.2f, 3}, {w0(21000), 15.32f, 4.0f, 0}};
  for (int taps : {129, 221, 2205, 8821}) {
    for (std::size_t count : {std::size_t(1), std::size_t(3), bands.size()}) {
      std::vector<ReferenceBand> const some(bands.begin(), bands.begin() + long(count));
      Designed d(taps);
      d.design(some);
      std::vector<float> const expected = referenceDesign(taps, some);
      for (int k = 0; k < 3 * taps; ++k) {
        uint32_t a, b;
        std::memcpy(&a, &d.buffer()[k], 4);
        std::memcpy(&b, &expected[std::size_t(k)], 4);
        ASSERT_EQ(a, b) << taps << " taps, " << count << " bands, sample " << k;
      }
      for (int k = 2 * taps; k < 3 * taps; ++k) ASSERT_EQ(d.buffer()[k], 0.0f);
    }
  }
}

// One engine through a sequence of designs, each changing some bands (one,
// several, none, the band count, a band falling idle or waking), as a glide or
// a tick would: every design's whole buffer equals the design written out from
// scratch.
TEST(LinearPhaseDesign, SuccessiveDesignsEachEqualTheFormulasBitForBit) {
  uint32_t seed = 77;
  auto next = [&](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  for (int taps : {221, 2205}) {
    Designed d(taps);
    std::vector<ReferenceBand> bands(16, {w0(663.4), 1.0f, 1.0f, 0});
    std::size_t count = 16;
    for (int round = 0; round < 40; ++round) {
      uint32_t const what = next(8);
      int const changes = what == 0 ? 0 : (what < 5 ? 1 : int(next(16)) + 1);
      for (int c = 0; c < changes; ++c) {
        ReferenceBand &b = bands[next(16)];
        switch (next(5)) {
          case 0: b.omega = w0(20.0 + next(20000)); break;
          case 1: b.q = 0.1f + 0.1f * float(next(100)); break;
          case 2: b.gain = next(4) == 0 ? 1.0f : 0.1f + 0.05f * float(next(80)); break;
          case 3: b.type = int(next(5)); break;
          default: b.omega = std::min(b.omega * 1.01f, w0(21000)); break;
        }
      }
      if (what == 7) count = 4 + next(13);
      std::vector<ReferenceBand> const some(bands.begin(), bands.begin() + long(count));
      d.design(some);
      std::vector<float> const expected = referenceDesign(taps, some);
      ASSERT_EQ(std::memcmp(d.buffer(), expected.data(), 3 * std::size_t(taps) * 4), 0)
          << taps << " taps, round " << round;
    }
  }
}

}  // namespace
