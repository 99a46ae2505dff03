// The plug-ins in a lilv host of ours, against the machines driven in-process
// by the stand-in host (render, or a HostedMachine stepped by hand where a run
// cannot say what the host does), bit for bit.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "MachinePlugin.h"
#include "PluginHost.h"
#include "Showcase.h"
#include "TestHost.h"
#include "Tone.h"
#include "ValueChoice.h"

namespace {

constexpr int rate = 44100;

MachineLibrary const &library(std::string const &slug) {
  static std::map<std::string, std::string> const names = {
      {"softclip", "Zandrik SoftClip"}, {"compressor", "Zandrik Compressor"}, {"expander", "Zandrik Expander"},
      {"filter", "Zandrik Filter"},     {"parameq", "Zandrik ParamEQ"},       {"parameqlin", "Zandrik ParamEQLin"},
      {"freezer", "Zandrik Freezer"}};
  return deliverable(names.at(slug));
}

// The number a value text shows, in the port's unit ("1.4368 kHz" -> 1436.8,
// "1:10.51" -> 10.51, "23 ms (1028)" -> 23); none for a named value.
std::optional<double> textNumber(std::string text) {
  if (text.rfind("1:", 0) == 0) text = text.substr(2);
  char *end = nullptr;
  double const number = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return std::nullopt;
  std::string const unit = std::string(end).substr(0, std::string(end).find(' ', 1));
  return unit == " kHz" || unit == " s" ? number * 1000.0 : number;
}

// A raw value as a port takes it: the number its own value text shows, or the
// raw value for a switch or a named value. The texts of its neighbours must
// show other numbers, so that the number stands for this raw value alone.
float portValue(HostedMachine &host, int index, int raw) {
  CMachineParameter const &p = *host.info().Parameters[index];
  if (p.Type == pt_switch) return float(raw);
  auto const numberOf = [&](int value) {
    char const *text = host.describe(index, value);
    return textNumber(text ? text : "");
  };
  std::optional<double> const number = numberOf(raw);
  if (!number) return float(raw);
  for (int neighbour : {raw - 1, raw + 1})
    if (neighbour >= lowestValue(p) && neighbour <= highestValue(p) && numberOf(neighbour) == number)
      throw std::runtime_error(std::string(p.Name) + "=" + std::to_string(raw) +
                               " reads like its neighbour: choose another value");
  return float(*number);
}

// Where the equalisers' bands start in a host (their ports' defaults), band by
// band, as each machine's texts read them (machine-host describe); the
// machines' own default puts every band at 663.4 Hz.
std::map<std::string, std::vector<std::string>> const bandStarts = {
    {"parameq",
     {"70.0 Hz", "380.0 Hz", "2000.1 Hz", "7000.0 Hz", "30.0 Hz", "160.0 Hz", "850.0 Hz", "4499.8 Hz", "45.0 Hz",
      "100.0 Hz", "250.0 Hz", "560.0 Hz", "1299.9 Hz", "3000.0 Hz", "10000.3 Hz", "16000.1 Hz"}},
    {"parameqlin",
     {"69.998 Hz", "380.01 Hz", "2.0001 kHz", "7.0000 kHz", "29.999 Hz", "160.00 Hz", "849.96 Hz", "4.4998 kHz",
      "45.002 Hz", "100.00 Hz", "249.99 Hz", "559.97 Hz", "1.2999 kHz", "3.0000 kHz", "10.0003 kHz", "16.0001 kHz"}}};

// Band `track`'s start as a change at tick 0.
ParameterChange bandStart(std::string const &slug, int track, MasterSettings const &master) {
  ValueTexts texts(library(slug), master, {});
  return parseChange(library(slug).info(), std::to_string(track) + ".Freq=" + bandStarts.at(slug)[std::size_t(track)],
                     &texts);
}

// A run's bands started where the plug-in's start, before the run's own changes.
void startBandsAsThePlugin(std::string const &slug, RunSettings &run) {
  if (!bandStarts.count(slug)) return;
  int const tracks = run.tracks > 0 ? run.tracks : library(slug).info().minTracks;
  std::vector<ParameterChange> starts;
  for (int t = 0; t < tracks; ++t) starts.push_back(bandStart(slug, t, run.master));
  run.changes.insert(run.changes.begin(), starts.begin(), starts.end());
}

// A setting on both sides: the port, and machine-host's form of it:
// "[TICK:][TRACK.]PARAM=RAW", "attr NAME=VALUE" or "tracks=N".
struct Setting {
  std::string port, text;
};

// The same settings as a run's (tick 0 unless the text says another, no tail)
// and as port writes at the frames where those ticks start.
struct Scenario {
  RunSettings run;
  BlockPlan plan;
};

Scenario scenario(std::string const &slug, std::vector<Setting> const &settings, int beatsPerMin = 120,
                  int samplesPerSec = rate) {
  Scenario s;
  s.run.tailSeconds = 0.0;
  s.run.master.samplesPerSec = samplesPerSec;
  s.run.master.beatsPerMin = beatsPerMin;
  if (beatsPerMin != 120) s.plan.beatsPerMinute = beatsPerMin;
  int const tickLength = s.run.master.tickLength();
  HostedMachine texts(library(slug));
  texts.init();
  CMachineInfo const &info = texts.info();
  ValueTexts valueTexts(library(slug), s.run.master, {});
  for (Setting const &setting : settings) {
    if (setting.text.rfind("attr ", 0) == 0) {
      auto const attribute = parseAttribute(info, setting.text.substr(5));
      s.run.attributes.push_back(attribute);
      s.plan.writes[0].emplace_back(setting.port, float(attribute.second));
    } else if (setting.text.rfind("tracks=", 0) == 0) {
      s.run.tracks = parseInteger(setting.text.substr(7), "tracks");
      s.plan.writes[0].emplace_back(setting.port, float(s.run.tracks));
    } else {
      ParameterChange const c = parseChange(info, setting.text, &valueTexts);
      s.run.changes.push_back(c);
      int const index = c.track < 0 ? c.param : info.numGlobalParameters + c.param;
      s.plan.writes[c.tick * tickLength].emplace_back(setting.port, portValue(texts, index, c.value));
    }
  }
  startBandsAsThePlugin(slug, s.run);
  return s;
}

StereoSignal signal(double seconds) { return testSignal(rate, seconds); }

// The signal with the frames from `from` to `to` silent.
StereoSignal withSilence(StereoSignal s, int from, int to) {
  std::fill(s.samples.begin() + 2 * from, s.samples.begin() + 2 * to, 0.0f);
  return s;
}

// Samples as the plug-in's ports carry them, at full scale 1 and back: values
// under 2^-111 are subnormal there and keep fewer bits (as in machine-host's
// float files).
StereoSignal atPorts(StereoSignal s) {
  for (float &v : s.samples) v = v * (1.0f / 32768.0f) * 32768.0f;
  return s;
}

::testing::AssertionResult sameBits(StereoSignal const &actual, StereoSignal const &expected) {
  if (long long const at = firstMismatch(actual.samples, expected.samples); at >= 0) {
    if (actual.samples.size() != expected.samples.size())
      return ::testing::AssertionFailure() << actual.frames() << " frames, expected " << expected.frames();
    return ::testing::AssertionFailure() << "frame " << at / 2 << " channel " << at % 2 << ": "
                                         << actual.samples[std::size_t(at)] << ", expected "
                                         << expected.samples[std::size_t(at)];
  }
  return ::testing::AssertionSuccess();
}

StereoSignal pluginRun(std::string const &slug, StereoSignal const &input, BlockPlan const &plan,
                       int samplesPerSec = rate) {
  PluginInstance plugin(slug, samplesPerSec);
  return plugin.play(input, plan);
}

// A tick's changes delivered by an extra Tick at a frame inside a tick.
struct ExtraTick {
  int frame = -1;
  std::vector<ParameterChange> changes;
};

// A track count set before a tick, and that tick's changes to its tracks.
struct TracksAt {
  int tick = -1, tracks = 0;
  std::vector<ParameterChange> changes;
};

// A Tick in a schedule; every other entry is a Work call's length.
constexpr int T = 0;

// The schedule the probe machine was played on, from its output: T for each
// Tick, and each Work call's length, in order.
std::vector<int> scheduleOf(StereoSignal const &played) {
  std::vector<int> schedule;
  float ticks = 0.0f;
  for (int frame = 0; frame < played.frames();) {
    float const length = played.samples[std::size_t(2 * frame)], seen = played.samples[std::size_t(2 * frame + 1)];
    if (!(length >= 1.0f && length <= float(played.frames() - frame) && seen >= ticks)) {
      ADD_FAILURE() << "frame " << frame << " reads as no Work call: " << length << ", " << seen;
      return schedule;
    }
    schedule.insert(schedule.end(), std::size_t(seen - ticks), T);
    ticks = seen;
    int const end = frame + int(length);
    for (; frame < end; ++frame)
      if (played.samples[std::size_t(2 * frame)] != length || played.samples[std::size_t(2 * frame + 1)] != seen) {
        ADD_FAILURE() << "frame " << frame << " is not of the Work call before it";
        return schedule;
      }
    schedule.push_back(int(length));
  }
  return schedule;
}

// The stand-in host's schedule over `frames` frames: the probe machine's
// record of a run.
std::vector<int> standInSchedule(MasterSettings const &master, int frames) {
  static MachineLibrary const probe(SCHEDULE_PROBE);
  RunSettings run;
  run.master = master;
  run.tailSeconds = 0.0;
  StereoSignal silence;
  silence.samples.assign(2 * std::size_t(frames), 0.0f);
  return scheduleOf(render(probe, run, silence));
}

// The machine played on the stand-in host's schedule of Ticks and Work calls,
// each Work call cut further where the plan's blocks start and where an extra
// tick falls, which delivers its changes there by a Tick of its own; a track
// count set before its tick. Every block is given as input, silent ones too,
// and an output the machine reports silent is written as zeros.
StereoSignal steppedRun(std::string const &slug, RunSettings const &settings, StereoSignal const &input,
                        BlockPlan const &plan, ExtraTick const &extra = {}, TracksAt const &tracksAt = {}) {
  HostedMachine host(library(slug), settings.master);
  setUp(host, settings);
  bool const multi = (host.info().Flags & MIF_MULTI_IO) != 0;
  int const frames = input.frames();
  std::vector<int> const starts = blockStarts(plan, frames);
  std::set<int> cuts(starts.begin(), starts.end());
  if (extra.frame >= 0) cuts.insert(extra.frame);
  StereoSignal output;
  output.samples.resize(input.samples.size());
  std::vector<float> block(2 * maxBlockFrames), key(2 * maxBlockFrames), out(2 * maxBlockFrames);
  int position = 0, tick = 0;
  for (int const step : standInSchedule(settings.master, frames)) {
    if (step == T) {
      if (tick == tracksAt.tick) {
        host.setNumTracks(tracksAt.tracks);
        for (ParameterChange const &c : tracksAt.changes) host.setTrack(c.track, c.param, c.value);
      }
      stageChanges(host, settings, tick++);
      host.tick();
      continue;
    }
    for (int const end = position + step; position < end;) {
      if (position == extra.frame) {
        for (ParameterChange const &c : extra.changes) {
          if (c.track < 0)
            host.setGlobal(c.param, c.value);
          else
            host.setTrack(c.track, c.param, c.value);
        }
        host.tick();
      }
      int const n = std::min(end, *cuts.upper_bound(position)) - position;
      std::copy_n(input.samples.begin() + 2 * position, 2 * n, block.begin());
      bool audible = true;
      if (multi) {
        if (plan.key) {
          std::fill(key.begin(), key.end(), 0.0f);
          int const have = std::clamp(plan.key->frames() - position, 0, n);
          if (have > 0) std::copy_n(plan.key->samples.begin() + 2 * position, 2 * have, key.begin());
        }
        float const *inputs[2] = {block.data(), plan.key ? key.data() : nullptr};
        float *outputs[1] = {out.data()};
        host.multiWork(inputs, outputs, n);
        audible = outputs[0] != nullptr;
        block = out;
      } else {
        audible = host.work(block.data(), n, WM_READWRITE);
      }
      for (int i = 0; i < 2 * n; ++i)
        output.samples[std::size_t(2 * position + i)] = audible ? block[std::size_t(i)] : 0;
      position += n;
    }
  }
  return output;
}

std::vector<int> const oddLengths = {1, 7, 255, 257, 1000, 4097};

}  // namespace

