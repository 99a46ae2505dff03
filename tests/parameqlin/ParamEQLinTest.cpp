// Zandrik ParamEQLin through the host: description and About box, the sizes
// and the delay it reports, the output as a delayed convolution with its own
// response for any host block lengths, measured band gains, the tail, glides
// stepped every second block, type and track-count changes, value texts, the
// saved record, and the response curve and handles.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>

#include "LinearEqualiserHost.h"
#include "ReferenceDesign.h"
#include "Tone.h"
#include "TypeChangeClick.h"
#include "WindowState.h"

namespace {

using namespace lin;
constexpr double pi = 3.14159265358979323846;

// The parameter is logarithmic over a ratio of 1100: 0 gives 20 Hz, 65534 gives 22 kHz, and 32768
// lands just above the geometric middle at 663.4 Hz.
double hertz(int v) { return 20.0 * std::pow(1100.0, v / 65534.0); }

// Returns interleaved stereo, two values per frame. Absolute tolerances in the tests that use it
// are to be read against the level of 10000.
std::vector<float> noise(int frames, unsigned seed, float level = 10000.0f) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> d(-level, level);
  std::vector<float> v(2 * std::size_t(frames));
  for (float &x : v) x = d(random);
  return v;
}

TEST(ParamEQLin, DescriptionAndAbout) {
  expectDescription(paramEQLinInfo, {"Zandrik ParamEQLin",
                                     "ParamEQLin",
                                     66,
                                     MIF_STEREO_EFFECT,
                                     4,
                                     16,
                                     "&About...\n&Graph...",
                                     {{pt_word, "Inertia", "Inertia", 0, 4096, 65535, MPF_STATE, 0}},
                                     {{pt_word, "Freq", "Frequency", 0, 65534, 65535, MPF_STATE, 32768},
                                      {pt_byte, "Gain", "Gain", 0, 254, 255, MPF_STATE, 128},
                                      {pt_byte, "Q", "Q", 0, 254, 255, MPF_STATE, 128},
                                      {pt_byte, "Filter Type", "Filter Type", 0, 4, 255, MPF_STATE, 0}},
                                     {{"Filter Length (ms)", 5, 200, 50}}});
#if !defined(_WIN32)
  LinearEqualiser e;
  expectAboutBox(e, "Zandrik ParamEQLin", "v1.4", 0x40, "Real FFT: PackedRealFft, written for the Zandrik machines");
#endif
}

// The taps are rate * ms / 1000 made odd and at least 129: 44100 at 5 ms gives 220, then 221,
// while 22050 gives 111 and is raised to 129. Partitions cover the taps in pieces of n / 2,
// rounded up: 2205 / 256 gives 9. The latency is one such piece plus half the filter, 256 + 1102 =
// 1358.
TEST(ParamEQLin, SizesAndReportedDelay) {
  struct Case {
    int rate, ms, taps, n, partitions, latency;
  } const cases[] = {
      {44100, 50, 2205, 512, 9, 1358},   {44100, 5, 221, 64, 7, 142},           {22050, 5, 129, 64, 5, 96},
      {44100, 200, 8821, 512, 35, 4666}, {192000, 200, 38401, 512, 151, 19456},
  };
  for (Case const &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.ms << " ms");
    MasterSettings master;
    master.samplesPerSec = c.rate;
    LinearEqualiser e(4, c.ms, master);
    EXPECT_EQ(e.engine().tapCount, c.taps);
    EXPECT_EQ(e.engine().transformSize, c.n);
    EXPECT_EQ(e.engine().partitionCount, c.partitions);
    EXPECT_EQ(e.latency(), c.latency);
    // The curve fills its points at every length; the closing point follows it.
    EXPECT_EQ(e.graph().gridPointCount, 2048);
    EXPECT_EQ(e.graph().points[2049].x, 1.0f);
    EXPECT_EQ(e.graph().points[2049].y, 0.0f);
  }
}

