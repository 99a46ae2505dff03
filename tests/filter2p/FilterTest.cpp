// Zandrik 2p Filter through the host: description, texts, work modes, exact
// output against the reference, glides, the ring-out, rate changes, stability
// at low rates and bad host input.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>

#include "LargestGain.h"
#include "ReferenceFilter.h"
#include "RunawayWatch.h"
#include "TestHost.h"
#include "Tone.h"
#include "TypeChangeClick.h"

namespace {

char const *const name = "Zandrik Filter";
enum { pFreq = 0, pQ = 1, pInertia = 2, pType = 3 };

struct Change {
  int param, value;
};

// Stereo noise with a slow tone, in the host's scale.
std::vector<float> signal(int frames, uint32_t seed = 7, float level = 8000.0f) {
  std::vector<float> s(2 * std::size_t(frames));
  for (std::size_t i = 0; i < std::size_t(frames); ++i) {
    seed = seed * 1664525u + 1013904223u;
    float const noise = float(int(seed >> 16) - 32768) / 32768.0f;
    float const tone = float(std::sin(0.013 * double(i)));
    s[2 * i] = level * (0.5f * noise + 0.5f * tone);
    s[2 * i + 1] = level * (0.3f * noise - 0.7f * tone);
  }
  return s;
}

std::vector<float> impulse(int frames) {
  std::vector<float> s(2 * std::size_t(frames), 0.0f);
  s[0] = 1.0f;
  s[1] = -0.5f;
  return s;
}

// WM_READ over `frames` frames: the glides advance, nothing else.
void glideFor(HostedMachine &host, int frames) {
  std::vector<float> scratch(2 * 256, 0.0f);
  for (int done = 0; done < frames; done += 256) host.work(scratch.data(), std::min(256, frames - done), WM_READ);
}

// A machine after its first tick with these values, the others at their defaults.
struct Filter : HostedMachine {
  Filter(std::vector<Change> const &first, int resolution = 8, MasterSettings const &master = {})
      : HostedMachine(deliverable(name), master) {
    setAttribute(0, resolution);
    init();
    set(first);
  }
  void set(std::vector<Change> const &changes) {
    for (Change const &c : changes) setGlobal(c.param, c.value);
    tick();
  }
  std::vector<float> response(int frames = 64) {
    std::vector<float> s = impulse(frames);
    workInBlocks(*this, s, WM_READWRITE);
    return s;
  }
};

TEST(Filter2p, DescriptionRecord) {
  CMachineInfo const &info = deliverable(name).info();
  expectDescription(info, {"Zandrik 2p Filter",
                           "2p Filter",
                           60,
                           MIF_STEREO_EFFECT,
                           0,
                           0,
                           "&About...",
                           {{pt_word, "Freq", "Frequency", 0, 65534, 65535, MPF_STATE, 65534},
                            {pt_byte, "Q", "Q (Gain at Freq)", 0, 254, 255, MPF_STATE, 16},
                            {pt_word, "Inertia", "Filter Inertia", 0, 4096, 65535, MPF_STATE, 16},
                            {pt_byte, "Filter Type", "Filter Type", 0, 3, 255, MPF_STATE, 0}},
                           {},
                           {{"Resolution (samples)", 1, 256, 8}}});

  // Six packed bytes of globals, the attribute right after them.
  HostedMachine host(deliverable(name));
  ASSERT_NE(host.machine().GlobalVals, nullptr);
  EXPECT_EQ(host.machine().TrackVals, nullptr);
  EXPECT_EQ(reinterpret_cast<char *>(host.machine().AttrVals), static_cast<char *>(host.machine().GlobalVals) + 6);
}

TEST(Filter2p, ValueTexts) {
  InitialisedMachine host(name);
  struct Case {
    int param, value;
    char const *text;
  };
  Case const cases[] = {
      {pFreq, 0, "20.000 Hz"},
      {pFreq, 14437, "93.550 Hz"},
      {pFreq, 14438, "93.56 Hz"},
      {pFreq, 35984, "935.46 Hz"},
      {pFreq, 35985, "935.6 Hz"},
      {pFreq, 36608, "1000.0 Hz"},
      {pFreq, 36609, "1.0001 kHz"},
      {pFreq, 57531, "9.3542 kHz"},
      {pFreq, 57532, "9.355 kHz"},
      {pFreq, 65534, "22.000 kHz"},
      {pQ, 0, "-6.02 dB"},
      {pQ, 16, "0.00 dB"},
      {pQ, 32, "6.02 dB"},
      {pQ, 254, "89.56 dB"},
      {pInertia, 0, "0.00 ticks"},
      {pInertia, 16, "1.00 ticks"},
      {pInertia, 4096, "256.00 ticks"},
      {pInertia, 1, "0.06 ticks"},
      {pType, 0, "LowPass"},
      {pType, 1, "BandPass"},
      {pType, 2, "HighPass"},
      {pType, 3, "AllPass"},
      {pType, 4, "4"},
      {4, 77, "77"},
      {-1, 5, "5"},
      // f = 1084.44995 Hz: the kHz value is f times 0.001 in double; rounded to float
      // first it would round up to 1.0845.
      {pFreq, 37367, "1.0844 kHz"},
      {pFreq, 41929, "1.7657 kHz"},
  };
  for (Case const &c : cases) EXPECT_STREQ(host.describe(c.param, c.value), c.text) << c.param << " " << c.value;
}

TEST(Filter2p, WorkModes) {
  Filter host({{pFreq, 30000}, {pQ, 40}});
  std::vector<float> const input = signal(100);
  std::vector<float> buffer = input;
  EXPECT_FALSE(host.work(buffer.data(), 100, WM_NOIO));
  EXPECT_TRUE(host.work(buffer.data(), 100, WM_READ));
  EXPECT_FALSE(host.work(buffer.data(), 100, WM_WRITE));  // nothing has rung yet
  EXPECT_EQ(firstMismatch(buffer, input), -1);
  EXPECT_TRUE(host.work(buffer.data(), 100, WM_READWRITE));
  EXPECT_NE(firstMismatch(buffer, input), -1);
}

// The machine and the reference side by side, compared at every call.
struct Pair {
  HostedMachine host;
  reference::Filter ref;
  bool firstTick = true;

