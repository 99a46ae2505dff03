// What only the equaliser's own state shows: the response curve and its extra
// band points, the handles, the double-click event, and the bands' glides, idle
// states and band count.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "EqualiserHost.h"
#include "ReferenceEq.h"
#include "Tone.h"

namespace {

double const pi = 3.14159265358979323846;

double hertz(int v) { return 20.0 * std::pow(1100.0, v / 65534.0); }
double plotX(double hz) { return std::log(hz / 20.0) / std::log(1000.0); }

// A band as the test sets it: type and the design values mapped from raw
// values by the reference, independent of the machine's own state.
struct BandSetting {
  int type;
  double w0, q, gain;
};

BandSetting bandOf(int freq, int gain = 128, int q = 128, int type = 0) {
  return {type, reference::angle(freq, 44100), reference::quality(q), reference::gain(gain)};
}

// The active bands' gain in dB / 30 at w, from the reference designs evaluated
// in double.
double expectedY(std::vector<BandSetting> const &bands, double w) {
  std::complex<double> const z1 = std::polar(1.0, -w), z2 = z1 * z1;
  double m = 1.0;
  for (BandSetting const &b : bands) {
    reference::Section const s = reference::design(b.type, b.w0, b.q, b.gain);
    m *= std::abs((double(s.b0) + double(s.b1) * z1 + double(s.b2) * z2) /
                  (1.0 + double(s.a1) * z1 + double(s.a2) * z2));
  }
  return 20.0 * std::log10(m) / 30.0;
}

// Checks the whole curve: point 0, the grid, the extra points at `bandHz`
// (ascending, as expected to be inserted) and the closing point.
void expectCurve(Equaliser &e, std::vector<BandSetting> const &bands, std::vector<double> const &bandHz,
                 int rate = 44100) {
  ParamEQGraph &g = e.graph();
  ASSERT_EQ(g.gridPointCount, 150);
  ASSERT_EQ(g.extraPointCount, int(bandHz.size()));
  EXPECT_EQ(g.points[0].x, 0.0f);
  EXPECT_EQ(g.points[0].y, 0.0f);
  EXPECT_EQ(g.closingPoint().x, 1.0f);
  EXPECT_EQ(g.closingPoint().y, 0.0f);
  std::size_t extra = 0;
  int grid = 0;
  for (int p = 1; p <= 150 + int(bandHz.size()); ++p) {
    CurvePoint const &point = g.points[p];
    double const gridX = grid / 149.0;
    bool const isExtra = extra < bandHz.size() && plotX(bandHz[extra]) < gridX - 1e-9;
    double const x = isExtra ? plotX(bandHz[extra]) : gridX;
    SCOPED_TRACE(::testing::Message() << "point " << p << (isExtra ? " (band)" : " (grid)"));
    EXPECT_NEAR(point.x, x, 2e-6);
    double const w = 2.0 * pi * 20.0 * std::pow(1000.0, x) / rate;
    EXPECT_NEAR(point.y, expectedY(bands, w), 2e-4);
    isExtra ? ++extra : ++grid;
  }
}

TEST(ParamEQCurve, TransparentBandsGiveAFlatCurveWithTheirPoints) {
  Equaliser e(4);
  int const freqs[] = {5000, 20000, 40000, 60000};
  for (int b = 0; b < 4; ++b) e.setTrack(b, pFreq, freqs[b]);
  e.tick();
  e.command(1);
  std::vector<BandSetting> bands;
  std::vector<double> hz;
  for (int v : freqs) {
    bands.push_back(bandOf(v));
    hz.push_back(hertz(v));
  }
  expectCurve(e, bands, hz);
  for (int p = 1; p <= 154; ++p) EXPECT_NEAR(e.graph().points[p].y, 0.0f, 1e-6) << p;
}

TEST(ParamEQCurve, BandsAtOneFrequencyGiveOnePoint) {
  Equaliser e(4);
  for (int b = 0; b < 4; ++b) {
    e.setTrack(b, pFreq, 30000);
    e.setTrack(b, pGain, 100 + 10 * b);
  }
  e.tick();
  e.command(1);
  expectCurve(e, {bandOf(30000, 100), bandOf(30000, 110), bandOf(30000, 120), bandOf(30000, 130)}, {hertz(30000)});
}

// A PeakEQ band at +31.61 dB and 663.4 Hz: its point lies at x 0.5069 and y
// 31.61 / 30, and its handle's centre at the same place across the plot.
TEST(ParamEQCurve, PeakPointAndHandleAgree) {
  Equaliser e(4);
  e.graph().clientWidth = 398;
  e.graph().clientHeight = 208;
  e.setTrack(2, pGain, 254);
  e.setTrack(2, pFreq, 32768);
  e.tick();
  e.command(1);
  ParamEQGraph &g = e.graph();
  ASSERT_EQ(g.extraPointCount, 1);
  int peak = 0;
  for (int p = 1; p <= 151; ++p)
    if (g.points[p].y > g.points[peak].y) peak = p;
  EXPECT_NEAR(g.points[peak].x, 0.5069, 5e-5);
  EXPECT_NEAR(g.points[peak].y, 31.61 / 30.0, 2e-4);
  EXPECT_EQ(g.handles[2].x + 10, int(25 + g.points[peak].x * 360.0));
  expectCurve(e, {bandOf(32768), bandOf(32768), bandOf(32768, 254), bandOf(32768)}, {hertz(32768)});
}

TEST(ParamEQCurve, BandsOutsideTheGridAndAtItsStart) {
  Equaliser e(4);
  e.setTrack(0, pFreq, 65534);  // 22 kHz, above the grid: no point
  e.setTrack(0, pType, 3);
  e.setTrack(1, pFreq, 0);  // 20 Hz: a point at x = 0
  e.setTrack(1, pGain, 180);
  e.setTrack(2, pFreq, 64600);  // just below 20 kHz
  e.setTrack(2, pGain, 60);
  e.setTrack(3, pFreq, 20000);
  e.tick();
  e.command(1);
  ParamEQGraph &g = e.graph();
  EXPECT_EQ(g.extraPointCount, 3);
  std::vector<BandSetting> const bands = {bandOf(65534, 128, 128, 3), bandOf(0, 180), bandOf(64600, 60), bandOf(20000)};
  // The 20 Hz point sits next to grid point 0, whichever side rounding puts it.
  EXPECT_NEAR(g.points[1].x, 0.0f, 1e-6);
  EXPECT_NEAR(g.points[2].x, 0.0f, 1e-6);
  EXPECT_EQ(g.closingPoint().x, 1.0f);
  EXPECT_NEAR(g.points[150 + 3].x, 1.0f, 1e-6) << "the last grid point ends the curve";
  EXPECT_NEAR(g.points[150 + 2].x, plotX(hertz(64600)), 2e-6);
  // Near 20 Hz the single-precision response of a 20 Hz peak is good to 0.1 dB.
  for (int p = 1; p <= 153; ++p) {
    double const w = 2.0 * pi * 20.0 * std::pow(1000.0, double(g.points[p].x)) / 44100;
    EXPECT_NEAR(g.points[p].y, expectedY(bands, w), g.points[p].x < 0.25f ? 3e-3 : 2e-4) << p;
  }
}

// The curve follows the gliding values; it is rebuilt by Graph and the double
// click, not by a tick while the window is closed.
TEST(ParamEQCurve, DoubleClickRebuildsTheCurve) {
  Equaliser e(4);
  ASSERT_TRUE(e.hasEventHandler());
  e.setGlobal(pInertia, 32);
  e.setTrack(1, pFreq, 40000);
  e.setTrack(1, pGain, 220);
  e.tick();
  EXPECT_EQ(e.graph().extraPointCount, 0) << "no curve before it is asked for";
  EXPECT_TRUE(e.doubleClick());
  std::vector<BandSetting> bands = {bandOf(32768), bandOf(40000, 220), bandOf(32768), bandOf(32768)};
  expectCurve(e, bands, {hertz(32768), hertz(40000)});
  e.eq().closeGraphWindow();
  e.setTrack(1, pFreq, 20000);
  e.tick();
  e.run(3000, WM_READ);
  e.tick();
  float const before = e.graph().points[100].y;
  e.run(3000, WM_READ);
  e.tick();
  EXPECT_EQ(e.graph().points[100].y, before) << "closed window: ticks leave the curve";
  EXPECT_TRUE(e.doubleClick());
  EXPECT_TRUE(e.graph().graphDirty) << "the window was not open to take the change";
  double const gliding = e.band(1).freq.current;
  EXPECT_GT(gliding, e.band(1).freq.target);
  bands[1].w0 = gliding;  // the glide's own position, the one input the test cannot know
  expectCurve(e, bands, {gliding * 44100 / (2.0 * pi), hertz(32768)});
}

// Handle centres at the plot position of their band's frequency and gain, for
// the client size at the time; 0 by 0 before a window was ever opened.
TEST(ParamEQCurve, HandlesFollowDeliveredValues) {
  struct Case {
    int width, height, freq, gain;
  };
  Case const cases[] = {{0, 0, 0, 128},       {398, 208, 0, 128},     {398, 208, 64643, 248},
                        {398, 208, 32768, 8}, {592, 376, 20000, 200}, {292, 176, 65534, 0}};
  for (Case const &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " by " << c.height << ", Freq " << c.freq << " Gain " << c.gain);
    Equaliser e(4);
    e.graph().clientWidth = int16_t(c.width);
    e.graph().clientHeight = int16_t(c.height);
    e.setTrack(3, pFreq, c.freq);
    e.setTrack(3, pGain, c.gain);
    e.setGlobal(pInertia, 200);
    e.tick();
    double const decibels = 20.0 * std::log10(2.0) * (c.gain - 128) / 24.0;
    double const cx = 25 + plotX(hertz(c.freq)) * (c.width - 38);
    double const cy = 10 + (0.5 - decibels / 60.0) * (c.height - 30);
    HandleRect const &h = e.graph().handles[3];
    EXPECT_EQ(h.width, 20);
    EXPECT_EQ(h.height, 20);
    EXPECT_NEAR(h.x + 10, std::trunc(cx), 1.0);
    EXPECT_NEAR(h.y + 10, std::trunc(cy), 1.0);
  }
}