// All bands at 0 dB: the output is the input delayed by GetLatency frames,
// whatever the host's block lengths.
TEST(ParamEQLin, IdentityIsAPureDelayForAnyBlockLengths) {
  for (int ms : {5, 50}) {
    LinearEqualiser e(4, ms);
    e.tick();
    int const b = e.blockLength(), delay = e.latency();
    std::vector<float> const input = noise(12000, 7);
    std::vector<float> output = input;
    // The lengths probe the edges of a block. With b = 32, 1 + 31 fills one exactly, 32 goes from
    // boundary to boundary, 33 runs one frame over, and 256 spans several blocks in a single call.
    e.workSplit(output, {1, b - 1, b, b + 1, 256, 3, 256, b});
    for (int n = 0; n < 12000; ++n) {
      for (int c = 0; c < 2; ++c) {
        // The first `delay` frames must be silent, as nothing has reached the output yet.
        float const expected = n >= delay ? input[2 * std::size_t(n - delay) + std::size_t(c)] : 0.0f;
        ASSERT_NEAR(output[2 * std::size_t(n) + std::size_t(c)], expected, 0.01f) << ms << " ms, frame " << n;
      }
    }
  }
}

// A few active bands at rest: the output is the input convolved with the
// machine's own response, B frames later, for random block splits.
TEST(ParamEQLin, OutputIsTheDelayedConvolutionWithItsResponse) {
  LinearEqualiser e(6, 5);
  int const settings[][4] = {{9000, 190, 100, 0}, {30000, 60, 200, 0}, {52000, 128, 140, 4}, {3000, 170, 128, 1}};
  for (int t = 0; t < 4; ++t)
    for (int p = 0; p < 4; ++p) e.setTrack(t, p, settings[t][p]);
  e.tick();
  int const taps = e.engine().tapCount, b = e.blockLength();
  // The copy is taken after the tick, with the bands at rest. A band still gliding would redesign
  // the response during Work, and one fixed h could no longer predict the output.
  std::vector<float> const h(e.engine().impulseResponse(), e.engine().impulseResponse() + taps);
  std::mt19937 random(3);
  std::vector<int> splits;
  // Lengths run from 1 to 300, shorter and longer than the 32-frame block, and workSplit cycles
  // through them until the signal is used up.
  for (int i = 0; i < 64; ++i) splits.push_back(1 + int(random() % 300));
  std::vector<float> const input = noise(8000, 11);
  std::vector<float> output = input;
  e.workSplit(output, splits);
  double worst = 0.0;
  for (int n = 0; n < 8000; ++n) {
    for (int c = 0; c < 2; ++c) {
      double direct = 0.0;
      // Only b is subtracted here, not the full latency: the other (taps - 1) / 2 frames are
      // already inside h, whose centre sits there. The bound on k treats the input before frame 0
      // as silence.
      for (int k = 0; k < taps && n - b - k >= 0; ++k)
        direct += double(h[std::size_t(k)]) * double(input[2 * std::size_t(n - b - k) + std::size_t(c)]);
      worst = std::max(worst, std::fabs(double(output[2 * std::size_t(n) + std::size_t(c)]) - direct));
    }
  }
  EXPECT_LT(worst, 0.05) << "of a signal of 10000";
}

// Sines through the machine, measured well after the delay.
TEST(ParamEQLin, BandGainsMeasuredThroughTheHost) {
  // Gain doubles every 24 steps from 128, so 176 means two doublings, 12.04 dB. Q doubles every 32
  // steps, so 96 means 0.5, and a low-pass has the gain Q at its corner: 20 log10(0.5) = -6.02 dB.
  struct Case {
    char const *what;
    int freq, gain, q, type;
    double db;
  } const cases[] = {
      {"PeakEQ +12.04 dB at its centre", 32768, 176, 128, 0, 48 * 20 * std::log10(2.0) / 24},
      {"LowPass q 1 at its corner", 40000, 128, 128, 3, 0.0},
      {"LowPass q 0.5 at its corner", 40000, 128, 96, 3, -6.0206},
  };
  for (Case const &c : cases) {
    LinearEqualiser e(4, 50);
    e.setTrack(0, pFreq, c.freq);
    e.setTrack(0, pGain, c.gain);
    e.setTrack(0, pQ, c.q);
    e.setTrack(0, pType, c.type);
    e.tick();
    double const w = hertz(c.freq) * 2.0 * pi / 44100.0;
    std::vector<float> signal = stereoSine(44100, w, 1000.0);
    workInBlocks(e, signal, WM_READWRITE);
    // The output carries the complete response from frame 256 + 2204 = 2460 on, so starting at
    // 4000 keeps the onset out of the measurement. Dividing by 1000, the amplitude of the input,
    // leaves the gain.
    double const level = toneAmplitude(signal, 0, w, 4000, 40000) / 1000.0;
    EXPECT_NEAR(20.0 * std::log10(level), c.db, 0.05) << c.what;
  }
}

