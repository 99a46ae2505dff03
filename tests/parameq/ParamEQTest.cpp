// Zandrik ParamEQ through the host: description, texts, About box, the saved
// window-state record, work modes, the ring-out, idle bands, exact output
// against the reference over sessions with glides, band counts, resolution and
// tick-length changes, and the ceiling on runaway output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "LargestGain.h"
#include "ReferenceEq.h"
#include "RunawayWatch.h"
#include "TestHost.h"
#include "Tone.h"
#include "TypeChangeClick.h"

namespace {

char const *const name = "Zandrik ParamEQ";
enum { pFreq = 0, pGain = 1, pQ = 2, pType = 3 };
int const pInertia = 0;

// Interleaved stereo, so two floats a frame, and the same seed gives the same samples on every
// run. The upper 16 bits of the generator less 32768 span -32768 to 32767; with level 6000, an
// upper half of 49152 gives 16384 / 32768 * 6000 = 3000.
std::vector<float> noise(int frames, uint32_t seed = 5, float level = 6000.0f) {
  std::vector<float> s(2 * std::size_t(frames));
  for (float &v : s) {
    seed = seed * 1664525u + 1013904223u;
    v = level * float(int(seed >> 16) - 32768) / 32768.0f;
  }
  return s;
}

TEST(ParamEQ, DescriptionRecord) {
  expectDescription(deliverable(name).info(),
                    {"Zandrik ParamEQ",
                     "ParamEQ",
                     66,
                     MIF_STEREO_EFFECT,
                     4,
                     16,
                     "&About...\n&Graph...",
                     {{pt_word, "Inertia", "Inertia", 0, 4096, 65535, MPF_STATE, 1}},
                     {{pt_word, "Freq", "Frequency", 0, 65534, 65535, MPF_STATE | MPF_TICK_ON_EDIT, 32768},
                      {pt_byte, "Gain", "Gain at Freq", 0, 254, 255, MPF_STATE, 128},
                      {pt_byte, "Q", "Q/slope", 0, 254, 255, MPF_STATE, 128},
                      {pt_byte, "Filter Type", "Filter Type", 0, 4, 255, MPF_STATE, 0}},
                     {{"Resolution (samples)", 1, 256, 8}}});
  HostedMachine host(deliverable(name));
  // One 16-bit global slot, then 16 packed 5-byte track records.
  auto *globals = static_cast<char *>(host.machine().GlobalVals);
  auto *tracks = static_cast<char *>(host.machine().TrackVals);
  ASSERT_NE(globals, nullptr);
  EXPECT_EQ(tracks, globals + 2);
  EXPECT_NE(host.machine().AttrVals, nullptr);
}

TEST(ParamEQ, ValueTexts) {
  InitialisedMachine host(name);
  struct Case {
    int param, value;
    char const *text;
  };
  // The texts pin the mappings: inertia is value / 16 ticks, gain doubles every 24 steps from 128
  // and Q every 32. So gain 254 is 2^(126/24), about 38.05 or 31.61 dB, and Q 192 is 2^(64/32) =
  // 4. A type past the five names, or a parameter index out of range, must come back as the plain
  // number.
  Case const cases[] = {
      {0, 1, "0.06 ticks"},
      {0, 4096, "256.00 ticks"},
      {0, 0, "0.00 ticks"},
      {0, 16, "1.00 ticks"},
      {1, 0, "20.0 Hz"},
      {1, 65534, "22000.0 Hz"},
      {1, 32768, "663.4 Hz"},
      {2, 128, "0.00 dB"},
      {2, 254, "31.61 dB"},
      {2, 0, "-32.11 dB"},
      {2, 129, "0.25 dB"},
      {3, 0, "0.06"},
      {3, 128, "1.00"},
      {3, 254, "15.32"},
      {3, 192, "4.00"},
      {4, 0, "PeakEQ"},
      {4, 1, "LowShelf"},
      {4, 2, "HighShelf"},
      {4, 3, "LowPass"},
      {4, 4, "HighPass"},
      {4, 5, "5"},
      {5, 77, "77"},
      {-1, 3, "3"},
  };
  for (Case const &c : cases) EXPECT_STREQ(host.describe(c.param, c.value), c.text) << c.param << " " << c.value;
}

#if !defined(_WIN32)
TEST(ParamEQ, AboutBox) {
  InitialisedMachine host(name);
  expectAboutBox(host, "Zandrik ParamEQ", "v1.9", 0x1040, "Response graph drawing: Ilse Marwood");
}
#endif

TEST(ParamEQ, SavedWindowState) {
  // A record is a format byte, then x, y, width and height as 16-bit values, low byte first, then
  // the open flag. The 0xf6, 0xff in the first case below is y = -10, so a negative position must
  // survive the round trip.
  std::vector<uint8_t> const fresh = {1, 0, 0, 0, 0, 0x96, 0x01, 0xe8, 0x00, 0};  // (0, 0) 406 by 232, closed
  struct Case {
    char const *what;
    std::vector<uint8_t> data;
    std::vector<uint8_t> saved;  // what Save then writes
    // Counts what Init asks for, not what was there: a first byte other than 1 ends the reading
    // after 1 byte, whereas {1} alone still has the full 10 requested and falls back to the fresh
    // record.
    int bytesRead;
  };
  Case const cases[] = {
      {"placement kept",
       {1, 0x2c, 0x01, 0xf6, 0xff, 0x58, 0x02, 0x90, 0x01, 0},
       {1, 0x2c, 0x01, 0xf6, 0xff, 0x58, 0x02, 0x90, 0x01, 0},
       10},
      // Init reopens the window, which is still open when saved.
      {"saved open", {1, 5, 0, 6, 0, 0x2c, 0x01, 0xc8, 0x00, 1}, {1, 5, 0, 6, 0, 0x2c, 0x01, 0xc8, 0x00, 1}, 10},
      {"longer data", {1, 7, 0, 8, 0, 0x2c, 0x01, 0xc8, 0x00, 0, 9, 9}, {1, 7, 0, 8, 0, 0x2c, 0x01, 0xc8, 0x00, 0}, 10},
      {"bad first byte", {2, 0x2c, 0x01, 0xf6, 0xff, 0x58, 0x02, 0x90, 0x01, 0}, fresh, 1},
      {"first byte 0", {0, 9, 9, 9, 9, 9, 9, 9, 9, 9}, fresh, 1},
      {"no data", {}, fresh, 1},
      {"format byte only", {1}, fresh, 10},
      {"cut after width", {1, 0x2c, 0x01, 0xf6, 0xff, 0x58, 0x02}, fresh, 10},
  };
  for (Case const &c : cases) {
    SCOPED_TRACE(c.what);
    HostedMachine host(deliverable(name));
    host.init(&c.data);
    EXPECT_EQ(host.savedBytesRequested(), c.bytesRead);
    EXPECT_EQ(host.save(), c.saved);
    EXPECT_EQ(HostedMachine(deliverable(name)).save(), fresh) << "before Init";
  }
  InitialisedMachine without(name);
  EXPECT_EQ(without.save(), fresh);
  EXPECT_EQ(without.savedBytesRequested(), 0);
}

TEST(ParamEQ, WorkModes) {
  InitialisedMachine host(name);
  host.setTrack(0, pGain, 200);
  host.tick();
  std::vector<float> const input = noise(100);
  std::vector<float> buffer = input;
  // The calls that must leave the samples alone come first. WM_WRITE has to be tried before the
  // WM_READWRITE call, since that one starts the ring-out and WM_WRITE would then answer true.
  EXPECT_FALSE(host.work(buffer.data(), 100, WM_NOIO));
  EXPECT_TRUE(host.work(buffer.data(), 100, WM_READ));
  EXPECT_FALSE(host.work(buffer.data(), 100, WM_WRITE)) << "no input has come yet";
  EXPECT_EQ(firstMismatch(buffer, input), -1);
  EXPECT_FALSE(host.machine().WorkMonoToStereo(buffer.data(), buffer.data(), 100, WM_READWRITE));
  EXPECT_TRUE(host.work(buffer.data(), 100, WM_READWRITE));
  EXPECT_NE(firstMismatch(buffer, input), -1);
}

// The extended interface: registered in Init, no delay, the later operation
// answered true; hiding and restoring with no window open leaves it closed.
TEST(ParamEQ, ExtendedInterface) {
  InitialisedMachine host(name);
  CMachineInterfaceEx *const ex = host.extension();
  ASSERT_NE(ex, nullptr);
  EXPECT_EQ(ex->GetLatency(), 0);
  EXPECT_TRUE(ex->ImplementsFunction(0, 0));
  ex->hideWindows(true);
  ex->hideWindows(false);
  EXPECT_EQ(host.save().back(), 0) << "no window was opened";
}

// After the input stops the bands ring out on silence for 0.25 s, the last 0.2 s
// faded block by block, then Work reports silence. A twin fed explicit silence
// gives the unfaded ring-out.
TEST(ParamEQ, RingOutLengthAndFade) {
  int const rate = 44100, tail = 11025, fade = 8820;
  MasterSettings master;
  master.samplesPerSec = rate;
  InitialisedMachine ringing(name, master), twin(name, master);
  for (HostedMachine *h : {&ringing, &twin}) {
    // The high gain and a Q of 2^(122/32), about 14, make band 0 a narrow peak that decays slowly
    // enough to be still nonzero through the unfaded part, which the check on out[0] relies on.
    h->setTrack(0, pGain, 230);
    h->setTrack(0, pQ, 250);
    h->setTrack(1, pType, 3);
    h->setTrack(1, pFreq, 40000);
    h->tick();
    std::vector<float> burst = noise(300);
    workInBlocks(*h, burst, WM_READWRITE);
  }
  int remaining = tail, blocks = 0;
  while (true) {
    std::vector<float> out(2 * 256, 123.0f), silent(2 * 256, 0.0f);
    bool const sounding = ringing.work(out.data(), 256, WM_WRITE);
    if (!sounding) break;
    // WM_READWRITE renews the twin's ring-out each time, so it never fades. It runs only when the
    // other machine sounded, which keeps both filter states in step.
    twin.work(silent.data(), 256, WM_READWRITE);
    // The factor is fixed for a block and uses the frames left before it. Block 8 starts with
    // 11025 - 2048 = 8977 left and is unfaded; block 9 has 8721 left and is scaled by 8721 / 8820,
    // about 0.989.
    float const factor = remaining < fade ? float(remaining) / float(fade) : 1.0f;
    for (float &v : silent) v *= factor;
    ASSERT_EQ(firstMismatch(out, silent), -1) << "block " << blocks;
    if (remaining >= fade) {
      EXPECT_GT(std::fabs(out[0]), 0.0f) << "unfaded part rings";
    }
    remaining -= 256;
    ++blocks;
  }
  // A block that starts with any frames left is played whole: block 43 starts with 17 left, so the
  // count rounds up to 44.
  EXPECT_EQ(blocks, (tail + 255) / 256);
  std::vector<float> after(2 * 256, 5.0f);
  EXPECT_FALSE(ringing.work(after.data(), 256, WM_WRITE));
}

// PeakEQ bands brought back to 0 dB pass audio bit for bit once their hold of
// 0.2 s has run out.
TEST(ParamEQ, IdleBandIsExactlyTransparentAfterItsHold) {
  InitialisedMachine host(name);
  host.setGlobal(pInertia, 8);
  for (int t = 0; t < 4; ++t) host.setTrack(t, pGain, 128 + 20 * t + 10);
  host.tick();
  std::vector<float> warm = noise(5512, 11);
  workInBlocks(host, warm, WM_READWRITE);
  for (int t = 0; t < 4; ++t) host.setTrack(t, pGain, 128);
  // The bands are not yet idle at this tick, since idleness is decided at a tick and the gains
  // have only begun to move back to 1. Hence the further tick after the glide.
  host.tick();
  std::vector<float> landing = noise(5512, 12);  // half a tick's glide to 0 dB
  workInBlocks(host, landing, WM_READWRITE);
  host.tick();  // finds every gain at 1: idle, hold running
  std::vector<float> held = noise(8820, 13);
  workInBlocks(host, held, WM_READWRITE);
  std::vector<float> const input = noise(4000, 14, 30000.0f);
  std::vector<float> out = input;
  workInBlocks(host, out, WM_READWRITE);
  EXPECT_EQ(firstMismatch(out, input), -1);
}

// The machine and the reference side by side, compared at every call.
struct Pair {
  HostedMachine host;
  reference::Equaliser ref;
  std::vector<reference::Track> pending = std::vector<reference::Track>(16);
  int pendingInertia = 65535;
  bool first = true;

