// Zandrik Freezer through the host: description, texts, latency, the live
// delay, the frozen loop, melting, a frame-length change, the work modes and
// the tail after the input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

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
  // The host's tail after the input: WM_WRITE calls of `block` frames over
  // `frames` frames (or until the machine reports silence when `frames` is
  // 0). Returns what the calls that reported sound wrote; a call that reports
  // silence must leave the buffer alone, and from then on every call does.
  std::vector<float> tail(int block, int frames = 0) {
    std::vector<float> out;
    bool silent = false;
    for (int at = 0; frames == 0 ? !silent : at < frames; at += block) {
      int const n = frames == 0 ? block : std::min(block, frames - at);
      std::vector<float> buffer(2 * n, -7.0f);
      bool const sound = work(buffer.data(), n, WM_WRITE);
      EXPECT_FALSE(sound && silent) << "sound again after silence, at " << at;
      if (sound)
        out.insert(out.end(), buffer.begin(), buffer.end());
      else
        EXPECT_EQ(buffer, std::vector<float>(2 * n, -7.0f)) << "a silent call writes nothing, at " << at;
      silent = !sound;
      if (at > 1000000) {
        ADD_FAILURE() << "the tail does not end";
        break;
      }
    }
    return out;
  }
};

double rms(std::vector<float> const &s, int from, int to) {
  double sum = 0.0;
  for (int i = 2 * from; i < 2 * to; ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / (2.0 * (to - from)));
}

// A file's worth of input ending in a tone: `silence` frames of silence, then
// `tone` frames of 1 kHz on the left and 660 Hz on the right, up to the end.
std::vector<float> endingInATone(int silence, int tone, int rate = 44100) {
  double const twoPi = 6.283185307179586;
  std::vector<float> v(2 * std::size_t(silence + tone), 0.0f);
  for (int i = 0; i < tone; ++i) {
    v[2 * (silence + i)] = float(16000.0 * std::sin(twoPi * 1000.0 * i / rate));
    v[2 * (silence + i) + 1] = float(13000.0 * std::sin(twoPi * 660.0 * i / rate));
  }
  return v;
}

