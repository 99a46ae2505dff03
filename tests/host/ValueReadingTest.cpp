// Values as people type them, read as a number in a unit; machines' texts are
// read as the machines write them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ValueReading.h"

namespace {

TEST(ValueReading, TypedValuesTakeUnitsInAnyCaseAndRatiosEitherWayRound) {
  double const inf = std::numeric_limits<double>::infinity();
  struct Case {
    char const *text;
    bool isNumber;
    double number;
    PortUnit unit;
  };
  Case const cases[] = {
      {"200Hz", true, 200.0, PortUnit::hertz},
      {"200 hz", true, 200.0, PortUnit::hertz},
      {"1.2KHZ", true, 1200.0, PortUnit::hertz},
      {" -20dB ", true, -20.0, PortUnit::decibel},
      {"-inf db", true, -inf, PortUnit::decibel},
      {"10MS", true, 10.0, PortUnit::millisecond},
      {"0.01 s", true, 10.0, PortUnit::millisecond},
      {"4 Ticks", true, 4.0, PortUnit::ticks},
      {"50%", true, 50.0, PortUnit::percent},
      {"1:4", true, 4.0, PortUnit::ratio},
      {"4:1", true, 4.0, PortUnit::ratio},
      {"1:1", true, 1.0, PortUnit::ratio},
      {"0.5", true, 0.5, PortUnit::none},
      {"4:2", false, 0, PortUnit::none},
      {"200 parsecs", false, 0, PortUnit::none},
      {"LowPass", false, 0, PortUnit::none},
  };
  for (Case const &c : cases) {
    ValueReading const r = readTypedValue(c.text);
    EXPECT_EQ(r.isNumber, c.isNumber) << c.text;
    if (!c.isNumber) continue;
    EXPECT_EQ(r.unit, c.unit) << c.text;
    if (std::isinf(c.number))
      EXPECT_EQ(r.number, c.number) << c.text;
    else
      EXPECT_NEAR(r.number, c.number, 1e-9 * std::fabs(c.number)) << c.text;
  }
  // The machines' texts keep their own spelling of the units.
  for (char const *text : {"200 hz", "10 MS", "4:1"}) EXPECT_FALSE(readValueText(text).isNumber) << text;
}

// chooseRaw over texts in order and out of order: the lowest raw value of the
// nearest text, ties to the lower, a plain number in the texts' one unit.
TEST(ValueReading, TheNearestTextsLowestRawValueIsChosen) {
  struct Case {
    std::vector<std::string> texts;
    char const *typed;
    int raw;  // counted from 10
  };
  Case const cases[] = {
      {{"1 ms", "2 ms", "2 ms", "3 ms"}, "1.5", 10},
      {{"1 ms", "2 ms", "2 ms", "3 ms"}, "1.51", 11},
      {{"1 ms", "2 ms", "2 ms", "3 ms"}, "2.5 ms", 11},
      {{"1 ms", "2 ms", "2 ms", "3 ms"}, "0.0026s", 13},
      {{"3 dB", "2 dB", "2 dB", "1 dB"}, "2.2", 11},
      {{"3 dB", "2 dB", "2 dB", "1 dB"}, "1.5", 11},
      {{"Off", "1 dB", "2 dB"}, "1.4", 11},
      {{"Off", "1 dB", "2 dB"}, "OFF", 10},
      {{"Off", "1 dB", "2 dB"}, "#12", 12},
      {{"-Inf. dB", "-60.0 dB", "-50.0 dB"}, "-inf", 10},
      {{"-Inf. dB", "-60.0 dB", "-50.0 dB"}, "-60.04", 11},
      // An infinite number names the infinite text alone, wherever it stands.
      {{"1:1.00", "1:2.00", "1:inf"}, "inf:1", 12},
      {{"Off", "1:2.00", "1:inf"}, "inf:1", 12},
      {{"Off", "-60.0 dB", "-Inf. dB"}, "-inf", 12},
  };
  for (Case const &c : cases) EXPECT_EQ(chooseRaw("P", 10, c.texts, c.typed), c.raw) << c.typed;
}

}  // namespace
