// The stereo convolution around a bad sample: a block whose spectrum is not
// finite enters its own channel's history as silence, and the other channel
// never sees it.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "FirEngine.h"

namespace {

// 50 ms at 44100 Hz in blocks of 256 frames (nine partitions), two bands.
struct Equaliser {
  FirEngine engine;
  Equaliser() {
    engine.configure(2205, 512);
    float const omega[] = {0.05f, 0.6f}, q[] = {0.9f, 2.0f}, gain[] = {2.0f, 0.5f};
    int const type[] = {0, 0};
    engine.design(omega, q, gain, type, 2);
    engine.refreshPartitions();
  }
};

TEST(PartitionedConvolution, NonFiniteBlockIsSilenceInItsOwnChannelOnly) {
  int const half = 256, badBlock = 3;
  for (int channel : {0, 1}) {
    for (float special : {INFINITY, -INFINITY, NAN, 3e38f}) {
      SCOPED_TRACE(::testing::Message() << "channel " << channel << ", " << special);
      Equaliser bad, silent;
      std::mt19937 random(7);
      std::uniform_real_distribution<float> d(-1.0f, 1.0f);
      for (int block = 0; block < 14; ++block) {
        std::vector<float> a(2 * half);
        for (float &x : a) x = d(random);
        std::vector<float> b = a;
        if (block == badBlock) {
          a[2 * 100 + channel] = special;
          for (int i = 0; i < half; ++i) b[2 * i + channel] = 0.0f;
        }
        bad.engine.processFrames(a.data());
        silent.engine.processFrames(b.data());
        // Equal as numbers: a silenced spectrum and the transform of silence
        // may differ in the sign of a zero, nothing else.
        for (int i = 0; i < 2 * half; ++i) ASSERT_EQ(a[i], b[i]) << "block " << block << ", sample " << i;
      }
    }
  }
}

}  // namespace