TEST(ParamEQLin, TailOfPTimesNFramesThenSilence) {
  LinearEqualiser e(4, 50);
  e.setTrack(0, pGain, 200);
  e.tick();
  std::vector<float> block(2 * 256);
  std::fill(block.begin(), block.end(), 1000.0f);
  EXPECT_TRUE(e.work(block.data(), 256, WM_READWRITE));
  int frames = 0;
  // Each WM_WRITE call offers no input and returns true while the tail lasts; the final, silent
  // call is not counted. The assertion inside allows one block beyond the expected 4608 frames, so
  // a tail that never ends fails instead of hanging.
  while (e.work(block.data(), 256, WM_WRITE)) {
    frames += 256;
    ASSERT_LE(frames, 9 * 512 + 256);
  }
  EXPECT_EQ(frames, 4608) << "P N = 9 * 512 frames in whole host blocks";
  // By the time the tail has run out, this flag is set.
  EXPECT_TRUE(e.eq().snapGlides);
  EXPECT_FALSE(e.work(block.data(), 256, WM_NOIO));
  // The 5s would show any write to the buffer in a mode that delivers no output.
  std::fill(block.begin(), block.end(), 5.0f);
  EXPECT_TRUE(e.work(block.data(), 256, WM_READ));
  for (float v : block) ASSERT_EQ(v, 5.0f) << "WM_READ leaves the buffer untouched";
}

// `count` bands at the machine's defaults (663.4 Hz, 0 dB, Q 1, PeakEQ) as
// the reference takes them.
std::vector<ReferenceBand> defaultBands(int count) {
  return std::vector<ReferenceBand>(std::size_t(count), reference::band(32768, 128, 128, 0));
}

::testing::AssertionResult responseIs(LinearEqualiser &e, std::vector<ReferenceBand> const &bands) {
  int const taps = e.engine().tapCount;
  std::vector<float> const expected = referenceDesign(taps, bands);
  if (std::memcmp(e.engine().impulseResponse(), expected.data() + taps, std::size_t(taps) * 4) != 0)
    return ::testing::AssertionFailure() << "response differs from the reference design";
  return ::testing::AssertionSuccess();
}

// With "Inertia" 16, SamplesPerTick 5512 and B = 32 (5 ms) a glide has
// 5512 * 16 / (32 * 32) = 86.125 steps, one at every second block boundary
// from the tick on; the response is each step's design.
TEST(ParamEQLin, GlidesStepEverySecondBlockBoundary) {
  MasterSettings master;
  master.samplesPerTick = 5512;
  LinearEqualiser e(4, 5, master);
  e.setGlobal(pInertia, 16);
  e.setTrack(0, pGain, 180);
  // The first tick puts the bands straight onto their values, as the gain check below shows; only
  // the second tick starts a glide.
  e.tick();
  double const start = std::pow(2.0, 52.0 / 24.0);
  ASSERT_EQ(e.eq().gain[0], float(start));
  e.setTrack(0, pFreq, 50000);
  e.setTrack(0, pGain, 60);
  e.tick();
  double const w0 = hertz(32768) * 2.0 * pi / 44100.0, w1 = hertz(50000) * 2.0 * pi / 44100.0;
  // Decibels run linearly from -32.1 at 0 to 31.6 at 254, so 60 gives about -17.06 dB, a gain of
  // 2^((60 - 128) / 24) = 0.14.
  double const g1 =
      std::pow(10.0, (std::log10(2.0) * -106.66666666666666 +
                      (std::log10(2.0) * 105.0 - std::log10(2.0) * -106.66666666666666) * (60.0 / 254.0)) *
                         0.05);
  double const steps = double(5512.0f * 16.0f / (32.0f * 16.0f * 2.0f));
  ASSERT_EQ(steps, 86.125);
  // Each step multiplies by a constant factor, so 86.125 steps lead from the old value to the new
  // one.
  double const freqFactor = std::pow(w1 / w0, 1.0 / steps), gainFactor = std::pow(g1 / start, 1.0 / steps);
  double w = w0, g = start;
  std::vector<float> block(2 * 32);
  for (int boundary = 1; boundary <= 9; ++boundary) {
    // A call of exactly 32 frames crosses one block boundary. Boundaries 1, 3, 5, 7 and 9 step the
    // glide; the even ones must leave both the values and the response as they were.
    e.work(block.data(), 32, WM_READWRITE);
    if (boundary % 2 == 1) {
      w *= freqFactor;
      g *= gainFactor;
    }
    SCOPED_TRACE(boundary);
    // The expected values accumulate in double and are rounded only for the comparison.
    // Accumulating in float would drift away from the machine's values.
    ASSERT_EQ(e.eq().omega[0], float(w));
    ASSERT_EQ(e.eq().gain[0], float(g));
    std::vector<ReferenceBand> bands = defaultBands(4);
    bands[0] = {float(w), float(reference::quality(128)), float(g), 0};
    ASSERT_TRUE(responseIs(e, bands));
  }
}

