// Zandrik ParamEQLin's response curve against the filter it runs: the taps are
// measured through the host (a unit impulse through Work, read after the
// reported delay) and their response is evaluated here as a long-double DFT at
// every plotted frequency and between the points, at 5, 50 and 200 ms, at
// rates whose Nyquist frequency lies inside the plot (22050) and beyond it, and
// for a response longer than the display's largest transform (200 ms at 384000).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "LinearEqualiserHost.h"

namespace {

using namespace lin;

// The filter length the "Filter Length (ms)" attribute gives: odd, at least 129.
int tapsFor(int rate, int ms) { return std::max(int((long long)rate * ms / 1000) | 1, 129); }

// The taps the machine convolves with: a unit impulse in the left channel comes
// out as the taps from frame latency - (L-1)/2 on, silence around them.
std::vector<float> measuredTaps(LinearEqualiser &e, int taps) {
  int const start = e.latency() - (taps - 1) / 2;
  int const frames = start + taps + 2 * e.blockLength() + 256;
  std::vector<float> signal(2 * std::size_t(frames), 0.0f);
  signal[0] = 1.0f;
  for (int at = 0; at < frames; at += 256) e.work(signal.data() + 2 * at, std::min(256, frames - at), WM_READWRITE);
  std::vector<float> h(static_cast<std::size_t>(taps));
  for (int n = 0; n < frames; ++n) {
    float const v = signal[2 * std::size_t(n)];
    if (n >= start && n < start + taps)
      h[std::size_t(n - start)] = v;
    else
      EXPECT_LT(std::fabs(v), 1e-5f) << "output frame " << n << " outside the " << taps << " taps";
  }
  return h;
}

// |H(e^jw)|^2 of the taps in long double; the phasor is stepped by e^-jw and
// taken afresh every 256 taps.
long double powerAt(std::vector<float> const &h, long double w) {
  long double re = 0, im = 0, c = 1, s = 0;
  long double const cw = std::cos(w), sw = std::sin(w);
  for (std::size_t k = 0; k < h.size(); ++k) {
    if (k % 256 == 0) {
      c = std::cos(w * (long double)k);
      s = std::sin(w * (long double)k);
    }
    re += h[k] * c;
    im -= h[k] * s;
    long double const next = c * cw - s * sw;
    s = s * cw + c * sw;
    c = next;
  }
  return re * re + im * im;
}

// The curve's decibels at a plot x: gain in dB / 30 with the display's floor of
// 10^-6 in power (-60 dB).
double curveDb(std::vector<float> const &h, double x, int rate) {
  long double const hz = 20.0L * std::pow(10.0L, 3.0L * (long double)x);
  long double const w = 2.0L * 3.14159265358979323846264338L * hz / rate;
  return double(10.0L * std::log10(powerAt(h, w) + 1e-6L));
}

// Six bands over the whole plot: an 80 Hz high-pass (the steep low end a 5 ms
// curve used to draw as a straight line), a narrow 40 Hz boost, a low shelf, a
// 1 kHz boost, a high shelf cut and a narrow 18 kHz cut (above what a 200 ms
// curve used to reach; at 22050 samples/s it stops just under the Nyquist
// frequency, where bands are narrowest).
void sixBands(LinearEqualiser &e) {
  int const bands[][4] = {{12973, 128, 128, 4}, {6486, 230, 254, 0}, {21547, 152, 100, 1},
                          {36608, 176, 192, 0}, {56068, 88, 128, 2}, {63656, 68, 200, 0}};
  for (int t = 0; t < 6; ++t)
    for (int p = 0; p < 4; ++p) e.setTrack(t, p, bands[t][p]);
  e.tick();
}

TEST(ParamEQLinCurve, FollowsTheMeasuredResponseAcrossThePlotAtEveryLengthAndRate) {
  struct Case {
    int rate, ms;
    int stride;  // every point checked, or every stride-th of a very long filter
  } const cases[] = {{22050, 5, 1},   {22050, 50, 1}, {22050, 200, 1}, {44100, 5, 1},    {44100, 50, 1},
                     {44100, 200, 1}, {192000, 5, 1}, {192000, 50, 1}, {192000, 200, 1}, {384000, 200, 4}};
  for (Case const &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.ms << " ms");
    MasterSettings master;
    master.samplesPerSec = c.rate;
    LinearEqualiser e(6, c.ms, master);
    sixBands(e);
    e.command(1);
    std::vector<float> const h = measuredTaps(e, tapsFor(c.rate, c.ms));
    ParamEQLinGraph const &g = e.graph();
    int const n = g.gridPointCount;
    ASSERT_GE(n, 1000);
    ASSERT_LE(n, ParamEQLinGraph::pointCapacity - 2);

    // From the plot's left edge to its right one, or to the Nyquist frequency.
    double const lastX = std::min(1.0, std::log10(c.rate / 2.0 / 20.0) / 3.0);
    EXPECT_EQ(g.points[0].x, 0.0f);
    EXPECT_EQ(g.points[0].y, 0.0f);
    EXPECT_EQ(g.points[1].x, 0.0f);
    EXPECT_NEAR(g.points[n].x, lastX, 1e-6);
    EXPECT_LE(g.points[n].x, 1.0f);
    EXPECT_EQ(g.points[n + 1].x, 1.0f);
    EXPECT_EQ(g.points[n + 1].y, 0.0f);
    double widest = 0.0;
    for (int p = 1; p < n; ++p) {
      ASSERT_GT(g.points[p + 1].x, g.points[p].x) << p;
      widest = std::max(widest, double(g.points[p + 1].x - g.points[p].x));
    }
    EXPECT_LT(widest, 1e-3) << "a point in every pixel column of a plot up to 1000 pixels wide";

    // Every point where the filter is (the evaluation is exact to far less than
    // 0.05 dB); between points, the straight line the window draws stays within
    // 0.5 dB wherever it is inside the plot (+-30 dB).
    double worstAt = 0.0, worstBetween = 0.0;
    for (int p = 1; p <= n; p += c.stride) {
      double const db = curveDb(h, g.points[p].x, c.rate);
      worstAt = std::max(worstAt, std::fabs(g.points[p].y * 30.0 - db));
      if (p == n) continue;
      double const drawn = (double(g.points[p].y) + double(g.points[p + 1].y)) * 15.0;
      double const between = curveDb(h, (double(g.points[p].x) + double(g.points[p + 1].x)) / 2.0, c.rate);
      if (std::max(drawn, between) > -30.0) worstBetween = std::max(worstBetween, std::fabs(drawn - between));
    }
    EXPECT_LT(worstAt, 0.05) << "dB, at the points";
    EXPECT_LT(worstBetween, 0.5) << "dB, between the points";
  }
}

}  // namespace
