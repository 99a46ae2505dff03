// The stand-in host's side of the contract: loading, slots, callbacks, runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

#include "TestHost.h"

namespace fs = std::filesystem;

namespace {

// The length is rate · 60 / (beats per minute · ticks per beat), cut to a whole number: 2646000 /
// 480 = 5512.5 gives 5512, and 2646000 / 1120 = 2362.5 gives 2362. A fourth value other than 0
// replaces the computed length.
TEST(Host, TickLength) {
  EXPECT_EQ(MasterSettings{}.tickLength(), 5512);
  EXPECT_EQ((MasterSettings{48000, 120, 4, 0}.tickLength()), 6000);
  EXPECT_EQ((MasterSettings{44100, 140, 8, 0}.tickLength()), 2362);
  EXPECT_EQ((MasterSettings{44100, 120, 4, 100}.tickLength()), 100);
}

TEST(Host, RejectsWhatIsNotAMachine) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  fs::path const folder = fs::temp_directory_path() / ("zandrik-host-test-" + std::to_string(getpid()));
  fs::create_directories(folder);
  fs::path const text = folder / "not-a-library.so";
  std::ofstream(text) << "plain text\n";
  struct Case {
    fs::path path;
    char const *says;
  };
  // The cases fail at successive stages: no file, a file the loader rejects, and a real library
  // without the machine's export.
  Case const cases[] = {
      {folder / "missing.so", "does not exist"},
      {text, "is not a loadable machine library"},
      {MachineLibrary::programFolder() / "libdesktop.so", "lacks the export GetInfo"},
  };
  for (Case const &c : cases) {
    try {
      MachineLibrary library(c.path);
      // Reached only when the constructor did not throw, which would otherwise go unnoticed.
      ADD_FAILURE() << c.path << " loaded";
    } catch (HostError const &e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  fs::remove_all(folder);
}

TEST(Host, LocatesDeliverablesByFileOrMachineName) {
  EXPECT_EQ(MachineLibrary::locate("Zandrik SoftClip").filename(), "Zandrik SoftClip.so");
  // The machine name differs from the file name.
  EXPECT_EQ(MachineLibrary::locate("Zandrik 2p Filter").filename(), "Zandrik Filter.so");
  EXPECT_EQ(MachineLibrary::locate("Zandrik Filter").filename(), "Zandrik Filter.so");
  // A full path to a library comes back as it was given.
  fs::path const path = MachineLibrary::programFolder() / "Zandrik Compressor.so";
  EXPECT_EQ(MachineLibrary::locate(path.string()), path);
  EXPECT_THROW(MachineLibrary::locate("Zandrik Nothing"), HostError);
  EXPECT_EQ(MachineLibrary::locate("2p Filter").filename(), "Zandrik Filter.so") << "a short name names a machine too";
}

TEST(Host, ControlChangesArriveAtTheNextTick) {
  InitialisedMachine host("Zandrik SoftClip");
  host.tick();
  // The callbacks take the machine they act on, as a machine passes itself when it calls its host.
  CMachine *const self = host.GetThisMachine();
  // The arguments after the machine are group, track, parameter and value; group 1 holds the
  // global parameters.
  host.ControlChange(self, 1, 0, 0, 254);  // Drive to 60 dB
  host.ControlChange(self, 1, 0, 9, 1);    // no such parameter: ignored
  host.ControlChange(self, 1, 0, 1, 999);  // out of range: ignored
  host.SendControlChanges(self);
  std::vector<float> buffer = {200.0f, 0.0f};
  host.work(buffer.data(), 1, WM_READWRITE);
  // At the default of 0 dB the 200 passes nearly unchanged. After the next tick 60 dB multiplies
  // it by 1000, and 200000 clips to 32768.
  EXPECT_LT(buffer[0], 300.0f) << "changes wait for the tick";
  host.tick();
  // work() writes its result into the same buffer, so the input has to be set again.
  buffer = {200.0f, 0.0f};
  host.work(buffer.data(), 1, WM_READWRITE);
  EXPECT_EQ(buffer[0], 32768.0f);
  // The count is 1 although three changes were made, two of which were ignored.
  EXPECT_EQ(host.controlChangesSent(), 1);
  EXPECT_STREQ(host.GetMachineName(self), "Zandrik SoftClip");
  EXPECT_NE(host.GetAuxBuffer(), nullptr);
}

TEST(Host, StagedValuesAreCheckedAgainstTheRecord) {
  InitialisedMachine host("Zandrik SoftClip");
  // Drive takes 0 to 254, with 255 as its NoValue, so 256 and -1 fall outside and index 2 is past
  // the two parameters. Unlike ControlChange, which drops bad values silently, setGlobal throws.
  EXPECT_THROW(host.setGlobal(0, 256), HostError);
  EXPECT_THROW(host.setGlobal(0, -1), HostError);
  EXPECT_THROW(host.setGlobal(2, 0), HostError);
  EXPECT_NO_THROW(host.setGlobal(0, 255));  // NoValue: unchanged
}

TEST(Host, FirstTickDeliversEveryDefault) {
  InitialisedMachine host("Zandrik SoftClip");
  host.setGlobal(0, 255);  // "unchanged" cannot stand on the first tick
  host.tick();
  // The left sample is three times full scale and must clip. That alone would hold at 60 dB as
  // well, so the quiet right sample is what proves the gain is 1.
  std::vector<float> buffer = {98304.0f, 100.0f};
  host.work(buffer.data(), 1, WM_READWRITE);
  EXPECT_EQ(buffer[0], 32768.0f) << "Drive 0 dB, the default";
  EXPECT_NEAR(buffer[1], 100.0f, 0.01f);
}

TEST(Host, SavedDataReachesInitByteForByte) {
  // The probe reads a count byte and that many bytes, and saves them back.
  MachineLibrary const probe(PROBE_MACHINE);
  struct Case {
    std::vector<uint8_t> given, saved;
  };
  Case const cases[] = {
      {{3, 'a', 0, 255}, {3, 'a', 0, 255}},
      {{2, 9, 8, 7}, {2, 9, 8}},  // what Init does not read is not saved
      {{4, 1}, {4, 1, 0, 0, 0}},  // reads past the data yield zeros
      {{}, {0}},
  };
  for (Case const &c : cases) {
    // A new machine for each case, so that no data from an earlier Init can show up in what is
    // saved.
    HostedMachine host(probe);
    host.init(&c.given);
    EXPECT_EQ(host.save(), c.saved) << c.given.size() << " bytes given";
  }
  HostedMachine fresh(probe);
  // No data differs from empty data: given an empty vector, the probe reads a count of zero and
  // saves that one byte, while here it saves nothing.
  fresh.init();
  EXPECT_TRUE(fresh.save().empty()) << "Init without data";
}

TEST(Host, SetUpTakesTheRunsTracks) {
  MachineLibrary const probe(PROBE_MACHINE);  // 2 to 8 tracks
  CMachineInfo const &info = probe.info();
  struct Case {
    int tracks;
    std::vector<std::string> changes;
    int setTracks;
    char const *refusal;
  };
  // 0 tracks means the run does not say, and the machine gets its minimum of 2. Tracks count from
  // 0, so 7 is the last of 8 and track 2 is already too many for a run of 2.
  Case const cases[] = {
      {0, {"1.Offset=3"}, 2, nullptr},
      {8, {"7.Offset=3", "Delay=1"}, 8, nullptr},
      {0, {"2.Offset=3"}, 0, "runs 2 tracks: no track 2"},
      {5, {"5.Offset=3"}, 0, "runs 5 tracks: no track 5"},
      {1, {}, 0, "takes 2 to 8 tracks, not 1"},
      {9, {}, 0, "takes 2 to 8 tracks, not 9"},
  };
  for (Case const &c : cases) {
    RunSettings settings;
    settings.tracks = c.tracks;
    // parseChange knows just the record, where a track 2 or 5 is possible, so it accepts these. It
    // is setUp that knows the run's count and refuses; a throw here would fail the test, as it
    // lies outside the try.
    for (std::string const &text : c.changes) settings.changes.push_back(parseChange(info, text));
    HostedMachine host(probe);
    try {
      setUp(host, settings);
      EXPECT_EQ(c.refusal, nullptr) << c.tracks << " tracks accepted";
      EXPECT_EQ(host.numTracks(), c.setTracks);
    } catch (HostError const &e) {
      // A case that expects success has a null refusal, which must not reach find() below.
      ASSERT_NE(c.refusal, nullptr) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
      EXPECT_EQ(host.latency(), 0) << "refused before Init";
    }
  }
}

TEST(Host, ParsesChanges) {
  CMachineInfo const &info = deliverable("Zandrik SoftClip").info();
  ParameterChange const byName = parseChange(info, "12:Hardness=30");
  EXPECT_EQ(byName.tick, 12);
  // Hardness is a global parameter, so the change carries no track, shown as -1.
  EXPECT_EQ(byName.track, -1);
  EXPECT_EQ(byName.param, 1);
  EXPECT_EQ(byName.value, 30);
  ParameterChange const byIndex = parseChange(info, "0=254");
  EXPECT_EQ(byIndex.tick, 0);
  EXPECT_EQ(byIndex.param, 0);
  // In order: no value, an unknown name, characters after the number, an empty value, a value out
  // of range, a tick that is not a number, a track on a global parameter, and an index past the
  // last parameter.
  for (char const *bad : {"Drive", "Volume=3", "Drive=255x", "Drive=", "Drive=300", "x:Drive=3", "0.Drive=3", "7=1"})
    EXPECT_THROW(parseChange(info, bad), HostError) << bad;
}

// Names match exactly, else in any case when only one fits so; a name may hold
// the ':' and '.' that otherwise split off a tick and a track.
TEST(Host, ParameterNamesMatchInAnyCaseWhenOnlyOneFits) {
  auto const byte = [](char const *name) { return CMachineParameter{pt_byte, name, "", 0, 9, 255, 0, 0}; };
  // These are named variables because the record below holds pointers to them; they must live as
  // long as it is used.
  CMachineParameter const mix = byte("Mix"), mixUpper = byte("MIX"), level = byte("Level"), ratio = byte("Ratio 1:2"),
                          gain = byte("Gain.L");
  CMachineParameter const *parameters[] = {&mix, &mixUpper, &level, &ratio, &gain};
  CMachineAttribute const span = {"Span", 0, 9, 0}, spanUpper = {"SPAN", 0, 9, 0};
  CMachineAttribute const *attributes[] = {&span, &spanUpper};
  // The 5 and the 2 are the lengths of the two arrays and must be changed along with them. Parsing
  // needs nothing but the record, so no library is loaded.
  CMachineInfo const info = {MT_EFFECT, 1,          0,      0,   0,        5,  0,      parameters,
                             2,         attributes, "Test", "T", "nobody", "", nullptr};
  struct Case {
    char const *text;
    int tick, param;  // param -1: refused
  };
  // "Ratio 1:2=4" has to keep its colon as part of the name, while "2:ratio 1:2=4" gives up its
  // first one as the tick. "Levels" fails because a name must match whole, not just begin alike.
  Case const cases[] = {{"Mix=1", 0, 0},    {"MIX=1", 0, 1},      {"mix=1", 0, -1},  // two fit
                        {"LEVEL=1", 0, 2},  {"3:level=1", 3, 2},  {"Ratio 1:2=4", 0, 3}, {"2:ratio 1:2=4", 2, 3},
                        {"gain.l=4", 0, 4}, {"5:Gain.L=4", 5, 4}, {"Levels=1", 0, -1}};
  for (Case const &c : cases) {
    if (c.param < 0) {
      EXPECT_THROW(parseChange(info, c.text), HostError) << c.text;
      continue;
    }
    ParameterChange const change = parseChange(info, c.text);
    EXPECT_EQ(change.param, c.param) << c.text;
    EXPECT_EQ(change.tick, c.tick) << c.text;
  }
  // The result is the attribute's index and its value; the exact spelling decides between the two
  // names, as it does for parameters.
  EXPECT_EQ(parseAttribute(info, "SPAN=3"), (std::pair<int, int>{1, 3}));
  EXPECT_EQ(parseAttribute(info, "Span=3"), (std::pair<int, int>{0, 3}));
  EXPECT_THROW(parseAttribute(info, "span=3"), HostError);
}

TEST(Host, RenderAppliesChangesAtTickBoundaries) {
  RunSettings settings;
  settings.master.samplesPerTick = 100;
  // The block size does not divide the tick length, so a block has to end early for the change to
  // land on frame 200, which lies between 3 · 64 = 192 and 256.
  settings.blockFrames = 64;
  settings.changes = {parseChange(deliverable("Zandrik SoftClip").info(), "2:Drive=254")};
  StereoSignal input;
  // 350 frames is a multiple of neither 64 nor 100, so the run also ends inside a block and a
  // tick.
  input.samples.assign(2 * 350, 500.0f);
  StereoSignal const out = render(deliverable("Zandrik SoftClip"), settings, input);
  ASSERT_EQ(out.frames(), 350) << "the clipper has no tail";
  EXPECT_LT(out.samples[2 * 199], 600.0f);
  // From tick 2 on, the 500 is multiplied by 1000 and clips. Frame 199, the last of tick 1, must
  // still be near 500.
  EXPECT_EQ(out.samples[2 * 200], 32768.0f);
}

// The resonant band-pass whose tail the render tests keep: Q raw 120 (Q = 90)
// at about 500 Hz rings for most of a second after a loud sine.
RunSettings ringingFilter() {
  CMachineInfo const &info = deliverable("Zandrik Filter").info();
  RunSettings settings;
  // Four blocks of 256 fit one tick exactly; the reference loop below relies on this ratio.
  settings.master.samplesPerTick = 1024;
  settings.blockFrames = 256;
  for (char const *change : {"Freq=30000", "Q=120", "Filter Type=1"})
    settings.changes.push_back(parseChange(info, change));
  return settings;
}

StereoSignal loudSine(int frames) {
  StereoSignal s;
  // Inserts each value twice, for left and right. A step of 0.0704 radians per frame is about 494
  // Hz at 44100, close to the filter's band, so the filter is well excited.
  for (int n = 0; n < frames; ++n) s.samples.insert(s.samples.end(), 2, float(8000.0 * std::sin(0.0704 * n)));
  return s;
}

// After the input, render() keeps a stereo effect's tail: the WM_WRITE calls
// while the machine reports sound; the first call that reports silence ends the
// output. The same run by hand, call by call, is the reference.
TEST(Host, RenderKeepsTheTailUntilTheFirstSilentCall) {
  MachineLibrary const &library = deliverable("Zandrik Filter");
  RunSettings const settings = ringingFilter();
  StereoSignal const input = loudSine(2048);

  HostedMachine host(library, settings.master);
  host.init();
  // Staged before the first tick, which delivers them, as render() does with changes for tick 0.
  for (ParameterChange const &c : settings.changes) host.setGlobal(c.param, c.value);
  std::vector<float> expected;
  for (int call = 0;; ++call) {
    // The tick comes before the work call it applies to, and ticks go on through the tail.
    if (call % 4 == 0) host.tick();  // 1024 frames per tick, 256 per call
    // The 2048 input frames fill 8 calls of 256; later calls get a zeroed block and WM_WRITE.
    bool const withInput = call < 8;
    std::vector<float> block =
        withInput ? std::vector<float>(input.samples.begin() + 512 * call, input.samples.begin() + 512 * (call + 1))
                  : std::vector<float>(512, 0.0f);
    // The block of the call that reports silence is dropped, so it must not count towards the
    // expected length.
    if (!host.work(block.data(), 256, withInput ? WM_READWRITE : WM_WRITE)) break;
    expected.insert(expected.end(), block.begin(), block.end());
    // Stops a filter that never falls silent from looping forever: 1000 calls are 256000 frames,
    // nearly 6 seconds.
    ASSERT_LT(call, 1000) << "the tail does not end";
  }
  int const tailFrames = int(expected.size() / 2) - 2048;
  EXPECT_GT(tailFrames, 44100 / 4) << "a long tail";
  // Were the tail longer than render() keeps by default, the output would be cut and the
  // comparison below would fail for the wrong reason.
  EXPECT_LT(tailFrames, 2 * 44100) << "within the default tail length";

  StereoSignal const out = render(library, settings, input);
  EXPECT_EQ(out.frames(), 2048 + tailFrames);
  EXPECT_EQ(firstMismatch(out.samples, expected), -1);
}

// The tail length caps the tail to the frame; a machine that reports silence at
// once (the clipper) has none.
TEST(Host, RenderCapsTheTail) {
  MachineLibrary const &library = deliverable("Zandrik Filter");
  StereoSignal const input = loudSine(2048);
  RunSettings settings = ringingFilter();
  StereoSignal const full = render(library, settings, input);
  struct Cap {
    double seconds;
    int frames;
  };
  // 0.01 seconds is 441 frames, which is 256 + 185, so the cap has to cut inside a block. A
  // negative length counts as no tail here, whereas the command line refuses it.
  for (Cap const cap : {Cap{0.1, 4410}, Cap{0.01, 441}, Cap{0.0, 0}, Cap{-1.0, 0}}) {
    double const seconds = cap.seconds;
    settings.tailSeconds = seconds;
    StereoSignal const capped = render(library, settings, input);
    // Asserted because the copy below takes as many samples from the full run, which must be at
    // least that long.
    ASSERT_EQ(capped.frames(), 2048 + cap.frames) << seconds;
    std::vector<float> const start(full.samples.begin(), full.samples.begin() + std::ptrdiff_t(capped.samples.size()));
    EXPECT_EQ(firstMismatch(capped.samples, start), -1) << seconds;
  }
  RunSettings clipper;
  // Five seconds are allowed, yet the output ends with the input: the cap is an upper limit and
  // adds no silence.
  clipper.tailSeconds = 5.0;
  EXPECT_EQ(render(deliverable("Zandrik SoftClip"), clipper, input).frames(), 2048);
}

}  // namespace