// A type change designs at once with the values as they stand: the frequency
// delivered in the same tick arrives through the glide.
TEST(ParamEQLin, TypeChangeInTheTickOfAFreqChangeDesignsWithTheOldFrequency) {
  LinearEqualiser e(4, 5);
  e.setGlobal(pInertia, 64);
  e.setTrack(1, pGain, 200);
  e.tick();
  float const before = e.eq().omega[1];
  e.setTrack(1, pFreq, 10000);
  e.setTrack(1, pType, 1);
  e.tick();
  // The tick has taken in the new frequency only as a target; the band itself has not moved.
  EXPECT_EQ(e.eq().omega[1], before);
  // The tick renews the response but still leaves the partitions marked as out of date.
  EXPECT_TRUE(e.eq().partitionsStale);
  std::vector<ReferenceBand> bands = defaultBands(4);
  // The expected band mixes old and new: frequency 32768 from before the tick, type 1 from the
  // tick itself.
  bands[1] = reference::band(32768, 200, 128, 1);
  EXPECT_TRUE(responseIs(e, bands));
  std::vector<float> block(2 * 64);
  // 64 frames are two blocks of 32, enough for a glide step. Value 10000 is about 58 Hz, far below
  // 663 Hz, so the step must go down.
  e.work(block.data(), 64, WM_READWRITE);
  EXPECT_LT(e.eq().omega[1], before) << "gliding down towards the new frequency";
}

// A type change crossfades from the filter it replaces: within 10 ms of the
// block where it reaches the sound the output's content above 6 kHz stays 45 dB
// under the click of the change installed outright (the same machine with no
// fade), and outside the blocks of the fade the samples are that machine's.
TEST(ParamEQLin, TypeChangesCrossfadeWithoutAClick) {
  int const at400Hz = 28034;
  click::forEveryRow(click::typeChanges(5, {128, 200}), [&](click::TypeChange const &c, MasterSettings const &master) {
    LinearEqualiser faded(4, 50, master), outright(4, 50, master);
    outright.engine().setTypeFadeLength(0);
    auto const tick = [&](int k) {
      for (LinearEqualiser *e : {&faded, &outright}) {
        if (k == 0) {
          e->setTrack(0, pFreq, at400Hz);
          e->setTrack(0, pGain, c.level);
          e->setTrack(0, pType, c.from);
        }
        if (k == click::changeTick) e->setTrack(0, pType, c.to);
        e->tick();
      }
    };
    auto const work = [&](float *fadedBlock, float *outrightBlock, int frames) {
      faded.work(fadedBlock, frames, WM_READWRITE);
      outright.work(outrightBlock, frames, WM_READWRITE);
    };
    click::Renders const r = click::render(c.rate, tick, work);
    // The change reaches the output at the first block boundary after its
    // tick; its first block is the old filter's, and the fade then covers
    // whole blocks.
    int const block = faded.blockLength();
    return click::expectNoClick(r, c.rate, r.change + 2 * block + (c.rate / 100 + block - 1) / block * block);
  });
}

// Every column of every band in one tick: the response is the design of all
// the new types at once. On the first tick the values land first; later they
// glide, so the tick designs with the values as they stood. The first block
// boundary installs that response exactly (its partitions are the response's
// first B taps of each block), before the glide's step blends in.
TEST(ParamEQLin, EveryColumnOfEveryBandInOneTickDesignsTheNewTypesTogether) {
  auto column = [](int band, int round) {
    return std::array<int, 4>{4000 + band * 3600 + round * 900, round % 2 ? 70 + band * 5 : 200 - band * 4,
                              90 + band * 7 - round * 11, (band + round) % 5};
  };
  LinearEqualiser e(16, 5);
  e.setGlobal(pInertia, 64);
  std::vector<ReferenceBand> bands(16);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (int b = 0; b < 16; ++b) {
      std::array<int, 4> const c = column(b, round);
      for (int p = 0; p < 4; ++p) e.setTrack(b, p, c[std::size_t(p)]);
      // The first tick lands every value; later ones glide from there, and no
      // block runs between the ticks, so the values stay the first round's.
      std::array<int, 4> const values = column(b, 0);
      bands[std::size_t(b)] = reference::band(values[0], values[1], values[2], c[3]);
    }
    e.tick();
    ASSERT_TRUE(responseIs(e, bands));
  }
  int const taps = e.engine().tapCount, b = e.blockLength();
  std::vector<float> const response(e.engine().impulseResponse(), e.engine().impulseResponse() + taps);
  std::vector<float> block(2 * std::size_t(b));
  e.eq().glidePhase = 1;  // the first boundary only installs
  e.work(block.data(), b, WM_READWRITE);
  for (int k = 0; k < e.engine().partitionCount; ++k)
    for (int j = 0; j < b && k * b + j < taps; ++j)
      ASSERT_EQ(e.engine().partitionTaps[k][j], response[std::size_t(k * b + j)]) << k << " " << j;
}

