// The two-pole filter's engine on its own, for what a host cannot arrange
// cleanly: non-finite samples in the sections, a tail whose power overflows, and
// empty calls during a ring-out. Expected samples come from the reference.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Bits.h"
#include "ReferenceFilter.h"
#include "TestHost.h"
#include "TwoPoleEngine.h"

namespace {

int const rate = 44100;
int const freqRaw = 30000;

// Stereo noise with a tone, at `level`.
std::vector<float> signal(int frames, float level) {
  std::vector<float> s(2 * std::size_t(frames));
  uint32_t seed = 3;
  for (int i = 0; i < frames; ++i) {
    seed = seed * 1664525u + 1013904223u;
    float const noise = float(int(seed >> 16) - 32768) / 32768.0f;
    float const tone = float(std::sin(0.021 * i));
    s[2 * i] = level * (0.6f * noise + 0.4f * tone);
    s[2 * i + 1] = level * (0.2f * noise - 0.8f * tone);
  }
  return s;
}

// An engine at rest on one response, as a first tick leaves it.
struct Engine : TwoPoleEngine {
  Engine(int type, int qRaw) {
    restart(rate);
    stepLength = 8;
    freq.jumpTo(reference::w(freqRaw, rate));
    q.jumpTo(reference::firstQuality(qRaw));
    select(type);
    redesign();
  }
};

reference::Filter referenceAt(int type, int qRaw) {
  reference::Filter ref;
  ref.init();
  ref.attributesChanged();
  ref.tick({freqRaw, qRaw, 16, type});
  return ref;
}

TEST(TwoPoleEngine, NonFiniteStateStartsAgainFromSilence) {
  float const inf = std::numeric_limits<float>::infinity();
  struct Case {
    int channel;
    float bad;
  };
  Case const cases[] = {{0, std::numeric_limits<float>::quiet_NaN()}, {1, inf}, {0, -inf}};
  for (Case const &c : cases) {
    SCOPED_TRACE(::testing::Message() << "channel " << c.channel << " sample " << c.bad);
    Engine engine(0, 40);
    reference::Filter ref = referenceAt(0, 40);
    std::vector<float> block = signal(64, 8000.0f);
    int const badAt = 2 * 20 + c.channel;
    block[badAt] = c.bad;
    std::vector<float> expected = block;
    engine.filter(block.data(), 64);
    ref.work(expected.data(), 64, WM_READWRITE);
    // Exact up to the bad sample; from there on that channel is no longer finite.
    for (int i = 0; i < 2 * 64; ++i) {
      if (i % 2 == c.channel && i >= badAt) {
        EXPECT_FALSE(std::isfinite(block[i])) << i;
      } else {
        EXPECT_EQ(bitsOf(block[i]), bitsOf(expected[i])) << i;
      }
    }
    // The broken channel starts from zero state; the other keeps its exact bits.
    float &brokenZ1 = c.channel == 0 ? ref.lz1 : ref.rz1;
    float &brokenZ2 = c.channel == 0 ? ref.lz2 : ref.rz2;
    EXPECT_FALSE(std::isfinite(brokenZ1) && std::isfinite(brokenZ2));
    brokenZ1 = brokenZ2 = 0.0f;
    BiquadSection const &broken = c.channel == 0 ? engine.left : engine.right;
    BiquadSection const &intact = c.channel == 0 ? engine.right : engine.left;
    EXPECT_EQ(broken.z1, 0.0f);
    EXPECT_EQ(broken.z2, 0.0f);
    EXPECT_EQ(bitsOf(intact.z1), bitsOf(c.channel == 0 ? ref.rz1 : ref.lz1));
    EXPECT_EQ(bitsOf(intact.z2), bitsOf(c.channel == 0 ? ref.rz2 : ref.lz2));
    std::vector<float> next = signal(200, 3000.0f), nextExpected = next;
    engine.filter(next.data(), 200);
    ref.work(nextExpected.data(), 200, WM_READWRITE);
    EXPECT_EQ(firstMismatch(next, nextExpected), -1);
  }
}

// The tail in calls of 100 frames, an empty call before each; a window (551
// frames) closes after six calls. A tail whose power overflows single precision
// ends at the first window; an ordinary one ends when the reference's does.
TEST(TwoPoleEngine, RingOutEndsAtAWindowAndEmptyCallsAddNothing) {
  struct Case {
    int type, qRaw;
    float level;
    bool overflows;
  };
  Case const cases[] = {{1, 90, 8000.0f, false}, {0, 40, 8000.0f, false}, {1, 40, 1e25f, true}};
  for (Case const &c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " Q raw " << c.qRaw << " level " << c.level);
    Engine engine(c.type, c.qRaw);
    reference::Filter ref = referenceAt(c.type, c.qRaw);
    std::vector<float> input = signal(1000, c.level), expected = input;
    engine.filter(input.data(), 1000);
    ref.work(expected.data(), 1000, WM_READWRITE);
    ASSERT_EQ(firstMismatch(input, expected), -1);
    int calls = 0;
    bool ringing = true;
    while (ringing) {
      ASSERT_LT(++calls, 100000);
      std::vector<float> block(200, 123.0f), tail(200, 0.0f);
      ASSERT_TRUE(engine.ringOut(block.data(), 0));
      EXPECT_EQ(block, std::vector<float>(200, 123.0f));
      ASSERT_TRUE(engine.ringOut(block.data(), 100));
      ref.work(tail.data(), 100, WM_WRITE);
      ASSERT_EQ(firstMismatch(block, tail), -1) << "call " << calls;
      ringing = c.overflows ? calls < 6 : ref.ringing;
      ASSERT_EQ(engine.ringing, ringing) << "call " << calls;
    }
    if (c.overflows) {
      EXPECT_TRUE(ref.ringing) << "the quiet test alone would not end this tail";
    } else {
      EXPECT_GT(calls, 6);
    }
    EXPECT_EQ(engine.left.z1, 0.0f);
    EXPECT_EQ(engine.left.z2, 0.0f);
    EXPECT_EQ(engine.right.z1, 0.0f);
    EXPECT_EQ(engine.right.z2, 0.0f);
    std::vector<float> block(200, 123.0f);
    EXPECT_FALSE(engine.ringOut(block.data(), 100));
    EXPECT_EQ(block, std::vector<float>(200, 123.0f));
  }
}

}  // namespace
