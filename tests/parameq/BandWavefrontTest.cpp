// Bands at rest and gliding on a wavefront kernel against the same engine
// running every band on its own: random sessions of settings, band counts,
// glides that start and stop mid-stream, idle bands, block lengths 0..800
// (longer ones run in pieces) and all four work modes, with the output and
// every band's state compared bit for bit after each block.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "BandEngine.h"

namespace {

struct Kernel {
  char const *name;
  WavefrontKernel run;
};

std::vector<Kernel> kernelsHere() {
  std::vector<Kernel> k{{"four lanes", narrowWavefront}, {"fastest", fastestWavefront()}};
#ifdef ZANDRIK_WAVEFRONT_WIDE
  if (wideWavefrontAvailable()) k.push_back({"eight lanes", wideWavefront});
#endif
  return k;
}

class Session {
 public:
  Session(unsigned seed, WavefrontKernel kernel) : rng(seed) {
    rate = pick({22050, 44100, 96000});
    wave.groupKernel = kernel;
    plain.groupKernel = nullptr;
    both([&](BandEngine &e) { e.init(rate); });
    setBands(int(uniform(4, 16)));
    for (int b = 0; b < BandEngine::maxBands; ++b) deliver(b, randomValues());
    retime();
  }

  void setBands(int n) {
    both([&](BandEngine &e) { e.setNumBands(n, rate); });
  }

  // A tick: some bands get new values (a glide starts, or a type change snaps it).
  void tick() {
    for (int b = 0; b < wave.numBands; ++b)
      if (uniform(0, 3) == 0) deliver(b, randomValues());
    if (uniform(0, 7) == 0) retime();
    both([&](BandEngine &e) {
      if (e.firstTick) e.landFirstValues();
    });
  }

  // The size of the group this block runs together (every band but the
  // skipped idle ones), and how many of them glide.
  void noteGroups(std::vector<int> &seen, int &gliding) const {
    int n = 0;
    for (int b = 0; b < wave.numBands; ++b) {
      EqBand const &band = wave.bands[b];
      if (band.idle && band.idleHold <= 0) continue;
      ++n;
      if (!band.settled()) ++gliding;
    }
    ++seen[n];
  }

  void block(int count) {
    std::vector<float> in(2 * count);
    for (float &x : in) x = std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
    if (count > 0 && uniform(0, 40) == 0) in[uniform(0, 2 * count - 1)] = std::numeric_limits<float>::infinity();
    if (count > 0 && uniform(0, 10) == 0) in[uniform(0, 2 * count - 1)] = -0.0f;
    int const mode = uniform(0, 9);
    bool const input = mode != 0 && mode != 2, output = mode != 1 && mode != 2;
    std::vector<float> a = in, b = in, scratchA(2 * count), scratchB(2 * count);
    bool const ra = wave.work(a.data(), count, input, output, scratchA.data());
    bool const rb = plain.work(b.data(), count, input, output, scratchB.data());
    ASSERT_EQ(ra, rb);
    for (int i = 0; i < 2 * count; ++i)
      ASSERT_EQ(std::bit_cast<uint32_t>(a[i]), std::bit_cast<uint32_t>(b[i])) << "sample " << i << " of " << count;
    for (int i = 0; i < BandEngine::maxBands; ++i) {
      EqBand const &x = wave.bands[i], &y = plain.bands[i];
      ASSERT_EQ(std::bit_cast<uint32_t>(x.left.z1), std::bit_cast<uint32_t>(y.left.z1)) << "band " << i;
      ASSERT_EQ(std::bit_cast<uint32_t>(x.left.z2), std::bit_cast<uint32_t>(y.left.z2)) << "band " << i;
      ASSERT_EQ(std::bit_cast<uint32_t>(x.right.z1), std::bit_cast<uint32_t>(y.right.z1)) << "band " << i;
      ASSERT_EQ(std::bit_cast<uint32_t>(x.right.z2), std::bit_cast<uint32_t>(y.right.z2)) << "band " << i;
      ASSERT_EQ(x.stepCounter, y.stepCounter) << "band " << i;
      ASSERT_EQ(x.idleHold, y.idleHold) << "band " << i;
      ASSERT_EQ(x.freq.current, y.freq.current) << "band " << i;
    }
    ASSERT_EQ(wave.responseChanged, plain.responseChanged);
    wave.responseChanged = plain.responseChanged = false;
  }

  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

  BandEngine wave, plain;

 private:
  template <typename F>
  void both(F f) {
    f(wave);
    f(plain);
  }

  int pick(std::initializer_list<int> values) { return values.begin()[uniform(0, int(values.size()) - 1)]; }

  TrackValues randomValues() {
    TrackValues v;
    if (uniform(0, 1)) v.freq = uniform(0, 65534);
    if (uniform(0, 1)) v.gain = uniform(0, 2) == 0 ? 128 : uniform(0, 254);  // 128: 0 dB, idle for three types
    if (uniform(0, 2) == 0) v.q = uniform(0, 254);
    if (uniform(0, 5) == 0) v.type = uniform(0, bandTypeCount - 1);
    return v;
  }

  void deliver(int band, TrackValues v) {
    both([&](BandEngine &e) { e.applyTrackValues(band, v, rate); });
  }

  // A new tick length, Inertia or resolution: glides of tens to thousands of samples.
  void retime() {
    float const inertia = float(uniform(1, 64)) / 8.0f;
    int const samplesPerTick = uniform(200, 4000), resolution = uniform(1, 8);
    both([&](BandEngine &e) {
      e.inertia = inertia;
      e.recomputeGlideSteps(samplesPerTick, resolution);
    });
  }

  std::mt19937 rng;
  int rate = 44100;
};

TEST(BandWavefront, MatchesBandByBandOverRandomSessions) {
  for (Kernel const &kernel : kernelsHere()) {
    SCOPED_TRACE(kernel.name);
    std::vector<int> groups(BandEngine::maxBands + 1, 0);
    int gliding = 0;
    for (unsigned seed = 1; seed <= 24; ++seed) {
      SCOPED_TRACE(seed);
      Session s(seed, kernel.run);
      for (int blockIndex = 0; blockIndex < 400; ++blockIndex) {
        if (s.uniform(0, 5) == 0) s.tick();
        if (s.uniform(0, 150) == 0) s.setBands(s.uniform(4, 16));
        s.noteGroups(groups, gliding);
        int const pick = s.uniform(0, 19);
        s.block(pick == 0 ? s.uniform(0, 3) : pick == 1 ? s.uniform(257, 800) : s.uniform(0, 256));
        if (testing::Test::HasFatalFailure()) return;
      }
    }
    // The sessions reached every group size the kernels have.
    for (int n = 2; n <= wavefrontMaxBands; ++n) EXPECT_GT(groups[n], 0) << "no group of " << n << " bands";
    EXPECT_GT(gliding, 1000) << "too few gliding bands";
  }
}

}  // namespace
