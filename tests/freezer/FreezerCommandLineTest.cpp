// machine-host reports the freezer's delay, one frame as the first tick sets
// it, and plays the frame still in it at the end of the input as the tail.
#include <cmath>
#include <nlohmann/json.hpp>

#include "CommandLine.h"

namespace {

using FreezerCommandLine = MachineHostTest;

TEST_F(FreezerCommandLine, LatencyIsTheFrameLength) {
  struct Case {
    char const *settings;
    int latency;
  };
  Case const cases[] = {
      {"", 1584},                                   // 36 ms at 44100 Hz
      {"--set FrameLen=#0", 220},                   // 5 ms
      {"--rate 48000 --set FrameLen=#254", 12000},  // 250 ms
  };
  for (Case const &c : cases) {
    Outcome const info = run(std::string("info 'Zandrik Freezer' --json ") + c.settings);
    ASSERT_EQ(info.exitCode, 0) << c.settings << ": " << info.err;
    EXPECT_EQ(nlohmann::json::parse(info.out).at("latency"), c.latency) << c.settings;
  }
}

// On the raw timeline a short file ending in a tone comes out whole, one frame
// late, also when the frame is longer than the file; the tail ends with the
// frame, well before --tail.
TEST_F(FreezerCommandLine, AShortFileEndingInAToneComesOutWhole) {
  int const silence = 4410, tone = 1984;  // 100 ms, then 45 ms of 1 kHz up to the end
  std::vector<float> in(2 * (silence + tone), 0.0f);
  for (int i = 0; i < tone; ++i)
    in[2 * (silence + i)] = in[2 * (silence + i) + 1] = float(0.5 * std::sin(6.283185307179586 * 1000.0 * i / 44100));
  writeWave(folder / "in.wav", in, 44100);
  struct Case {
    char const *settings;
    int latency;
  };
  for (Case const c : {Case{"", 1584}, Case{"--set FrameLen=#254", 11026}}) {
    Outcome const result = run(std::string("run freezer -q -i ") + path("in.wav") + " -o " + path("out.wav") +
                               " --no-align --tail 5 " + c.settings);
    ASSERT_EQ(result.exitCode, 0) << c.settings << ": " << result.err;
    EXPECT_EQ(result.err.find("machine-host"), std::string::npos) << c.settings << ": no warning: " << result.err;
    std::vector<float> const out = readWave(folder / "out.wav");
    std::size_t const end = in.size() + 2 * std::size_t(c.latency);
    ASSERT_GE(out.size(), end) << c.settings;
    EXPECT_LT(out.size(), end + 2 * 256) << c.settings << ": the tail ends one frame after the input";
    double energyIn = 0.0, energyOut = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      float const expected = i >= 2 * std::size_t(c.latency) && i < end ? in[i - 2 * c.latency] : 0.0f;
      ASSERT_NEAR(out[i], expected, 1e-6f) << c.settings << " at " << i;
      energyOut += double(out[i]) * out[i];
    }
    for (float v : in) energyIn += double(v) * v;
    EXPECT_NEAR(energyOut / energyIn, 1.0, 1e-5) << c.settings;
  }
}

}  // namespace
