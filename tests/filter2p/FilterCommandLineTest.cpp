// machine-host with the two-pole filter: its attribute is listed, and --attr sets
// it before the first tick.
#include <cmath>

#include "CommandLine.h"

namespace fs = std::filesystem;

namespace {

// Each render goes through the real command line and a wave file, so renders with different
// arguments can be compared sample for sample.
class FilterCommandLine : public MachineHostTest {
 protected:
  // The samples of a sweep rendered with `extra` arguments.
  std::vector<float> render(std::string const &extra) {
    fs::path const out = folder / "out.wav";
    // The second Freq, with Inertia set, gives the filter a glide to follow. The comparisons
    // between resolutions rely on that movement.
    Outcome const done = run("run 'Zandrik Filter' -o '" + out.string() +
                             "' --set Freq=#10000 --set Inertia=#64 --set 1:Freq=#60000 " + extra);
    EXPECT_EQ(done.exitCode, 0) << extra << ": " << done.err;
    std::vector<float> samples = readWave(out);
    // Removed so that a later run that writes nothing cannot pass on old samples.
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
  // Two empty renders would compare equal, so the length is checked first.
  ASSERT_GT(plain.size(), 1000u);
  EXPECT_EQ(render("--attr 'Resolution (samples)=8'"), plain);  // the default
  std::vector<float> const coarse = render("--attr 'Resolution (samples)=256'");
  // Here the attribute is chosen by index instead of by name.
  std::vector<float> const fine = render("--attr 0=1");
  EXPECT_NE(coarse, plain);
  EXPECT_NE(fine, plain);
  EXPECT_NE(fine, coarse);
  // 0 lies just below the minimum of 1 and must be refused, not clamped.
  Outcome const refused =
      run("run 'Zandrik Filter' -o '" + (folder / "x.wav").string() + "' --attr 'Resolution (samples)=0'");
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_NE(refused.err.find("takes 1 to 256"), std::string::npos) << refused.err;
}

// --tail caps the ring-out after the input, in seconds.
TEST_F(FilterCommandLine, TailOption) {
  std::vector<float> input;
  // Inserts the same value twice per frame, left and right: 2048 frames make 4096 floats.
  for (int n = 0; n < 2048; ++n) input.insert(input.end(), 2, 0.25f * float(std::sin(0.0704 * n)));
  writeWave(folder / "in.wav", input, 44100);
  struct Case {
    char const *tail;
    std::size_t frames;
  };
  // At 44100 Hz, 0.01 s adds 441 frames and 0.1 s adds 4410; 0 stops with the input.
  for (Case const c : {Case{"0.01", 2048 + 441}, Case{"0", 2048}, Case{"0.1", 2048 + 4410}}) {
    Outcome const done = run("run 'Zandrik Filter' -i " + path("in.wav") + " -o " + path("out.wav") +
                             " --set Freq=#30000 --set Q=#120 --set 'Filter Type=1' --tail " + c.tail);
    EXPECT_EQ(done.exitCode, 0) << done.err;
    // Samples are interleaved stereo, so 2489 frames read back as 4978 values.
    EXPECT_EQ(readWave(folder / "out.wav").size(), 2 * c.frames) << c.tail;
    fs::remove(folder / "out.wav");
  }
}

}  // namespace