// Inertia 16 (one tick) at 5512 samples per tick and resolution 8: 20 Hz to
// 20 kHz in 689 steps of one constant ratio, landing exactly on the target.
// The single-precision products drift by a few 1e-5 over the glide, so some
// glides need a 690th, short step to land.
TEST(ParamEQBands, OneTickGlideTakes689EqualSteps) {
  for (int to : {64643, 64644}) {
    SCOPED_TRACE(to);
    MasterSettings master;
    master.samplesPerTick = 5512;
    Equaliser e(4, master);
    e.setTrack(0, pFreq, 0);
    e.setGlobal(pInertia, 16);
    e.tick();
    e.setTrack(0, pFreq, to);
    e.tick();
    GlideValue<float> const &f = e.band(0).freq;
    float const target = reference::angle(to, 44100);
    ASSERT_EQ(f.target, target);
    reference::Glide expected;
    expected.current = reference::angle(0, 44100);
    expected.steps = 689.0f;
    expected.aim(target);
    int steps = 0;
    while (f.current != target && steps < 800) {
      e.run(8, WM_READ);  // one glide step per 8 samples
      expected.advance();
      ++steps;
      ASSERT_EQ(f.current, expected.current) << "step " << steps;
    }
    EXPECT_GE(steps, 689);
    EXPECT_LE(steps, 690);
    EXPECT_EQ(steps, to == 64644 ? 689 : 690);
    EXPECT_EQ(f.current, target);
  }
}

