// Every machine gives the same samples whatever lengths the host's blocks
// have, at sample rates below 44100 where the top of the frequency range lies
// at or above the Nyquist frequency (and at 44100): bands and the filter there
// changing type at ticks (a shelf at 0 dB up there, like a narrow band at
// 20 Hz, rings on for longer than an idle band's hold, so where the hold ends
// is heard), gliding, boosted and idle, one band at a time or many, each
// played in blocks of 1, 7 and 256 frames. The input
// ends in half a second of silence, played as input, so the ring-outs are
// compared too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "TestHost.h"

namespace {

// A machine and its settings as machine-host takes them: "[TICK:][TRACK.]PARAM=RAW",
// "attr NAME=VALUE" or "tracks=N"; "NYQ" in a value stands for the lowest Freq
// at or above the Nyquist frequency (the top of the range where none is).
struct BlockCase {
  char const *label;
  char const *deliverable;
  std::vector<std::string> settings;
};

void PrintTo(BlockCase const &c, std::ostream *os) { *os << c.label; }

BlockCase const cases[] = {
    {"ParamEQ LowPass to LowShelf above Nyquist",
     "Zandrik ParamEQ",
     {"3.Filter Type=3", "3:3.Freq=65534", "5:3.Filter Type=1"}},
    {"ParamEQ HighPass at Nyquist to HighShelf, LowPass, PeakEQ",
     "Zandrik ParamEQ",
     {"0.Freq=NYQ", "0.Filter Type=4", "2:0.Filter Type=2", "4:0.Filter Type=3", "6:0.Filter Type=0"}},
    {"ParamEQ boosted LowShelf at Nyquist gliding to 0 dB, then HighShelf and LowPass",
     "Zandrik ParamEQ",
     {"Inertia=40", "1.Freq=NYQ", "1.Gain=254", "1.Q=254", "1.Filter Type=1", "2:1.Gain=128", "5:1.Filter Type=2",
      "7:1.Filter Type=3"}},
    {"ParamEQ six bands at and above Nyquist, a glide step every frame",
     "Zandrik ParamEQ",
     {"tracks=6", "attr Resolution (samples)=1", "Inertia=16", "0.Freq=65534", "0.Filter Type=3", "1.Freq=NYQ",
      "1.Filter Type=4", "2.Freq=NYQ", "2.Gain=60", "3:0.Filter Type=1", "3:1.Filter Type=2", "4:2.Gain=128",
      "5:1.Filter Type=0", "6:2.Filter Type=1", "6:0.Freq=40000", "7:1.Filter Type=3"}},
    {"ParamEQ narrow boost at 20 Hz back to 0 dB, then LowPass",
     "Zandrik ParamEQ",
     {"0.Freq=0", "0.Q=254", "0.Gain=254", "3:0.Gain=128", "6:0.Filter Type=3"}},
    {"2p Filter at the top, LowPass to HighPass, AllPass, BandPass",
     "Zandrik Filter",
     {"Freq=65534", "Q=254", "Inertia=0", "2:Filter Type=2", "4:Filter Type=3", "6:Filter Type=1"}},
    {"2p Filter gliding through Nyquist while its type changes",
     "Zandrik Filter",
     {"Freq=NYQ", "Q=200", "Inertia=48", "attr Resolution (samples)=3", "1:Freq=30000", "2:Filter Type=2",
      "3:Freq=65534", "4:Filter Type=3", "6:Filter Type=0"}},
    {"ParamEQLin LowPass to LowShelf above Nyquist",
     "Zandrik ParamEQLin",
     {"attr Filter Length (ms)=20", "3.Filter Type=3", "3:3.Freq=65534", "5:3.Filter Type=1"}},
    {"ParamEQLin boosted HighShelf at Nyquist to HighPass, gliding to 0 dB, PeakEQ, LowPass",
     "Zandrik ParamEQLin",
     {"attr Filter Length (ms)=20", "Inertia=32", "1.Freq=NYQ", "1.Gain=220", "1.Filter Type=2", "2:1.Filter Type=4",
      "4:1.Gain=128", "5:1.Filter Type=0", "7:1.Filter Type=3"}},
    {"SoftClip drive and hardness", "Zandrik SoftClip", {"Drive=100", "3:Hardness=200", "5:Drive=20"}},
    {"Compressor", "Zandrik Compressor", {"Threshold=80", "Ratio=200", "3:Attack=10", "5:Release=30"}},
    {"Expander", "Zandrik Expander", {"Threshold=100", "Ratio=150", "4:Knee=0"}},
    {"Freezer", "Zandrik Freezer", {"Drift=64", "Melt=32", "2:Freeze=1", "5:Freeze=0", "6:FrameLen=60"}},
};

int const rates[] = {8000, 8358, 16000, 22050, 32000, 44100};

// The lowest Freq raw value whose frequency (20 Hz * 1100^(v / 65534)) is at
// least `hz`.
int freqAtLeast(double hz) {
  int v = int(std::ceil(65534.0 * std::log(hz / 20.0) / std::log(1100.0)));
  while (v > 0 && 20.0 * std::pow(1100.0, double(v - 1) / 65534.0) >= hz) --v;
  while (20.0 * std::pow(1100.0, double(v) / 65534.0) < hz) ++v;
  return v;
}

RunSettings runSettings(BlockCase const &c, int rate) {
  RunSettings run;
  run.master.samplesPerSec = rate;
  run.tailSeconds = 0.0;
  HostedMachine texts(deliverable(c.deliverable));
  CMachineInfo const &info = texts.info();
  std::string const nyquist = std::to_string(std::min(freqAtLeast(0.5 * rate), 65534));
  for (std::string text : c.settings) {
    if (std::size_t const at = text.find("NYQ"); at != std::string::npos) text.replace(at, 3, nyquist);
    if (text.rfind("attr ", 0) == 0)
      run.attributes.push_back(parseAttribute(info, text.substr(5)));
    else if (text.rfind("tracks=", 0) == 0)
      run.tracks = parseInteger(text.substr(7), "tracks");
    else
      run.changes.push_back(parseChange(info, text));
  }
  return run;
}

// The test signal, then half a second of silence.
StereoSignal input(int rate) {
  StereoSignal s = testSignal(rate, 1.25);
  s.samples.resize(s.samples.size() + std::size_t(rate), 0.0f);
  return s;
}

class BlockLengths : public ::testing::TestWithParam<std::tuple<BlockCase, int>> {};

TEST_P(BlockLengths, GiveTheSameSamples) {
  auto const &[c, rate] = GetParam();
  MachineLibrary const &library = deliverable(c.deliverable);
  RunSettings const run = runSettings(c, rate);
  StereoSignal const in = input(rate);
  StereoSignal const whole = render(library, run, in);
  ASSERT_EQ(whole.frames(), in.frames());
  // The last tick's changes are heard, so the case plays what it says.
  RunSettings before = run;
  int lastTick = 0;
  for (ParameterChange const &change : run.changes) lastTick = std::max(lastTick, change.tick);
  std::erase_if(before.changes, [&](ParameterChange const &change) { return change.tick == lastTick; });
  ASSERT_GE(firstMismatch(render(library, before, in).samples, whole.samples), 0)
      << "tick " << lastTick << " is not heard";
  for (int block : {1, 7}) {
    RunSettings split = run;
    split.blockFrames = block;
    StereoSignal const out = render(library, split, in);
    long long const at = firstMismatch(out.samples, whole.samples);
    EXPECT_EQ(at, -1) << "blocks of " << block << ": frame " << at / 2 << " of " << whole.frames();
  }
}

INSTANTIATE_TEST_SUITE_P(SampleRates, BlockLengths,
                         ::testing::Combine(::testing::ValuesIn(cases), ::testing::ValuesIn(rates)));

}  // namespace
