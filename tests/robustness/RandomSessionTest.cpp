// Long random sessions of every machine, driven as a song could drive it with
// valid values only: rates from 1000 to 768000 samples per second, ticks down
// to one sample, parameter values anywhere in their ranges (their ends often),
// track counts and attributes changed while the audio runs, blocks of any
// length up to 256 frames in every work mode, and finite input: silence, DC,
// noise and sines at any level up to full scale. Whatever the filters make of
// that (frequencies thrown across the whole range with no glide, sections
// rounded close to the unit circle), no sample a machine hands back may be
// infinite or NaN.
//
// Then the settings that pump a recursive section up without end (the
// frequency thrown from one end of its range to the other at every tick, with
// no glide): the output stays finite, the blocks that ran away (past the output
// guard's ceiling, or the range of a float) come out as silence, and the
// machine sounds again at once when the settings rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "TestHost.h"
#include "Tone.h"

namespace {

using Random = std::mt19937;

int below(Random &r, int n) { return int(r() % unsigned(n)); }
double unit(Random &r) { return double(r()) / 4294967296.0; }
bool chance(Random &r, double p) { return unit(r) < p; }
// An integer from lo to hi, spread evenly over their logarithms.
int logUniform(Random &r, int lo, int hi) {
  double const v = double(lo) * std::pow(double(hi) / double(lo), unit(r));
  return std::clamp(int(std::lround(v)), lo, hi);
}

// Anywhere in the range, one of its ends one time in four.
int anyValue(Random &r, int lo, int hi) {
  switch (below(r, 4)) {
    case 0: return lo;
    case 1: return hi;
    default: return lo + below(r, hi - lo + 1);
  }
}
int anyValue(Random &r, CMachineParameter const &p) { return anyValue(r, lowestValue(p), highestValue(p)); }

// How a parameter moves through a session: not delivered after the first
// tick, now and then, often, anywhere at every tick, or thrown from one end of
// its range to the other at every tick.
struct Pace {
  double chance;
  bool jumps;
};
Pace anyPace(Random &r) {
  static Pace const paces[] = {{0.0, false}, {0.02, false}, {0.25, false}, {1.0, false}, {1.0, true}};
  return paces[below(r, int(std::size(paces)))];
}
// The value to deliver at `tick`, or -1 for none.
int pacedValue(Random &r, Pace const &pace, CMachineParameter const &p, int tick) {
  if (!chance(r, pace.chance)) return -1;
  if (pace.jumps) return tick % 2 == 0 ? lowestValue(p) : highestValue(p);
  return anyValue(r, p);
}

int anyRate(Random &r) {
  static int const usual[] = {1000, 8000, 11025, 22050, 44100, 48000, 96000, 192000, 384000, 768000};
  return chance(r, 0.5) ? usual[below(r, int(std::size(usual)))] : logUniform(r, 1000, 768000);
}

// From one sample to a third of a second at 48000 samples per second, or what
// 120 beats per minute at 4 ticks per beat give at this rate.
int anyTickLength(Random &r, int rate) {
  switch (below(r, 4)) {
    case 0: return 1 + below(r, 8);
    case 1: return std::max(1, rate / 8);
    default: return logUniform(r, 1, 16384);
  }
}

int anyBlockLength(Random &r) { return chance(r, 0.3) ? 1 + below(r, 8) : 1 + below(r, maxBlockFrames); }

// Finite stereo input: silence, DC, noise or a sine, at any level from full
// scale down to -100 dB (full scale more often than not).
class TestSignal {
 public:
  explicit TestSignal(int rate) : rate_(rate) {}

  void change(Random &r) {
    kind_ = Kind(below(r, 4));
    level_ = chance(r, 0.4) ? 32768.0 : 32768.0 * std::pow(10.0, -5.0 * unit(r));
    if (chance(r, 0.5)) level_ = -level_;
    double const hz = std::pow(10.0, std::log10(0.5 * rate_) * unit(r));
    step_ = 2.0 * tonePi * hz / rate_;
  }

  void fill(Random &r, float *samples, int frames) {
    for (int i = 0; i < frames; ++i) {
      double left = 0.0, right = 0.0;
      switch (kind_) {
        case silence: break;
        case dc:
          left = level_;
          right = -0.5 * level_;
          break;
        case noise:
          left = level_ * (2.0 * unit(r) - 1.0);
          right = level_ * (2.0 * unit(r) - 1.0);
          break;
        case sine:
          left = level_ * std::sin(phase_);
          right = level_ * std::cos(phase_);
          phase_ = std::fmod(phase_ + step_, 2.0 * tonePi);
          break;
      }
      samples[2 * i] = float(left);
      samples[2 * i + 1] = float(right);
    }
  }