// A case as its machine and settings, in the tests' names and messages.
template <class Case>
requires requires(Case c) { c.slug; }
void PrintTo(Case const &c, std::ostream *os) {
  *os << c.slug;
  if constexpr (requires { c.settings; })
    for (Setting const &s : c.settings) *os << " " << s.text;
  if constexpr (requires { c.change; }) *os << " " << c.change.text << " +" << c.offset;
  if constexpr (requires { c.setting; }) *os << " " << c.setting.text;
  if constexpr (requires { c.useLevel; }) *os << (c.useLevel ? " keyed" : " self-keyed");
  if constexpr (requires { c.samplesPerSec; }) *os << " at " << c.samplesPerSec << " Hz";
}

// The Tick and Work calls the plug-in makes, read back from the probe machine
// at 8000 samples/s, where a tick is 1000 frames at 120 beats per minute:
// host blocks of `lengths` (in a cycle), a tempo sent in the block at a frame,
// the probe's one port changed in the block at a frame. The expected
// schedules, host block by host block, are worked out by hand: ticks every
// tick length from the first frame, the tick length set by a tempo from the
// next tick on; Work calls of at most 256 frames on a grid from each tick's
// start, cut where a host block starts; a port change inside a tick delivered
// by a Tick of its own.
struct ScheduleCase {
  std::string name;
  std::vector<int> lengths;
  std::map<int, double> tempos;
  std::set<int> changes;
  std::vector<std::vector<int>> expected;
};
std::ostream &operator<<(std::ostream &out, ScheduleCase const &c) { return out << c.name; }