TEST(ParamEQBands, TypeChangeEndsTheGlide) {
  Equaliser e(4);
  e.setGlobal(pInertia, 64);
  e.setTrack(0, pFreq, 10000);
  e.setTrack(1, pFreq, 10000);
  e.tick();
  e.setTrack(0, pFreq, 60000);
  e.setTrack(0, pGain, 200);
  e.setTrack(0, pType, 2);
  e.setTrack(1, pFreq, 60000);
  e.tick();
  EqBand &snapped = e.band(0), &gliding = e.band(1);
  EXPECT_EQ(snapped.freq.current, reference::angle(60000, 44100));
  EXPECT_EQ(snapped.gain.current, reference::gain(200));
  EXPECT_NE(gliding.freq.current, gliding.freq.target);
  reference::Section const d = reference::design(2, snapped.freq.current, 1.0, snapped.gain.current);
  EXPECT_EQ(bitsOf(snapped.left.b.b0), bitsOf(d.b0));
  EXPECT_EQ(bitsOf(snapped.left.a.a1), bitsOf(d.a1));
}

TEST(ParamEQBands, InertiaZeroLandsAtTheNextStep) {
  Equaliser e(4);
  e.setAttribute(0, 32);
  e.setTrack(0, pFreq, 5000);
  e.tick();
  e.setGlobal(pInertia, 0);
  e.setTrack(0, pFreq, 50000);
  e.setTrack(0, pGain, 30);
  e.setTrack(0, pQ, 250);
  e.tick();
  e.run(1, WM_READ);
  EqBand &b = e.band(0);
  for (GlideValue<float> *g : {&b.freq, &b.gain, &b.q}) EXPECT_EQ(g->current, g->target);
  e.run(5, WM_READ);  // somewhere in the step cycle
  e.setTrack(0, pFreq, 100);
  e.tick();
  e.run(26, WM_READ);
  EXPECT_NE(b.freq.current, b.freq.target) << "not before the next step";
  e.run(1, WM_READ);
  EXPECT_EQ(b.freq.current, reference::angle(100, 44100));
}