 private:
  enum Kind { silence, dc, noise, sine } kind_ = silence;
  int rate_;
  double level_ = 0.0, step_ = 0.0, phase_ = 0.0;
};

// The index of the first sample of `count` that is infinite or NaN, or -1.
long firstNonFinite(float const *samples, int count) {
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(samples[i])) return i;
  return -1;
}

// A session ends after `ticks` ticks or when its work reaches `work`: a frame
// counts 1, and a tick that delivers values 1 + a quarter of the machine's
// delay, since the two machines with a delay rebuild something of about that
// length for a new value (the freezer its frames and transform). The
// linear-phase equaliser's design of its filter (three filter lengths through
// every band, much of it on subnormal numbers) costs far more: its ticks count
// 8 times its delay, and since it redesigns at every second block while a band
// glides, its frames count 1 + its delay / 256.
struct SessionLimits {
  int ticks;
  long long work;
};
bool linearPhase(HostedMachine &host) { return std::strcmp(host.info().Name, "Zandrik ParamEQLin") == 0; }
long long tickWork(HostedMachine &host) { return 1 + host.latency() * (linearPhase(host) ? 32LL : 1LL) / 4; }
long long frameWork(HostedMachine &host) { return linearPhase(host) ? 1 + host.latency() / 256 : 1; }

// An attribute value for this machine at this rate: any, except that the
// linear-phase equaliser's filter stays within 4096 taps (one design of its
// longest, 200 ms at 768000 samples per second, takes a good part of a
// second); the lower rates give the longer lengths.
int anyAttribute(Random &r, HostedMachine &host, int a) {
  CMachineAttribute const &attr = *host.info().Attributes[a];
  int hi = attr.MaxValue;
  if (linearPhase(host)) hi = std::clamp(int(4096LL * 1000 / host.master().SamplesPerSec), attr.MinValue, hi);
  return anyValue(r, attr.MinValue, hi);
}