class Schedule : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(Schedule, IsTheHostsTickByTick) {
  ScheduleCase const &c = GetParam();
  std::vector<int> expected;
  for (std::vector<int> const &block : c.expected) expected.insert(expected.end(), block.begin(), block.end());
  int const frames = int(std::accumulate(expected.begin(), expected.end(), 0));
  PluginInstance plugin("schedule-probe", 8000.0);
  StereoSignal played;
  played.samples.resize(2 * std::size_t(frames));
  std::vector<float> const input(2 * std::size_t(PluginInstance::maxBlock), 1.0f);
  for (int position = 0, block = 0, marks = 0; position < frames; ++block) {
    int const n = std::min(c.lengths[std::size_t(block) % c.lengths.size()], frames - position);
    if (c.changes.count(position)) plugin.set("mark", float(++marks));
    std::optional<double> tempo;
    if (auto const at = c.tempos.find(position); at != c.tempos.end()) tempo = at->second;
    plugin.run(input.data(), nullptr, played.samples.data() + 2 * std::ptrdiff_t(position), n, tempo);
    position += n;
  }
  EXPECT_EQ(scheduleOf(played), expected);
}

INSTANTIATE_TEST_SUITE_P(
    HostBlocks, Schedule,
    ::testing::Values(
        // 46.875 beats per minute: 2560-frame ticks.
        ScheduleCase{
            "blocks_of_1000_in_2560_frame_ticks",
            {1000},
            {{0, 46.875}},
            {},
            {{T, 256, 256, 256, 232}, {24, 256, 256, 256, 208}, {48, 256, 256, T, 256, 184}, {72, 256, 256, 256, 160}}},
        ScheduleCase{"blocks_of_100",
                     {100},
                     {},
                     {},
                     {{T, 100},
                      {100},
                      {56, 44},
                      {100},
                      {100},
                      {12, 88},
                      {100},
                      {68, 32},
                      {100},
                      {100},
                      {T, 100},
                      {100},
                      {56, 44}}},
        ScheduleCase{"blocks_across_tick_ends",
                     {700},
                     {},
                     {},
                     {{T, 256, 256, 188}, {68, 232, T, 256, 144}, {112, 256, 232, T, 100}, {156, 256, 256, 32}}},
        // 150 beats per minute from frame 1500: 800-frame ticks from the tick at 2000.
        ScheduleCase{"a_tempo_inside_a_tick",
                     {500},
                     {{1500, 150.0}},
                     {},
                     {{T, 256, 244},
                      {12, 256, 232},
                      {T, 256, 244},
                      {12, 256, 232},
                      {T, 256, 244},
                      {12, 256, 32, T, 200},
                      {56, 256, 188},
                      {68, 32, T, 256, 144}}},
        // Changes at 600, inside a tick, and at 1000, where one starts.
        ScheduleCase{"port_changes",
                     {200},
                     {},
                     {600, 1000},
                     {{T, 200}, {56, 144}, {112, 88}, {T, 168, 32}, {200}, {T, 200}, {56, 144}}}),
    [](::testing::TestParamInfo<ScheduleCase> const &p) { return p.param.name; });

// The stand-in host's schedule, which the hand-stepped runs take: a Tick every
// tick length and Work calls of 256 frames from each tick's start.
TEST(Schedule, OfTheStandInHost) {
  MasterSettings master;
  master.samplesPerSec = 8000;
  EXPECT_EQ(standInSchedule(master, 2500),
            (std::vector<int>{T, 256, 256, 256, 232, T, 256, 256, 256, 232, T, 256, 244}));
}

// A port change in a block that starts at a tick goes with that tick; one in a
// block inside a tick is delivered there by a Tick of its own.
struct AutomationCase {
  std::string slug;
  Setting change;  // at tick 3
  int offset;      // frames into the tick where the block with the change starts
};

class Automation : public ::testing::TestWithParam<AutomationCase> {};

