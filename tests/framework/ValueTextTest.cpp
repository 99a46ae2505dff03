// The adaptive-precision value text and its per-machine arithmetic widths.
#include <gtest/gtest.h>

#include "Mappings.h"
#include "ValueText.h"

namespace {

TEST(ValueText, DecimalsFollowTheStep) {
  struct Case {
    double a, b;
    int decimals;
  };
  Case const cases[] = {{0.0, 60.0 / 254.0, 1}, {0.0, 1.0 / 254.0, 3}, {0.0, 5.0, 1},
                        {0.0, 0.5, 1},          {100.0, 100.05, 2},    {0.0, 2e-4, 4}};
  for (Case const &c : cases) EXPECT_EQ(adaptiveDecimals<TextWidth::Double>(c.a, c.b), c.decimals) << c.b - c.a;
}

TEST(ValueText, WidthsDifferInBorderlineSteps) {
  // A step a hair above 0.01: in double it has one leading decimal place, but
  // rounded to float it falls just below 0.01 and has two.
  double const step = 0.01000000001;
  EXPECT_EQ(adaptiveDecimals<TextWidth::Double>(0.0, step), 2);
  EXPECT_EQ(adaptiveDecimals<TextWidth::FloatStep>(0.0, step), 3);
  EXPECT_EQ(adaptiveDecimals<TextWidth::FloatValues>(0.0, step), 3);
  // Rounding both values to float first moves the step of a large value.
  EXPECT_EQ(adaptiveDecimals<TextWidth::FloatStep>(1000.0, 1000.0 + step), 3);
  EXPECT_EQ(adaptiveDecimals<TextWidth::FloatValues>(1000.0, 1000.0 + step), 2);
}

TEST(ValueText, TextsWithUnitsAndWithout) {
  CMachineParameter const p = {pt_byte, "p", "p", 0, 254, 255, MPF_STATE, 0};
  parameterLin m;
  m.setup(&p, 0.0, 1.0);
  char buffer[32];
  EXPECT_STREQ(adaptiveText<TextWidth::FloatStep>(buffer, m, 128, ""), "0.504 ");
  EXPECT_STREQ(adaptiveText<TextWidth::FloatStep>(buffer, m, 254, ""), "1.000 ");
  parameterLin db;
  db.setup(&p, -16.0, 64.0);
  EXPECT_STREQ(adaptiveText<TextWidth::Double>(buffer, db, 0, "dB"), "-16.0 dB");
  EXPECT_STREQ(rawText(buffer, -3), "-3");
}

TEST(ValueText, FloatValuesPrintTheRoundedValue) {
  CMachineParameter const p = {pt_byte, "p", "p", 0, 1, 255, MPF_STATE, 0};
  parameterLin m;
  m.setup(&p, 1000.12345, 1000.12356);
  char buffer[64];
  // 1.1e-4 apart in double (4 decimals), one float step of 6.1e-5 apart (5 decimals).
  EXPECT_STREQ(adaptiveText<TextWidth::FloatValues>(buffer, m, 0, ""), "1000.12347 ");
  EXPECT_STREQ(adaptiveText<TextWidth::Double>(buffer, m, 0, ""), "1000.1235 ");
}

}  // namespace
