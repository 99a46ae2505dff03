// Port values from value texts: how a text reads, which raw value a port value
// picks, and, for every parameter of every machine, that the ports' ranges and
// values are the texts' numbers and pick what the command line picks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "MachineSession.h"
#include "PluginLayout.h"
#include "PortScale.h"
#include "TestHost.h"

namespace {

TEST(ValueTexts, ReadAsNumberAndUnit) {
  double const inf = std::numeric_limits<double>::infinity();
  struct Case {
    char const *text;
    bool isNumber;
    double number, halfStep;
    PortUnit unit;
  };
  Case const cases[] = {
      {"-24.0 dB", true, -24.0, 0.05, PortUnit::decibel},
      {"1.4367 kHz", true, 1436.7, 0.05, PortUnit::hertz},
      {"20.000 Hz", true, 20.0, 0.0005, PortUnit::hertz},
      {"1:10.51", true, 10.51, 0.005, PortUnit::ratio},
      {"1:inf", true, inf, 0.5, PortUnit::ratio},
      {"-Inf. dB", true, -inf, 0.5, PortUnit::decibel},
      {"23 ms (1028)", true, 23.0, 0.5, PortUnit::millisecond},
      {"2.5 s", true, 2500.0, 50.0, PortUnit::millisecond},
      {"0.787 ", true, 0.787, 0.0005, PortUnit::none},
      {"4.00 ticks", true, 4.0, 0.005, PortUnit::ticks},
      {"50 %", true, 50.0, 0.5, PortUnit::percent},
      {"LowPass", false, 0, 0, PortUnit::none},
      {"12 parsecs", false, 0, 0, PortUnit::none},
      {"3 dB louder", false, 0, 0, PortUnit::none},
      {"1e3 Hz", false, 0, 0, PortUnit::none},
      {"", false, 0, 0, PortUnit::none},
  };
  for (Case const &c : cases) {
    SCOPED_TRACE(c.text);
    ValueReading const r = readValueText(c.text);
    ASSERT_EQ(r.isNumber, c.isNumber);
    if (!c.isNumber) continue;
    EXPECT_EQ(r.unit, c.unit);
    if (std::isinf(c.number)) {
      EXPECT_EQ(r.number, c.number);
    } else {
      EXPECT_NEAR(r.number, c.number, 1e-9 * std::fabs(c.number));
    }
    EXPECT_NEAR(r.halfStep, c.halfStep, 1e-12 * c.halfStep);
  }
}

PortScale scaleOf(std::vector<std::string> const &texts, int lowest = 0) {
  return PortScale(lowest, lowest + int(texts.size()) - 1, false,
                   [&](int raw) { return texts[std::size_t(raw - lowest)]; });
}

// A raw value's port value is its text's number; a port value picks the lowest
// raw value of the nearest text, as the command line does.
TEST(PortScales, EqualTextsPickTheirLowestRawValue) {
  PortScale const scale = scaleOf({"1.0 dB", "1.0 dB", "1.0 dB", "1.1 dB", "1.2 dB", "1.2 dB"}, 10);
  ASSERT_EQ(scale.kind(), PortKind::number);
  EXPECT_EQ(scale.unit(), PortUnit::decibel);
  float const numbers[] = {1.0f, 1.0f, 1.0f, 1.1f, 1.2f, 1.2f};
  for (int raw = 10; raw <= 15; ++raw) EXPECT_FLOAT_EQ(scale.value(raw), numbers[raw - 10]) << raw;
  struct Case {
    float value;
    int raw;
  };
  Case const cases[] = {{1.0f, 10},  {1.04f, 10}, {1.06f, 13},   {1.1f, 13},
                        {1.16f, 14}, {1.2f, 14},  {-100.0f, 10}, {100.0f, 14}};
  for (Case const &c : cases) EXPECT_EQ(scale.raw(c.value), c.raw) << c.value;
  EXPECT_EQ(scale.raw(std::numeric_limits<float>::quiet_NaN()), -1);
}

TEST(PortScales, TiesGoToTheLowerRawValue) {
  PortScale const scale = scaleOf({"1 ms", "2 ms", "3 ms"});
  EXPECT_EQ(scale.raw(1.5f), 0);
  EXPECT_EQ(scale.raw(2.5f), 1);
  EXPECT_EQ(scale.raw(2.51f), 2);
}

TEST(PortScales, InfiniteEndsStandOneStepBeyondAndKeepTheirText) {
  PortScale const decibels = scaleOf({"-Inf. dB", "-60.0 dB", "-50.0 dB", "-40.0 dB"});
  ASSERT_EQ(decibels.kind(), PortKind::number);
  EXPECT_FLOAT_EQ(decibels.value(0), -70.0f);
  EXPECT_EQ(decibels.label(0), "-Inf. dB");
  EXPECT_EQ(decibels.label(1), "");
  EXPECT_EQ(decibels.raw(-70.0f), 0);
  EXPECT_EQ(decibels.raw(-65.1f), 0);
  EXPECT_EQ(decibels.raw(-64.9f), 1);
  // Geometric scales take a geometric step.
  PortScale const ratio = scaleOf({"1:1.00", "1:2.00", "1:4.00", "1:8.00", "1:inf"});
  ASSERT_EQ(ratio.kind(), PortKind::number);
  EXPECT_TRUE(ratio.logarithmic());
  EXPECT_FLOAT_EQ(ratio.value(4), 16.0f);
  EXPECT_EQ(ratio.label(4), "1:inf");
  EXPECT_EQ(ratio.raw(16.0f), 4);
  EXPECT_EQ(ratio.raw(11.0f), 3);  // below the geometric halfway point, 11.31
  EXPECT_EQ(ratio.raw(11.5f), 4);
}

// A compressor's ratios travel to the last one up to 1:100; "1:inf" stands a
// step beyond it (90 * 90 / 50 = 162), and the ratios above are left out.
TEST(PortScales, RatiosTravelOverTheRatiosCompressorsUse) {
  PortScale const ratio = scaleOf({"1:1.00", "1:10.00", "1:50.00", "1:90.00", "1:200.00", "1:inf"});
  ASSERT_EQ(ratio.kind(), PortKind::number);
  EXPECT_TRUE(ratio.logarithmic());
  EXPECT_FLOAT_EQ(ratio.value(0), 1.0f);
  EXPECT_FLOAT_EQ(ratio.value(3), 90.0f);
  EXPECT_FLOAT_EQ(ratio.value(5), 162.0f);
  EXPECT_EQ(ratio.label(5), "1:inf");
  struct Case {
    float value;
    int raw;
  };
  Case const cases[] = {{1.0f, 0}, {9.0f, 1}, {60.0f, 2}, {100.0f, 3}, {120.0f, 3}, {121.5f, 5}, {162.0f, 5}};
  for (Case const &c : cases) EXPECT_EQ(ratio.raw(c.value), c.raw) << c.value;
}

TEST(PortScales, WhatTextsCannotShowIsTheRawValue) {
  struct Case {
    char const *what;
    std::vector<std::string> texts;
    PortKind kind;
  };
  Case const cases[] = {
      {"named values", {"LowPass", "BandPass", "HighPass"}, PortKind::enumeration},
      {"a name used twice", {"Off", "On", "On"}, PortKind::raw},
      {"numbers that fall", {"3 dB", "2 dB", "1 dB"}, PortKind::raw},
      {"two units", {"10 ms", "20 dB", "30 dB"}, PortKind::raw},
      {"a word among numbers", {"off", "1 dB", "2 dB"}, PortKind::raw},
      {"an infinity inside", {"1 dB", "Inf. dB", "2 dB"}, PortKind::raw},
  };
  for (Case const &c : cases) {
    SCOPED_TRACE(c.what);
    PortScale const scale = scaleOf(c.texts, 3);
    EXPECT_EQ(scale.kind(), c.kind);
    for (int raw = 3; raw < 3 + int(c.texts.size()); ++raw) {
      EXPECT_EQ(scale.raw(scale.value(raw)), raw);
      if (c.kind == PortKind::raw) {
        EXPECT_EQ(scale.value(raw), float(raw));
      }
      if (c.kind == PortKind::enumeration) {
        EXPECT_EQ(scale.label(raw), c.texts[std::size_t(raw - 3)]);
      }
    }
  }
  PortScale const toggle(0, 1, true, [](int) { return std::string("whatever"); });
  EXPECT_EQ(toggle.kind(), PortKind::toggle);
  EXPECT_EQ(toggle.raw(0.4f), 0);
  EXPECT_EQ(toggle.raw(0.6f), 1);
  PortScale const numbered(0, 1, true, [](int raw) { return std::to_string(raw); });
  EXPECT_EQ(numbered.kind(), PortKind::toggle);
  // A switch whose texts are words is a list of them.
  PortScale const knee(0, 1, true, [](int raw) { return std::string(raw ? "Soft" : "Hard"); });
  EXPECT_EQ(knee.kind(), PortKind::enumeration);
  EXPECT_EQ(knee.label(0), "Hard");
  EXPECT_EQ(knee.label(1), "Soft");
  EXPECT_EQ(knee.raw(0.0f), 0);
  EXPECT_EQ(knee.raw(1.0f), 1);
}

// Every port of every machine, at two rates (some texts depend on the rate):
// its range and default are the numbers of its end and default texts; the port
// value of each raw value is its text's number and picks the lowest raw value
// showing that number; a number a little way past a text towards the next
// picks that text's raw value, on the port as on the command line.
TEST(PortScales, EveryPortValuePicksWhatTheCommandLinePicks) {
  for (std::string const &name : everyDeliverable())
    for (int rate : {44100, 96000}) {
      SCOPED_TRACE(name + " at " + std::to_string(rate));
      MachineSession session(deliverable(name).path(), rate);
      CMachineInfo const &info = session.info();
      std::vector<int> attributes;
      for (int i = 0; i < info.numAttributes; ++i) attributes.push_back(info.Attributes[i]->DefValue);
      session.start(nullptr, attributes, info.minTracks);
      PluginLayout const layout(session);
      int checked = 0;
      for (ControlPort const &port : layout.controls()) {
        if (!port.scale || (port.role == ControlRole::band && port.track > 0)) continue;
        ++checked;
        PortScale const &scale = *port.scale;
        if (scale.kind() != PortKind::number) continue;
        int const index = port.role == ControlRole::band ? info.numGlobalParameters + port.param : port.param;
        CMachineParameter const &p = *info.Parameters[index];
        std::vector<std::string> texts;
        for (int raw = scale.lowest(); raw <= scale.highest(); ++raw) texts.push_back(session.describe(index, raw));
        auto const text = [&](int raw) { return texts[std::size_t(raw - scale.lowest())]; };
        auto const number = [&](int raw) { return readValueText(text(raw)).number; };
        if (std::isfinite(number(scale.lowest()))) {
          EXPECT_FLOAT_EQ(port.minimum, float(number(scale.lowest()))) << port.symbol;
        }
        if (std::isfinite(number(scale.highest()))) {
          EXPECT_FLOAT_EQ(port.maximum, float(number(scale.highest()))) << port.symbol;
        }
        // A default of "-Inf. dB" is the port's lowest point, which stands for it.
        // The bands' frequencies start spread over the spectrum (see BandStarts),
        // each at the number of a text.
        if (port.role == ControlRole::band && std::string(p.Name) == "Freq") {
          EXPECT_FLOAT_EQ(port.defaultValue, float(number(scale.raw(port.defaultValue)))) << port.symbol;
        } else {
          EXPECT_FLOAT_EQ(port.defaultValue,
                          std::isfinite(number(p.DefValue)) ? float(number(p.DefValue)) : port.minimum)
              << port.symbol;
        }
        // The lowest raw value whose text shows the same number ("5 ms (220)"
        // and "5 ms (221)" both show 5 ms).
        int firstOfText = scale.lowest();
        int const step = std::max(1, (scale.highest() - scale.lowest()) / 40);
        for (int raw = scale.lowest(); raw <= scale.highest(); ++raw) {
          if (number(raw) != number(firstOfText)) firstOfText = raw;
          if (!std::isfinite(number(raw))) continue;
          ASSERT_FLOAT_EQ(scale.value(raw), float(number(raw))) << port.symbol << " #" << raw;
          if (scale.value(raw) > port.maximum) continue;  // ratios beyond the travel
          ASSERT_EQ(scale.raw(scale.value(raw)), firstOfText) << port.symbol << " #" << raw;
          if (raw == scale.highest() || !std::isfinite(number(raw + 1)) || number(raw + 1) == number(raw) ||
              raw % step != 0)
            continue;
          double const past = number(raw) + 0.3 * (number(raw + 1) - number(raw));
          char typed[32];
          std::snprintf(typed, sizeof typed, "%.9g", past);
          int const chosen = chooseRaw(p.Name, scale.lowest(), texts, typed);
          ASSERT_EQ(chosen, firstOfText) << port.symbol << " " << typed;
          ASSERT_EQ(scale.raw(float(past)), chosen) << port.symbol << " " << typed;
        }
      }
      EXPECT_EQ(checked, info.numGlobalParameters + info.numTrackParameters);
    }
}

// What the machines' texts make of their ports.
TEST(PortScales, TheMachinesPortsReadInTheirUnits) {
  struct Case {
    char const *machine, *symbol;
    PortKind kind;
    PortUnit unit;
    bool logarithmic;
  };
  Case const cases[] = {
      {"Zandrik ParamEQ", "b0_freq", PortKind::number, PortUnit::hertz, true},
      {"Zandrik ParamEQ", "b2_gain", PortKind::number, PortUnit::decibel, false},
      {"Zandrik ParamEQ", "b15_filter_type", PortKind::enumeration, PortUnit::none, false},
      {"Zandrik ParamEQ", "inertia", PortKind::number, PortUnit::ticks, false},
      {"Zandrik Compressor", "ratio", PortKind::number, PortUnit::ratio, true},
      {"Zandrik Compressor", "knee", PortKind::enumeration, PortUnit::none, false},
      {"Zandrik Expander", "ratio", PortKind::number, PortUnit::ratio, true},
      {"Zandrik Compressor", "attack", PortKind::number, PortUnit::millisecond, false},
      {"Zandrik Filter", "freq", PortKind::number, PortUnit::hertz, true},
      {"Zandrik Freezer", "dry", PortKind::number, PortUnit::decibel, false},
      {"Zandrik Freezer", "framelen", PortKind::number, PortUnit::millisecond, true},
      {"Zandrik SoftClip", "hardness", PortKind::number, PortUnit::none, false},
  };
  for (Case const &c : cases) {
    SCOPED_TRACE(std::string(c.machine) + " " + c.symbol);
    MachineSession session(deliverable(c.machine).path(), 44100);
    session.start(nullptr, {}, session.info().minTracks);
    PluginLayout const layout(session);
    ControlPort const *found = nullptr;
    for (ControlPort const &port : layout.controls())
      if (port.symbol == c.symbol) found = &port;
    ASSERT_NE(found, nullptr);
    ASSERT_NE(found->scale, nullptr);
    EXPECT_EQ(found->scale->kind(), c.kind);
    EXPECT_EQ(found->scale->unit(), c.unit);
    EXPECT_EQ(found->scale->logarithmic(), c.logarithmic);
  }
}

}  // namespace
