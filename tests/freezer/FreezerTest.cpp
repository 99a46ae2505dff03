// Zandrik Freezer through the host: description, texts, latency, the live
// delay, the frozen loop, melting, a frame-length change and the work modes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "TestHost.h"

namespace {

char const *const name = "Zandrik Freezer";
enum Param { Freeze, FrameLen, Drift, Melt, Dry, DryThru, Freezed };

// Stereo noise with an offset and a Nyquist-rate component on both channels.
std::vector<float> noise(int frames, unsigned seed, float offset = 0.0f, float nyquist = 0.0f) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> u(-12000.0f, 12000.0f);
  std::vector<float> v(2 * std::size_t(frames));
  for (int i = 0; i < frames; ++i)
    for (int ch = 0; ch < 2; ++ch) v[2 * i + ch] = u(random) + offset + (i % 2 ? -nyquist : nyquist);
  return v;
}

// A machine after its first tick, with `settings` (param, raw) delivered there.
struct Freezer : InitialisedMachine {
  explicit Freezer(std::vector<std::pair<int, int>> const &settings = {}, int rate = 44100)
      : InitialisedMachine(name, master(rate)) {
    for (auto [param, value] : settings) setGlobal(param, value);
    tick();
  }
  static MasterSettings master(int rate) {
    MasterSettings m;
    m.samplesPerSec = rate;
    return m;
  }
  void set(int param, int value) {
    setGlobal(param, value);
    tick();
  }
  // Work over [from, to) frames of `signal` in blocks of at most `block` frames.
  void run(std::vector<float> &signal, int from, int to, int block = 256, int mode = WM_READWRITE) {
    for (int at = from; at < to; at += block) {
      int const n = std::min(block, to - at);
      work(signal.data() + 2 * at, n, mode);
    }
  }
  int latency() { return extension()->GetLatency(); }
};

double rms(std::vector<float> const &s, int from, int to) {
  double sum = 0.0;
  for (int i = 2 * from; i < 2 * to; ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / (2.0 * (to - from)));
}

TEST(Freezer, DescriptionAndHostContract) {
  CMachineParameter const levels = {pt_byte, "", "", 0, 128, 255, MPF_STATE, 96};
  auto level = [&](char const *n, int def) {
    CMachineParameter p = levels;
    p.Name = p.Description = n;
    p.DefValue = def;
    return p;
  };
  expectDescription(deliverable(name).info(), {"Zandrik Freezer",
                                               "Freezer",
                                               63,
                                               MIF_STEREO_EFFECT,
                                               0,
                                               0,
                                               "&About...",
                                               {{pt_switch, "Freeze", "Freeze", 0, 1, 255, MPF_STATE, 0},
                                                {pt_byte, "FrameLen", "FrameLen", 0, 254, 255, MPF_STATE, 128},
                                                {pt_byte, "Drift", "Drift", 0, 128, 255, MPF_STATE, 128},
                                                {pt_byte, "Melt", "Melt", 0, 128, 255, MPF_STATE, 0},
                                                level("Dry", 96),
                                                level("DryThru", 0),
                                                level("Freezed", 96)},
                                               {},
                                               {}});
  InitialisedMachine host(name);
  ASSERT_NE(host.extension(), nullptr);
  EXPECT_TRUE(host.extension()->ImplementsFunction(0, 0));
  EXPECT_TRUE(host.extension()->ImplementsFunction(7, -3));
  EXPECT_EQ(host.machine().TrackVals, nullptr);
  EXPECT_EQ(host.machine().AttrVals, nullptr);
#if !defined(_WIN32)
  expectAboutBox(host, "Zandrik Freezer", "v0", 0x40, "Real FFT: PackedRealFft, written for the Zandrik machines");
#endif
}

TEST(Freezer, LatencyIsTheFrameLength) {
  struct Case {
    int rate, frameLen, latency;
  };
  Case const cases[] = {{44100, 128, 1584}, {44100, 0, 220}, {44100, 254, 11026}, {48000, 254, 12000}};
  for (Case const &c : cases) {
    InitialisedMachine host(name, Freezer::master(c.rate));
    EXPECT_EQ(host.extension()->GetLatency(), 4096) << "before the first tick";
    host.setGlobal(FrameLen, c.frameLen);
    host.tick();
    EXPECT_EQ(host.extension()->GetLatency(), c.latency) << c.rate << " Hz, raw " << c.frameLen;
  }
}

