// The mapping classes against their formulas.
#include <gtest/gtest.h>

#include <cmath>

#include "Mappings.h"

namespace {

CMachineParameter const byteParam = {pt_byte, "p", "p", 0, 254, 255, MPF_STATE, 0};
// A minimum of 10 shows whether a mapping subtracts it: 15 has to land halfway.
CMachineParameter const offsetParam = {pt_byte, "q", "q", 10, 20, 255, MPF_STATE, 10};

TEST(Mappings, LinearEndsMiddleAndExtrapolation) {
  parameterLin m;
  m.setup(&byteParam, -16.0, 64.0);
  EXPECT_EQ(m.map(0), -16.0);
  EXPECT_EQ(m.map(254), 64.0);
  EXPECT_DOUBLE_EQ(m.map(127), 24.0);
  // 255 lies past the maximum and must continue by the same step of 80/254 instead of being
  // clamped.
  EXPECT_DOUBLE_EQ(m.map(255) - m.map(254), m.map(254) - m.map(253));
  parameterLin shifted;
  shifted.setup(&offsetParam, 0.0, 1.0);
  EXPECT_EQ(shifted.map(10), 0.0);
  EXPECT_DOUBLE_EQ(shifted.map(15), 0.5);
}

TEST(Mappings, ExponentialIsGeometric) {
  parameterExp m;
  m.setup(&byteParam, 20.0, 20000.0);
  EXPECT_DOUBLE_EQ(m.map(0), 20.0);
  EXPECT_DOUBLE_EQ(m.map(254), 20000.0);
  // Halfway through the range the value is the geometric mean, about 632, not the arithmetic mean
  // of 10010.
  EXPECT_NEAR(m.map(127), std::sqrt(20.0 * 20000.0), 1e-9);
  EXPECT_NEAR(m.map(100) / m.map(99), m.map(200) / m.map(199), 1e-12);
}

TEST(Mappings, CurvePassesThroughItsMiddleValue) {
  struct Case {
    float curve;
    double lo, hi;
  };
  // The curve is the fraction of the range reached at 127: 0.06665422 between 0.002 and 150 gives
  // about 10.
  Case const cases[] = {{0.5f, -64.0, 16.0}, {0.7f, 0.0, 1.0}, {0.06665422f, 0.002, 150.0}, {0.08045965f, 1.0, 30.0}};
  for (Case const &c : cases) {
    parameterCurve<float> m;
    m.setup(&byteParam, c.lo, c.hi);
    m.curve = c.curve;
    EXPECT_DOUBLE_EQ(m.map(0), c.lo);
    EXPECT_NEAR(m.map(254), c.hi, 1e-12 * c.hi);
    EXPECT_NEAR(m.map(127), c.lo + double(c.curve) * (c.hi - c.lo), 1e-9 * (c.hi - c.lo)) << c.curve;
    for (int v = 1; v <= 254; ++v) EXPECT_GT(m.map(v), m.map(v - 1)) << c.curve << " at " << v;
  }
}

TEST(Mappings, CurveFormulasBelowAndAboveTheMiddle) {
  parameterCurve<double> low, high;
  low.setup(&byteParam, 2.0, 10.0);
  low.curve = 0.2;
  high.setup(&byteParam, 2.0, 10.0);
  high.curve = 0.9;
  // lo + (hi - lo) t (2d)^(2(1 - t)) and lo + (hi - lo)(1 - (1 - t)(2(1 - d))^(2t)),
  // evaluated to 40 digits.
  struct Case {
    // In the formulas t is the position v / 254 and d the curve. For 50 and a curve of 0.2, t is
    // 0.197 and t * 0.4^1.606 is 0.0452, so the result is 2 + 8 * 0.0452 = 2.361.
    int v;
    double low, high;
  };
  for (Case const c :
       {Case{50, 2.3614228049845924, 6.5904159816304390}, Case{200, 6.2666147233627769, 9.8651317054093169}}) {
    EXPECT_NEAR(low.map(c.v), c.low, 1e-14) << c.v;
    EXPECT_NEAR(high.map(c.v), c.high, 1e-14) << c.v;
  }
}

TEST(Mappings, VirtualSetupStartsCurvesStraight) {
  virtualMapping<parameterCurve<double>> curved;
  // Set before setup, this value must not survive it.
  curved.curve = 0.1;
  curved.setup(&byteParam, 0.0, 8.0);
  EXPECT_EQ(curved.curve, 0.5);
  EXPECT_DOUBLE_EQ(curved.map(127), 4.0);
  // A curve changed after setup must take effect without another setup: 0.25 * 8 = 2 at the
  // middle.
  curved.curve = 0.25;
  EXPECT_DOUBLE_EQ(curved.map(127), 2.0);
}

}  // namespace