  Pair(MasterSettings const &master, int resolution) : host(deliverable(name), master) {
    ref.rate = master.samplesPerSec;
    ref.tickLength = host.master().SamplesPerTick;
    host.setAttribute(0, resolution);
    ref.resolution = resolution;
    host.init();
    ref.init();
    ref.attributesChanged();
  }

  void tick(std::vector<Change> const &changes) {
    reference::Slots s;
    if (firstTick) s = {65534, 16, 16, 0};
    firstTick = false;
    for (Change const &c : changes) {
      host.setGlobal(c.param, c.value);
      (c.param == pFreq ? s.freq : c.param == pQ ? s.q : c.param == pInertia ? s.inertia : s.type) = c.value;
    }
    host.tick();
    ref.tick(s);
  }
  void setResolution(int r) {
    host.setAttribute(0, r);
    ref.resolution = r;
    ref.attributesChanged();
  }
  void setRate(int rate) {
    host.master().SamplesPerSec = rate;
    ref.rate = rate;
  }
  // Runs one call on both; false (with a message) at the first difference.
  ::testing::AssertionResult work(std::vector<float> const &input, int mode) {
    return workAlike(host, ref, input, mode);
  }
};

TEST(Filter2p, OutputIsExactOverRandomSessions) {
  struct Setup {
    int rate, tickLength, resolution;
  };
  Setup const setups[] = {{44100, 5512, 8}, {44100, 700, 1},   {48000, 1000, 3}, {22050, 900, 256},
                          {8000, 400, 8},   {96000, 2000, 16}, {44100, 333, 5},  {11025, 600, 2}};
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  int session = 0;
  for (Setup const &setup : setups) {
    for (int round = 0; round < 2; ++round, ++session) {
      MasterSettings master;
      master.samplesPerSec = setup.rate;
      master.samplesPerTick = setup.tickLength;
      Pair pair(master, setup.resolution);
      std::vector<float> const source = signal(20000, 99u + uint32_t(session), 2000.0f);
      int position = 0;
      for (int tick = 0; tick < 40; ++tick) {
        std::vector<Change> changes;
        if (tick == 0 || next(2)) changes.push_back({pFreq, int(next(65535))});
        if (next(3) == 0) changes.push_back({pQ, int(next(120))});
        if (next(5) == 0) changes.push_back({pInertia, int(std::vector<int>{0, 1, 16, 40, 300}[next(5)])});
        if (next(6) == 0) changes.push_back({pType, int(next(4))});
        if (next(15) == 0) pair.setResolution(int(next(256)) + 1);
        if (next(25) == 0) pair.setRate(std::vector<int>{22050, 44100, 48000}[next(3)]);
        pair.tick(changes);
        for (int done = 0; done < setup.tickLength;) {
          int const frames = std::min(setup.tickLength - done, int(next(256)) + 1);
          uint32_t const pick = next(20);
          int mode = WM_READWRITE;
          if (tick >= 30)
            mode = pick < 16 ? WM_WRITE : WM_READ;
          else if (pick == 0)
            mode = WM_NOIO;
          else if (pick == 1)
            mode = WM_READ;
          else if (pick == 2)
            mode = WM_WRITE;
          if (2 * std::size_t(position + frames) > source.size()) position = 0;
          std::vector<float> const input(source.begin() + 2 * position, source.begin() + 2 * (position + frames));
          ASSERT_TRUE(pair.work(input, mode)) << "session " << session << " tick " << tick << " mode " << mode;
          position += frames;
          done += frames;
        }
      }
    }
  }
}

// Freq thrown between its ends at every tick with no glide (as found: Q +18 dB,
// 31 ticks, +661 dBFS; Q at most +66 dB here, where the reference needs no
// stability repair at 20 Hz): the reference runs away by orders of magnitude;
// the machine gives its bits until a block passes the ceiling, which is then
// silence, and nothing it writes passes the ceiling of the two designs' gain.
TEST(Filter2p, RunawayIsCutAtTheCeiling) {
  struct Case {
    int type, q;
  };
  for (Case const c : {Case{0, 64}, Case{1, 128}, Case{3, 64}, Case{2, 176}, Case{0, 176}}) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << ", Q " << c.q);
    Pair pair({}, 8);
    double const q = reference::quality(c.q);
    RunawayWatch watch(std::max(largestGainBySearch(reference::design(c.type, reference::w(0, 44100), q)),
                                largestGainBySearch(reference::design(c.type, reference::w(65534, 44100), q))));
    std::vector<float> const source = signal(5512, 5, 20000.0f);
    for (int tick = 0; tick < 32; ++tick) {
      if (tick == 0)
        pair.tick({{pFreq, 0}, {pQ, c.q}, {pInertia, 0}, {pType, c.type}});
      else
        pair.tick({{pFreq, tick % 2 ? 65534 : 0}});
      ASSERT_TRUE(watch.run(pair.host, pair.ref, source)) << "tick " << tick;
    }
    EXPECT_TRUE(watch.ranAway());
  }
}

