// Zandrik Compressor and Zandrik Expander through the host: description records,
// channels, value texts, settled gains, detector timing, side-chain handling and
// output exact to the bit against the formulas evaluated here.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <regex>

#include "TestHost.h"
#include "Tone.h"

namespace {

char const *const compressor = "Zandrik Compressor";
char const *const expander = "Zandrik Expander";

enum Param { Threshold, Ratio, Knee, Attack, Release, OutGain };

// ---------------------------------------------------------------------------
// The machines written out from their definition, independent of the machine code.

float floatOf(uint32_t bits) { return std::bit_cast<float>(bits); }

// The curved mapping for a raw value v of a parameter whose range starts at 0.
double curved(int v, int maxValue, double lo, double hi, float curve) {
  double const t = double(v) / double(maxValue);
  double const d = curve;
  if (d == 0.5) return lo + t * (hi - lo);
  if (d < 0.5) return lo + (hi - lo) * t * std::pow(2.0 * d, 2.0 * (1.0 - t));
  return lo + (hi - lo) * (1.0 - (1.0 - t) * std::pow(2.0 * (1.0 - d), 2.0 * t));
}

float const timeCurve = floatOf(0x3D888202);

double thresholdDb(int v) { return curved(v, 160, -64.0, 16.0, 0.5f); }
double outGainDb(int v) { return curved(v, 160, -16.0, 64.0, 0.5f); }
double attackMs(int v) { return curved(v, 254, 0.002, 150.0, timeCurve); }
double releaseMs(int v) { return curved(v, 254, 0.02, 1500.0, timeCurve); }
double compressorR(int v) { return curved(v, 254, 0.0, 1.0, 0.7f); }
double expanderR(int v) { return curved(v, 254, 1.0, 30.0, floatOf(0x3DA4C808)); }

float outGainOf(int v) { return float(std::pow(10.0, outGainDb(v) * 0.05)); }

float coefficient(float samples) {
  float const r = 1.0f / samples;
  return -float(std::pow(0.25, double(r)));
}

struct Reference {
  bool isExpander;
  float k = 0, e = 0, outGain = 0;
  bool soft = false;
  float level[2] = {0, 0}, stage1[2] = {0, 0};
  float attack = coefficient(10), release = coefficient(100), attack2 = coefficient(10), release2 = coefficient(100);

  void set(int param, int v, int rate) {
    switch (param) {
      case Threshold: {
        float const T = float(thresholdDb(v));
        float const product = T * 0.1f;
        float const power = float(std::pow(10.0, double(product)));
        k = 1.0f / power;
        break;
      }
      case Ratio: e = isExpander ? float((1.0 - expanderR(v)) * -0.5) : float(compressorR(v) * -0.5); break;
      case OutGain: outGain = outGainOf(v); break;
      case Knee: soft = v != 0; break;
      case Attack:
        attack = coefficient(float(attackMs(v) * rate * 0.001));
        attack2 = coefficient(float(rate * double(0.00001f)));
        break;
      case Release:
        release = coefficient(float(releaseMs(v) * rate * 0.001));
        release2 = coefficient(float(releaseMs(v) * rate * 0.0005));
        break;
    }
  }

