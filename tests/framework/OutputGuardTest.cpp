// The peak and finiteness tests of sample runs, and the output guard built on
// them, with stand-in machines: what is silenced, what is left as the machine
// made it, when the machine's state is reset, and where the ceiling of a
// machine with a gain bound lies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "Bits.h"
#include "FiniteSamples.h"
#include "MachineInterface.h"
#include "OutputGuard.h"

namespace {

float fromBits(uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Finite values of every kind around the one under test: the largest, the
// smallest subnormal, zeros of both signs, ordinary numbers.
std::vector<float> finiteFiller(std::size_t n) {
  float const kinds[] = {1.0f, -FLT_MAX, FLT_MAX, fromBits(1), -0.0f, 0.0f, 32768.0f, -1.5e-38f, fromBits(0x7F7FFFFF)};
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = kinds[i % std::size(kinds)];
  return v;
}

// Every upper half of the bits (sign, exponent, the mantissa's top 7 bits)
// with lower halves at both ends and in the middle, at a changing place in
// runs that end within a vector, fill whole vectors, or leave a tail.
TEST(FiniteSamples, AgreesWithIsFiniteForEveryExponentAndSign) {
  uint32_t const lowers[] = {0x0000, 0x0001, 0x7FFF, 0x8000, 0xFFFF};
  std::size_t const lengths[] = {1, 5, 16, 37, 64, 100};
  std::vector<float> values = finiteFiller(100);
  for (uint32_t upper = 0; upper < 0x10000; ++upper) {
    for (uint32_t lower : lowers) {
      float const v = fromBits(upper << 16 | lower);
      for (std::size_t n : lengths) {
        std::size_t const at = (upper * 7 + lower) % n;
        float const kept = values[at];
        values[at] = v;
        bool const finite = allFinite(values.data(), n);
        values[at] = kept;
        ASSERT_EQ(finite, bool(std::isfinite(v)))
            << std::hex << "bits 0x" << (upper << 16 | lower) << std::dec << " at " << at << " of " << n;
      }
    }
  }
}

// One infinity or NaN anywhere in runs of every length up to 80, from every
// alignment: always seen; the same runs without it: finite.
TEST(FiniteSamples, FindsOneBadValueAnywhere) {
  float const bad[] = {INFINITY, -INFINITY, NAN, -NAN, fromBits(0x7F800001), fromBits(0xFFFFFFFF)};
  std::vector<float> storage = finiteFiller(96);
  for (std::size_t offset = 0; offset < 4; ++offset) {
    float *const values = storage.data() + offset;
    for (std::size_t n = 0; n <= 80; ++n) {
      ASSERT_TRUE(allFinite(values, n)) << n;
      for (std::size_t at = 0; at < n; ++at) {
        for (float b : bad) {
          float const kept = values[at];
          values[at] = b;
          bool const finite = allFinite(values, n);
          values[at] = kept;
          ASSERT_FALSE(finite) << "offset " << offset << ", " << b << " at " << at << " of " << n;
        }
      }
      // A bad value just past the run is not part of it.
      float const kept = values[n];
      values[n] = NAN;
      EXPECT_TRUE(allFinite(values, n)) << n;
      values[n] = kept;
    }
  }
}

uint16_t upperHalf(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return uint16_t((bits & 0x7FFFFFFFu) >> 16);
}

// One float at a time, as the bits are defined.
uint16_t slowPeak(float const *values, std::size_t n) {
  uint16_t peak = 0;
  for (std::size_t i = 0; i < n; ++i) peak = std::max(peak, upperHalf(values[i]));
  return peak;
}

// Every upper half as the largest of a run of smaller values, in every place of
// runs that end within a vector, fill whole vectors, or leave a tail, and
// random runs of bits of every kind (NaN and infinities among them) from every
// alignment: the same as one float at a time.
TEST(FiniteSamples, PeakBitsAgreesWithTheSlowPeak) {
  std::size_t const lengths[] = {1, 3, 8, 16, 37, 64, 100};
  std::vector<float> values(100);
  for (uint32_t upper = 0; upper < 0x10000; ++upper) {
    float const v = fromBits(upper << 16 | (upper * 40503u & 0xFFFF));
    // The rest of the run lies below v: its own upper half shifted down a step.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = fromBits(((upper & 0x7FFF) >> 1) << 16 | uint32_t(i));
    for (std::size_t n : lengths) {
      std::size_t const at = (upper * 7) % n;
      float const kept = values[at];
      values[at] = v;
      uint16_t const peak = peakBits(values.data(), n);
      values[at] = kept;
      ASSERT_EQ(peak, uint16_t(upper & 0x7FFF))
          << std::hex << "upper 0x" << upper << std::dec << " at " << at << " of " << n;
    }
  }
  std::mt19937 engine(3);
  auto const random = [&] { return uint32_t(engine()); };
  std::vector<float> storage(260);
  for (int round = 0; round < 20000; ++round) {
    std::size_t const offset = random() % 4, n = random() % 257;
    // Magnitudes spread over a few exponents, so that the peak is often shared.
    uint32_t const top = random() % 0x100;
    for (float &v : storage)
      v = fromBits((random() & 0x80000000u) | (top + random() % 3) << 23 | (random() & 0x7FFFFF));
    float const *run = storage.data() + offset;
    ASSERT_EQ(peakBits(run, n), slowPeak(run, n)) << "round " << round;
    ASSERT_EQ(allFinite(run, n), slowPeak(run, n) <= largestFiniteBits) << "round " << round;
  }
  EXPECT_EQ(peakBits(storage.data(), 0), 0);
}

// The ceiling over a table of gains and input peaks: no float at or below
// 2^10 G max(P, 1) is above the limit, every float a 2^-7 step above it is,
// and a limit not below the largest float, or a gain that is not finite,
// leaves only the finiteness test.
TEST(OutputGuard, CeilingLiesAtTheStatedBound) {
  struct Case {
    double gain;
    float peak;
  };
  Case const cases[] = {
      {1.0, 32768.0f},    {8.0, 20000.0f}, {30000.0, 32768.0f}, {1.0, 0.0f},       {0.5, 1e-3f},
      {2.5e27, 32768.0f}, {1.0, 1e30f},    {64.0, 0.7f},        {1.0000001, 3.0f}, {3.0, fromBits(0x3FFFFFFF)}};
  for (Case const &c : cases) {
    SCOPED_TRACE(::testing::Message() << "gain " << c.gain << ", peak " << c.peak);
    uint16_t const limit = outputguard::Ceiling::ceilingBits(c.gain, upperHalf(c.peak));
    // The peak as known from its upper half: at most that half's largest float.
    double const known = std::max(double(fromBits(uint32_t(upperHalf(c.peak)) << 16 | 0xFFFF)), 1.0);
    double const bound = 1024.0 * c.gain * known;
    if (bound >= double(FLT_MAX)) {
      EXPECT_EQ(limit, largestFiniteBits);
      continue;
    }
    float const below = float(bound) <= bound ? float(bound) : std::nextafter(float(bound), 0.0f);
    EXPECT_LE(upperHalf(below), limit);
    EXPECT_GT(upperHalf(float(bound * (1.0 + 1.0 / 128.0))), limit);
  }
  EXPECT_EQ(outputguard::Ceiling::ceilingBits(INFINITY, 1), largestFiniteBits);
  EXPECT_EQ(outputguard::Ceiling::ceilingBits(NAN, 1), largestFiniteBits);
}

// A stand-in machine: writes `produce` into its output, counts resets.
struct StandIn {
  std::vector<float> produce;
  bool sounds = true;
  int resets = 0;
};

struct WorkCase {
  char const *what;
  int mode;
  float inputSample;   // at frame 1, left
  float outputSample;  // what the machine writes at frame 2, right
  bool sounds;
  bool silenced;
};

WorkCase const workCases[] = {
    {"finite in, infinity out", WM_READWRITE, 0.5f, INFINITY, true, true},
    {"finite in, NaN out", WM_READWRITE, 0.5f, NAN, true, true},
    {"finite in, largest float out", WM_READWRITE, 0.5f, FLT_MAX, true, false},
    {"NaN in, NaN out", WM_READWRITE, NAN, NAN, true, false},
    {"infinity in, finite out", WM_READWRITE, INFINITY, 1.0f, true, false},
    // No input: what the buffer held before is not input.
    {"ring-out over a NaN buffer", WM_WRITE, NAN, -INFINITY, true, true},
    {"ring-out reporting silence", WM_WRITE, 0.0f, NAN, false, false},
    // The output is not wanted, or there is none.
    {"input only", WM_READ, 0.5f, NAN, true, false},
    {"no input, no output", WM_NOIO, 0.5f, NAN, false, false},
};

TEST(OutputGuard, WorkSilencesOnlyWhatFiniteInputTurnedNonFinite) {
  for (WorkCase const &c : workCases) {
    SCOPED_TRACE(c.what);
    std::vector<float> buffer(8, 0.25f);
    buffer[2] = c.inputSample;
    std::vector<float> made(8, 3.0f);
    made[5] = c.outputSample;
    int resets = 0;
    bool const returned = outputguard::work(
        buffer.data(), 4, c.mode,
        [&] {
          buffer = made;
          return c.sounds;
        },
        [&] { ++resets; });
    EXPECT_EQ(returned, c.sounds);
    EXPECT_EQ(resets, c.silenced ? 1 : 0);
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      float const expected = c.silenced ? 0.0f : made[i];
      EXPECT_EQ(bitsOf(buffer[i]), bitsOf(expected)) << "sample " << i;
    }
  }
}

// A stand-in filter of gain bound 4 through the ceiling, over a run of calls:
// each writes a level times its input's (or, without input, a fixed level) and
// says whether the guard may cut it. The ceiling is 2^10 * 4 times the largest
// input peak so far, from the call's own on, and after a cut from the next
// input on only.
TEST(OutputGuard, CeilingCutsOnlyAboveTheGainBoundTimesThePeakSoFar) {
  struct Call {
    char const *what;
    int mode;
    float input;   // every input sample's magnitude
    float output;  // the largest output sample
    bool silenced;
  };
  float const c = 4096.0f;  // 2^10 * 4
  Call const calls[] = {
      {"no input yet: the floor of 1", WM_WRITE, 0.0f, c, false},
      {"just above the floor's ceiling", WM_WRITE, 0.0f, c * 1.01f, true},
      {"input 100: at its ceiling", WM_READWRITE, 100.0f, 100.0f * c, false},
      {"quieter input, output at the earlier peak's ceiling", WM_READWRITE, 1.0f, 100.0f * c, false},
      {"ring-out at the same ceiling", WM_WRITE, 0.0f, 100.0f * c, false},
      {"ring-out above it", WM_WRITE, 0.0f, 100.0f * c * 1.01f, true},
      {"after the cut the peak starts again", WM_READWRITE, 1.0f, 2.0f * c, true},
      {"a louder input lifts it", WM_READWRITE, 1000.0f, 1000.0f * c, false},
      {"non-finite input: left as made", WM_READWRITE, INFINITY, 1e30f, false},
      {"the largest float from finite input", WM_READWRITE, 1.0f, FLT_MAX, true},
      {"input only", WM_READ, 1.0f, 1e30f, false},
  };
  outputguard::Ceiling ceiling;
  int resets = 0;
  for (Call const &call : calls) {
    SCOPED_TRACE(call.what);
    std::vector<float> buffer(16, call.input);
    buffer[3] = -call.input;
    std::vector<float> made(16, 0.5f * call.output);
    made[9] = -call.output;
    int const before = resets;
    int asked = 0;
    outputguard::work(
        buffer.data(), 8, call.mode,
        [&] {
          if (call.mode != WM_READ) buffer = made;
          return true;
        },
        [&] { ++resets; }, ceiling,
        [&] {
          ++asked;
          return 4.0;
        });
    EXPECT_EQ(resets - before, call.silenced ? 1 : 0);
    // Before and after a call that writes from finite input, before only
    // otherwise; never without output.
    EXPECT_EQ(asked, call.mode == WM_READ ? 0 : std::isfinite(call.input) ? 2 : 1);
    if (call.mode == WM_READ) continue;
    for (std::size_t i = 0; i < buffer.size(); ++i)
      EXPECT_EQ(bitsOf(buffer[i]), bitsOf(call.silenced ? 0.0f : made[i])) << "sample " << i;
  }
}

// Frame counts below 1 touch nothing, even with a non-finite output.
TEST(OutputGuard, EmptyBlocksAreLeftAlone) {
  for (int frames : {0, -1, -1000}) {
    std::vector<float> buffer(8, NAN);
    int resets = 0;
    EXPECT_TRUE(outputguard::work(
        buffer.data(), frames, WM_READWRITE, [] { return true; }, [&] { ++resets; }));
    for (float v : buffer) EXPECT_TRUE(std::isnan(v));
    EXPECT_EQ(resets, 0);
  }
}

// MultiWork with an input, a key and one output: separate, or the output in
// the input's or the key's memory (overwriting it), connected or not.
struct MultiCase {
  char const *what;
  int outputOn;  // 0: its own buffer, 1: the input's, 2: the key's
  bool keyed;
  float inputSample, keySample, outputSample;
  bool dropOutput;  // the machine reports silence (a null output)
  bool silenced;
};

MultiCase const multiCases[] = {
    {"finite in and key, NaN out", 0, true, 0.5f, 0.5f, NAN, false, true},
    {"finite in, no key, infinity out", 0, false, 0.5f, NAN, INFINITY, false, true},
    {"NaN in, NaN out", 0, true, NAN, 0.5f, NAN, false, false},
    {"infinite key, NaN out", 0, true, 0.5f, -INFINITY, NAN, false, false},
    {"finite in and key, finite out", 0, true, 0.5f, 0.5f, FLT_MAX, false, false},
    {"out over a finite input", 1, true, 0.5f, 0.5f, NAN, false, true},
    {"out over a NaN input", 1, true, NAN, 0.5f, NAN, false, false},
    {"out over an infinite key", 2, true, 0.5f, INFINITY, NAN, false, false},
    {"out over a finite key", 2, true, 0.5f, 0.5f, NAN, false, true},
    {"silence reported", 0, true, 0.5f, 0.5f, NAN, true, false},
};

TEST(OutputGuard, MultiWorkSilencesOnlyWhatFiniteInputTurnedNonFinite) {
  for (MultiCase const &c : multiCases) {
    SCOPED_TRACE(c.what);
    std::vector<float> in(8, 0.25f), key(8, 0.25f), own(8, 0.0f);
    in[3] = c.inputSample;
    key[6] = c.keySample;
    float *const places[] = {own.data(), in.data(), key.data()};
    float const *inputs[2] = {in.data(), c.keyed ? key.data() : nullptr};
    float *outputs[1] = {places[c.outputOn]};
    std::vector<float> made(8, -2.0f);
    made[1] = c.outputSample;
    int resets = 0;
    outputguard::multiWork(
        inputs, 2, outputs, 1, 4,
        [&] {
          std::copy(made.begin(), made.end(), outputs[0]);
          if (c.dropOutput) outputs[0] = nullptr;
        },
        [&] { ++resets; });
    EXPECT_EQ(resets, c.silenced ? 1 : 0);
    if (c.dropOutput) continue;
    float const *out = outputs[0];
    for (std::size_t i = 0; i < made.size(); ++i) {
      if (c.silenced)
        EXPECT_EQ(out[i], 0.0f) << "sample " << i;
      else
        EXPECT_TRUE(out[i] == made[i] || (std::isnan(out[i]) && std::isnan(made[i]))) << "sample " << i;
    }
  }
}

}  // namespace