TEST(Freezer, ValueTexts) {
  struct Case {
    int rate, param, value;
    char const *text;
  };
  Case const cases[] = {
      {44100, Freeze, 0, "0"},
      {44100, Freeze, 1, "1"},
      {44100, FrameLen, 0, "5 ms (220)"},
      {44100, FrameLen, 128, "36 ms (1584)"},
      {44100, FrameLen, 254, "250 ms (11026)"},
      {48000, FrameLen, 254, "250 ms (12000)"},
      {48000, FrameLen, 0, "5 ms (240)"},
      {44100, Drift, 64, "0.500 "},
      {44100, Drift, 128, "1.000 "},
      {48000, Melt, 0, "0.000 "},
      {44100, Dry, 0, "-Inf. dB"},
      {44100, Dry, 1, "-61.9 dB"},
      {44100, DryThru, 32, "-24.5 dB"},
      {44100, Freezed, 64, "-11.0 dB"},
      {48000, Dry, 96, "0.0 dB"},
      {44100, DryThru, 112, "5.1 dB"},
      {44100, Freezed, 128, "10.0 dB"},
      {44100, 7, 42, "42"},
  };
  for (Case const &c : cases) {
    InitialisedMachine host(name, Freezer::master(c.rate));
    EXPECT_STREQ(host.describe(c.param, c.value), c.text)
        << c.rate << " Hz, parameter " << c.param << " raw " << c.value;
  }
  // The FrameLen text follows the rate at once; the engine only at the next FrameLen.
  InitialisedMachine host(name);
  host.tick();
  host.master().SamplesPerSec = 48000;
  EXPECT_STREQ(host.describe(FrameLen, 254), "250 ms (12000)");
  host.tick();
  EXPECT_EQ(host.extension()->GetLatency(), 1584);
}

TEST(Freezer, LivePathIsTheInputDelayedByOneFrameForAnySplit) {
  int const frames = 8000;
  std::vector<float> const in = noise(frames, 1);
  std::vector<float> first;
  for (int block : {256, 1, 37, 255}) {
    Freezer host;
    int const L = host.latency();
    std::vector<float> out = in;
    host.run(out, 0, frames, block);
    for (int i = 0; i < 2 * L; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    for (int i = 0; i < 2 * (frames - L); ++i)
      ASSERT_NEAR(out[i + 2 * L], in[i], 0.02f) << "block " << block << " at " << i;
    if (first.empty()) first = out;
    EXPECT_EQ(firstMismatch(out, first), -1) << "block " << block;
  }
}

// The KBD window of even length L from its definition, in double.
std::vector<double> kbd(int length) {
  std::vector<double> w(length);
  double s = 0.0;
  std::vector<double> partial(length / 2);
  for (int j = 0; j < length / 2; ++j) {
    double const c = 4.0 * j / length - 1.0, x = 7.853981633974483 * std::sqrt(1.0 - c * c);
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 100; ++k) sum += (term *= x * x / (4.0 * k * k));
    partial[j] = s += sum;
  }
  for (int j = 0; j < length / 2; ++j) w[j] = w[length - 1 - j] = std::sqrt(partial[j] / (s + 1.0));
  return w;
}

TEST(Freezer, WithoutDriftOrMeltTheFreezeLoopsOneHopWithoutDcOrNyquist) {
  int const frames = 16000, requestAt = 3000;
  std::vector<float> const in = noise(frames, 2, 6000.0f, 3000.0f);
  std::vector<float> out = in;
  Freezer host({{Drift, 0}, {Melt, 0}});
  int const L = host.latency(), H = L / 2, N = 2048;
  host.run(out, 0, requestAt);
  host.set(Freeze, 1);
  host.run(out, requestAt, frames);
  int const capture = (requestAt / H + 1) * H;  // the first frame boundary after the request
  // The captured frame, analysis-windowed to +-1, without its DC and Nyquist bins.
  std::vector<double> const w = kbd(L);
  std::vector<double> frame(N, 0.0);
  double dc = 0.0, nyquist = 0.0;
  for (int ch = 0; ch < 2; ++ch) {
    for (int n = 0; n < L; ++n) {
      frame[n] = in[2 * (capture - L + n) + ch] * w[n] / 32768.0;
      dc += frame[n];
      nyquist += n % 2 ? -frame[n] : frame[n];
    }
    std::vector<double> loop(H);
    for (int n = 0; n < L; ++n) loop[n % H] += (frame[n] - dc / N - (n % 2 ? -nyquist : nyquist) / N) * w[n] * 32768.0;
    for (int i = capture + 2 * H; i < frames; ++i) {
      if (i >= capture + 3 * H) {
        ASSERT_EQ(out[2 * i + ch], out[2 * (i - H) + ch]) << "channel " << ch << " at " << i;
      }
      ASSERT_NEAR(out[2 * i + ch], loop[(i - capture) % H], 0.05) << "channel " << ch << " at " << i;
    }
    dc = nyquist = 0.0;
  }
}