// Loud output the settings make is never cut: the highest Q at its resonance on
// a full-scale sine (some +89 dBFS) and its ring-out of seconds after the input
// stops; the frequency thrown at every tick across the middle of its range with
// no glide, or across the whole range with the shortest glide.
TEST(Filter2p, LoudOutputIsNeverCut) {
  struct Case {
    char const *what;
    std::vector<Change> first, odd, even;
    int ticks, ringOutTicks;
    double minimumPeak;
  };
  int const tenKilohertz = 57384;
  Case const cases[] = {
      {"highest Q on a full-scale sine", {{pFreq, tenKilohertz}, {pQ, 254}, {pType, 1}}, {}, {}, 24, 40, 2e8},
      {"mid-range jumps", {{pFreq, 20000}, {pQ, 128}, {pInertia, 0}}, {{pFreq, 40000}}, {{pFreq, 20000}}, 32, 4, 1e3},
      {"whole-range jumps, shortest glide",
       {{pFreq, 0}, {pQ, 64}, {pInertia, 1}},
       {{pFreq, 65534}},
       {{pFreq, 0}},
       32,
       4,
       1e3},
  };
  for (Case const &c : cases) {
    SCOPED_TRACE(c.what);
    Pair pair({}, 8);
    double const w = 2.0 * reference::pi * double(reference::hertz(tenKilohertz)) / 44100.0;
    std::vector<float> const sine = stereoSine(5512, w, 32767.0);
    std::vector<float> const noise = signal(5512, 3, 32767.0f);
    double peak = 0.0;
    for (int tick = 0; tick < c.ticks + c.ringOutTicks; ++tick) {
      pair.tick(tick == 0 ? c.first : tick % 2 ? c.odd : c.even);
      bool const input = tick < c.ticks;
      ASSERT_TRUE(alikeInBlocks(pair.host, pair.ref, c.odd.empty() ? sine : noise, input, peak)) << "tick " << tick;
    }
    EXPECT_GT(peak, c.minimumPeak);
  }
}

