// machine-host with the two-pole filter: its attribute is listed, and --attr sets
// it before the first tick.
#include "CommandLine.h"

namespace fs = std::filesystem;

namespace {

class FilterCommandLine : public MachineHostTest {
 protected:
  // The samples of a sweep rendered with `extra` arguments.
  std::vector<float> render(std::string const &extra) {
    fs::path const out = folder / "out.wav";
    Outcome const done = run("run 'Zandrik Filter' -o '" + out.string() +
                             "' --set Freq=10000 --set Inertia=64 --set 1:Freq=60000 " + extra);
    EXPECT_EQ(done.exitCode, 0) << extra << ": " << done.err;
    std::vector<float> samples = readWave(out);
    fs::remove(out);
    return samples;
  }
};

TEST_F(FilterCommandLine, InfoListsTheAttribute) {
  Outcome const text = run("info 'Zandrik Filter'");
  EXPECT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("attribute \"Resolution (samples)\" 1..256, default 8\n"), std::string::npos) << text.out;
  Outcome const json = run("info 'Zandrik Filter' --json");
  EXPECT_NE(json.out.find("\"name\": \"Resolution (samples)\""), std::string::npos) << json.out;
}

TEST_F(FilterCommandLine, AttributeIsSetBeforeTheFirstTick) {
  std::vector<float> const plain = render("");
  ASSERT_GT(plain.size(), 1000u);
  EXPECT_EQ(render("--attr 'Resolution (samples)=8'"), plain);  // the default
  std::vector<float> const coarse = render("--attr 'Resolution (samples)=256'");
  std::vector<float> const fine = render("--attr 0=1");
  EXPECT_NE(coarse, plain);
  EXPECT_NE(fine, plain);
  EXPECT_NE(fine, coarse);
  Outcome const refused = run("run 'Zandrik Filter' -o '" + (folder / "x.wav").string() +
                              "' --attr 'Resolution (samples)=0'");
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_NE(refused.err.find("takes 1 to 256"), std::string::npos) << refused.err;
}

}  // namespace