  float step(int c, float keyValue, float inValue) {
    float const x = keyValue * (1.0f / 32768.0f);
    float const s = x * x;
    float const q = s > level[c] ? attack : release;
    stage1[c] = s + q * (s - stage1[c]);
    float const q2 = stage1[c] > level[c] ? attack2 : release2;
    level[c] = stage1[c] + q2 * (stage1[c] - level[c]);
    float const u = k * level[c];
    float g;
    if (isExpander) {
      if (soft)
        g = float(std::pow(double(u / (u + 1.0f)), double(e))) * outGain;
      else
        g = u < 1.0f ? float(std::pow(double(u), double(e))) * outGain : outGain;
    } else {
      if (soft)
        g = float(std::pow(double(1.0f + u), double(e))) * outGain;
      else
        g = u > 1.0f ? float(std::pow(double(u), double(e))) * outGain : outGain;
    }
    return g * inValue;
  }
};

// ---------------------------------------------------------------------------
// Driving the machines.

std::vector<float> constant(int frames, float left, float right) {
  std::vector<float> v(2 * std::size_t(frames));
  for (std::size_t i = 0; i < std::size_t(frames); ++i) v[2 * i] = left, v[2 * i + 1] = right;
  return v;
}

std::vector<float> concat(std::vector<float> a, std::vector<float> const &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// MultiWork over `input` in blocks of `block` frames with `key` on "Level" (null:
// not connected). An output entry the machine cleared reads as silence.
std::vector<float> process(HostedMachine &host, std::vector<float> const &input, std::vector<float> const *key,
                           int block = 256) {
  std::vector<float> output(input.size());
  std::vector<float> scratch(2 * std::size_t(block));
  for (std::size_t start = 0; start < input.size(); start += 2 * std::size_t(block)) {
    int const frames = int(std::min<std::size_t>(2 * std::size_t(block), input.size() - start) / 2);
    float const *inputs[2] = {input.data() + start, key ? key->data() + start : nullptr};
    float *outputs[1] = {scratch.data()};
    host.multiWork(inputs, outputs, frames);
    if (outputs[0])
      std::copy_n(scratch.data(), 2 * frames, output.data() + start);
    else
      std::fill_n(output.data() + start, 2 * frames, 0.0f);
  }
  return output;
}

struct Machine : InitialisedMachine {
  Machine(char const *name, std::vector<std::pair<int, int>> const &values, MasterSettings const &settings = {})
      : InitialisedMachine(name, settings) {
    for (auto const &[param, value] : values) setGlobal(param, value);
    tick();
  }
};

double decibels(double ratio) { return 20.0 * std::log10(ratio); }

// Host-scale amplitude of a DC signal whose normalised power is `power`.
float dcFor(double power) { return float(32768.0 * std::sqrt(power)); }

// ---------------------------------------------------------------------------

TEST(Dynamics, DescriptionRecords) {
  std::vector<CMachineParameter> const parameters = {
      {pt_byte, "Threshold", "Threshold", 0, 160, 255, MPF_STATE, 128},
      {pt_byte, "Ratio", "Ratio", 0, 254, 255, MPF_STATE, 128},
      {pt_switch, "Knee", "Knee (0 = hard, 1 = soft)", -1, -1, 255, MPF_STATE, 1},
      {pt_byte, "Attack", "AttackTime", 0, 254, 255, MPF_STATE, 48},
      {pt_byte, "Release", "ReleaseTime", 0, 254, 255, MPF_STATE, 80},
      {pt_byte, "Out Gain", "Out Gain", 0, 160, 255, MPF_STATE, 32},
  };
  expectDescription(deliverable(compressor).info(),
                    {"Zandrik Compressor", "Compressor", 38, MIF_MULTI_IO, 0, 0, "&About...", parameters, {}, {}});
  expectDescription(deliverable(expander).info(),
                    {"Zandrik Expander", "Expander", 38, MIF_MULTI_IO, 0, 0, "&About...", parameters, {}, {}});
}

TEST(Dynamics, ChannelsAndSlots) {
  for (char const *name : {compressor, expander}) {
    InitialisedMachine host(name);
    EXPECT_EQ(host.inputChannels(), 2) << name;
    EXPECT_EQ(host.outputChannels(), 1) << name;
    ASSERT_NE(host.extension(), nullptr) << name;
    struct Case {
      bool input;
      int index;
      char const *text;
    };
    Case const cases[] = {{true, 0, "Input"},      {true, 1, "Level"},   {true, 2, "<invalid>"},
                          {true, -1, "<invalid>"}, {false, 0, "Output"}, {false, 1, "<invalid>"},
                          {false, -1, "<invalid>"}};
    for (Case const &c : cases) EXPECT_EQ(host.channelName(c.input, c.index), c.text) << name << " " << c.index;
    EXPECT_NE(host.machine().GlobalVals, nullptr);
    EXPECT_EQ(host.machine().TrackVals, nullptr);
    EXPECT_EQ(host.machine().AttrVals, nullptr);
    // Not a stereo in-place machine: Work keeps the default.
    std::vector<float> buffer = {1000.0f, 1000.0f};
    EXPECT_FALSE(host.work(buffer.data(), 1, WM_READWRITE));
    EXPECT_EQ(buffer[0], 1000.0f);
  }
}

TEST(Dynamics, ValueTexts) {
  struct Row {
    int raw;
    char const *attack, *release, *compressorRatio, *expanderRatio;
  };
  Row const rows[] = {
      {0, "0.00 ms", "0.0 ms", "1:1.00", "1:1.00"},       {48, "1.08 ms", "10.8 ms", "1:1.50", "1:1.28"},
      {80, "2.99 ms", "29.9 ms", "1:2.01", "1:1.75"},     {127, "10.0 ms", "100.0 ms", "1:3.33", "1:3.33"},
      {254, "150.0 ms", "1500.0 ms", "1:inf", "1:30.00"},
  };
  InitialisedMachine comp(compressor), expa(expander);
  for (Row const &r : rows) {
    for (HostedMachine *host : {static_cast<HostedMachine *>(&comp), static_cast<HostedMachine *>(&expa)}) {
      EXPECT_STREQ(host->describe(Attack, r.raw), r.attack) << r.raw;
      EXPECT_STREQ(host->describe(Release, r.raw), r.release) << r.raw;
    }
    EXPECT_STREQ(comp.describe(Ratio, r.raw), r.compressorRatio) << r.raw;
    EXPECT_STREQ(expa.describe(Ratio, r.raw), r.expanderRatio) << r.raw;
  }
  struct Fixed {
    int param, raw;
    char const *text;
  };
  Fixed const fixed[] = {{Threshold, 128, "0.0 dB"},
                         {Threshold, 0, "-64.0 dB"},
                         {Threshold, 160, "16.0 dB"},
                         {OutGain, 32, "0.0 dB"},
                         {OutGain, 0, "-16.0 dB"},
                         {OutGain, 160, "64.0 dB"},
                         {Knee, 0, "Hard"},
                         {Knee, 1, "Soft"},
                         {6, 77, "77"},
                         {40, -3, "-3"}};
  for (Fixed const &f : fixed) {
    EXPECT_STREQ(comp.describe(f.param, f.raw), f.text) << f.param << " " << f.raw;
    EXPECT_STREQ(expa.describe(f.param, f.raw), f.text) << f.param << " " << f.raw;
  }
}

// Every valid value: the decimals each parameter shows, the 0.5 dB grid, and the
// longest text.
TEST(Dynamics, ValueTextsOverTheWholeRange) {
  std::regex const twoDecimals("-?[0-9]+\\.[0-9]{2} ms"), oneDecimal("-?[0-9]+\\.[0-9] ms");
  std::regex const ratio("1:([0-9]+\\.[0-9]{2}|inf)");
  for (char const *name : {compressor, expander}) {
    InitialisedMachine host(name);
    std::size_t longest = 0;
    for (int v = 0; v <= 254; ++v) {
      std::string const attack = host.describe(Attack, v), release = host.describe(Release, v);
      EXPECT_TRUE(std::regex_match(attack, v <= 86 ? twoDecimals : oneDecimal)) << v << " " << attack;
      EXPECT_TRUE(std::regex_match(release, oneDecimal)) << v << " " << release;
      std::string const r = host.describe(Ratio, v);
      EXPECT_TRUE(std::regex_match(r, ratio)) << v << " " << r;
      longest = std::max({longest, attack.size(), release.size(), r.size()});
    }
    for (int v = 0; v <= 160; ++v) {
      char expected[32];
      std::snprintf(expected, sizeof expected, "%.1f dB", -64.0 + 0.5 * v);
      EXPECT_STREQ(host.describe(Threshold, v), expected);
      std::snprintf(expected, sizeof expected, "%.1f dB", -16.0 + 0.5 * v);
      EXPECT_STREQ(host.describe(OutGain, v), expected);
      longest = std::max(longest, std::strlen(expected));
    }
    EXPECT_EQ(longest, 9u) << name;
  }
}

// The ratio text comes from the mapping in single precision; the compressor
// shows R = 1 / (1 - r).
TEST(Dynamics, RatioTextsFollowTheMapping) {
  InitialisedMachine comp(compressor), expa(expander);
  for (int v = 0; v < 254; ++v) {
    char expected[32];
    float const x = 1.0f - float(compressorR(v));
    std::snprintf(expected, sizeof expected, "1:%.2f", double(1.0f / x));
    EXPECT_STREQ(comp.describe(Ratio, v), expected) << v;
    std::snprintf(expected, sizeof expected, "1:%.2f", expanderR(v));
    EXPECT_STREQ(expa.describe(Ratio, v), expected) << v;
  }
}

// Settled gains with a constant self-keyed input: the threshold sits at -20 dB
// (k = 100), so the level over the threshold is u = 100 * the input power.
TEST(Dynamics, SettledGains) {
  struct Case {
    char const *name;
    int knee, ratio;  // compressor raw 79: R = 1.99; expander raw 91: R = 2.00
    double u, gainDb, tolerance;
  };
  Case const cases[] = {
      {compressor, 0, 79, 10.0, -5.0, 0.05}, {compressor, 1, 79, 10.0, -5.2, 0.05},
      {compressor, 1, 79, 1.0, -1.5, 0.05},  {compressor, 0, 79, 1.0, 0.0, 0.001},
      {compressor, 0, 79, 0.5, 0.0, 0.001},  {compressor, 0, 0, 10.0, 0.0, 0.001},
      {expander, 0, 91, 0.1, -10.0, 0.05},   {expander, 1, 91, 0.1, -10.4, 0.05},
      {expander, 1, 91, 1.0, -3.0, 0.05},    {expander, 0, 91, 1.0, 0.0, 0.001},
      {expander, 0, 91, 4.0, 0.0, 0.001},    {expander, 0, 0, 0.1, 0.0, 0.001},
  };
  for (Case const &c : cases) {
    for (int outGain : {32, 44}) {
      SCOPED_TRACE(std::string(c.name) + " knee " + std::to_string(c.knee) + " ratio " + std::to_string(c.ratio) +
                   " u " + std::to_string(c.u) + " out gain " + std::to_string(outGain));
      Machine host(c.name, {{Threshold, 88}, {Ratio, c.ratio}, {Knee, c.knee}, {OutGain, outGain}});
      float const x = dcFor(c.u / 100.0);
      std::vector<float> const input = constant(44100, x, -x);
      std::vector<float> const out = process(host, input, nullptr);
      double const expected = c.gainDb + outGainDb(outGain);
      EXPECT_NEAR(decibels(out[out.size() - 2] / x), expected, c.tolerance);
      EXPECT_NEAR(decibels(out[out.size() - 1] / -x), expected, c.tolerance);
    }
  }
}

// A steady sine through the hard knee, self-keyed. The detector is homogeneous in
// the input power (scaling the input by c scales every state by c^2), so however
// its level ripples on a sine, where the law applies a 10 dB step of the input
// moves the output by 10 dB times 1/R (compressor, above the threshold) or times
// R (expander, below it). Where the law does not apply the gain is the output
// gain alone. Ratio raw 127 is R = 3.33 in both machines (r = 0.7 in the
// compressor); Out Gain raw 44 is +6 dB; Threshold raw 48 is -40 dB, 128 is 0 dB.
TEST(Dynamics, SteadySineFollowsTheGainLaw) {
  struct Case {
    char const *name;
    int threshold;
    double fromDb, toDb;  // sine peak levels relative to full scale
    double slope;         // output dB per input dB
  };
  double const R = 1.0 + 29.0 * double(floatOf(0x3DA4C808));
  Case const cases[] = {
      {compressor, 48, -20.0, -10.0, 1.0 - double(0.7f)},
      {compressor, 48, -10.0, 0.0, 1.0 - double(0.7f)},
      {compressor, 128, -40.0, -30.0, 1.0},
      {expander, 128, -20.0, -30.0, R},
      {expander, 128, -30.0, -50.0, R},
      {expander, 0, -10.0, -30.0, 1.0},
  };
  int const window = 8192, settle = 5 * 44100;
  double const w = binFrequency(200, window);  // about 1077 Hz
  for (Case const &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " threshold " << c.threshold << " from " << c.fromDb << " to "
                                      << c.toDb);
    auto gainDb = [&](double levelDb) {
      Machine host(c.name, {{Threshold, c.threshold}, {Ratio, 127}, {Knee, 0}, {OutGain, 44}});
      double const amplitude = 32768.0 * std::pow(10.0, levelDb / 20.0);
      std::vector<float> const out = process(host, stereoSine(settle + window, w, amplitude, -1.0), nullptr);
      double const left = toneAmplitude(out, 0, w, settle, window), right = toneAmplitude(out, 1, w, settle, window);
      EXPECT_NEAR(left, right, 1e-6 * left) << "the channels are alike";
      return 20.0 * std::log10(left / amplitude);
    };
    double const from = gainDb(c.fromDb), to = gainDb(c.toDb);
    EXPECT_NEAR(to - from, (c.slope - 1.0) * (c.toDb - c.fromDb), 0.001);
    if (c.slope == 1.0) {
      EXPECT_NEAR(from, 6.0, 0.001) << "the output gain alone";
    }
  }
}

// 1:inf, hard knee: once settled above the threshold the output power is the
// threshold power times the square of the output gain, whatever the input level.
TEST(Dynamics, InfiniteRatioHoldsTheThreshold) {
  InitialisedMachine host(compressor);
  EXPECT_STREQ(host.describe(Ratio, 254), "1:inf");
  for (int threshold : {68, 100, 128}) {
    for (double inputDb : {-10.0, 0.0, 6.0}) {
      double const thresholdLevelDb = thresholdDb(threshold);
      if (inputDb <= thresholdLevelDb) continue;
      Machine m(compressor, {{Threshold, threshold}, {Ratio, 254}, {Knee, 0}, {OutGain, 44}});
      float const x = dcFor(std::pow(10.0, inputDb / 10.0));
      std::vector<float> const out = process(m, constant(22050, x, x), nullptr);
      double const outputDb = decibels(out.back() / 32768.0);
      EXPECT_NEAR(outputDb, thresholdLevelDb + outGainDb(44), 0.01) << threshold << " " << inputDb;
    }
  }
}

// Attack: the first stage reaches 75 % of a power step after the attack time in
// samples; the second stage (0.01 ms) follows within a sample. Release: both
// stages fall, the second one in half the release time; the level crosses 25 %
// where two one-pole stages with those times cross it.
//
// Measured with the compressor at 1:inf, soft knee, threshold 0 dB, unity output
// gain: g = (1 + y)^-1/2, so the level is y = 1/g^2 - 1. The key steps between
// silence and full scale (power 1), the input is a constant 1000.
TEST(Dynamics, AttackAndReleaseTimes) {
  struct Case {
    int rate, attack, release;
  };
  Case const cases[] = {{44100, 127, 127}, {44100, 60, 40}, {22050, 200, 90}, {48000, 10, 160}};
  for (Case const &c : cases) {
    SCOPED_TRACE("rate " + std::to_string(c.rate) + " attack " + std::to_string(c.attack) + " release " +
                 std::to_string(c.release));
    MasterSettings settings;
    settings.samplesPerSec = c.rate;
    Machine host(compressor,
                 {{Threshold, 128}, {Ratio, 254}, {Knee, 1}, {OutGain, 32}, {Attack, c.attack}, {Release, c.release}},
                 settings);
    double const attackN = attackMs(c.attack) * c.rate * 0.001;
    double const releaseN = releaseMs(c.release) * c.rate * 0.001;
    int const on = int(std::ceil(attackN * 8)) + 64;
    int const off = int(std::ceil(releaseN * 4)) + 64;
    std::vector<float> const key = concat(constant(on, 32768.0f, 32768.0f), constant(off, 0.0f, 0.0f));
    std::vector<float> const input = constant(on + off, 1000.0f, 1000.0f);
    std::vector<float> const out = process(host, input, &key);
    auto level = [&](int frame, int channel) {
      double const g = out[2 * std::size_t(frame) + std::size_t(channel)] / 1000.0;
      return 1.0 / (g * g) - 1.0;
    };
    for (int ch = 0; ch < 2; ++ch) {
      int rise = 0;
      while (rise < on && level(rise, ch) < 0.75) ++rise;
      int const samplesToRise = rise + 1;  // frame 0 is the first sample of the step
      EXPECT_GE(samplesToRise, attackN);
      EXPECT_LE(samplesToRise, attackN + 1.5);
      EXPECT_NEAR(level(on - 1, ch), 1.0, 1e-4) << "settled before the release";

      // Two one-pole stages in double precision, poles 0.25^(1/N) and 0.25^(2/N).
      double const p1 = std::pow(0.25, 1.0 / releaseN), p2 = std::pow(0.25, 2.0 / releaseN);
      double stage = 1.0, model = 1.0;
      int modelFall = 0;
      while (model > 0.25) {
        stage *= p1;
        model = (1.0 - p2) * stage + p2 * model;
        ++modelFall;
      }
      int fall = 0;
      while (fall < off && level(on + fall, ch) > 0.25) ++fall;
      EXPECT_GT(fall + 1, releaseN) << "slower than the first stage alone";
      EXPECT_LT(fall + 1, 2.0 * releaseN);
      // Single-precision coefficients and states drift from the model by a few
      // samples in ten thousand.
      EXPECT_NEAR(fall + 1, modelFall, 1.0 + 0.0005 * modelFall);
    }
  }
}

// The sample rate is read when Attack or Release change, not otherwise.
TEST(Dynamics, SampleRateTakesEffectWithTheNextTimeChange) {
  Machine host(compressor, {{Threshold, 128}, {Ratio, 254}, {Knee, 1}, {Attack, 127}, {Release, 0}});
  auto samplesToRise = [&] {
    // Release raw 0 empties the detector within a few samples.
    std::vector<float> const silence = constant(64, 0.0f, 0.0f);
    process(host, constant(64, 1000.0f, 1000.0f), &silence);
    std::vector<float> const key = constant(2000, 32768.0f, 32768.0f);
    std::vector<float> const out = process(host, constant(2000, 1000.0f, 1000.0f), &key);
    int n = 0;
    while (n < 2000) {
      double const g = out[2 * std::size_t(n)] / 1000.0;
      if (1.0 / (g * g) - 1.0 >= 0.75) break;
      ++n;
    }
    return n + 1;
  };
  EXPECT_EQ(samplesToRise(), 442);  // 441 samples of attack, then the second stage's lag
  host.master().SamplesPerSec = 22050;
  host.setGlobal(Threshold, 128);
  host.setGlobal(Ratio, 254);
  host.tick();
  EXPECT_EQ(samplesToRise(), 442);
  host.setGlobal(Attack, 127);
  host.tick();
  EXPECT_EQ(samplesToRise(), 221);  // 220.5 samples at the new rate
}

// "Level" connected: the key alone drives the detector.
TEST(Dynamics, SilentKey) {
  struct Case {
    char const *name;
    int knee, ratio;
    bool silent;
  };
  Case const cases[] = {
      {expander, 1, 127, true}, {expander, 0, 127, true},    {expander, 1, 254, true},    {expander, 1, 0, false},
      {expander, 0, 0, false},  {compressor, 1, 127, false}, {compressor, 0, 127, false}, {compressor, 0, 254, false},
  };
  std::vector<float> const input = testSignal(44100, 0.25).samples;
  std::vector<float> const key(input.size(), 0.0f);
  for (Case const &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " knee " + std::to_string(c.knee) + " ratio " + std::to_string(c.ratio));
    Machine host(c.name, {{Threshold, 40}, {Ratio, c.ratio}, {Knee, c.knee}, {OutGain, 44}});
    std::vector<float> const out = process(host, input, &key);
    float const gain = c.silent ? 0.0f : outGainOf(44);
    std::vector<float> expected(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) expected[i] = gain * input[i];
    EXPECT_EQ(firstMismatch(out, expected), -1);
  }
}