TEST_P(Automation, LandsWhereTheBlockStarts) {
  AutomationCase const &c = GetParam();
  StereoSignal const input = signal(1.0);
  Scenario s = scenario(c.slug, {c.change});
  ASSERT_EQ(s.plan.writes.size(), 1u);
  // The case's change comes after the bands' starts.
  ParameterChange const change = s.run.changes.back();
  int const tickLength = s.run.master.tickLength(), tick = change.tick;
  auto const writes = s.plan.writes.begin()->second;
  s.plan.writes = {{tick * tickLength + c.offset, writes}};
  s.plan.lengths = {300};
  StereoSignal const actual = pluginRun(c.slug, input, s.plan);

  RunSettings unchanged = s.run;
  unchanged.changes.pop_back();
  StereoSignal const without = render(library(c.slug), unchanged, input);
  StereoSignal expected;
  if (c.offset == 0) {
    expected = render(library(c.slug), s.run, input);
    // The hand-stepped host agrees with the run here, where both can say it.
    EXPECT_TRUE(sameBits(steppedRun(c.slug, s.run, input, s.plan), expected));
  } else {
    ExtraTick extra{tick * tickLength + c.offset, {change}};
    extra.changes.front().tick = -1;
    expected = steppedRun(c.slug, unchanged, input, s.plan, extra);
  }
  ASSERT_FALSE(sameBits(expected, without)) << "the change is not heard";
  EXPECT_TRUE(sameBits(actual, expected));
}

INSTANTIATE_TEST_SUITE_P(BandGain, Automation,
                         ::testing::Values(AutomationCase{"parameq", {"b0_gain", "3:0.Gain=18.06dB"}, 0},
                                           AutomationCase{"parameq", {"b0_gain", "3:0.Gain=18.06dB"}, 1000},
                                           AutomationCase{"parameqlin", {"b1_gain", "3:1.Gain=-17.1dB"}, 0},
                                           AutomationCase{"parameqlin", {"b1_gain", "3:1.Gain=-17.1dB"}, 1777}));

// The dynamics machines keyed by the side-chain when use_level is on, by their
// own input when it is off (the side-chain fed all the same).
struct SideChainCase {
  std::string slug;
  std::vector<Setting> settings;
  bool useLevel;
};

class SideChain : public ::testing::TestWithParam<SideChainCase> {};

TEST_P(SideChain, KeysAsTheSwitchSays) {
  SideChainCase const &c = GetParam();
  StereoSignal const input = signal(1.0);
  // Another signal entirely: the test signal backwards, at another level.
  StereoSignal key = input;
  std::reverse(key.samples.begin(), key.samples.end());
  for (float &v : key.samples) v *= 0.25f;
  Scenario s = scenario(c.slug, c.settings);
  s.plan.writes[0].emplace_back("use_level", c.useLevel ? 1.0f : 0.0f);
  s.plan.key = &key;
  s.plan.lengths = {512};
  StereoSignal const keyed = render(library(c.slug), s.run, input, &key);
  StereoSignal const selfKeyed = render(library(c.slug), s.run, input);
  ASSERT_FALSE(sameBits(keyed, selfKeyed)) << "the key makes no difference";
  EXPECT_TRUE(sameBits(pluginRun(c.slug, input, s.plan), c.useLevel ? keyed : selfKeyed));
}

INSTANTIATE_TEST_SUITE_P(
    Dynamics, SideChain,
    ::testing::Values(SideChainCase{"compressor", {{"threshold", "Threshold=-24dB"}, {"ratio", "Ratio=10.51"}}, true},
                      SideChainCase{"compressor", {{"threshold", "Threshold=-24dB"}, {"ratio", "Ratio=10.51"}}, false},
                      SideChainCase{"expander", {{"threshold", "Threshold=-14dB"}, {"ratio", "Ratio=4.84"}}, true},
                      SideChainCase{"expander", {{"threshold", "Threshold=-14dB"}, {"ratio", "Ratio=4.84"}}, false}));

// The latency port after the first block, against GetLatency after the first
// tick of an instance set up alike.
struct LatencyCase {
  std::string slug;
  Setting setting;
};

class Latency : public ::testing::TestWithParam<LatencyCase> {};

TEST_P(Latency, IsTheMachinesAfterTheFirstTick) {
  LatencyCase const &c = GetParam();
  Scenario const s = scenario(c.slug, {c.setting});
  HostedMachine host(library(c.slug), s.run.master);
  setUp(host, s.run);
  stageChanges(host, s.run, 0);
  host.tick();
  int const expected = host.latency();
  ASSERT_GT(expected, 0);

  PluginInstance plugin(c.slug, rate);
  for (auto const &[symbol, value] : s.plan.writes.at(0)) plugin.set(symbol, value);
  std::vector<float> const input(2 * 64, 100.0f);
  std::vector<float> output(input.size());
  plugin.set("latency", -1.0f);
  plugin.run(input.data(), nullptr, output.data(), 64);
  EXPECT_EQ(plugin.get("latency"), float(expected));
}

INSTANTIATE_TEST_SUITE_P(LongMachines, Latency,
                         ::testing::Values(LatencyCase{"parameqlin", {"filter_length", "attr Filter Length (ms)=20"}},
                                           LatencyCase{"parameqlin", {"filter_length", "attr Filter Length (ms)=120"}},
                                           LatencyCase{"freezer", {"framelen", "FrameLen=109ms"}},
                                           LatencyCase{"freezer", {"framelen", "FrameLen=40ms"}}));

// The equalisers' saved window record through lilv's state: restored from a
// state holding a record X, the plug-in saves what the machine saves after
// Init with X, and plays as a run with X as its saved state.
class SavedState : public ::testing::TestWithParam<std::string> {};

