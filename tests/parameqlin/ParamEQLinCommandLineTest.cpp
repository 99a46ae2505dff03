// machine-host with the linear-phase equaliser: the delay it reports after its
// first tick, under the run's rate and filter length.
#include "CommandLine.h"

namespace {

class ParamEQLinCommandLine : public MachineHostTest {};

TEST_F(ParamEQLinCommandLine, InfoReportsTheDelayOfTheFilterLength) {
  struct Case {
    char const *settings;
    int latency;
  } const cases[] = {
      {"", 1358},
      {"--attr 'Filter Length (ms)=5'", 142},
      {"--rate 22050 --attr 'Filter Length (ms)=5'", 96},
      {"--rate 192000 --attr 'Filter Length (ms)=200'", 19456},
  };
  for (Case const &c : cases) {
    Outcome const done = run(std::string("info 'Zandrik ParamEQLin' --json ") + c.settings);
    ASSERT_EQ(done.exitCode, 0) << c.settings << ": " << done.err;
    std::string const expected = "\"latency\": " + std::to_string(c.latency) + "\n";
    EXPECT_NE(done.out.find(expected), std::string::npos) << c.settings << ": " << done.out;
  }
}

}  // namespace