bool sameCoefficients(reference::Coefficients const &x, reference::Coefficients const &y) {
  return std::memcmp(&x, &y, sizeof x) == 0;
}

// Glide steps until a low-pass glide from `from` lands on `to`: `steps` counts
// every step, `audible` the steps until the design no longer differs from the
// target's (the last step may lie within rounding of the target).
struct Landing {
  int steps = 0, audible = 0;
};
Landing landing(double from, double to, double stepCount, double q) {
  reference::Glide g;
  g.current = from, g.target = to, g.steps = stepCount;
  g.newFactor();
  reference::Coefficients const there = reference::design(0, to, q);
  Landing l;
  while (g.current != g.target) {
    g.advance();
    ++l.steps;
    if (l.audible == 0 && sameCoefficients(reference::design(0, g.current, q), there)) l.audible = l.steps;
  }
  return l;
}

TEST(Filter2p, GlidesLandExactlyOnTime) {
  struct Case {
    int inertia, resolution, tickLength, from, to, q;
  };
  Case const cases[] = {
      {16, 8, 5512, 0, 64000, 16},                                      // one tick: 689 steps of 8 samples
      {16, 8, 5512, 64000, 0, 16},     {0, 8, 5512, 10000, 50000, 16},  // the next step lands
      {16, 1, 1000, 20000, 40000, 32}, {37, 256, 5512, 5000, 60000, 48}, {4, 3, 777, 60000, 59000, 0},
  };
  for (Case const &c : cases) {
    SCOPED_TRACE(::testing::Message() << "inertia " << c.inertia << " resolution " << c.resolution << " from " << c.from
                                      << " to " << c.to);
    MasterSettings master;
    master.samplesPerTick = c.tickLength;
    double const steps = double(c.tickLength) * c.inertia / (c.resolution * 16.0);
    Landing const l = landing(reference::w(c.from, 44100), reference::w(c.to, 44100), steps, reference::quality(c.q));
    if (c.inertia == 16 && c.tickLength == 5512) {
      EXPECT_GE(l.steps, 689);
      EXPECT_LE(l.steps, 690);
    }
    if (c.inertia == 0) {
      EXPECT_EQ(l.steps, 1);
    }
    EXPECT_GE(l.audible, l.steps - 1);
    int const frames = l.audible * c.resolution;
    std::vector<Change> const settings = {{pQ, c.q}, {pInertia, c.inertia}};
    std::vector<Change> atTarget = settings;
    atTarget.push_back({pFreq, c.to});
    Filter there(atTarget, c.resolution, master);
    std::vector<float> const expected = there.response();
    // The glide step of the first filtered frame comes before the frame: after
    // frames - 1 frames of WM_READ the landing step filters the impulse, after
    // frames - 2 the impulse still meets the last gliding value.
    for (int before : {frames - 1, frames - 2}) {
      std::vector<Change> first = settings;
      first.push_back({pFreq, c.from});
      Filter gliding(first, c.resolution, master);
      gliding.set({{pFreq, c.to}});
      glideFor(gliding, before);
      if (before == frames - 1)
        EXPECT_EQ(firstMismatch(gliding.response(), expected), -1) << "not landed after " << before;
      else
        EXPECT_EQ(firstMismatch(gliding.response(), expected), 0) << "landed early, after " << before;
    }
  }
}