TEST(ParamEQLin, RemovedBandsLandAndComeBackWithoutAGlide) {
  LinearEqualiser e(8, 5);
  // Inertia 4096 is 256 ticks, so one short Work call leaves the glide far from its target.
  e.setGlobal(pInertia, 4096);
  e.tick();
  e.setTrack(6, pFreq, 60000);
  e.setTrack(6, pGain, 40);
  e.tick();
  std::vector<float> block(2 * 256);
  e.work(block.data(), 256, WM_READWRITE);
  float const target = float(hertz(60000) * 2.0 * pi / 44100.0);
  ASSERT_NE(e.eq().omega[6], target) << "still gliding";
  // Dropping to four tracks removes band 6 in mid-glide. It must land on its target at once and
  // vanish from the response, which is then that of four default bands.
  e.setNumTracks(4);
  EXPECT_EQ(e.eq().omega[6], target);
  EXPECT_TRUE(responseIs(e, defaultBands(4)));
  e.setNumTracks(8);
  EXPECT_EQ(e.eq().omega[6], target);
  // The returning band has nothing left to glide, and its frequency and gain count in the response
  // immediately.
  EXPECT_EQ(e.eq().freqGlide[6].current, e.eq().freqGlide[6].target);
  std::vector<ReferenceBand> bands = defaultBands(8);
  bands[6] = reference::band(60000, 40, 128, 0);
  EXPECT_TRUE(responseIs(e, bands));
}

TEST(ParamEQLin, ValueTexts) {
  // Parameters are numbered straight through: 0 is the global Inertia, in sixteenths of a tick,
  // and 1 to 4 are the track parameters. An unknown type or a parameter past the last gives the
  // bare number. The trailing space in the Q texts is part of the comparison.
  struct Case {
    int param, value;
    char const *text;
  } const cases[] = {
      {0, 16, "1.00 ticks"},
      {0, 0, "0.00 ticks"},
      {0, 4096, "256.00 ticks"},
      {1, 0, "20.000 Hz"},
      {1, 32768, "663.40 Hz"},
      {1, 40000, "1.4368 kHz"},
      {1, 65534, "22.0000 kHz"},
      {2, 0, "-32.1 dB"},
      {2, 128, "0.0 dB"},
      {2, 254, "31.6 dB"},
      {3, 128, "1.00 "},
      {3, 254, "15.3 "},
      {3, 0, "0.062 "},
      {4, 0, "PeakEQ"},
      {4, 1, "LowShelf"},
      {4, 2, "HighShelf"},
      {4, 3, "LowPass"},
      {4, 4, "HighPass"},
      {4, 5, "5"},
      {5, 77, "77"},
  };
  LinearEqualiser e;
  for (Case const &c : cases) EXPECT_STREQ(e.describe(c.param, c.value), c.text) << c.param << " " << c.value;
}

TEST(ParamEQLin, SavedWindowRecordRoundTrip) {
  // The first record is accepted and comes back unchanged. One that begins with 2 and one cut to a
  // single byte both end in the same default record.
  struct Case {
    std::vector<uint8_t> saved, expectedSave;
  } const cases[] = {
      {{1, 0xfb, 0xff, 0x40, 0x9c, 0x2c, 0x01, 0xc8, 0x00, 0}, {1, 0xfb, 0xff, 0x40, 0x9c, 0x2c, 0x01, 0xc8, 0x00, 0}},
      {{2, 10, 0, 10, 0, 44, 1, 200, 0, 0}, {1, 0, 0, 0, 0, 0x96, 0x01, 0xe8, 0x00, 0}},
      {{1}, {1, 0, 0, 0, 0, 0x96, 0x01, 0xe8, 0x00, 0}},
  };
  for (Case const &c : cases) {
    LinearEqualiser e(4, 50, {}, &c.saved);
    EXPECT_LE(e.savedBytesRequested(), 10);
    EXPECT_EQ(e.save(), c.expectedSave);
  }
}