TEST_P(SavedState, RoundTripsAsTheMachine) {
  std::string const slug = GetParam();
  // The equalisers' window record: format 1, then x, y, width and height as
  // little-endian 16-bit values, then 1 if the window was open. Here a window
  // moved to (-120, 75) and sized 640 x 300, closed when saved.
  std::vector<uint8_t> const saved = {1, 0x88, 0xff, 75, 0, 0x80, 0x02, 0x2c, 0x01, 0};
  HostedMachine restored(library(slug)), fresh(library(slug));
  restored.init(&saved);
  fresh.init();
  std::vector<uint8_t> const resaved = restored.save();
  ASSERT_NE(resaved, fresh.save()) << "the record is the default one";

  std::unique_ptr<LilvState, decltype(&lilv_state_free)> const holding(stateWithSavedData(slug, saved),
                                                                       lilv_state_free);
  ASSERT_NE(holding, nullptr);
  ASSERT_EQ(lilv_state_get_num_properties(holding.get()), 1u);

  Scenario const s = scenario(slug, {{"b0_gain", "0.Gain=18.06dB"}, {"b0_freq", "0.Freq=1436.8Hz"}});
  PluginInstance plugin(slug, rate);
  StereoSignal const input = signal(0.5);
  // Played for a while first: the restore starts the machine again.
  plugin.play(input, s.plan);
  plugin.restore(holding.get());
  std::unique_ptr<LilvState, decltype(&lilv_state_free)> const got(plugin.state(), lilv_state_free),
      wanted(stateWithSavedData(slug, resaved), lilv_state_free);
  ASSERT_NE(got, nullptr);
  EXPECT_TRUE(lilv_state_equals(got.get(), wanted.get())) << "saved:\n"
                                                          << stateText(got.get()) << "expected:\n"
                                                          << stateText(wanted.get());

  RunSettings run = s.run;
  run.savedState = saved;
  BlockPlan unchangedPorts = s.plan;
  unchangedPorts.writes.clear();
  EXPECT_TRUE(sameBits(plugin.play(input, unchangedPorts), render(library(slug), run, input)));
}

INSTANTIATE_TEST_SUITE_P(Equalisers, SavedState, ::testing::Values("parameq", "parameqlin"));

// The band count is ParamEQ's track count: band 6's gain is heard only when
// there are six bands or more.
class BandCount : public ::testing::TestWithParam<int> {};

TEST_P(BandCount, HearsBandSixOnlyWhenThere) {
  int const bands = GetParam();
  StereoSignal const input = signal(1.0);
  Scenario const s =
      scenario("parameq", {{"bands", "tracks=" + std::to_string(bands)}, {"b5_gain", "5.Gain=-22.08dB"}});
  RunSettings without = s.run;
  without.changes.clear();
  RunSettings six = s.run, sixWithout = without;
  six.tracks = sixWithout.tracks = std::max(6, bands);
  startBandsAsThePlugin("parameq", six);
  StereoSignal const withGain = render(library("parameq"), six, input);
  StereoSignal const withoutGain = render(library("parameq"), without, input);
  ASSERT_FALSE(sameBits(withGain, render(library("parameq"), sixWithout, input))) << "band 6's gain is not heard";
  EXPECT_TRUE(sameBits(pluginRun("parameq", input, s.plan), bands >= 6 ? withGain : withoutGain));
}

INSTANTIATE_TEST_SUITE_P(ParamEQ, BandCount, ::testing::Values(4, 5, 6, 9));

// A band that joins when the count rises plays its ports' values from that
// tick, though they were set while it was not there.
TEST(BandCount, ABandThatJoinsHearsItsPorts) {
  StereoSignal const input = signal(1.0);
  Scenario s = scenario("parameq", {{"bands", "tracks=4"}, {"b4_gain", "4.Gain=-22.08dB"}});
  int const tick = 3, tickLength = s.run.master.tickLength();
  s.plan.writes[tick * tickLength].emplace_back("bands", 6.0f);
  // Buzz's way: six tracks from tick 3, which delivers band 5's values
  // (the first to join).
  RunSettings four = s.run;
  four.changes.clear();
  HostedMachine texts(library("parameq"));
  TracksAt joining{tick, 6, {bandStart("parameq", 4, four.master), bandStart("parameq", 5, four.master)}};
  for (char const *value : {"Gain=40", "Q=128", "Filter Type=0"})
    joining.changes.push_back(parseChange(texts.info(), std::string("4.") + value));
  StereoSignal const joined = steppedRun("parameq", four, input, s.plan, {}, joining);
  ASSERT_FALSE(sameBits(joined, steppedRun("parameq", four, input, s.plan, {}, {tick, 6, {}})))
      << "band 5's gain is not heard";
  EXPECT_TRUE(sameBits(pluginRun("parameq", input, s.plan), joined));
}

// In a host the equalisers' bands start spread over the spectrum, at 0 dB:
// the ports' defaults, as lilv gives them, pick the raw values of these texts.
TEST(BandStarts, AreTheTextsOfThePortsDefaults) {
  for (std::string const slug : {"parameq", "parameqlin"}) {
    SCOPED_TRACE(slug);
    PluginInstance plugin(slug);
    MachineSession session(library(slug).path(), rate);
    session.start(nullptr, {library(slug).info().Attributes[0]->DefValue}, library(slug).info().minTracks);
    PluginLayout const layout(session);
    int const globals = session.info().numGlobalParameters;
    std::vector<std::string> freqs, gains;
    for (ControlPort const &port : layout.controls()) {
      if (port.role != ControlRole::band) continue;
      std::string const text = session.describe(globals + port.param, port.scale->raw(plugin.get(port.symbol)));
      if (port.symbol.ends_with("_freq")) freqs.push_back(text);
      if (port.symbol.ends_with("_gain")) gains.push_back(text);
    }
    EXPECT_EQ(freqs, bandStarts.at(slug));
    EXPECT_EQ(gains, std::vector<std::string>(16, slug == "parameq" ? "0.00 dB" : "0.0 dB"));
  }
}

// The presets beside the machines (machines/<folder>/presets.txt).
struct PresetCase {
  std::string slug;
  Showcase row;
};
std::ostream &operator<<(std::ostream &out, PresetCase const &c) { return out << c.slug << " " << c.row.label; }

