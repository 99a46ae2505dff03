// Zandrik SoftClip through the host: description, texts, exact audio, work modes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "TestHost.h"
#include "Tone.h"

namespace {

char const *const name = "Zandrik SoftClip";

// The transfer function written out from its definition, independent of the machine.
float referenceGain(int driveRaw) {
  double const decibels = 0.0 + (double(driveRaw) / 254.0) * 60.0;
  return float(std::pow(10.0, 0.05 * decibels) * (1.0 / 32768.0));
}

float referenceSample(float x, int driveRaw, int hardnessRaw) {
  float const a = x * referenceGain(driveRaw);
  float b;
  if (a < -3.0f)
    b = -1.0f;
  else if (a > 3.0f)
    b = 1.0f;
  else
    b = ((a * a + 27.0f) * a) / ((a * 9.0f) * a + 27.0f);
  float const h = float(double(hardnessRaw) / 254.0);
  if (h == 0.0f) return b * 32768.0f;
  float const H = 2.0f * h;
  return (1.0f + (1.0f - std::fabs(b)) * (H * b * b * b * b) * (1.0f - std::fabs(a) * 0.33333334f)) * (b * 32768.0f);
}

// Values across the whole useful range, clamps and small signals included.
std::vector<float> sweepInput() {
  std::vector<float> values;
  for (int i = -2000; i < 2000; ++i) values.push_back(float(i) * 61.0f + 0.37f * float(i % 7));
  for (float v : {0.0f, -0.0f, 1e-30f, 98304.0f, -98304.0f, 98.304f, 1e9f, -1e9f}) values.push_back(v);
  if (values.size() % 2) values.push_back(0.5f);
  return values;
}

// `input` through Work calls of at most 256 frames, as one tick's worth.
std::vector<float> process(HostedMachine &host, std::vector<float> input) {
  workInBlocks(host, input, WM_READWRITE);
  return input;
}

TEST(SoftClip, DescriptionRecord) {
  expectDescription(deliverable(name).info(), {"Zandrik SoftClip",
                                               "SoftClip",
                                               60,
                                               MIF_STEREO_EFFECT,
                                               0,
                                               0,
                                               "&About...",
                                               {{pt_byte, "Drive", "Drive (dB)", 0, 254, 255, MPF_STATE, 0},
                                                {pt_byte, "Hardness", "Hardness", 0, 254, 255, MPF_STATE, 0}},
                                               {},
                                               {}});
}

TEST(SoftClip, ValueTexts) {
  InitialisedMachine host(name);
  struct Case {
    int param, value;
    char const *text;
  };
  Case const cases[] = {
      {0, 0, "0.0 dB"},    {0, 1, "0.2 dB"}, {0, 127, "30.0 dB"}, {0, 253, "59.8 dB"},
      {0, 254, "60.0 dB"}, {1, 0, "0.000 "}, {1, 128, "0.504 "},  {1, 254, "1.000 "},
      {1, 1, "0.004 "},    {2, 7, "7"},      {5, 300, "300"},
  };
  for (Case const &c : cases) EXPECT_STREQ(host.describe(c.param, c.value), c.text) << c.param << " " << c.value;
}

TEST(SoftClip, OutputIsExactForEveryDriveAndHardness) {
  std::vector<float> const input = sweepInput();
  for (int drive : {0, 1, 37, 127, 200, 254}) {
    for (int hardness : {0, 1, 100, 128, 254}) {
      InitialisedMachine host(name);
      host.setGlobal(0, drive);
      host.setGlobal(1, hardness);
      host.tick();
      std::vector<float> expected;
      for (float x : input) expected.push_back(referenceSample(x, drive, hardness));
      EXPECT_EQ(firstMismatch(process(host, input), expected), -1) << "drive " << drive << " hardness " << hardness;
    }
  }
}

// Blocks of every length up to a few vectors, so that each sample position
// falls in a full vector and in the padded tail: the same bits everywhere.
TEST(SoftClip, EveryBlockLengthIsExact) {
  std::vector<float> const input = sweepInput();
  for (int hardness : {0, 254}) {
    InitialisedMachine host(name);
    host.setGlobal(0, 127);
    host.setGlobal(1, hardness);
    host.tick();
    for (int frames = 1; frames <= 19; ++frames) {
      std::vector<float> block(input.begin() + 3 * frames, input.begin() + 5 * frames);
      std::vector<float> expected;
      for (float x : block) expected.push_back(referenceSample(x, 127, hardness));
      ASSERT_TRUE(host.work(block.data(), frames, WM_READWRITE));
      EXPECT_EQ(firstMismatch(block, expected), -1) << "hardness " << hardness << ", " << frames << " frames";
    }
  }
}

// A NaN sample gives a NaN wherever it lies in a block. In the shaped variant
// the result is the sample's own quiet NaN with the sign cleared, whichever sign
// it came with (the sign of a NaN product would otherwise depend on the operand
// order the compiler picks).
TEST(SoftClip, NaNSamplesGiveTheSameNaNAtEveryPosition) {
  uint32_t const nans[] = {0x7FC00000, 0xFFC00000, 0x7FC12345, 0xFFD54321};
  for (int hardness : {0, 254}) {
    InitialisedMachine host(name);
    host.setGlobal(1, hardness);
    host.tick();
    for (uint32_t bits : nans) {
      std::vector<uint32_t> seen;
      for (int position = 0; position < 18; ++position) {
        std::vector<float> block(18, 1000.0f);
        block[std::size_t(position)] = std::bit_cast<float>(bits);
        ASSERT_TRUE(host.work(block.data(), 9, WM_READWRITE));
        seen.push_back(std::bit_cast<uint32_t>(block[std::size_t(position)]));
        EXPECT_TRUE(std::isnan(block[std::size_t(position)]));
      }
      for (uint32_t out : seen) EXPECT_EQ(out, seen[0]) << std::hex << bits << " hardness " << hardness;
      if (hardness != 0) {
        EXPECT_EQ(seen[0], bits & 0x7FFFFFFF) << std::hex << bits;
      }
    }
  }
}

TEST(SoftClip, LaterTicksChangeOnlyWhatTheyDeliver) {
  InitialisedMachine host(name);
  std::vector<float> const input = sweepInput();
  auto expectOutput = [&](int drive, int hardness, char const *when) {
    std::vector<float> expected;
    for (float x : input) expected.push_back(referenceSample(x, drive, hardness));
    EXPECT_EQ(firstMismatch(process(host, input), expected), -1) << when;
  };
  host.tick();  // defaults: 0 dB, plain
  expectOutput(0, 0, "first tick");
  host.setGlobal(0, 200);
  host.tick();
  expectOutput(200, 0, "drive changed");
  host.setGlobal(1, 254);
  host.tick();
  expectOutput(200, 254, "hardness changed");
  host.tick();  // every slot NoValue
  expectOutput(200, 254, "nothing changed");
  host.setGlobal(1, 0);
  host.tick();
  expectOutput(200, 0, "back to the plain curve");
}

TEST(SoftClip, EdgeValues) {
  InitialisedMachine host(name);
  host.tick();
  std::vector<float> out = process(host, {98304.0f, -98304.0f, 1e6f, 16.0f});
  EXPECT_EQ(out[0], 32768.0f);
  EXPECT_EQ(out[1], -32768.0f);
  EXPECT_EQ(out[2], 32768.0f);
  float const a = 16.0f / 32768.0f;
  EXPECT_NEAR(out[3], 16.0f * (27.0f + a * a) / (27.0f + 9.0f * a * a), 1e-4f);

  host.setGlobal(0, 254);
  host.tick();
  out = process(host, {98.31f, -98.31f});
  EXPECT_EQ(out[0], 32768.0f);
  EXPECT_EQ(out[1], -32768.0f);

  // At a = 1.5 the shaped knee sits near 0.978 of full scale, the plain one near 0.929.
  host.setGlobal(0, 0);
  host.tick();
  EXPECT_NEAR(process(host, {1.5f * 32768.0f, 0.0f})[0] / 32768.0f, 0.929f, 0.001f);
  host.setGlobal(1, 254);
  host.tick();
  EXPECT_NEAR(process(host, {1.5f * 32768.0f, 0.0f})[0] / 32768.0f, 0.978f, 0.001f);
  EXPECT_TRUE(std::isnan(process(host, {NAN, 0.0f})[0]));
  // Infinite samples lie beyond the clamps too, in the shaped variant as in the plain one.
  std::vector<float> const infinite = process(host, {INFINITY, -INFINITY});
  EXPECT_EQ(infinite[0], 32768.0f);
  EXPECT_EQ(infinite[1], -32768.0f);
}

// Properties of the curve over every hardness and several drives, for inputs
// spread over all float magnitudes up to far beyond the clamp: odd symmetry to
// the bit, a rising curve and a bound at full scale. Single-precision rounding
// of the rational part makes it step back by a few units in the last place near
// the clamp, and reach one unit above full scale just below a = 3 (an exhaustive
// sweep of all inputs finds no more than 0.0118 and 32768.0039).
TEST(SoftClip, CurveIsOddRisingAndBounded) {
  std::vector<float> rising = {0.0f};
  for (uint32_t bits = std::bit_cast<uint32_t>(1e-3f); bits < std::bit_cast<uint32_t>(1e6f); bits += 4099)
    rising.push_back(std::bit_cast<float>(bits));
  rising.push_back(INFINITY);
  std::vector<float> input;
  for (float x : rising) input.insert(input.end(), {x, -x});
  float const bound = std::nextafter(32768.0f, INFINITY);
  for (int drive : {0, 1, 127, 254}) {
    for (int hardness = 0; hardness <= 254; hardness += hardness < 4 ? 1 : 10) {
      SCOPED_TRACE(::testing::Message() << "drive " << drive << " hardness " << hardness);
      InitialisedMachine host(name);
      host.setGlobal(0, drive);
      host.setGlobal(1, hardness);
      host.tick();
      std::vector<float> const out = process(host, input);
      float previous = 0.0f;
      for (std::size_t i = 0; i < rising.size(); ++i) {
        float const up = out[2 * i], down = out[2 * i + 1];
        ASSERT_EQ(bitsOf(down), bitsOf(-up)) << rising[i];
        ASSERT_GE(up, previous - 1.0f / 64.0f) << rising[i];
        ASSERT_LE(up, bound) << rising[i];
        previous = std::max(previous, up);
      }
      EXPECT_EQ(out[out.size() - 2], 32768.0f) << "the clamp";
    }
  }
}

// A small sine passes with the drive gain alone: the curve has slope 1 at 0 and
// the hardness term grows with the fourth power of the level. Drive raw 127 is
// 30 dB, raw 254 is 60 dB.
TEST(SoftClip, SmallSineGetsTheDriveGain) {
  int const window = 4096;
  double const w = binFrequency(93, window);
  struct Case {
    int drive;
    double gainDb;
  };
  for (Case c : {Case{0, 0.0}, Case{127, 30.0}, Case{254, 60.0}}) {
    for (int hardness : {0, 254}) {
      InitialisedMachine host(name);
      host.setGlobal(0, c.drive);
      host.setGlobal(1, hardness);
      host.tick();
      // At most a thousandth of the clamp level after the drive.
      double const amplitude = 3.0 * 32.768 * std::pow(10.0, -c.gainDb / 20.0);
      std::vector<float> const out = process(host, stereoSine(window, w, amplitude, 0.5));
      double const left = toneAmplitude(out, 0, w, 0, window), right = toneAmplitude(out, 1, w, 0, window);
      EXPECT_NEAR(20.0 * std::log10(left / amplitude), c.gainDb, 1e-4) << c.drive << " " << hardness;
      EXPECT_NEAR(20.0 * std::log10(right / (0.5 * amplitude)), c.gainDb, 1e-4) << c.drive << " " << hardness;
    }
  }
}

TEST(SoftClip, WorkModes) {
  InitialisedMachine host(name);
  host.setGlobal(0, 254);
  host.tick();
  std::vector<float> buffer = {1000.0f, -1000.0f};
  EXPECT_FALSE(host.work(buffer.data(), 1, WM_NOIO));
  EXPECT_FALSE(host.work(buffer.data(), 1, WM_WRITE));
  EXPECT_TRUE(host.work(buffer.data(), 1, WM_READ));
  EXPECT_EQ(buffer, (std::vector<float>{1000.0f, -1000.0f}));
  EXPECT_TRUE(host.work(buffer.data(), 1, WM_READWRITE));
  EXPECT_EQ(buffer[0], 32768.0f);
}

#if !defined(_WIN32)
TEST(SoftClip, AboutBox) {
  InitialisedMachine host(name);
  expectAboutBox(host, "Zandrik SoftClip", "v0.5", 0x1040);
}
#endif

}  // namespace