TEST(Freezer, MeltLosesLevelHopByHop) {
  int const frames = 40000, requestAt = 2000;
  // Level of four-hop stretches of the frozen sound against the first one, in dB.
  std::vector<std::vector<double>> decay;
  for (int melt : {0, 16, 128}) {
    std::vector<float> out = noise(frames, 3);
    Freezer host({{Melt, melt}});
    int const H = host.latency() / 2;
    host.run(out, 0, requestAt);
    host.set(Freeze, 1);
    host.run(out, requestAt, frames);
    int const start = (requestAt / H + 3) * H;
    double const first = rms(out, start, start + 4 * H);
    decay.emplace_back();
    for (int hop = 4; hop <= 24; hop += 4)
      decay.back().push_back(20.0 * std::log10(rms(out, start + hop * H, start + (hop + 4) * H) / first));
  }
  for (std::size_t i = 0; i < decay[0].size(); ++i) {
    EXPECT_NEAR(decay[0][i], 0.0, 1.5) << "melt 0 keeps the level, stretch " << i;
    EXPECT_LT(decay[1][i], i ? decay[1][i - 1] : -1.0) << "melt 16 loses level, stretch " << i;
    EXPECT_LT(decay[2][i], decay[1][i] - 1.0) << "melt 128 loses it faster, stretch " << i;
  }
}

TEST(Freezer, FrameLenEndsTheFreezeWithExactlyOneFrameOfSilence) {
  struct Case {
    int frameLen, latency;
  };
  for (Case const c : {Case{0, 220}, Case{128, 1584}}) {
    int const frames = 12000, changeAt = 5000;
    std::vector<float> const in = noise(frames, 4);
    std::vector<float> out = in;
    Freezer host;
    host.set(Freeze, 1);
    host.run(out, 0, changeAt);
    host.set(FrameLen, c.frameLen);
    EXPECT_EQ(host.latency(), c.latency);
    host.run(out, changeAt, frames);
    for (int i = 2 * changeAt; i < 2 * (changeAt + c.latency); ++i)
      ASSERT_EQ(out[i], 0.0f) << c.frameLen << " at " << i;
    for (int i = 2 * changeAt; i < 2 * (frames - c.latency); ++i)
      ASSERT_NEAR(out[i + 2 * c.latency], in[i], 0.02f) << c.frameLen << " at " << i;
  }
}

TEST(Freezer, WithoutInputNothingIsOutputAndTheFreezeWaits) {
  int const frames = 20000, freezeEnd = 6000, pause = 3000;
  std::vector<float> const in = noise(frames, 5), other = noise(frames, 6);
  auto frozenRun = [&](bool withPause) {
    Freezer host;
    std::vector<float> out = in;
    host.set(Freeze, 1);
    host.run(out, 0, freezeEnd);
    if (withPause) {
      std::vector<float> silent(2 * pause, 0.0f), untouched = other;
      for (int at = 0; at < pause; at += 256) {
        EXPECT_FALSE(host.work(silent.data() + 2 * at, std::min(256, pause - at), WM_WRITE));
        EXPECT_TRUE(host.work(untouched.data() + 2 * at, std::min(256, pause - at), WM_READ));
        EXPECT_FALSE(host.work(untouched.data() + 2 * at, 256, WM_NOIO));
      }
      EXPECT_EQ(firstMismatch(untouched, other), -1) << "WM_READ leaves the buffer as it was";
    }
    // The frozen sound does not depend on the input any more (DryThru 0).
    std::vector<float> rest(other.begin() + 2 * freezeEnd, other.end());
    host.run(rest, 0, frames - freezeEnd);
    return rest;
  };
  std::vector<float> const paused = frozenRun(true), straight = frozenRun(false);
  EXPECT_EQ(firstMismatch(paused, straight), -1);
  EXPECT_GT(rms(paused, 0, frames - freezeEnd), 1000.0);
}

TEST(Freezer, AFrozenSpectrumThatIsNotFiniteBecomesSilenceUntilTheNextCapture) {
  int const frames = 20000, requestAt = 3000, again = 12000;
  std::vector<float> out = noise(frames, 8);
  Freezer host;
  int const H = host.latency() / 2;
  int const capture = (requestAt / H + 1) * H;
  out[2 * (capture - 10)] = INFINITY;
  host.run(out, 0, requestAt);
  host.set(Freeze, 1);
  host.run(out, requestAt, again);
  for (int i = 2 * capture; i < 2 * again; ++i) ASSERT_TRUE(std::isfinite(out[i])) << i;
  // Only the left channel met the infinite sample; the right one stays frozen.
  double left = 0.0, right = 0.0;
  for (int i = capture + 2 * H; i < again; ++i) left += std::fabs(out[2 * i]), right += std::fabs(out[2 * i + 1]);
  EXPECT_EQ(left, 0.0);
  EXPECT_GT(right, 1000.0 * (again - capture - 2 * H));
  host.set(Freeze, 1);
  host.run(out, again, frames);
  for (int i = 2 * again; i < 2 * frames; ++i) ASSERT_TRUE(std::isfinite(out[i])) << i;
  EXPECT_GT(rms(out, again + 2 * H, frames), 1000.0) << "a finite capture sounds again";
}

}  // namespace