TEST(Filter2p, FirstTickNeverGlides) {
  for (int q : {16, 48}) {
    std::vector<float> const settled = Filter({{pFreq, 20000}, {pQ, q}, {pInertia, 0}}).response(2000);
    std::vector<float> const heavy = Filter({{pFreq, 20000}, {pQ, q}, {pInertia, 4096}}).response(2000);
    EXPECT_EQ(firstMismatch(heavy, settled), -1) << q;
  }
}

// The first tick forms Q in single precision; the same tick's Q value then
// becomes the glide target in double, so Q moves by that rounding over the
// Inertia time. Visible in the all-pass near w = pi/2 with a low Q, where
// b0 = 1 - alpha is small.
TEST(Filter2p, FirstTickTakesQInSinglePrecision) {
  int const freq = 59000, q = 1;
  double const w = reference::w(freq, 44100);
  reference::Coefficients const single = reference::design(3, w, reference::firstQuality(q));
  reference::Coefficients const full = reference::design(3, w, reference::quality(q));
  ASSERT_NE(bitsOf(single.b0), bitsOf(full.b0));
  Filter host({{pFreq, freq}, {pQ, q}, {pType, 3}, {pInertia, 1}});
  std::vector<float> frame = {1.0f, 0.0f};
  host.work(frame.data(), 1, WM_READWRITE);
  EXPECT_EQ(bitsOf(frame[0]), bitsOf(single.b0));
  // One sixteenth of a tick later (43 steps of 8 samples) Q sits on the double value.
  Filter later({{pFreq, freq}, {pQ, q}, {pType, 3}, {pInertia, 1}});
  glideFor(later, 44 * 8);
  frame = {1.0f, 0.0f};
  later.work(frame.data(), 1, WM_READWRITE);
  EXPECT_EQ(bitsOf(frame[0]), bitsOf(full.b0));
}

TEST(Filter2p, TypeChangeDuringAGlideRedesignsAtOnce) {
  int const resolution = 8;
  std::vector<Change> const first = {{pFreq, 10000}, {pQ, 48}, {pInertia, 64}, {pType, 0}};
  auto startGlide = [&](Filter &host) {
    host.set({{pFreq, 60000}});
    glideFor(host, 1000);  // 125 glide steps; the next frame takes none
    host.set({{pType, 3}});
  };
  // The change's fade starts from the low-pass as it stood; the first frame
  // after it is the low-pass's, at the gliding values.
  Filter gliding(first, resolution);
  startGlide(gliding);
  reference::Glide f;
  f.current = reference::w(10000, 44100), f.target = reference::w(60000, 44100);
  f.steps = 5512.0 * 64 / (resolution * 16.0);
  f.newFactor();
  for (int i = 0; i < 125; ++i) f.advance();
  ASSERT_NE(f.current, f.target);
  reference::Coefficients const lowPass = reference::design(0, f.current, reference::quality(48));
  std::vector<float> frame = {1.0f, 2.0f};
  gliding.work(frame.data(), 1, WM_READWRITE);
  EXPECT_EQ(bitsOf(frame[0]), bitsOf(lowPass.b0));
  EXPECT_EQ(bitsOf(frame[1]), bitsOf(lowPass.b0 * 2.0f));
  // Beside it the all-pass took over at once at the gliding values: from the
  // fade's end on the output is the reference's with the change made outright.
  Pair pair(MasterSettings{}, resolution);
  pair.ref.fadeTypeChanges = false;
  pair.tick(first);
  pair.tick({{pFreq, 60000}});
  std::vector<float> scratch(2000, 0.0f);
  ASSERT_TRUE(pair.work(scratch, WM_READ));
  pair.tick({{pType, 3}});
  std::vector<float> faded = signal(2000), outright = faded;
  pair.host.work(faded.data(), 2000, WM_READWRITE);
  pair.ref.work(outright.data(), 2000, WM_READWRITE);
  EXPECT_EQ(click::firstMismatchOutside(faded, outright, 0, 441), -1);
  EXPECT_NE(firstMismatch(faded, outright), -1);
  // The glide goes on with the new design and lands where a settled all-pass sits.
  Filter landed(first, resolution);
  startGlide(landed);
  glideFor(landed, 4 * 5512);
  Filter settled({{pFreq, 60000}, {pQ, 48}, {pInertia, 64}, {pType, 3}}, resolution);
  glideFor(settled, 1000 + 4 * 5512);
  EXPECT_EQ(firstMismatch(landed.response(), settled.response()), -1);
}

