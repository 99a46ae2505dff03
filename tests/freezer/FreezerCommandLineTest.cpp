// machine-host reports the freezer's delay: one frame, as the first tick sets it.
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
      {"", 1584},                                  // 36 ms at 44100 Hz
      {"--set FrameLen=0", 220},                   // 5 ms
      {"--rate 48000 --set FrameLen=254", 12000},  // 250 ms
  };
  for (Case const &c : cases) {
    Outcome const info = run(std::string("info 'Zandrik Freezer' --json ") + c.settings);
    ASSERT_EQ(info.exitCode, 0) << c.settings << ": " << info.err;
    EXPECT_EQ(nlohmann::json::parse(info.out).at("latency"), c.latency) << c.settings;
  }
}

}  // namespace