// Root mean square of the quarters of frames [from, from + length).
std::vector<double> quarters(std::vector<float> const &s, int from, int length) {
  std::vector<double> q;
  for (int k = 0; k < 4; ++k) q.push_back(rms(s, from + k * length / 4, from + (k + 1) * length / 4));
  return q;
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
      {192000, FrameLen, 254, "250 ms (48000)"},
      {768000, FrameLen, 0, "5 ms (3840)"},
      {768000, FrameLen, 184, "85 ms (65326)"},  // 85.06 ms: the longest frame not yet cut short
      {768000, FrameLen, 185, "85 ms (65536)"},  // 86.38 ms asked, 65536 / 768 = 85.33 ms given
      {768000, FrameLen, 254, "85 ms (65536)"},
      {384000, FrameLen, 254, "171 ms (65536)"},  // 65536 / 384 = 170.67 ms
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

// The FrameLen text shows the frame length that value gives when delivered:
// its count is the latency that follows, its milliseconds those of that
// length within the rounding of the text and of the count (two samples).
TEST(Freezer, TheFrameLenTextShowsTheFrameLengthUsed) {
  for (int rate : {1658, 4974, 8290, 44100, 48000, 96000, 384000, 768000}) {
    Freezer host({}, rate);
    for (int raw = 0; raw <= 254; ++raw) {
      std::string const text = host.describe(FrameLen, raw);
      int ms = -1, count = -1;
      ASSERT_EQ(std::sscanf(text.c_str(), "%d ms (%d)", &ms, &count), 2) << text;
      host.set(FrameLen, raw);
      ASSERT_EQ(count, host.latency()) << rate << " Hz, raw " << raw << ": " << text;
      ASSERT_NEAR(ms, 1000.0 * count / rate, 0.5 + 2000.0 / rate) << rate << " Hz, raw " << raw << ": " << text;
    }
  }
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

// When the input stops, the host plays the tail: the last input comes out
// whole, one frame late, live or through the dry-through while frozen, at any
// frame length (even one longer than the input); a capture requested as the
// input stops waits for the next input.
TEST(Freezer, TheLastInputComesOutWholeWhenTheHostPlaysTheTail) {
  struct Case {
    char const *label;
    int frameLen, latency, block;
    std::vector<std::pair<int, int>> settings;
    bool requestAtTheEnd;
  };
  Case const cases[] = {
      {"default", 128, 1584, 256, {}, false},
      {"frame longer than the input", 254, 11026, 256, {}, false},
      {"shortest frame, odd blocks", 0, 220, 37, {}, false},
      {"frozen, dry-through only", 128, 1584, 256, {{Freeze, 1}, {Freezed, 0}, {DryThru, 96}}, false},
      {"capture requested as the input stops", 128, 1584, 100, {}, true},
  };
  std::vector<float> const in = endingInATone(4410, 1984);  // 100 ms, then 45 ms of tone
  int const frames = int(in.size() / 2);
  for (Case const &c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::pair<int, int>> settings = c.settings;
    settings.emplace_back(FrameLen, c.frameLen);
    Freezer host(settings);
    int const L = host.latency();
    ASSERT_EQ(L, c.latency);
    std::vector<float> out = in;
    host.run(out, 0, frames, c.block);
    if (c.requestAtTheEnd) host.set(Freeze, 1);
    std::vector<float> const tail = host.tail(c.block);
    int const played = int(tail.size() / 2);
    EXPECT_GE(played, L);
    EXPECT_LT(played, L + c.block) << "one frame length of tail, in whole calls";
    out.insert(out.end(), tail.begin(), tail.end());
    for (int i = 0; i < 2 * L; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    for (int i = 0; i < 2 * frames; ++i) ASSERT_NEAR(out[i + 2 * L], in[i], 0.02f) << "sample " << i;
    for (std::size_t i = 2 * std::size_t(frames + L); i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
    double const energyIn = rms(in, 0, frames), energyOut = rms(out, L, L + frames);
    EXPECT_NEAR(energyOut / energyIn, 1.0, 1e-5);
    if (c.requestAtTheEnd) {
      // The capture takes a frame of the next input: silence here, so the
      // frozen sound is silent, and the live input after it is not heard.
      std::vector<float> next(2 * 4 * L, 0.0f);
      std::vector<float> const noisy = noise(3 * L, 9);
      std::copy(noisy.begin(), noisy.end(), next.begin() + 2 * L);
      host.run(next, 0, 4 * L);
      for (std::size_t i = 0; i < next.size(); ++i) ASSERT_EQ(next[i], 0.0f) << "next input, sample " << i;
    }
  }
}

// Once the tail is out the delay holds silence: nothing of the earlier input
// plays at the start of the next. A shorter pause is part of one stream: the
// earlier input goes on playing out, followed by the silence of the pause.
TEST(Freezer, AfterThePlayoutTheNextInputStartsFromSilence) {
  int const L = 1584, earlier = 3000, later = 4000;
  std::vector<float> const first = noise(earlier, 10), second = noise(later, 11);
  for (int pause : {1, 300, L - 1, L, 5000}) {
    SCOPED_TRACE(::testing::Message() << "pause " << pause);
    Freezer host;
    std::vector<float> out = first;
    host.run(out, 0, earlier);
    std::vector<float> const tail = host.tail(256, pause);
    int const played = std::min(pause, L);
    EXPECT_EQ(int(tail.size() / 2), pause > L ? 7 * 256 : pause) << "calls reporting sound";
    std::vector<float> next = second;
    host.run(next, 0, later);
    // The stream the machine heard: the earlier input, `played` frames of
    // silence, the next input; the output is that stream L frames late.
    for (int i = 0; i < L; ++i) {
      int const k = earlier + played + i - L;
      for (int ch = 0; ch < 2; ++ch) {
        if (k < earlier)
          ASSERT_NEAR(next[2 * i + ch], first[2 * k + ch], 0.02f) << "frame " << i;
        else
          ASSERT_EQ(next[2 * i + ch], 0.0f) << "frame " << i;
      }
    }
    for (int i = 2 * L; i < 2 * later; ++i) ASSERT_NEAR(next[i], second[i - 2 * L], 0.02f) << i;
  }
}

// Without input the frozen sound fades out with the last frame that had input,
// after the frame in progress, and waits; the next input fades it back in as
// it was, and it goes on exactly as if there had been no pause.
TEST(Freezer, WithoutInputTheFrozenSoundFadesOutAndComesBackWithTheNextInput) {
  int const frames = 20000, freezeEnd = 6000, pause = 3000;
  std::vector<float> const in = noise(frames, 5), other = noise(frames, 6);
  std::vector<float> playout;
  auto frozenRun = [&](bool withPause) {
    Freezer host;
    std::vector<float> out = in;
    host.set(Freeze, 1);
    host.run(out, 0, freezeEnd);
    if (withPause) {
      playout = host.tail(256, pause);
      std::vector<float> untouched = other;
      for (int at = 0; at < 3; ++at) {
        EXPECT_TRUE(host.work(untouched.data() + 2 * 256 * at, 256, WM_READ));
        EXPECT_FALSE(host.work(untouched.data() + 2 * 256 * at, 256, WM_NOIO));
      }
      EXPECT_EQ(firstMismatch(untouched, other), -1) << "WM_READ leaves the buffer as it was";
    }
    // The frozen sound does not depend on the input any more (DryThru 0).
    std::vector<float> rest(other.begin() + 2 * freezeEnd, other.end());
    host.run(rest, 0, frames - freezeEnd);
    return rest;
  };
  std::vector<float> const paused = frozenRun(true), straight = frozenRun(false);
  int const L = 1584, H = L / 2;
  int const boundary = (freezeEnd / H + 1) * H - freezeEnd;  // the first frame end after the input stops
  ASSERT_EQ(int(playout.size() / 2), 7 * 256) << "one frame length played out, in whole calls";
  // The frozen sound as it was, up to the first frame end without input.
  for (int i = 0; i < 2 * boundary; ++i) ASSERT_EQ(playout[i], straight[i]) << i;
  // Then a fade over one hop, and silence.
  std::vector<double> const out = quarters(playout, boundary, H);
  double const steady = rms(straight, 0, boundary + H);
  EXPECT_GT(out[0], 0.5 * steady);
  for (int k = 1; k < 4; ++k) EXPECT_LT(out[k], out[k - 1]) << "fading out, quarter " << k;
  EXPECT_LT(out[3], 0.25 * steady);
  for (std::size_t i = 2 * std::size_t(boundary + H); i < playout.size(); ++i) ASSERT_EQ(playout[i], 0.0f) << i;
  // The next input: silence up to its first frame end (no frame of the earlier
  // input is left), a fade in over one hop, then the frozen sound as if
  // nothing had happened.
  for (int i = 0; i < 2 * boundary; ++i) ASSERT_EQ(paused[i], 0.0f) << i;
  std::vector<double> const in4 = quarters(paused, boundary, H);
  for (int k = 1; k < 4; ++k) EXPECT_GT(in4[k], in4[k - 1]) << "fading in, quarter " << k;
  EXPECT_GT(in4[3], 0.5 * steady);
  for (std::size_t i = 2 * std::size_t(boundary + H); i < paused.size(); ++i) ASSERT_EQ(paused[i], straight[i]) << i;
  EXPECT_GT(rms(paused, boundary + H, frames - freezeEnd), 1000.0);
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