TEST(Filter2p, RingOutEndsWhenTheTailIsSilent) {
  for (int q : {16, 90}) {
    SCOPED_TRACE(::testing::Message() << "Q raw " << q);
    Filter host({{pFreq, 30000}, {pQ, q}, {pType, 1}});
    reference::Filter ref;
    ref.init();
    ref.attributesChanged();
    ref.tick({30000, q, 16, 1});
    std::vector<float> input = signal(1000), copy = input;
    workInBlocks(host, input, WM_READWRITE);
    ref.work(copy.data(), 1000, WM_READWRITE);
    // The tail in blocks of 100 frames; a window (551 frames at 44100) covers six calls.
    int const window = int(44100 * 0.0125);
    float energy = 0.0f;
    int counted = 0, calls = 0;
    bool ended = false;
    while (!ended) {
      ASSERT_LT(++calls, 100000);
      std::vector<float> block(200, 123.0f), expected(200, 0.0f);
      ASSERT_TRUE(host.work(block.data(), 100, WM_WRITE));
      ref.work(expected.data(), 100, WM_WRITE);
      ASSERT_EQ(firstMismatch(block, expected), -1) << "call " << calls;
      float left = 0.0f, right = 0.0f;
      for (std::size_t i = 0; i < 100; ++i)
        left += block[2 * i] * block[2 * i], right += block[2 * i + 1] * block[2 * i + 1];
      energy += (left + right) * 0.5f * (1.0f / 100.0f);
      counted += 100;
      if (counted >= window) {
        ended = std::sqrt(energy) <= 1.0f;
        counted = 0;
        energy = 0.0f;
      }
    }
    EXPECT_GT(calls, 6);
    if (q == 90) {
      EXPECT_GT(calls, 60) << "a resonant tail rings longer";
    }
    // Silent now: WM_WRITE returns false and leaves the buffer alone.
    std::vector<float> block(200, 123.0f);
    EXPECT_FALSE(host.work(block.data(), 100, WM_WRITE));
    EXPECT_EQ(block, std::vector<float>(200, 123.0f));
    EXPECT_FALSE(host.work(block.data(), 100, WM_WRITE));
    // The states were cleared: new input sounds as through a fresh filter.
    Filter fresh({{pFreq, 30000}, {pQ, q}, {pType, 1}});
    glideFor(fresh, 1000 + 100 * calls + 200);
    EXPECT_EQ(firstMismatch(host.response(300), fresh.response(300)), -1);
  }
}

// After a change of sample rate the glide heads for the frequency the last Freq
// value names at the new rate, starting from the w it had.
TEST(Filter2p, SampleRateChangeKeepsWAndGlidesBackToTheFrequency) {
  int const resolution = 8;
  std::vector<Change> const settings = {{pFreq, 40000}, {pQ, 48}, {pInertia, 0}};
  auto changeRate = [](Filter &host) {
    host.master().SamplesPerSec = 22050;
    host.tick();
  };
  // Until the next glide step the section keeps the old w.
  Filter changed(settings, resolution), unchanged(settings, resolution);
  changeRate(changed);
  EXPECT_EQ(firstMismatch(changed.response(resolution - 1), unchanged.response(resolution - 1)), -1);
  // The step lands on the new rate's w (Inertia 0), as if the filter had started there.
  MasterSettings slow;
  slow.samplesPerSec = 22050;
  Filter landed(settings, resolution), startedThere(settings, resolution, slow);
  changeRate(landed);
  glideFor(landed, resolution);
  glideFor(startedThere, resolution);
  EXPECT_EQ(firstMismatch(landed.response(), startedThere.response()), -1);
  EXPECT_NE(firstMismatch(landed.response(), unchanged.response()), -1);
}

