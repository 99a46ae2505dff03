// The two-pole filter's four designs against their formulas and against
// |H(e^jw)|, and its glide record: step counts, exact landing, geometric steps.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "BandDesign.h"
#include "Bits.h"
#include "GlideValue.h"
#include "ReferenceFilter.h"
#include "RingOut.h"
#include "SectionResponse.h"
#include "TwoPoleDesigns.h"

namespace {

char const *const names[] = {"LowPass", "BandPass", "HighPass", "AllPass"};

// Where the formulas' rounded set rings out in single precision the design is
// that set bit for bit; at the highest Q near either end of the range it is not,
// and the stored set is one that does.
TEST(TwoPoleDesign, FollowsTheFormulas) {
  int moved = 0;
  for (int type = 0; type < 4; ++type) {
    ASSERT_NE(twoPole::byType(type), nullptr);
    for (double w : {reference::w(0, 44100), 0.001, 0.25, 1.0, 2.0, 3.0, reference::w(65534, 44100)}) {
      for (int qv : {0, 16, 17, 100, 254}) {
        NormalizedBiquad s;
        s.z1 = 5.0f;
        twoPole::byType(type)(s, w, reference::quality(qv));
        reference::Coefficients const r = reference::design(type, w, reference::quality(qv));
        SCOPED_TRACE(::testing::Message() << names[type] << " w " << w << " Q raw " << qv);
        EXPECT_TRUE(ringsOutInSingle(s.a.a1, s.a.a2));
        EXPECT_EQ(s.z1, 5.0f);
        if (!ringsOutInSingle(r.a1, r.a2)) {
          EXPECT_EQ(qv, 254) << "only the highest Q comes this close to the unit circle";
          ++moved;
          continue;
        }
        EXPECT_EQ(bitsOf(s.b.b0), bitsOf(r.b0));
        EXPECT_EQ(bitsOf(s.b.b1), bitsOf(r.b1));
        EXPECT_EQ(bitsOf(s.b.b2), bitsOf(r.b2));
        EXPECT_EQ(s.a.a0, 1.0f);
        EXPECT_EQ(bitsOf(s.a.a1), bitsOf(r.a1));
        EXPECT_EQ(bitsOf(s.a.a2), bitsOf(r.a2));
      }
    }
  }
  EXPECT_EQ(moved, 4 * 3);  // w(0), 0.001 and the top of the range at Q raw 254
  EXPECT_EQ(twoPole::byType(4), nullptr);
  EXPECT_EQ(twoPole::byType(255), nullptr);
}

// At every rate the host may run, every stored section of the four responses
// rings out in single precision (RingOut.h) and is the formulas' rounded set,
// bit for bit, wherever that set rings out itself; a set moved from there keeps
// the response's gain at the edge its poles lie nearest (a low-pass passes 0 Hz
// and stops the Nyquist frequency, a high-pass the other way round, a band-pass
// stops both, an all-pass passes both). The sweep takes the lowest frequencies
// one by one, the rest of the range coarsely and its top (limited below pi as
// the machine limits it), from the lowest Q to the highest; sets are moved near
// both edges.
TEST(TwoPoleDesign, StoredSectionsRingOutAtEveryRate) {
  EdgeGains const edges[4] = {{1.0, 0.0}, {0.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}};
  MovedSets all;
  for (int rate : {1000, 22050, 44100, 96000, 192000, 384000, 768000}) {
    MovedSets moved;
    for (int v : frequencySweep()) {
      double const w = reference::w(v, rate);
      for (int type = 0; type < 4; ++type) {
        for (int qv : {0, 16, 80, 160, 200, 230, 254}) {
          NormalizedBiquad s;
          twoPole::byType(type)(s, w, reference::quality(qv));
          reference::Coefficients const r = reference::design(type, w, reference::quality(qv));
          ASSERT_TRUE(storedAsFormulas(s, {r.b0, r.b1, r.b2, r.a1, r.a2}, edges[type], moved))
              << names[type] << " Freq " << v << " at " << rate << " Q " << qv;
        }
      }
    }
    EXPECT_GT(moved.total(), 0) << "the highest Q comes too close to the unit circle at " << rate;
    all.nearOne += moved.nearOne;
    all.nearMinusOne += moved.nearMinusOne;
  }
  EXPECT_GT(all.nearOne, 0);
  EXPECT_GT(all.nearMinusOne, 0);
}

TEST(TwoPoleDesign, MagnitudesMatchTheResponses) {
  double const pi = reference::pi;
  struct Setting {
    double w, Q;
  };
  for (Setting p : {Setting{0.02, 0.5}, Setting{0.3, 1.0}, Setting{1.2, 4.0}, Setting{2.6, 0.8}, Setting{0.7, 20.0}}) {
    SCOPED_TRACE(::testing::Message() << "w " << p.w << " Q " << p.Q);
    NormalizedBiquad low, band, high, all;
    twoPole::lowPass(low, p.w, p.Q);
    twoPole::bandPass(band, p.w, p.Q);
    twoPole::highPass(high, p.w, p.Q);
    twoPole::allPass(all, p.w, p.Q);
    double const tolerance = 2e-3 * p.Q;
    // Gain Q at w for the three pass responses.
    EXPECT_NEAR(magnitude(low, p.w), p.Q, tolerance);
    EXPECT_NEAR(magnitude(band, p.w), p.Q, tolerance);
    EXPECT_NEAR(magnitude(high, p.w), p.Q, tolerance);
    EXPECT_NEAR(magnitude(low, 0.0), 1.0, 1e-3);
    EXPECT_LT(magnitude(low, pi), 1e-3);
    EXPECT_LT(magnitude(band, 0.0), 1e-3);
    EXPECT_LT(magnitude(band, pi), 1e-3);
    EXPECT_LT(magnitude(high, 0.0), 1e-3);
    EXPECT_NEAR(magnitude(high, pi), 1.0, 1e-3);
    // The all-pass keeps every magnitude and turns the phase by pi at w.
    for (double v = 0.0; v <= pi; v += 0.1) EXPECT_NEAR(magnitude(all, v), 1.0, 1e-4) << v;
    EXPECT_NEAR(std::fabs(std::arg(transfer(all, p.w))), pi, 1e-3);
  }
}

// Steps until a glide from `from` to `to` over `steps` lands, counted with the
// reference record.
int stepsToLand(double from, double to, double steps) {
  reference::Glide g;
  g.current = from;
  g.target = to;
  g.steps = steps;
  g.newFactor();
  int count = 0;
  while (g.advance() && g.current != g.target && count < 10000000) ++count;
  return count + 1;
}

TEST(Glide, LandsExactlyAfterItsSteps) {
  struct Case {
    double from, to, steps;
    int fewest, most;
  };
  // One tick of 5512 samples at resolution 8 is 689 steps; rounding of the
  // factor may leave the last one a hair short, so landing takes 689 or 690.
  Case const cases[] = {
      {reference::w(0, 44100), reference::w(64000, 44100), 5512.0 * 16 / (8 * 16), 689, 690},
      {reference::w(64000, 44100), reference::w(0, 44100), 689.0, 689, 690},
      {0.5, 2.0, 2.5, 3, 3},  // a fractional count rounds up
      {1.0, 30048.0, 1.0, 1, 2},
      {2.0, 0.5, 0.0, 1, 1},  // no inertia: the next step lands
      {0.5, 2.0, 0.0, 1, 1},
  };
  for (Case const &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to << " in " << c.steps);
    GlideValue<double> g;
    g.jumpTo(c.from);
    g.restep(c.steps);
    g.retarget(c.to);
    int const expected = stepsToLand(c.from, c.to, c.steps);
    EXPECT_GE(expected, c.fewest);
    EXPECT_LE(expected, c.most);
    double previous = g.current;
    int taken = 0;
    while (g.current != g.target) {
      ASSERT_TRUE(g.step());
      ++taken;
      ASSERT_LE(taken, c.most);
      if (g.current != g.target && c.steps > 0.0) {
        // Geometric: the same ratio every step, never past the target.
        EXPECT_NEAR(g.current / previous, std::pow(c.to / c.from, 1.0 / c.steps), 1e-12);
        EXPECT_TRUE(c.to > c.from ? g.current < c.to : g.current > c.to);
      }
      previous = g.current;
    }
    EXPECT_EQ(taken, expected);
    EXPECT_EQ(g.current, c.to);
    EXPECT_FALSE(g.step());
    EXPECT_EQ(g.current, c.to);
  }
}

