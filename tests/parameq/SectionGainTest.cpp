// The largest gain of a stored section: against a search of its response for
// every design of the equalisers and the two-pole filter over their ranges and
// rates, and as the bound of the impulse response's sum that the output
// guard's ceiling rests on.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "BandDesign.h"
#include "LargestGain.h"
#include "SectionGain.h"
#include "TwoPoleDesigns.h"

namespace {

// Every stored design of both machines over a grid of their raw values, at
// rates from 1000 to 768000 samples/s.
template <class Visit>
void everyDesign(Visit &&visit, int freqSteps, int valueSteps) {
  for (int rate : {1000, 8000, 22050, 44100, 96000, 768000}) {
    for (int f = 0; f <= freqSteps; ++f) {
      int const freq = 65534 * f / freqSteps;
      double const w = limitAngularFrequency(bandAngularFrequency(freq, rate));
      for (int type = 0; type < bandTypeCount; ++type) {
        for (int qi = 0; qi <= valueSteps; ++qi) {
          for (int gi = 0; gi <= valueSteps; ++gi) {
            NormalizedBiquad s;
            int const q = 254 * qi / valueSteps, g = 254 * gi / valueSteps;
            bandDesign(type)(s, w, bandQuality(q), bandGain(g));
            visit(s, ::testing::Message()
                         << "band type " << type << " freq " << freq << " Q " << q << " gain " << g << " at " << rate);
          }
        }
      }
      for (int type = 0; type < 4; ++type) {
        for (int q = 0; q <= 254; q += 254 / (2 * valueSteps)) {
          NormalizedBiquad s;
          twoPole::byType(type)(s, w, std::pow(2.0, (q - 16) / 16.0));
          visit(s,
                ::testing::Message() << "two-pole type " << type << " freq " << freq << " Q " << q << " at " << rate);
        }
      }
    }
  }
}

// The search finds values of |H| only, so it never lies above the largest gain;
// sharp resonances (poles within 2^-20 of the unit circle) are where a
// formula would lose it.
TEST(SectionGain, IsTheLargestGainOfEveryDesign) {
  everyDesign(
      [](NormalizedBiquad const &s, ::testing::Message const &what) {
        double const gain = sectionGain(s.taps());
        double const searched = largestGainBySearch(s.taps());
        ASSERT_NEAR(gain / searched, 1.0, 1e-7) << what << ": " << gain << ", searched " << searched;
      },
      6, 4);
}

// A fixed section's output never exceeds its impulse response's sum times the
// input's peak, and that sum is at most 5 times the largest gain: the ceiling's
// premise. Designs whose ring takes more than a few million samples to fall
// by 1e-12 are left out (their sums only take longer to add up).
TEST(SectionGain, BoundsTheSumOfTheImpulseResponse) {
  double worst = 0.0;
  everyDesign(
      [&](NormalizedBiquad const &s, ::testing::Message const &what) {
        BiquadTaps const t = s.taps();
        double const radius = std::sqrt(std::fabs(double(t.a2)));
        if (radius > 1.0 - 1e-5) return;
        double z1 = 0.0, z2 = 0.0, sum = 0.0;
        for (int n = 0; n < 4000000; ++n) {
          double const x = n == 0 ? 1.0 : 0.0;
          double const y = t.b0 * x + z1;
          z1 = t.b1 * x + z2 - t.a1 * y;
          z2 = t.b2 * x - t.a2 * y;
          sum += std::fabs(y);
          if (n > 64 && std::fabs(z1) + std::fabs(z2) < 1e-15 * sum) break;
        }
        double const ratio = sum / sectionGain(t);
        worst = std::max(worst, ratio);
        ASSERT_LE(ratio, 5.0) << what;
      },
      6, 4);
  // The table reaches well past the plain bound of 1 (the sum is the gain
  // only for a response of one sign).
  EXPECT_GT(worst, 1.2);
}

// Cases the designs do not reach: an identity, a pure delay, a first-order
// section, poles on the unit circle.
TEST(SectionGain, OtherSections) {
  struct Case {
    BiquadTaps taps;
    double gain;
  };
  Case const cases[] = {
      {{1.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 1.0},
      {{0.0f, 0.0f, 1.0f, 0.0f, 0.0f}, 1.0},
      {{0.5f, 0.0f, 0.0f, -0.5f, 0.0f}, 1.0},   // 0.5 / (1 - 0.5 z^-1): 1 at DC
      {{0.25f, 0.25f, 0.0f, 0.5f, 0.0f}, 1.0},  // its high-pass twin's gain at pi: 0
      {{1.0f, 0.0f, -1.0f, 0.0f, 0.25f}, 1.0 / 0.75 * 2.0},
  };
  for (Case const &c : cases) EXPECT_NEAR(sectionGain(c.taps), largestGainBySearch(c.taps), 1e-9);
  EXPECT_NEAR(sectionGain(cases[4].taps), cases[4].gain, 1e-9);
  EXPECT_EQ(sectionGain({1.0f, 0.0f, 0.0f, -2.0f, 1.0f}), INFINITY);  // a double pole at z = 1
  EXPECT_EQ(sectionGain({1.0f, 0.0f, 0.0f, 0.0f, 1.0f}), INFINITY);   // poles at +-j
}

}  // namespace