// |H(e^jw)| of the cookbook section for a Freq and Q value, from the mapping and
// the coefficients in double, for a sine measured at the running machine's output.
double designedMagnitude(int type, int freq, int q, double w) {
  double const w0 = 2.0 * tonePi * 20.0 * std::pow(1100.0, freq / 65534.0) / 44100.0;
  double const Q = std::pow(2.0, (q - 16) / 16.0);
  double const cw = std::cos(w0), sw = std::sin(w0), alpha = sw / (2.0 * Q);
  double const b[3][3] = {
      {(1 - cw) / 2, 1 - cw, (1 - cw) / 2}, {sw / 2, 0, -sw / 2}, {(1 + cw) / 2, -(1 + cw), (1 + cw) / 2}};
  std::complex<double> const z = std::polar(1.0, -w);
  std::complex<double> const numerator = b[type][0] + b[type][1] * z + b[type][2] * z * z;
  std::complex<double> const denominator = (1 + alpha) - 2 * cw * z + (1 - alpha) * z * z;
  return std::abs(numerator / denominator);
}

TEST(Filter2p, SinesComeOutAtTheDesignedMagnitude) {
  struct Case {
    int type, freq, q;
  };
  Case const cases[] = {{0, 40000, 40}, {1, 30000, 64}, {2, 50000, 16}, {0, 20000, 0}, {1, 58000, 100}};
  int const window = 8192, settle = 3 * window;
  for (Case const &c : cases) {
    double const w0 = 2.0 * tonePi * 20.0 * std::pow(1100.0, c.freq / 65534.0) / 44100.0;
    int const k0 = int(std::lround(w0 * window / (2.0 * tonePi)));
    for (int k : {k0 / 8, k0 / 2, k0, k0 + 1, 2 * k0, 6 * k0}) {
      if (k < 1 || k >= window / 2) continue;
      double const w = binFrequency(k, window);
      SCOPED_TRACE(::testing::Message() << "type " << c.type << " Freq " << c.freq << " Q " << c.q << " at w " << w);
      Filter host({{pFreq, c.freq}, {pQ, c.q}, {pType, c.type}});
      std::vector<float> s = stereoSine(settle + window, w, 1000.0, -0.5);
      workInBlocks(host, s, WM_READWRITE);
      double const expected = 20.0 * std::log10(designedMagnitude(c.type, c.freq, c.q, w));
      EXPECT_NEAR(20.0 * std::log10(toneAmplitude(s, 0, w, settle, window) / 1000.0), expected, 0.01);
      EXPECT_NEAR(20.0 * std::log10(toneAmplitude(s, 1, w, settle, window) / 500.0), expected, 0.01);
    }
  }
}

TEST(Filter2p, StaysStableAtLowRates) {
  for (int rate : {8000, 11025, 22050, 32000}) {
    for (int type = 0; type < 4; ++type) {
      for (int q : {16, 64}) {
        SCOPED_TRACE(::testing::Message() << rate << " Hz type " << type << " Q raw " << q);
        MasterSettings master;
        master.samplesPerSec = rate;
        Filter host({{pFreq, 40000}, {pQ, q}, {pType, type}, {pInertia, 32}}, 8, master);
        host.set({{pFreq, 65534}});  // glide up to the top of the range
        float peak = 0.0f;
        for (int tick = 0; tick < 8; ++tick) {
          std::vector<float> s = signal(host.master().SamplesPerTick, 5u + uint32_t(tick), 10000.0f);
          workInBlocks(host, s, WM_READWRITE);
          for (float v : s) {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::fabs(v));
          }
        }
        EXPECT_LT(peak, 10000.0f * 8.0f * 4.0f);
        // And the tail dies away: the ring-out ends within ten seconds.
        int calls = 0;
        std::vector<float> block(512);
        while (host.work(block.data(), 256, WM_WRITE)) ASSERT_LT(++calls, 10 * rate / 256);
      }
    }
  }
}

TEST(Filter2p, TopFrequencyAt44100IsTheUnlimitedDesign) {
  Filter host({{pFreq, 65534}, {pQ, 60}, {pType, 2}});
  reference::Coefficients const c = reference::design(2, reference::unlimitedW(65534, 44100), reference::quality(60));
  std::vector<float> expected = impulse(64);
  float z[4] = {0, 0, 0, 0};
  for (std::size_t i = 0; i < 64; ++i) {
    expected[2 * i] = reference::Filter::run(c, z[0], z[1], expected[2 * i]);
    expected[2 * i + 1] = reference::Filter::run(c, z[2], z[3], expected[2 * i + 1]);
  }
  EXPECT_EQ(firstMismatch(host.response(), expected), -1);
}