// One session from `seed`; a failure says what led to the first non-finite
// sample the machine handed back.
::testing::AssertionResult playSession(std::string const &name, uint32_t seed, SessionLimits limits) {
  Random r(seed);
  int const rate = anyRate(r);
  MasterSettings master;
  master.samplesPerSec = rate;
  master.samplesPerTick = anyTickLength(r, rate);
  HostedMachine host(deliverable(name), master);
  CMachineInfo const &info = host.info();
  for (int a = 0; a < info.numAttributes; ++a) host.setAttribute(a, anyAttribute(r, host, a));
  host.init(nullptr, info.maxTracks > 0 ? anyValue(r, info.minTracks, info.maxTracks) : 0);

  std::vector<Pace> paces(std::size_t(info.numGlobalParameters + info.numTrackParameters));
  for (Pace &p : paces) p = anyPace(r);
  bool const multiIo = (info.Flags & MIF_MULTI_IO) != 0;
  int const keying = below(r, 3);  // side-chain: none, the input itself, a signal of its own
  TestSignal input(rate), key(rate);
  input.change(r);
  key.change(r);
  bool playing = true;
  std::vector<float> block(2 * maxBlockFrames), keyBlock(2 * maxBlockFrames), output(2 * maxBlockFrames);
  long long work = 0;
  auto failure = [&](int tick, char const *call, int frames, long at, float value) {
    return ::testing::AssertionFailure() << name << ", seed " << seed << ": " << rate << " Hz, ticks of "
                                         << host.master().SamplesPerTick << ", " << host.numTracks() << " tracks; tick "
                                         << tick << ", " << call << " of " << frames << " frames: sample " << at
                                         << " is " << value;
  };

  for (int tick = 0; tick < limits.ticks && work < limits.work; ++tick) {
    bool delivered = false;
    for (int i = 0; i < info.numGlobalParameters + info.numTrackParameters; ++i) {
      bool const global = i < info.numGlobalParameters;
      for (int t = 0; t < (global ? 1 : host.numTracks()); ++t) {
        int const value = pacedValue(r, paces[std::size_t(i)], *info.Parameters[i], tick);
        if (value < 0) continue;
        if (global)
          host.setGlobal(i, value);
        else
          host.setTrack(t, i - info.numGlobalParameters, value);
        delivered = true;
      }
    }
    host.tick();
    if (delivered) work += tickWork(host);

    if (info.maxTracks > 0 && chance(r, 0.03)) host.setNumTracks(anyValue(r, info.minTracks, info.maxTracks));
    if (info.numAttributes > 0 && chance(r, 0.01)) {
      int const a = below(r, info.numAttributes);
      host.setAttribute(a, anyAttribute(r, host, a));
    }
    if (chance(r, 0.01)) host.master().SamplesPerTick = anyTickLength(r, rate);
    if (chance(r, 0.05)) playing = !playing;
    if (chance(r, 0.1)) input.change(r);
    if (chance(r, 0.1)) key.change(r);
    long long const perFrame = frameWork(host);

    for (int left = host.master().SamplesPerTick; left > 0;) {
      int const frames = chance(r, 0.02) ? 0 : std::min(left, anyBlockLength(r));
      left -= frames;
      work += frames * perFrame;
      input.fill(r, block.data(), frames);
      int const count = 2 * frames;
      if (multiIo) {
        key.fill(r, keyBlock.data(), frames);
        float const *keyed[] = {nullptr, block.data(), keyBlock.data()};
        float const *inputs[2] = {playing ? block.data() : nullptr, keyed[keying]};
        float *outputs[1] = {playing && chance(r, 0.3) ? block.data() : output.data()};
        host.multiWork(inputs, outputs, frames);
        if (!outputs[0]) continue;
        if (long const at = firstNonFinite(outputs[0], count); at >= 0)
          return failure(tick, "MultiWork", frames, at, outputs[0][at]);
      } else {
        int const mode = playing ? (chance(r, 0.9) ? WM_READWRITE : WM_READ) : (chance(r, 0.9) ? WM_WRITE : WM_NOIO);
        bool const sounds = host.work(block.data(), frames, mode);
        if (!sounds || (mode != WM_WRITE && mode != WM_READWRITE)) continue;
        if (long const at = firstNonFinite(block.data(), count); at >= 0)
          return failure(tick, mode == WM_WRITE ? "Work (WM_WRITE)" : "Work (WM_READWRITE)", frames, at,
                         block[std::size_t(at)]);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Fewer and shorter sessions where the sanitizers slow everything down.
#if defined(__SANITIZE_ADDRESS__)
constexpr int sessionsPerMachine = 16;
constexpr SessionLimits sessionLimits = {600, 80000};
#else
constexpr int sessionsPerMachine = 40;
constexpr SessionLimits sessionLimits = {1500, 200000};
#endif

TEST(RandomSession, EveryMachineWritesOnlyFiniteSamples) {
  std::vector<std::string> const names = everyDeliverable();
  for (std::size_t m = 0; m < names.size(); ++m) {
    for (int s = 0; s < sessionsPerMachine; ++s) {
      uint32_t const seed = uint32_t(1000 * m + std::size_t(s) + 1);
      EXPECT_TRUE(playSession(names[m], seed, sessionLimits));
    }
  }
}

// A parameter as the host knows it: its index among the globals or among the
// track parameters, and which of the two.
struct ParameterRef {
  bool track;
  int index;
};
ParameterRef parameterNamed(CMachineInfo const &info, std::string const &name) {
  for (int i = 0; i < info.numGlobalParameters + info.numTrackParameters; ++i)
    if (name == info.Parameters[i]->Name)
      return i < info.numGlobalParameters ? ParameterRef{false, i} : ParameterRef{true, i - info.numGlobalParameters};
  ADD_FAILURE() << info.Name << " has no parameter " << name;
  return {false, 0};
}
// Stages `value` for the global parameter or track 0's one.
void stage(HostedMachine &host, std::string const &name, int value) {
  ParameterRef const p = parameterNamed(host.info(), name);
  if (p.track)
    host.setTrack(0, p.index, value);
  else
    host.setGlobal(p.index, value);
}

struct Setting {
  char const *parameter;
  int value;
};

// Inertia 0 and "Freq" thrown between its ends at every tick of `tickLength`
// samples, with `settings`; then "Freq" at `restFreq`, where the response at
// `toneHz` is `toneDb`: within 0.1 dB of 0 dB far from a peak or a cutoff, the
// band-pass's gain Q at its centre.
struct PumpCase {
  char const *machine;
  int rate, tickLength;
  std::vector<Setting> settings;
  int restFreq;
  double toneHz, toneDb;
};

// The 2p Filter's frequency at raw value v: 20 Hz times 1100 to the power v / 65534.
double filterHz(int v) { return 20.0 * std::pow(1100.0, v / 65534.0); }
// Q raw 64 is 2 to the power (64 - 16) / 16 = 8: 20 log10 8 dB.
double const q64Db = 20.0 * std::log10(8.0);

std::vector<PumpCase> const pumpCases = {
    // A peak of -16 dB (Q raw 128), as found: the band's sections run away within a
    // few hundred frames. At rest the peak sits at 20 Hz.
    {"Zandrik ParamEQ", 44100, 8, {{"Gain", 64}}, 0, 5000.0, 0.0},
    {"Zandrik ParamEQ", 44100, 3, {{"Gain", 64}}, 0, 5000.0, 0.0},
    // A resonant low-pass band; at rest its cutoff is 22 kHz.
    {"Zandrik ParamEQ", 44100, 8, {{"Filter Type", 3}, {"Q", 200}}, 65534, 1000.0, 0.0},
    // The 2p Filter's low-pass at Q +18 dB (raw 64), as found, at rest at 22 kHz;
    // its band-pass, at rest at about 322 Hz, and high-pass, at rest at 20 Hz.
    {"Zandrik 2p Filter", 44100, 8, {{"Q", 64}, {"Filter Type", 0}}, 65534, 1000.0, 0.0},
    {"Zandrik 2p Filter", 8000, 3, {{"Q", 64}, {"Filter Type", 1}}, 26000, filterHz(26000), q64Db},
    {"Zandrik 2p Filter", 192000, 32, {{"Q", 64}, {"Filter Type", 2}}, 0, 20000.0, 0.0},
};

// The deliverable whose machine has this name.
std::string deliverableOf(std::string const &machineName) {
  for (std::string const &name : everyDeliverable())
    if (machineName == deliverable(name).info().Name) return name;
  ADD_FAILURE() << "no deliverable holds " << machineName;
  return machineName;
}

TEST(RandomSession, PumpedSectionsWriteSilenceAndSoundAgain) {
  for (PumpCase const &c : pumpCases) {
    SCOPED_TRACE(::testing::Message() << c.machine << " at " << c.rate << " Hz, ticks of " << c.tickLength);
    MasterSettings master;
    master.samplesPerSec = c.rate;
    master.samplesPerTick = c.tickLength;
    HostedMachine host(deliverable(deliverableOf(c.machine)), master);
    host.init();
    stage(host, "Inertia", 0);
    for (Setting const &s : c.settings) stage(host, s.parameter, s.value);
    Random r(7);
    std::vector<float> block(2 * std::size_t(c.tickLength));
    int silenced = 0;
    bool restAfterSilence = false;
    for (int tick = 0; tick < 20000 && !restAfterSilence; ++tick) {
      stage(host, "Freq", tick % 2 == 0 ? 0 : 65534);
      host.tick();
      for (float &v : block) v = float(32768.0 * (2.0 * unit(r) - 1.0));
      ASSERT_TRUE(host.work(block.data(), c.tickLength, WM_READWRITE));
      ASSERT_EQ(firstNonFinite(block.data(), int(block.size())), -1) << "tick " << tick;
      // Noise never comes out of a filter as exact zeros: this block was cut.
      if (std::all_of(block.begin(), block.end(), [](float v) { return v == 0.0f; })) {
        ++silenced;
        // A few cuts in, stop right after one: the state is the guard's.
        restAfterSilence = silenced == 3;
      }
    }
    ASSERT_TRUE(restAfterSilence) << "the settings never drove the section past the ceiling";

    // The settings rest and a tone plays. Both channels start again from
    // silence: from the first frame on nothing comes out beyond what the tone's
    // onset through the resting filter gives (well under 4 times its level),
    // and after the onset the tone comes out at its level.
    stage(host, "Freq", c.restFreq);
    host.tick();
    constexpr int frames = 16384;
    double const w = 2.0 * tonePi * c.toneHz / c.rate;
    std::vector<float> tone = stereoSine(frames, w, 10000.0);
    for (int at = 0; at < frames; at += c.tickLength) {
      int const n = std::min(c.tickLength, frames - at);
      ASSERT_TRUE(host.work(tone.data() + 2 * at, n, WM_READWRITE));
      if (at + n < frames) host.tick();
    }
    ASSERT_EQ(firstNonFinite(tone.data(), int(tone.size())), -1);
    double const gain = std::pow(10.0, c.toneDb / 20.0);
    double peak = 0.0;
    for (float v : tone) peak = std::max(peak, double(std::fabs(v)));
    EXPECT_LT(peak, 4.0 * 10000.0 * gain);
    for (int channel = 0; channel < 2; ++channel) {
      double const level = toneAmplitude(tone, channel, w, frames / 2, frames / 2);
      EXPECT_NEAR(20.0 * std::log10(level / 10000.0), c.toneDb, 0.1) << "channel " << channel;
    }
  }
}

}  // namespace
