// machine-host driving the parametric equaliser: its saved window record through
// --state-in / --state-out, its band tracks, and its (absent) delay.
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "CommandLine.h"

namespace fs = std::filesystem;

namespace {

using ParamEQCommandLine = MachineHostTest;

std::string record(std::initializer_list<int> bytes) {
  std::string r;
  for (int b : bytes) r.push_back(char(b));
  return r;
}

// The record after a run: the window's placement, 16-bit little-endian, and
// whether the window was open (a record saying so opens it at Init, and it stays
// open through the run).
TEST_F(ParamEQCommandLine, SavedWindowRecord) {
  std::string const defaults = record({1, 0, 0, 0, 0, 0x96, 0x01, 0xE8, 0x00, 0});
  std::string const placed = record({1, 0x64, 0x00, 0xCE, 0xFF, 0xF4, 0x01, 0x2C, 0x01, 0});  // (100, -50), 500 by 300
  std::string const placedOpen = record({1, 0x64, 0x00, 0xCE, 0xFF, 0xF4, 0x01, 0x2C, 0x01, 1});
  struct Case {
    char const *label;
    std::string in, saved;
  };
  Case const cases[] = {
      {"no record", "", defaults},
      {"placed", placed, placed},
      {"placed, window was open", placedOpen, placedOpen},
      {"unknown format", record({2, 0x64, 0x00, 0xCE, 0xFF, 0xF4, 0x01, 0x2C, 0x01, 0}), defaults},
      {"empty", record({}), defaults},
      {"only the format byte", record({1}), defaults},
  };
  for (Case const &c : cases) {
    std::string arguments = "run 'Zandrik ParamEQ' -o " + path("out.wav") + " --state-out " + path("state.out");
    if (c.label != std::string("no record")) {
      std::ofstream(folder / "state.in", std::ios::binary) << c.in;
      arguments += " --state-in " + path("state.in");
    }
    Outcome const done = run(arguments);
    ASSERT_EQ(done.exitCode, 0) << c.label << ": " << done.err;
    EXPECT_EQ(slurp(folder / "state.out"), c.saved) << c.label;
    fs::remove(folder / "state.out");
  }
}

TEST_F(ParamEQCommandLine, TracksAreTheBands) {
  writeWave(folder / "in.wav", std::vector<float>(2 * 4410, 0.25f), 44100);
  std::string const base = "run 'Zandrik ParamEQ' -i " + path("in.wav") + " -o " + path("out.wav") + " ";
  Outcome const eight = run(base + "--tracks 8 --set 5.Gain=#200 --set '5.Filter Type=1'");
  ASSERT_EQ(eight.exitCode, 0) << eight.err;
  // A low shelf of gain 2^3 (+18 dB) lifts the constant input by that gain.
  std::vector<float> const out = readWave(folder / "out.wav");
  EXPECT_NEAR(out[2 * 4000], 0.25f * std::pow(2.0f, (200 - 128) / 24.0f), 0.01f);
  for (char const *refused : {"--tracks 3", "--tracks 17", "--set 4.Gain=#200"}) {
    Outcome const no = run(base + refused);
    EXPECT_NE(no.exitCode, 0) << refused;
    EXPECT_FALSE(no.err.empty()) << refused;
  }
}

TEST_F(ParamEQCommandLine, ReportsNoDelay) {
  Outcome const info = run("info 'Zandrik ParamEQ' --json --tracks 16");
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_EQ(nlohmann::json::parse(info.out).at("latency"), 0);
}

}  // namespace