// Writes a raw slot record, bypassing the host's range checks, and ticks.
void rawTick(HostedMachine &host, int freq, int q, int inertia, int type) {
  auto *g = static_cast<uint8_t *>(host.machine().GlobalVals);
  uint8_t const bytes[6] = {uint8_t(freq),    uint8_t(freq >> 8),    uint8_t(q),
                            uint8_t(inertia), uint8_t(inertia >> 8), uint8_t(type)};
  std::memcpy(g, bytes, 6);
  host.machine().Tick();
}

TEST(Filter2p, BadHostInputIsContained) {
  std::vector<float> const input = signal(400);
  // A first type above 3 selects nothing: the section stays the identity.
  {
    HostedMachine host(deliverable(name));
    host.init();
    rawTick(host, 30000, 40, 16, 7);
    std::vector<float> s = input;
    workInBlocks(host, s, WM_READWRITE);
    EXPECT_EQ(firstMismatch(s, input), -1);
  }
  // A later one leaves the selection as it was.
  {
    HostedMachine host(deliverable(name)), plain(deliverable(name));
    host.init();
    plain.init();
    rawTick(host, 30000, 40, 16, 2);
    rawTick(plain, 30000, 40, 16, 2);
    rawTick(host, 65535, 255, 65535, 200);
    std::vector<float> a = input, b = input;
    workInBlocks(host, a, WM_READWRITE);
    workInBlocks(plain, b, WM_READWRITE);
    EXPECT_EQ(firstMismatch(a, b), -1);
  }
  // A resolution outside the attribute's range counts as its nearest end.
  for (auto [written, meant] : {std::pair{0, 1}, std::pair{-5, 1}, std::pair{100000, 256}}) {
    Filter odd({{pFreq, 1000}, {pInertia, 16}}), meantHost({{pFreq, 1000}, {pInertia, 16}}, meant);
    odd.machine().AttrVals[0] = written;
    odd.machine().AttributesChanged();
    odd.set({{pFreq, 60000}});
    meantHost.set({{pFreq, 60000}});
    std::vector<float> a = input, b = input;
    workInBlocks(odd, a, WM_READWRITE);
    workInBlocks(meantHost, b, WM_READWRITE);
    EXPECT_EQ(firstMismatch(a, b), -1) << written;
    for (float v : a) ASSERT_TRUE(std::isfinite(v)) << written;
  }
}

TEST(Filter2p, EmptyTickChangesNothing) {
  Filter once({{pFreq, 25000}, {pQ, 50}, {pType, 2}}), twice({{pFreq, 25000}, {pQ, 50}, {pType, 2}});
  twice.tick();
  twice.tick();
  EXPECT_EQ(firstMismatch(once.response(500), twice.response(500)), -1);
}

#if !defined(_WIN32)
TEST(Filter2p, AboutBox) {
  InitialisedMachine host(name);
  expectAboutBox(host, "Zandrik 2p Filter", "v1.3", 0x1040);
}
#endif

// A type change crossfades: within 10 ms of it the output's content above
// 6 kHz stays 45 dB under the click the change makes outright (the reference
// without the fade), and before the change and after the fade the samples have
// the bits of the change made outright.
TEST(Filter2p, TypeChangesCrossfadeWithoutAClick) {
  int const at1kHz = 36609;
  click::forEveryRow(click::typeChanges(4, {16, 64}), [&](click::TypeChange const &c, MasterSettings const &master) {
    Pair pair(master, 8);
    pair.ref.fadeTypeChanges = false;
    auto const tick = [&](int k) {
      if (k == 0)
        pair.tick({{pFreq, at1kHz}, {pQ, c.level}, {pType, c.from}});
      else
        pair.tick(k == click::changeTick ? std::vector<Change>{{pType, c.to}} : std::vector<Change>{});
    };
    auto const work = [&](float *faded, float *outright, int frames) {
      pair.host.work(faded, frames, WM_READWRITE);
      pair.ref.work(outright, frames, WM_READWRITE);
    };
    click::Renders const r = click::render(c.rate, tick, work);
    return click::expectNoClick(r, c.rate, r.change + c.rate / 100);
  });
}

}  // namespace