std::vector<PresetCase> presetCases() {
  std::pair<char const *, char const *> const folders[] = {
      {"softclip", "softclip"}, {"compressor", "dynamics"},   {"expander", "dynamics"}, {"filter", "filter2p"},
      {"parameq", "parameq"},   {"parameqlin", "parameqlin"}, {"freezer", "freezer"}};
  std::vector<PresetCase> cases;
  for (auto const &[slug, folder] : folders) {
    std::filesystem::path const file = std::filesystem::path(ZANDRIK_MACHINES_DIR) / folder / "presets.txt";
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    for (Showcase const &row : parseShowcases(text.str(), file.string(), "preset"))
      if (row.deliverable == library(slug).path().stem().string()) cases.push_back({slug, row});
  }
  return cases;
}

// A preset applied through lilv plays as machine-host's run with the preset's
// own lines, read as the command line reads them (the bands it leaves alone
// where the plug-in starts them).
class Presets : public ::testing::TestWithParam<PresetCase> {};

TEST_P(Presets, PlayAsTheRunOfTheirValues) {
  PresetCase const &c = GetParam();
  StereoSignal const input = signal(1.0), key = sideChainKey(input);
  RunSettings run;
  run.tailSeconds = 0.0;
  run.master.samplesPerSec = rate;
  RunSettings const defaults = run;
  run.tracks = c.row.tracks;
  CMachineInfo const &info = library(c.slug).info();
  for (std::string const &a : c.row.attributes) run.attributes.push_back(parseAttribute(info, a));
  ValueTexts texts(library(c.slug), run.master, run.attributes);
  for (std::string const &change : c.row.changes) run.changes.push_back(parseChange(info, change, &texts));
  startBandsAsThePlugin(c.slug, run);
  StereoSignal const *const keyed = c.row.sideChain ? &key : nullptr;
  StereoSignal const expected = atPorts(render(library(c.slug), run, input, keyed));
  ASSERT_FALSE(sameBits(expected, atPorts(render(library(c.slug), defaults, input, keyed))))
      << "the preset is not heard";

  PluginInstance plugin(c.slug);
  plugin.applyPreset("urn:zandrik:lv2:" + c.slug + "#preset-" + c.row.label);
  BlockPlan plan;
  plan.key = keyed;
  EXPECT_TRUE(sameBits(plugin.play(input, plan), expected));
}