  // The reference needs its rate before init(), which derives the hold and ring-out lengths, and
  // its tick length and resolution before steps(). numTracks(4) comes while its band count is 0,
  // which gives bands 4 to 15 their defaults; setTracks then only moves the count.
  Pair(MasterSettings const &master, int resolution, int tracks) : host(deliverable(name), master) {
    ref.rate = master.samplesPerSec;
    ref.tickLength = host.master().SamplesPerTick;
    host.setAttribute(0, resolution);
    ref.resolution = resolution;
    host.init();
    ref.init();
    ref.steps();
    ref.numTracks(4);
    setTracks(tracks);
  }
  void setTracks(int n) {
    host.setNumTracks(n);
    ref.numTracks(n);
  }
  void set(int track, int param, int value) {
    host.setTrack(track, param, value);
    reference::Track &t = pending[track];
    (param == pFreq ? t.freq : param == pGain ? t.gain : param == pQ ? t.q : t.type) = value;
  }
  void setInertia(int value) {
    host.setGlobal(pInertia, value);
    pendingInertia = value;
  }
  void tick() {
    if (first) {
      // The first tick carries every default where nothing was set.
      for (reference::Track &t : pending) {
        if (t.freq == 65535) t.freq = 32768;
        if (t.gain == 255) t.gain = 128;
        if (t.q == 255) t.q = 128;
        if (t.type == 255) t.type = 0;
      }
      if (pendingInertia == 65535) pendingInertia = 1;
      first = false;
    }
    host.tick();
    ref.tick(pending, pendingInertia);
    // Back to no-value everywhere, or the next tick would send old values again; a repeated type
    // alone would make a running glide jump to its target.
    pending.assign(16, {});
    pendingInertia = 65535;
  }
  void setResolution(int r) {
    host.setAttribute(0, r);
    ref.resolution = r;
    ref.steps();
  }
  // Does not call steps(): the reference's glides keep their step count until an inertia value or
  // a resolution change recomputes it, and the machine is held to the same.
  void setTickLength(int n) {
    host.master().SamplesPerTick = n;
    ref.tickLength = n;
  }
  // Runs one call on both; false (with a message) at the first difference.
  ::testing::AssertionResult work(std::vector<float> const &input, int mode) {
    return workAlike(host, ref, input, mode);
  }
};

// Seven setups of two rounds give 14 sessions of 36 ticks. The settings, block lengths and modes
// come from one fixed seed, so a failing session repeats exactly, but an added or removed draw
// changes everything after it.
TEST(ParamEQ, OutputIsExactOverRandomSessions) {
  struct Setup {
    int rate, tickLength, resolution, tracks;
  };
  Setup const setups[] = {{44100, 5512, 8, 4},  {44100, 900, 1, 8},  {48000, 2000, 3, 16}, {22050, 1200, 256, 6},
                          {96000, 3000, 16, 5}, {44100, 333, 5, 12}, {32000, 1500, 2, 9}};
  uint32_t seed = 4242;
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
      Pair pair(master, setup.resolution, setup.tracks);
      std::vector<float> const source = noise(30000, 77 + session, 3000.0f);
      int position = 0, tickLength = setup.tickLength;
      for (int tick = 0; tick < 36; ++tick) {
        for (int t = 0; t < 16; ++t) {
          if (next(3) == 0) pair.set(t, pFreq, int(next(65535)));
          // Many gains at 0 dB, so that bands fall idle and come back.
          if (next(3) == 0) pair.set(t, pGain, next(3) == 0 ? 128 : int(next(255)));
          if (next(5) == 0) pair.set(t, pQ, int(next(255)));
          if (next(9) == 0) pair.set(t, pType, int(next(5)));
        }
        // 0 makes glides land on their first step, while 300 is 18.75 ticks, so that later values
        // catch glides half done.
        if (next(5) == 0) pair.setInertia(int(std::vector<int>{0, 1, 8, 16, 40, 300}[next(6)]));
        if (next(12) == 0) pair.setResolution(int(next(256)) + 1);
        if (next(10) == 0) pair.setTickLength(tickLength = 200 + int(next(3000)));
        if (next(14) == 0) pair.setTracks(4 + int(next(13)));
        pair.tick();
        // Blocks of 1 to 256 frames need not line up with the resolution, so the per-band frame
        // counters must carry over from call to call.
        for (int done = 0; done < tickLength;) {
          int const frames = std::min(tickLength - done, int(next(256)) + 1);
          uint32_t const pick = next(20);
          int mode = WM_READWRITE;
          // From tick 28 on the input has stopped: four calls in five only write, so the ring-out
          // and its fade run down, and the reads between them clear the filters without renewing
          // it.
          if (tick >= 28)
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

// A type change crossfades: within 10 ms of it the output's content above
// 6 kHz stays 45 dB under the click the change makes outright (the reference
// without the fade), and before the change and after the fade the samples have
// the bits of the change made outright.
TEST(ParamEQ, TypeChangesCrossfadeWithoutAClick) {
  int const at400Hz = 28034;
  click::forEveryRow(click::typeChanges(5, {128, 200}), [&](click::TypeChange const &c, MasterSettings const &master) {
    Pair pair(master, 8, 4);
    pair.ref.fadeTypeChanges = false;
    auto const tick = [&](int k) {
      if (k == 0) {
        pair.set(0, pFreq, at400Hz);
        pair.set(0, pGain, c.level);
        pair.set(0, pType, c.from);
      }
      if (k == click::changeTick) pair.set(0, pType, c.to);
      pair.tick();
    };
    auto const work = [&](float *faded, float *outright, int frames) {
      pair.host.work(faded, frames, WM_READWRITE);
      pair.ref.work(outright, frames, WM_READWRITE);
    };
    click::Renders const r = click::render(c.rate, tick, work);
    return click::expectNoClick(r, c.rate, r.change + c.rate / 100);
  });
}

// Band 0's Freq thrown between its ends at every tick with no glide: the
// reference runs away by orders of magnitude; the machine gives its bits until
// a block passes the ceiling, which is then silence, and nothing it writes
// passes the ceiling of the band's two designs (the three idle bands' gain is 1).
TEST(ParamEQ, RunawayIsCutAtTheCeiling) {
  struct Case {
    int type, q, gain;
  };
  for (Case const c : {Case{3, 200, 128}, Case{0, 254, 254}, Case{4, 254, 128}}) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << ", Q " << c.q << ", gain " << c.gain);
    Pair pair({}, 8, 4);
    auto const bandGain = [&](int freq) {
      return largestGainBySearch(
          reference::design(c.type, reference::angle(freq, 44100), reference::quality(c.q), reference::gain(c.gain)));
    };
    double const idle =
        largestGainBySearch(reference::design(0, reference::angle(32768, 44100), reference::quality(128), 1.0));
    RunawayWatch watch(std::max(bandGain(0), bandGain(65534)) * idle * idle * idle);
    std::vector<float> const source = noise(5512, 9, 20000.0f);
    for (int tick = 0; tick < 32; ++tick) {
      if (tick == 0) {
        pair.setInertia(0);
        pair.set(0, pQ, c.q);
        pair.set(0, pGain, c.gain);
        pair.set(0, pType, c.type);
      }
      pair.set(0, pFreq, tick % 2 ? 65534 : 0);
      pair.tick();
      ASSERT_TRUE(watch.run(pair.host, pair.ref, source)) << "tick " << tick;
    }
    EXPECT_TRUE(watch.ranAway());
  }
}

// Loud output the settings make is never cut: all 16 bands at +31.6 dB on one
// frequency, reached at once or through a glide, on a full-scale sine there
// (some +500 dBFS), and their ring-out after the input stops.
TEST(ParamEQ, LoudOutputIsNeverCut) {
  int const kilohertz = 36609;
  double const w = 2.0 * reference::pi * double(reference::hertz(kilohertz)) / 44100.0;
  std::vector<float> const sine = stereoSine(5512, w, 32767.0);
  for (bool const glide : {false, true}) {
    SCOPED_TRACE(glide ? "through a glide" : "at once");
    Pair pair({}, 8, 16);
    pair.setInertia(16);
    for (int band = 0; band < 16; ++band) {
      pair.set(band, pFreq, kilohertz);
      pair.set(band, pGain, glide ? 128 : 254);
    }
    double peak = 0.0;
    for (int tick = 0; tick < 12; ++tick) {
      if (glide && tick == 1)
        for (int band = 0; band < 16; ++band) pair.set(band, pGain, 254);
      pair.tick();
      bool const input = tick < 8;
      ASSERT_TRUE(alikeInBlocks(pair.host, pair.ref, sine, input, peak)) << "tick " << tick;
    }
    EXPECT_GT(peak, 1e29);
  }
}

}  // namespace