TEST(Glide, NewStepsKeepTheTargetAndRestartTheRatio) {
  GlideValue<double> g;
  g.jumpTo(1.0);
  g.restep(10.0);
  g.retarget(1024.0);
  for (int i = 0; i < 5; ++i) g.step();
  EXPECT_NEAR(g.current, 32.0, 1e-9);
  g.restep(2.0);
  EXPECT_EQ(g.target, 1024.0);
  EXPECT_NEAR(g.factor, std::sqrt(32.0), 1e-9);
  g.step();
  g.step();
  EXPECT_EQ(g.current, 1024.0);
}

// What a careless host or an extreme setting can ask of a glide.
TEST(Glide, DegenerateCounts) {
  // One Gain step (2^(1/24)) over 2.8 million steps: the single-precision factor
  // is exactly 1, the value cannot move, and a step says so.
  GlideValue<float> stuck;
  stuck.restep(2822144.0f);
  stuck.retarget(std::pow(2.0f, 1.0f / 24.0f));
  EXPECT_EQ(stuck.factor, 1.0f);
  EXPECT_FALSE(stuck.step());
  EXPECT_EQ(stuck.current, 1.0f);
  // A tick length of 0 or less gives a count that is not positive: the next step lands.
  for (float count : {-5.0f, -0.0f, std::nanf("")}) {
    GlideValue<float> g;
    g.restep(count);
    g.retarget(4.0f);
    EXPECT_TRUE(g.step()) << count;
    EXPECT_EQ(g.current, 4.0f) << count;
  }
}

}  // namespace