// No "Input": the output entry is cleared and nothing else happens. No "Output":
// nothing happens. Either way the detectors carry on as if the call never came.
TEST(Dynamics, MissingBuffers) {
  std::vector<float> const signal = testSignal(44100, 0.2).samples;
  std::vector<float> const loud = constant(256, 30000.0f, -30000.0f);
  for (char const *name : {compressor, expander}) {
    SCOPED_TRACE(name);
    Machine undisturbed(name, {{Threshold, 60}, {Ratio, 200}, {Release, 200}});
    Machine interrupted(name, {{Threshold, 60}, {Ratio, 200}, {Release, 200}});
    std::vector<float> const first = process(undisturbed, signal, nullptr);
    EXPECT_EQ(firstMismatch(process(interrupted, signal, nullptr), first), -1);

    std::vector<float> scratch(512, 7.0f);
    float const *noInput[2] = {nullptr, loud.data()};
    float *outputs[1] = {scratch.data()};
    interrupted.multiWork(noInput, outputs, 256);
    EXPECT_EQ(outputs[0], nullptr);
    EXPECT_EQ(scratch[0], 7.0f) << "the output buffer is not written";

    float const *bothInputs[2] = {loud.data(), loud.data()};
    float *noOutput[1] = {nullptr};
    interrupted.multiWork(bothInputs, noOutput, 256);
    EXPECT_EQ(noOutput[0], nullptr);

    EXPECT_EQ(firstMismatch(process(interrupted, signal, nullptr), process(undisturbed, signal, nullptr)), -1);
  }
}

