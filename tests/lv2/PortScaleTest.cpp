// Port values from value texts: how a text reads, how raw values share out a
// text they have in common, and, for every parameter of every machine, that
// each raw value has a port value of its own that leads back to it.
#include <gtest/gtest.h>

#include <cmath>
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

TEST(PortScales, EqualTextsShareTheIntervalTheirTextRoundsFrom) {
  PortScale const scale = scaleOf({"1.0 dB", "1.0 dB", "1.0 dB", "1.1 dB", "1.2 dB", "1.2 dB"}, 10);
  ASSERT_EQ(scale.kind(), PortKind::number);
  EXPECT_EQ(scale.unit(), PortUnit::decibel);
  for (int raw = 10; raw <= 12; ++raw) {
    EXPECT_GE(scale.value(raw), 0.95f);
    EXPECT_LT(scale.value(raw), 1.05f);
  }
  EXPECT_FLOAT_EQ(scale.value(13), 1.1f);
  for (int raw = 10; raw <= 15; ++raw) {
    EXPECT_EQ(scale.raw(scale.value(raw)), raw);
    if (raw > 10) {
      EXPECT_GT(scale.value(raw), scale.value(raw - 1));
    }
  }
  // The text's own number is the middle of the three.
  EXPECT_EQ(scale.raw(1.0f), 11);
  EXPECT_EQ(scale.raw(-100.0f), 10);
  EXPECT_EQ(scale.raw(100.0f), 15);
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
  // Geometric scales take a geometric step.
  PortScale const ratio = scaleOf({"1:1.00", "1:2.00", "1:4.00", "1:8.00", "1:inf"});
  ASSERT_EQ(ratio.kind(), PortKind::number);
  EXPECT_TRUE(ratio.logarithmic());
  EXPECT_FLOAT_EQ(ratio.value(4), 16.0f);
  EXPECT_EQ(ratio.label(4), "1:inf");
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
}

// Every raw value of every parameter, at two rates (some texts depend on the
// rate), has a port value of its own, rising with it and leading back to it.
TEST(PortScales, EveryRawValueOfEveryMachineIsReachable) {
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
        PortScale const &scale = *port.scale;
        for (int raw = scale.lowest(); raw <= scale.highest(); ++raw) {
          ASSERT_EQ(scale.raw(scale.value(raw)), raw) << port.symbol;
          if (raw > scale.lowest()) {
            ASSERT_GT(scale.value(raw), scale.value(raw - 1)) << port.symbol;
          }
        }
        ++checked;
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
      {"Zandrik Compressor", "knee", PortKind::toggle, PortUnit::none, false},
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
