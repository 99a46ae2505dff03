// The plug-in's channel conversions, every loop of them: each sample is its
// channel's sample times the scale, bit for bit (subnormal, infinite and NaN
// samples too), in its frame's place, and nothing is written past the block.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "Channels.h"

namespace {

using Interleave = void (*)(float const *, float const *, float *, std::ptrdiff_t, float);
using Deinterleave = void (*)(float const *, float *, float *, std::ptrdiff_t, float);

struct Loop {
  char const *name;
  Interleave interleave;
  Deinterleave deinterleave;
  bool available;
};

std::vector<Loop> loops() {
  std::vector<Loop> all = {{"chosen", interleave, deinterleave, true},
                           {"four frames", interleaveFour, deinterleaveFour, true}};
#if defined(ZANDRIK_CHANNELS_WIDE)
  all.push_back({"eight frames", interleaveEight, deinterleaveEight, channelsWideAvailable()});
#endif
  return all;
}

uint32_t bits(float x) {
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

float fromBits(uint32_t b) {
  float x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// Frame i's samples: every frame differs from its neighbours and the channels
// from each other; among them values whose product rounds (subnormal results
// of the scale down), overflows, or is a NaN that keeps its payload.
float sample(int i, int channel) {
  float const special[] = {
      std::numeric_limits<float>::infinity(),   -0.0f, fromBits(0x7FC01234u), 1.5e-39f, -7.3e-41f, 3.0e38f,
      std::numeric_limits<float>::denorm_min(), -1.0f};
  int const k = 2 * i + channel;
  if (k % 5 == 3) return special[(k / 5) % 8];
  return float(k + 1) * (channel ? -0.00390625f : 0.0009765625f) + float(k % 7) * 1.1920929e-7f;
}

constexpr float guard = 12345.0f;
// Frame counts on both sides of each loop's step, and a whole block.
constexpr std::ptrdiff_t lengths[] = {0, 1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 23, 255, 256};
constexpr float scales[] = {32768.0f, 1.0f / 32768.0f};

// check(loop, scale, frames) for every loop this processor runs.
template <class Check>
void everyCase(Check &&check) {
  for (Loop const &loop : loops()) {
    if (!loop.available) continue;
    for (float scale : scales)
      for (std::ptrdiff_t frames : lengths) {
        SCOPED_TRACE(testing::Message() << loop.name << ", scale " << scale << ", " << frames << " frames");
        check(loop, scale, frames);
      }
  }
}

TEST(Channels, InterleaveScalesEverySampleIntoItsFramesPlace) {
  everyCase([](Loop const &loop, float scale, std::ptrdiff_t frames) {
    // One float past an aligned start, as host buffers may be.
    std::vector<float> left(std::size_t(frames) + 1), right(left.size()), block(2 * left.size() + 8, guard);
    for (int i = 0; i < frames; ++i) left[std::size_t(i) + 1] = sample(i, 0), right[std::size_t(i) + 1] = sample(i, 1);
    loop.interleave(left.data() + 1, right.data() + 1, block.data() + 1, frames, scale);
    EXPECT_EQ(bits(block[0]), bits(guard));
    for (int i = 0; i < frames; ++i)
      for (int c = 0; c < 2; ++c)
        ASSERT_EQ(bits(block[std::size_t(2 * i + c) + 1]), bits(sample(i, c) * scale))
            << "frame " << i << ", channel " << c;
    for (std::size_t k = std::size_t(2 * frames) + 1; k < block.size(); ++k) ASSERT_EQ(bits(block[k]), bits(guard));
  });
}

TEST(Channels, DeinterleaveScalesEverySampleIntoItsChannel) {
  everyCase([](Loop const &loop, float scale, std::ptrdiff_t frames) {
    std::vector<float> block(2 * std::size_t(frames) + 1), left(std::size_t(frames) + 9, guard), right(left);
    for (int i = 0; i < frames; ++i)
      for (int c = 0; c < 2; ++c) block[std::size_t(2 * i + c) + 1] = sample(i, c);
    loop.deinterleave(block.data() + 1, left.data() + 1, right.data() + 1, frames, scale);
    for (std::vector<float> const *channel : {&left, &right}) {
      int const c = channel == &left ? 0 : 1;
      EXPECT_EQ(bits((*channel)[0]), bits(guard));
      for (int i = 0; i < frames; ++i)
        ASSERT_EQ(bits((*channel)[std::size_t(i) + 1]), bits(sample(i, c) * scale))
            << "frame " << i << ", channel " << c;
      for (std::size_t k = std::size_t(frames) + 1; k < channel->size(); ++k)
        ASSERT_EQ(bits((*channel)[k]), bits(guard));
    }
  });
}

}  // namespace