INSTANTIATE_TEST_SUITE_P(EveryMachine, Presets, ::testing::ValuesIn(presetCases()),
                         [](::testing::TestParamInfo<PresetCase> const &p) {
                           std::string name = p.param.slug + "_" + p.param.row.label;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// A machine with settings.
struct MachineCase {
  std::string slug;
  std::vector<Setting> settings;
};

// Every machine at its defaults and with settings that change its sound.
std::vector<MachineCase> const everyMachine = {
    {"softclip", {}},
    {"softclip", {{"drive", "Drive=23.6dB"}, {"hardness", "Hardness=0.787"}}},
    {"compressor", {}},
    {"compressor",
     {{"threshold", "Threshold=-24dB"},
      {"ratio", "Ratio=10.51"},
      {"knee", "Knee=0"},
      {"attack", "Attack=5.1ms"},
      {"release", "Release=16.3ms"},
      {"out_gain", "Out Gain=9dB"}}},
    {"expander", {}},
    {"expander", {{"threshold", "Threshold=-14dB"}, {"ratio", "Ratio=4.84"}}},
    {"filter", {}},
    {"filter",
     {{"freq", "Freq=493.53Hz"},
      {"q", "Q=31.61"},
      {"filter_type", "Filter Type=2"},
      {"inertia", "Inertia=4ticks"},
      {"resolution", "attr Resolution (samples)=4"}}},
    {"parameq", {}},
    {"parameq",
     {{"bands", "tracks=6"},
      {"b0_freq", "0.Freq=12177.2Hz"},
      {"b0_gain", "0.Gain=18.06dB"},
      {"b0_filter_type", "0.Filter Type=1"},
      {"b5_gain", "5.Gain=-22.08dB"},
      {"inertia", "Inertia=2"},
      {"resolution", "attr Resolution (samples)=3"}}},
    {"parameqlin", {}},
    {"parameqlin",
     {{"b1_freq", "1.Freq=1436.8Hz"}, {"b1_gain", "1.Gain=-17.1dB"}, {"filter_length", "attr Filter Length (ms)=20"}}},
    {"freezer", {}},
    {"freezer",
     {{"freeze", "Freeze=1"},
      {"drift", "Drift=0.5"},
      {"melt", "Melt=0.25"},
      {"dry", "Dry=1.3dB"},
      {"freezed", "Freezed=4.5dB"}}}};

// Blocks of any length give what the stand-in host's 256-frame blocks give.
class OddBlocks : public ::testing::TestWithParam<MachineCase> {};

TEST_P(OddBlocks, PlayAsWholeBlocks) {
  MachineCase const &c = GetParam();
  StereoSignal const input = signal(1.0);
  for (int i = 0; i < input.frames(); ++i)
    ASSERT_FALSE(input.samples[std::size_t(2 * i)] == 0.0f && input.samples[std::size_t(2 * i + 1)] == 0.0f)
        << "frame " << i << " of the input is silent";
  Scenario s = scenario(c.slug, c.settings);
  s.plan.lengths = oddLengths;
  EXPECT_TRUE(sameBits(pluginRun(c.slug, input, s.plan), render(library(c.slug), s.run, input)));
}

INSTANTIATE_TEST_SUITE_P(EveryMachine, OddBlocks, ::testing::ValuesIn(everyMachine));

// Below 44100 samples/s, bands and the filter above the Nyquist frequency
// changing type (a band's hold ends inside a block there): host blocks of
// every frame, of 7 frames, split anywhere, and whole, play as the stand-in
// host's.
struct LowRateCase {
  std::string slug;
  int samplesPerSec;
  std::vector<Setting> settings;
};

class LowRates : public ::testing::TestWithParam<LowRateCase> {};

TEST_P(LowRates, PlayAsWholeBlocks) {
  LowRateCase const &c = GetParam();
  StereoSignal const input = testSignal(c.samplesPerSec, 1.5);
  Scenario s = scenario(c.slug, c.settings, 120, c.samplesPerSec);
  StereoSignal const expected = atPorts(render(library(c.slug), s.run, input));
  for (std::vector<int> const &lengths : {oddLengths, {1}, {7}, {PluginInstance::maxBlock}}) {
    s.plan.lengths = lengths;
    EXPECT_TRUE(sameBits(pluginRun(c.slug, input, s.plan, c.samplesPerSec), expected))
        << "blocks of " << lengths.front() << (lengths.size() > 1 ? " and on" : "");
  }
}

std::vector<Setting> const lowPassToShelf = {
    {"b3_filter_type", "3.Filter Type=3"}, {"b3_freq", "3:3.Freq=22kHz"}, {"b3_filter_type", "5:3.Filter Type=1"}};

INSTANTIATE_TEST_SUITE_P(AboveNyquist, LowRates,
                         ::testing::Values(LowRateCase{"parameq", 8000, lowPassToShelf},
                                           LowRateCase{"parameq", 22050, lowPassToShelf},
                                           LowRateCase{"parameq", 32000, lowPassToShelf},
                                           LowRateCase{"parameq",
                                                       16000,
                                                       {{"b0_freq", "0.Freq=12178.5Hz"},
                                                        {"b0_filter_type", "0.Filter Type=4"},
                                                        {"b0_filter_type", "2:0.Filter Type=2"},
                                                        {"b0_filter_type", "4:0.Filter Type=3"},
                                                        {"b0_filter_type", "6:0.Filter Type=0"}}},
                                           LowRateCase{"parameqlin", 22050, lowPassToShelf},
                                           LowRateCase{"filter",
                                                       22050,
                                                       {{"freq", "Freq=22kHz"},
                                                        {"q", "Q=69.24"},
                                                        {"filter_type", "2:Filter Type=2"},
                                                        {"filter_type", "4:Filter Type=3"},
                                                        {"filter_type", "6:Filter Type=1"}}}));

// Silent input is the machine's input, as machine-host feeds it (Buzz would
// hand it over as none): through a gap the plug-in plays what the run plays,
// tails, releases and frozen sound included, whatever the host's blocks.
class SilentInput : public ::testing::TestWithParam<MachineCase> {};

TEST_P(SilentInput, PlaysAsTheRun) {
  MachineCase const &c = GetParam();
  StereoSignal const input = withSilence(signal(1.5), 20000, 42000);
  Scenario s = scenario(c.slug, c.settings);
  s.plan.lengths = {1000, 333, 1, 4097};
  // Tails decay in the gap to values the ports round.
  EXPECT_TRUE(sameBits(pluginRun(c.slug, input, s.plan), atPorts(render(library(c.slug), s.run, input))));
}

INSTANTIATE_TEST_SUITE_P(EveryMachine, SilentInput, ::testing::ValuesIn(everyMachine));

// The Compressor as a DAW user sets it, over a second of tone, two seconds of
// digital silence and the tone again: it releases in the silence, so the tone
// comes back at the gain it met the first time, not at the reduction it had
// reached (a detector held through the silence gives that).
TEST(SilentInput, TheCompressorReleasesThroughIt) {
  int const second = rate, window = rate / 200;  // 5 ms
  StereoSignal input;
  input.samples = stereoSine(4 * second, binFrequency(1000, rate), 0.5 * 32768.0);
  input = withSilence(input, second, 3 * second);
  Scenario const s = scenario("compressor", {{"threshold", "Threshold=-30dB"},
                                             {"ratio", "Ratio=1:10"},
                                             {"attack", "Attack=10ms"},
                                             {"release", "Release=50ms"}});
  StereoSignal const output = pluginRun("compressor", input, s.plan);
  auto const gain = [&](int from, int frames) {
    double in = 0.0, out = 0.0;
    for (std::size_t i = 2 * std::size_t(from); i < 2 * std::size_t(from + frames); ++i) {
      in += double(input.samples[i]) * input.samples[i];
      out += double(output.samples[i]) * output.samples[i];
    }
    return 10.0 * std::log10(out / in);
  };
  double const first = gain(0, window), reached = gain(second - rate / 10, rate / 10);
  ASSERT_GT(first, reached + 6.0) << "the onset does not show the release";
  EXPECT_NEAR(gain(3 * second, window), first, 1.0) << "reduction reached before the silence: " << reached << " dB";
}

// A tempo sent in the first block sets the tick length from the first tick.
class Tempo : public ::testing::TestWithParam<MachineCase> {};

TEST_P(Tempo, FromTheFirstBlock) {
  MachineCase const &c = GetParam();
  StereoSignal const input = signal(1.0);
  Scenario const fast = scenario(c.slug, c.settings, 140);
  StereoSignal const expected = render(library(c.slug), fast.run, input);
  ASSERT_FALSE(sameBits(expected, render(library(c.slug), scenario(c.slug, c.settings).run, input)))
      << "the tempo is not heard";
  EXPECT_TRUE(sameBits(pluginRun(c.slug, input, fast.plan), expected));
}

INSTANTIATE_TEST_SUITE_P(
    Gliding, Tempo,
    ::testing::Values(MachineCase{"parameq", {{"inertia", "Inertia=2"}, {"b0_gain", "2:0.Gain=18.06dB"}}},
                      MachineCase{"filter", {{"inertia", "Inertia=4ticks"}, {"freq", "2:Freq=493.53Hz"}}}));

// A host that runs with flush-to-zero, denormals read as zero and rounding
// toward zero gets the very samples of one that does not, and its own
// environment back from every run.
TEST(FloatEnvironment, IsTheMachinesInsideAndTheHostsAfter) {
  unsigned const perturbed = (_mm_getcsr() & ~0x6000u) | 0x8040u | 0x6000u;
  // A silence, and in it samples that are subnormal at the plug-in's ports.
  StereoSignal input = withSilence(signal(1.0), 20000, 44100);
  for (int i = 30000; i < 31000; ++i) input.samples[std::size_t(2 * i)] = i % 2 ? 3e-36f : -3e-36f;
  for (char const *slug : {"filter", "parameq", "compressor"}) {
    SCOPED_TRACE(slug);
    BlockPlan const plan = scenario(slug, {}).plan;
    StereoSignal const plain = pluginRun(slug, input, plan);
    PluginInstance plugin(slug, rate);
    plugin.runInEnvironment(perturbed);
    EXPECT_TRUE(sameBits(plugin.play(input, plan), plain));
    EXPECT_TRUE(plugin.environmentKept());
  }
}

// Activated again, an instance plays as a new one: nothing of what it played
// before is heard (the freezer's frames, the filter's ring, the glides). The
// settings are all at the first tick, where the ports still hold them.
TEST(Activation, StartsOver) {
  StereoSignal const input = signal(1.0), other = withSilence(signal(0.5), 0, 5000);
  for (MachineCase const &c : std::vector<MachineCase>{{"freezer", {{"freeze", "Freeze=1"}, {"melt", "Melt=0.25"}}},
                                                       {"filter", {{"freq", "Freq=493.53Hz"}, {"q", "Q=31.61"}}},
                                                       {"parameqlin", {{"b0_gain", "0.Gain=18.06dB"}}}}) {
    SCOPED_TRACE(c.slug);
    Scenario const s = scenario(c.slug, c.settings);
    StereoSignal const fresh = pluginRun(c.slug, input, s.plan);
    PluginInstance plugin(c.slug, rate);
    plugin.play(other, s.plan);
    plugin.reactivate();
    EXPECT_TRUE(sameBits(plugin.play(input, s.plan), fresh));
  }
}

namespace {

// The first control port whose scale differs between two layouts of a
// plug-in (empty: none): its range and default, kind, unit and ends, and every
// raw value's port value and label.
std::string scaleDifference(PluginLayout const &a, PluginLayout const &b) {
  if (a.controls().size() != b.controls().size()) return "the number of control ports";
  for (std::size_t k = 0; k < a.controls().size(); ++k) {
    ControlPort const &p = a.controls()[k], &q = b.controls()[k];
    if (p.symbol != q.symbol || !p.scale != !q.scale || p.minimum != q.minimum || p.maximum != q.maximum ||
        p.defaultValue != q.defaultValue)
      return p.symbol;
    if (!p.scale) continue;
    PortScale const &x = *p.scale, &y = *q.scale;
    if (x.kind() != y.kind() || x.unit() != y.unit() || x.logarithmic() != y.logarithmic() ||
        x.lowest() != y.lowest() || x.highest() != y.highest())
      return p.symbol;
    for (int raw = x.lowest(); raw <= x.highest(); ++raw)
      if (x.value(raw) != y.value(raw) || x.label(raw) != y.label(raw))
        return p.symbol + " at raw " + std::to_string(raw);
  }
  return "";
}

MachinePlugin const &machinePlugin(PluginInstance const &instance) {
  return *static_cast<MachinePlugin const *>(instance.handle());
}

}  // namespace

// Instances made on several threads at once, as LV2 lets a host make them,
// read the machine's value texts (one buffer per library) one at a time: every
// one builds the port scales of an instance made alone, and plays as it does
// with every parameter port set alike.
class InstanceThreads : public ::testing::TestWithParam<std::string> {};

TEST_P(InstanceThreads, MadeAtOnceAsOneMadeAlone) {
  std::string const slug = GetParam();
  constexpr int threads = 4, each = 25;
  PluginInstance alone(slug, rate);
  PluginLayout const &reference = machinePlugin(alone).layout();
  // Settings away from the defaults, so that every parameter's scale is heard.
  std::vector<std::pair<std::string, float>> ports;
  for (ControlPort const &p : reference.controls())
    if (p.scale)
      ports.emplace_back(p.symbol,
                         p.scale->value(p.scale->lowest() + 2 * (p.scale->highest() - p.scale->lowest()) / 5));
  StereoSignal const input = signal(0.25);
  auto const play = [&](PluginInstance &instance) {
    for (auto const &[symbol, value] : ports) instance.set(symbol, value);
    return instance.play(input);
  };
  StereoSignal const expected = play(alone);

  LV2_Descriptor const *descriptor = alone.descriptor();
  std::string const bundle = alone.bundlePath();
  std::vector<LV2_Handle> made(std::size_t(threads * each), nullptr);
  {
    std::latch start(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([&, t] {
        start.arrive_and_wait();
        for (int i = 0; i < each; ++i)
          made[std::size_t(t * each + i)] =
              descriptor->instantiate(descriptor, rate, bundle.c_str(), PluginWorld::get().features());
      });
    for (std::thread &w : workers) w.join();
  }
  std::vector<std::unique_ptr<PluginInstance>> instances;
  for (LV2_Handle handle : made)
    if (handle) instances.push_back(std::make_unique<PluginInstance>(slug, descriptor, handle));
  ASSERT_EQ(instances.size(), made.size()) << "instances not made";
  int differing = 0;
  for (std::size_t i = 0; i < instances.size(); ++i) {
    std::string const difference = scaleDifference(machinePlugin(*instances[i]).layout(), reference);
    bool const sameSound = sameBits(play(*instances[i]), expected);
    if (difference.empty() && sameSound) continue;
    if (differing++ == 0)
      ADD_FAILURE() << "instance " << i << ": " << (difference.empty() ? "its sound" : "the scale of " + difference);
  }
  EXPECT_EQ(differing, 0) << "of " << instances.size();
}

INSTANTIATE_TEST_SUITE_P(EveryPlugin, InstanceThreads,
                         ::testing::Values("softclip", "compressor", "expander", "filter", "parameq", "parameqlin",
                                           "freezer"));

// Port indexes past the last port, however large, are not the plug-in's: a
// host that connects one changes nothing (and writes nowhere).
TEST(ConnectPort, IgnoresIndexesPastTheLastPort) {
  StereoSignal const input = signal(1.0);
  PluginInstance plugin("parameq");
  StereoSignal const before = plugin.play(input);
  plugin.reactivate();
  float stray = 1e30f;
  uint32_t const count = lilv_plugin_get_num_ports(plugin.plugin());
  for (uint32_t const port : {count, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
    plugin.descriptor()->connect_port(plugin.handle(), port, &stray);
  EXPECT_TRUE(sameBits(plugin.play(input), before));
}