TEST(ParamEQBands, IdleBandStopsFilteringAfterItsHold) {
  Equaliser e(4);
  e.setTrack(0, pGain, 180);
  e.tick();
  e.run(2000, WM_READWRITE, 5000.0f);
  EqBand &b = e.band(0);
  EXPECT_FALSE(b.idle);
  EXPECT_NE(b.left.z1, 0.0f);
  e.setTrack(0, pGain, 128);
  e.tick();
  e.run(512, WM_READWRITE, 5000.0f);  // Inertia 1: a sixteenth of a tick to land
  e.tick();
  EXPECT_TRUE(b.idle);
  EXPECT_EQ(b.idleHold, 8820);
  e.run(8704, WM_READWRITE, 5000.0f);
  EXPECT_EQ(b.idleHold, 116) << "still held: counts down by blocks";
  e.run(256, WM_READWRITE, 5000.0f);
  EXPECT_LE(b.idleHold, 0);
  e.run(256, WM_READWRITE, 5000.0f);
  for (float z : {b.left.z1, b.left.z2, b.right.z1, b.right.z2}) EXPECT_EQ(z, 0.0f);
  // A gain leaving 0 dB makes the band active at the tick that brings it, so
  // its glide is filtered from the first step.
  e.setTrack(0, pGain, 129);
  e.tick();
  EXPECT_FALSE(b.idle);
  EXPECT_EQ(b.idleHold, 8820);
  e.run(256, WM_READWRITE, 5000.0f);
  EXPECT_NE(b.gain.current, 1.0f);
  EXPECT_NE(b.left.z1, 0.0f);
}

// A band leaving 0 dB is heard gliding from the tick that brings its new gain.
// At 48000 samples/s with a resolution of 48 samples every glide step spans one
// period of a 1 kHz tone, so the tone's amplitude over a period is the level of
// one step: through a 1 kHz peak band it falls monotonically from 0 dB to the
// new gain over the tick, never by more than one step's share of the glide. The
// bands that stay at 0 dB are skipped, and the tone passes bit for bit until
// the gain changes.
TEST(ParamEQBands, GainLeavingZeroDecibelsGlidesFromItsFirstStep) {
  int const period = 48, tickLength = 6000;  // 120 beats a minute, 4 ticks a beat
  MasterSettings master;
  master.samplesPerSec = 48000;
  Equaliser e(4, master);
  ASSERT_EQ(e.master().SamplesPerTick, tickLength);
  e.setAttribute(0, period);
  e.setGlobal(pInertia, 16);
  e.setTrack(0, pFreq, 36608);  // 999.97 Hz
  double const w = 2.0 * pi / period;
  std::vector<float> const tone = stereoSine(6 * tickLength, w, 10000.0);
  std::vector<float> out = tone;
  auto ticks = [&](std::vector<float> const &s, int from, int to) {
    return std::vector<float>(s.begin() + 2 * from * tickLength, s.begin() + 2 * to * tickLength);
  };
  auto runTick = [&](int t) {
    std::vector<float> block = ticks(out, t, t + 1);
    workInBlocks(e, block, WM_READWRITE);
    std::copy(block.begin(), block.end(), out.begin() + 2 * t * tickLength);
  };
  for (int t = 0; t < 4; ++t) {
    e.tick();
    runTick(t);
  }
  // The hold of 0.2 s has run out after the first 9600 samples.
  EXPECT_EQ(firstMismatch(ticks(out, 2, 4), ticks(tone, 2, 4)), -1);
  e.setTrack(0, pGain, 32);  // -24.08 dB
  for (int t = 4; t < 6; ++t) {
    e.tick();
    runTick(t);
  }
  for (int b = 1; b < 4; ++b) {
    EXPECT_TRUE(e.band(b).idle && e.band(b).idleHold <= 0) << "band " << b << " skipped";
    EXPECT_EQ(e.band(b).left.z1, 0.0f) << "band " << b;
  }
  // 125 steps of one glide from 0 dB to -24.08 dB (96 steps of 0.25 dB).
  double const target = 20.0 * std::log10(2.0) * -96.0 / 24.0;
  double const perStep = target / (double(tickLength) / period);
  auto level = [&](int p) { return 20.0 * std::log10(toneAmplitude(out, 0, w, p * period, period) / 10000.0); };
  int const first = 4 * tickLength / period, steps = tickLength / period;
  EXPECT_NEAR(level(first - 1), 0.0, 1e-5) << "untouched before the tick";
  EXPECT_LT(level(first), 0.0) << "the glide is heard in the tick's first period";
  for (int p = first; p < first + steps; ++p) {
    double const step = level(p) - level(p - 1);
    ASSERT_LE(step, 0.0) << "period " << p - first;
    ASSERT_GE(step, perStep * 1.05) << "period " << p - first;
  }
  for (int p = first + steps; p < first + 2 * steps; ++p)
    ASSERT_NEAR(level(p), target, 0.01) << "landed: period " << p - first;
}

