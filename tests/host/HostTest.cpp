// The stand-in host's side of the contract: loading, slots, callbacks, runs.
#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

#include "TestHost.h"

namespace fs = std::filesystem;

namespace {

TEST(Host, TickLength) {
  EXPECT_EQ(MasterSettings{}.tickLength(), 5512);
  EXPECT_EQ((MasterSettings{48000, 120, 4, 0}.tickLength()), 6000);
  EXPECT_EQ((MasterSettings{44100, 140, 8, 0}.tickLength()), 2362);
  EXPECT_EQ((MasterSettings{44100, 120, 4, 100}.tickLength()), 100);
}

TEST(Host, RejectsWhatIsNotAMachine) {
  fs::path const folder = fs::temp_directory_path() / ("zandrik-host-test-" + std::to_string(getpid()));
  fs::create_directories(folder);
  fs::path const text = folder / "not-a-library.so";
  std::ofstream(text) << "plain text\n";
  struct Case { fs::path path; char const *says; };
  Case const cases[] = {
      {folder / "missing.so", "does not exist"},
      {text, "is not a loadable machine library"},
      {MachineLibrary::programFolder() / "libuser32.so", "lacks the export GetInfo"},
  };
  for (Case const &c : cases) {
    try {
      MachineLibrary library(c.path);
      ADD_FAILURE() << c.path << " loaded";
    } catch (HostError const &e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  fs::remove_all(folder);
}

TEST(Host, LocatesDeliverablesByFileOrMachineName) {
  EXPECT_EQ(MachineLibrary::locate("Zandrik SoftClip").filename(), "Zandrik SoftClip.so");
  EXPECT_THROW(MachineLibrary::locate("Zandrik Nothing"), HostError);
}

TEST(Host, ControlChangesArriveAtTheNextTick) {
  InitialisedMachine host("Zandrik SoftClip");
  host.tick();
  CMachine *const self = host.GetThisMachine();
  host.ControlChange(self, 1, 0, 0, 254);   // Drive to 60 dB
  host.ControlChange(self, 1, 0, 9, 1);     // no such parameter: ignored
  host.ControlChange(self, 1, 0, 1, 999);   // out of range: ignored
  host.SendControlChanges(self);
  std::vector<float> buffer = {200.0f, 0.0f};
  host.work(buffer.data(), 1, WM_READWRITE);
  EXPECT_LT(buffer[0], 300.0f) << "changes wait for the tick";
  host.tick();
  buffer = {200.0f, 0.0f};
  host.work(buffer.data(), 1, WM_READWRITE);
  EXPECT_EQ(buffer[0], 32768.0f);
  EXPECT_EQ(host.controlChangesSent(), 1);
  EXPECT_STREQ(host.GetMachineName(self), "Zandrik SoftClip");
  EXPECT_NE(host.GetAuxBuffer(), nullptr);
}

TEST(Host, StagedValuesAreCheckedAgainstTheRecord) {
  InitialisedMachine host("Zandrik SoftClip");
  EXPECT_THROW(host.setGlobal(0, 256), HostError);
  EXPECT_THROW(host.setGlobal(0, -1), HostError);
  EXPECT_THROW(host.setGlobal(2, 0), HostError);
  EXPECT_NO_THROW(host.setGlobal(0, 255));  // NoValue: unchanged
}

TEST(Host, FirstTickDeliversEveryDefault) {
  InitialisedMachine host("Zandrik SoftClip");
  host.setGlobal(0, 255);  // "unchanged" cannot stand on the first tick
  host.tick();
  std::vector<float> buffer = {98304.0f, 100.0f};
  host.work(buffer.data(), 1, WM_READWRITE);
  EXPECT_EQ(buffer[0], 32768.0f) << "Drive 0 dB, the default";
  EXPECT_NEAR(buffer[1], 100.0f, 0.01f);
}

TEST(Host, SavedDataReachesInitByteForByte) {
  // The probe reads a count byte and that many bytes, and saves them back.
  MachineLibrary const probe(PROBE_MACHINE);
  struct Case { std::vector<uint8_t> given, saved; };
  Case const cases[] = {
      {{3, 'a', 0, 255}, {3, 'a', 0, 255}},
      {{2, 9, 8, 7}, {2, 9, 8}},  // what Init does not read is not saved
      {{4, 1}, {4, 1, 0, 0, 0}},  // reads past the data yield zeros
      {{}, {0}},
  };
  for (Case const &c : cases) {
    HostedMachine host(probe);
    host.init(&c.given);
    EXPECT_EQ(host.save(), c.saved) << c.given.size() << " bytes given";
  }
  HostedMachine fresh(probe);
  fresh.init();
  EXPECT_TRUE(fresh.save().empty()) << "Init without data";
}

TEST(Host, SetUpTakesTheRunsTracks) {
  MachineLibrary const probe(PROBE_MACHINE);  // 2 to 8 tracks
  CMachineInfo const &info = probe.info();
  struct Case { int tracks; std::vector<std::string> changes; int setTracks; char const *refusal; };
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
    for (std::string const &text : c.changes) settings.changes.push_back(parseChange(info, text));
    HostedMachine host(probe);
    try {
      setUp(host, settings);
      EXPECT_EQ(c.refusal, nullptr) << c.tracks << " tracks accepted";
      EXPECT_EQ(host.numTracks(), c.setTracks);
    } catch (HostError const &e) {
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
  EXPECT_EQ(byName.track, -1);
  EXPECT_EQ(byName.param, 1);
  EXPECT_EQ(byName.value, 30);
  ParameterChange const byIndex = parseChange(info, "0=254");
  EXPECT_EQ(byIndex.tick, 0);
  EXPECT_EQ(byIndex.param, 0);
  for (char const *bad : {"Drive", "Volume=3", "Drive=255x", "Drive=", "Drive=300", "x:Drive=3", "0.Drive=3", "7=1"})
    EXPECT_THROW(parseChange(info, bad), HostError) << bad;
}

TEST(Host, RenderAppliesChangesAtTickBoundaries) {
  RunSettings settings;
  settings.master.samplesPerTick = 100;
  settings.blockFrames = 64;
  settings.changes = {parseChange(deliverable("Zandrik SoftClip").info(), "2:Drive=254")};
  StereoSignal input;
  input.samples.assign(2 * 350, 500.0f);
  StereoSignal const out = render(deliverable("Zandrik SoftClip"), settings, input);
  ASSERT_EQ(out.frames(), 350) << "the clipper has no tail";
  EXPECT_LT(out.samples[2 * 199], 600.0f);
  EXPECT_EQ(out.samples[2 * 200], 32768.0f);
}

}  // namespace