TEST(ParamEQLinCurve, IdentityIsFlatFromTheLeftEdgeToTwentyKilohertzOrNyquist) {
  struct Case {
    int rate, ms;
    double lastHz;
  } const cases[] = {{44100, 5, 20000.0}, {44100, 50, 20000.0}, {44100, 200, 20000.0}, {22050, 200, 11025.0}};
  for (Case const &c : cases) {
    MasterSettings master;
    master.samplesPerSec = c.rate;
    LinearEqualiser e(4, c.ms, master);
    e.tick();
    // Command 1 is the second menu entry, "&Graph...".
    e.command(1);
    ParamEQLinGraph const &g = e.graph();
    // The curve adds 1e-6 to the power before the logarithm, so 0 dB is drawn not at 0 but at
    // about 1.4e-7. One unit of y is 30 dB, which makes the tolerance of 1e-7 equal to 3e-6 dB.
    float const flat = float(std::log10(1.000001) * 10.0 / 30.0);
    // 0 dB to within the float rounding of the transform (3e-6 dB).
    for (int p = 1; p <= g.gridPointCount; ++p) ASSERT_NEAR(g.points[p].y, flat, 1e-7) << p;
    EXPECT_EQ(g.points[0].x, 0.0f);
    EXPECT_EQ(g.points[1].x, 0.0f);
    // The axis spans three decades from 20 Hz, so 20 kHz is x = 1, and at a rate of 22050 the
    // curve stops at 11025 Hz, x = 0.914.
    EXPECT_NEAR(g.points[g.gridPointCount].x, std::log10(c.lastHz / 20.0) / 3.0, 1e-6);
  }
}

TEST(ParamEQLinCurve, PeakShowsOnTheCurveAndItsHandleMovesAtTheTick) {
  LinearEqualiser e(4, 50);
  {
    // The window size is set under the graph's lock, and the inner scope releases it before the
    // tick and the command run.
    std::lock_guard<GraphLock> const hold(e.graph().lock);
    e.graph().clientWidth = 398;
    e.graph().clientHeight = 208;
  }
  e.setGlobal(pInertia, 4096);
  e.setTrack(2, pFreq, 32768);
  e.setTrack(2, pGain, 176);
  e.tick();
  e.command(1);
  // The curve point nearest 663.4 Hz.
  float const centre = float(std::log10(hertz(32768) / 20.0) / 3.0);
  // The search starts at 1 because point 0 only closes the outline at the left edge and is not
  // part of the response.
  int nearest = 1;
  for (int p = 1; p <= e.graph().gridPointCount; ++p)
    if (std::fabs(e.graph().points[p].x - centre) < std::fabs(e.graph().points[nearest].x - centre)) nearest = p;
  ASSERT_NEAR(e.graph().points[nearest].x, centre, 1e-3);
  EXPECT_NEAR(e.graph().points[nearest].y * 30.0, 12.04, 0.3);
  HandleRect const h = e.graph().handles[2];
  // The plot is 360 by 178 pixels inside this window, offset by 25 and 10. 663.4 Hz lies 0.507 of
  // the way across, near x = 207.5, and +12.04 dB puts the handle near y = 63.3.
  double const across = std::log(hertz(32768) / 20.0) / std::log(1000.0);
  EXPECT_NEAR(h.x + 10, across * 360 + 25, 1.0);
  EXPECT_NEAR(h.y + 10, (0.5 - 12.04 / 60.0) * 178 + 10, 1.0);
  // A gain change moves the handle at once; the curve follows the slow glide.
  e.setTrack(2, pGain, 80);
  e.tick();
  // Value 80 is 48 steps below 128, so -12.04 dB, and the handle drops to about y = 134.7 before
  // any Work call.
  EXPECT_NEAR(e.graph().handles[2].y + 10, (0.5 + 12.04 / 60.0) * 178 + 10, 1.0);
  std::vector<float> block(2 * 256);
  e.work(block.data(), 256, WM_READWRITE);
  e.tick();
  e.command(1);
  // After 256 frames of a glide lasting 256 ticks the peak has hardly moved. A curve drawn from
  // the target would show about -12 dB here.
  EXPECT_GT(e.graph().points[nearest].y * 30.0, 11.0);
}

}  // namespace