// Bands removed land on their targets with states cleared; added again they keep
// their values until new ones come.
TEST(ParamEQBands, RemovedBandsComeBackWithTheirValues) {
  Equaliser e(8);
  e.setGlobal(pInertia, 64);
  for (int t = 0; t < 8; ++t) {
    e.setTrack(t, pFreq, 8000 * t);
    e.setTrack(t, pGain, 60 + 20 * t);
  }
  e.tick();
  for (int t = 4; t < 8; ++t) {
    e.setTrack(t, pFreq, 60000 - 5000 * t);
    e.setTrack(t, pQ, 40 + 10 * t);
    e.setTrack(t, pType, t == 7 ? 255 : t - 3);
  }
  e.setTrack(7, pGain, 200);
  e.tick();
  e.run(1500, WM_READWRITE, 4000.0f);
  ASSERT_NE(e.band(7).freq.current, e.band(7).freq.target);
  e.setNumTracks(4);
  for (int t = 4; t < 8; ++t) {
    SCOPED_TRACE(t);
    EqBand &b = e.band(t);
    EXPECT_EQ(b.freq.current, reference::angle(60000 - 5000 * t, 44100));
    EXPECT_EQ(b.q.current, reference::quality(40 + 10 * t));
    EXPECT_EQ(b.gain.current, t == 7 ? reference::gain(200) : reference::gain(60 + 20 * t));
    reference::Section const d = reference::design(b.filterType(), b.freq.current, b.q.current, b.gain.current);
    EXPECT_EQ(bitsOf(b.left.b.b1), bitsOf(d.b1));
    EXPECT_EQ(bitsOf(b.left.a.a2), bitsOf(d.a2));
    for (float z : {b.left.z1, b.left.z2, b.right.z1, b.right.z2}) EXPECT_EQ(z, 0.0f);
  }
  e.run(1000, WM_READWRITE, 4000.0f);
  EXPECT_EQ(e.band(5).left.z1, 0.0f) << "inactive bands are not processed";
  e.setNumTracks(8);
  EXPECT_EQ(e.band(6).freq.current, reference::angle(30000, 44100));
  EXPECT_EQ(e.band(6).filterType(), 3);
  e.tick();
  e.run(256, WM_READWRITE, 4000.0f);
  EXPECT_NE(e.band(6).left.z1, 0.0f);
  EXPECT_EQ(e.band(6).freq.current, reference::angle(30000, 44100)) << "no value came: no glide";
}

TEST(ParamEQBands, FirstSetNumTracksGivesUnusedBandsTheDefaults) {
  Equaliser e(6);
  for (int t = 6; t < 16; ++t) {
    EqBand &b = e.band(t);
    EXPECT_EQ(b.freq.current, reference::angle(32768, 44100));
    EXPECT_EQ(b.gain.current, 1.0f);
    EXPECT_EQ(b.q.current, 1.0f);
    EXPECT_TRUE(b.idle);
  }
  e.setNumTracks(10);
  EXPECT_EQ(e.band(8).rawFreq.load(), 32768);
}

}  // namespace