// The output may be written into either input's buffer.
TEST(Dynamics, OutputMayShareAnInputBuffer) {
  std::vector<float> const signal = testSignal(44100, 0.1).samples;
  std::vector<float> key = signal;
  for (float &v : key) v *= 0.5f;
  Machine separate(compressor, {{Threshold, 60}, {Ratio, 200}});
  Machine shared(compressor, {{Threshold, 60}, {Ratio, 200}});
  std::vector<float> const expected = process(separate, signal, &key, 200);
  std::vector<float> inPlace = signal;
  for (std::size_t start = 0; start < inPlace.size(); start += 400) {
    int const frames = int(std::min<std::size_t>(400, inPlace.size() - start) / 2);
    float const *inputs[2] = {inPlace.data() + start, key.data() + start};
    float *outputs[1] = {inPlace.data() + start};
    shared.multiWork(inputs, outputs, frames);
  }
  EXPECT_EQ(firstMismatch(inPlace, expected), -1);
}

// Whole runs through the host's renderer against the formulas evaluated here:
// parameter changes at tick boundaries, both knees, extremes of every range,
// self-keyed and side-chained, several block lengths and sample rates.
TEST(Dynamics, OutputIsExact) {
  enum KeyKind { SelfKeyed, OtherKey, QuietKey };
  struct Case {
    char const *name;
    std::vector<char const *> changes;
    KeyKind key;
    int rate, block;
  };
  std::vector<Case> const cases = {
      {compressor, {}, SelfKeyed, 44100, 256},
      {expander, {}, SelfKeyed, 44100, 256},
      {compressor,
       {"Threshold=96", "Ratio=200", "Knee=0", "Attack=0", "Release=0", "3:Knee=1", "4:Attack=200", "5:Release=254",
        "6:Threshold=20", "7:Out Gain=0"},
       SelfKeyed,
       44100,
       100},
      {expander,
       {"Threshold=120", "Ratio=254", "Knee=0", "Attack=254", "Release=30", "2:Knee=1", "4:Ratio=0", "6:Ratio=91",
        "6:Out Gain=160"},
       SelfKeyed,
       22050,
       37},
      {compressor, {"Threshold=0", "Ratio=254", "Knee=0", "Out Gain=160", "5:Threshold=160"}, OtherKey, 48000, 256},
      {expander, {"Threshold=100", "Ratio=150", "Knee=0", "Release=254"}, OtherKey, 44100, 1},
      {compressor, {"Threshold=20", "Ratio=127", "Knee=1"}, QuietKey, 44100, 256},
      {expander, {"Threshold=20", "Ratio=40", "Knee=1", "Attack=127", "2:Release=127"}, QuietKey, 32000, 64},
      // Blocks whose last group of eight samples is partial: four and six left.
      {compressor, {"Threshold=70", "Ratio=142", "Knee=1", "Attack=127", "Release=127"}, SelfKeyed, 44100, 38},
      {expander, {"Threshold=88", "Ratio=139", "Knee=0", "Attack=127", "Release=127"}, OtherKey, 44100, 39},
  };
  for (Case const &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " case " + std::to_string(&c - cases.data()));
    MachineLibrary const &library = deliverable(c.name);
    RunSettings settings;
    settings.master.samplesPerSec = c.rate;
    settings.master.samplesPerTick = 1500;
    settings.blockFrames = c.block;
    for (char const *text : c.changes) settings.changes.push_back(parseChange(library.info(), text));

    StereoSignal const input = testSignal(c.rate, 1.0);
    StereoSignal key = input;
    for (std::size_t i = 0; i < key.samples.size(); ++i) {
      float const other = input.samples[i ^ 1];  // channels swapped, then scaled
      key.samples[i] = c.key == QuietKey ? other * 0.001f : other * 1.7f;
    }
    StereoSignal const result = render(library, settings, input, c.key == SelfKeyed ? nullptr : &key);

    Reference ref{c.name == expander};
    CMachineInfo const &info = library.info();
    std::vector<float> expected(input.samples.size());
    for (int frame = 0; frame < input.frames(); ++frame) {
      if (frame % 1500 == 0) {
        int const tick = frame / 1500;
        std::optional<int> values[6];
        if (tick == 0)
          for (int p = 0; p < 6; ++p) values[p] = info.Parameters[p]->DefValue;
        for (ParameterChange const &change : settings.changes)
          if (change.tick == tick) values[change.param] = change.value;
        for (int p = 0; p < 6; ++p)
          if (values[p]) ref.set(p, *values[p], c.rate);
      }
      for (int ch = 0; ch < 2; ++ch) {
        std::size_t const i = 2 * std::size_t(frame) + std::size_t(ch);
        float const keyValue = c.key == SelfKeyed ? input.samples[i] : key.samples[i];
        expected[i] = ref.step(ch, keyValue, input.samples[i]);
      }
    }
    long long const mismatch = firstMismatch(result.samples, expected);
    EXPECT_EQ(mismatch, -1) << "at " << mismatch << ": "
                            << (mismatch >= 0 && std::size_t(mismatch) < result.samples.size()
                                    ? result.samples[std::size_t(mismatch)]
                                    : 0.0f)
                            << " instead of " << (mismatch >= 0 ? expected[std::size_t(mismatch)] : 0.0f);
  }
}

#if !defined(_WIN32)
TEST(Dynamics, AboutBox) {
  for (char const *name : {compressor, expander}) {
    InitialisedMachine host(name);
    expectAboutBox(host, name, "v0.1", 0x1040);
  }
}
#endif

}  // namespace
