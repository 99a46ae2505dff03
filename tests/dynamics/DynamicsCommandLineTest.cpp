// machine-host with the dynamics machines: the side-chain file, the channel lists.
#include <algorithm>
#include <cmath>

#include "CommandLine.h"

namespace fs = std::filesystem;

namespace {

// Interleaved stereo with a different pitch per channel, about 351 Hz left and 218 Hz right at
// 44100 Hz, so swapped or merged channels would not compare equal.
std::vector<float> tone(int frames, float amplitude) {
  std::vector<float> v(2 * std::size_t(frames));
  for (std::size_t i = 0; i < std::size_t(frames); ++i) {
    v[2 * i] = amplitude * float(std::sin(0.05 * double(i)));
    v[2 * i + 1] = amplitude * float(std::sin(0.031 * double(i)));
  }
  return v;
}

using DynamicsCommandLine = MachineHostTest;

TEST_F(DynamicsCommandLine, InfoListsTheChannels) {
  for (char const *name : {"Zandrik Compressor", "Zandrik Expander"}) {
    Outcome const json = run(std::string("info '") + name + "' --json");
    EXPECT_EQ(json.exitCode, 0) << json.err;
    // Matched as literal text, line breaks and indentation included, so a change to the JSON
    // layout fails here as well as a wrong name.
    EXPECT_NE(json.out.find("\"inputs\": [\n    \"Input\",\n    \"Level\"\n  ]"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"outputs\": [\n    \"Output\"\n  ]"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"flags\": 16384"), std::string::npos);
    Outcome const text = run(std::string("info '") + name + "'");
    EXPECT_NE(text.out.find("inputs: \"Input\" \"Level\"\noutputs: \"Output\"\n"), std::string::npos) << text.out;
  }
  Outcome const plain = run("info 'Zandrik SoftClip' --json");
  EXPECT_NE(plain.out.find("\"inputs\": [\n    \"stereo\"\n  ],\n  \"outputs\": [\n    \"stereo\"\n  ]"),
            std::string::npos)
      << "a stereo effect works in place on one stereo channel: " << plain.out;
}

// The key file drives the detector: a silent key closes the expander and leaves
// the compressor at unity; a loud key pulls the compressor down; without --key the
// input keys itself.
TEST_F(DynamicsCommandLine, RunWithKey) {
  int const frames = 8000;
  std::vector<float> const input = tone(frames, 0.3f);
  writeWave(folder / "in.wav", input, 44100);
  writeWave(folder / "silent.wav", std::vector<float>(input.size(), 0.0f), 44100);
  writeWave(folder / "loud.wav", std::vector<float>(input.size(), 0.9f), 44100);

  // Each run's output is deleted once read, so a later run that writes nothing cannot pass on the
  // file of an earlier one.
  auto render = [&](std::string const &machine, std::string const &extra) {
    Outcome const done = run("run '" + machine + "' -i " + path("in.wav") + " -o " + path("out.wav") + " " + extra);
    EXPECT_EQ(done.exitCode, 0) << machine << " " << extra << ": " << done.err;
    std::vector<float> out = readWave(folder / "out.wav");
    EXPECT_EQ(out.size(), input.size()) << machine << " " << extra;
    fs::remove(folder / "out.wav");
    return out;
  };
  // The offset counts interleaved samples, not frames, and the peak is taken over both channels.
  auto peak = [](std::vector<float> const &v, std::size_t from) {
    float p = 0.0f;
    for (std::size_t i = from; i < v.size(); ++i) p = std::max(p, std::fabs(v[i]));
    return p;
  };

  EXPECT_EQ(peak(render("Zandrik Expander", "--key " + path("silent.wav")), 0), 0.0f);
  // Compared for equality, not closeness: with an empty detector and the default 0 dB output gain,
  // neither the machine nor the trip through the wave files may alter a sample.
  EXPECT_EQ(render("Zandrik Compressor", "--key " + path("silent.wav")), input) << "unity at the default settings";
  // Sample 8000 is frame 4000, about 91 ms in, long after the default attack of about 1 ms.
  std::size_t const settled = input.size() / 2;
  // As raw values, Ratio 254 is 1:inf and Threshold 100 is -14 dB, a power of about 0.04. The
  // key's power of 0.81 is some 20 times that, so the default soft knee gives a gain near
  // 1/sqrt(21.3), or 0.22, well below the half tested for.
  float const keyed =
      peak(render("Zandrik Compressor", "--set Ratio=#254 --set Threshold=#100 --key " + path("loud.wav")), settled);
  float const self = peak(render("Zandrik Compressor", "--set Ratio=#254 --set Threshold=#100"), settled);
  float const original = peak(input, settled);
  EXPECT_LT(keyed, 0.5f * original);
  // Self-keyed, the power peaks at 0.09, about 2.3 times the threshold, so the gain stays above
  // roughly 0.55: reduced, but less than with the loud key.
  EXPECT_LT(self, original);
  EXPECT_GT(self, keyed) << "the quieter input keys itself less than the loud key";
}

// The error has to name the key's own rate, and a refused run must leave no output file.
TEST_F(DynamicsCommandLine, KeyOfAnotherRateIsRefused) {
  writeWave(folder / "in.wav", tone(1000, 0.3f), 44100);
  writeWave(folder / "key.wav", tone(1000, 0.3f), 22050);
  Outcome const refused =
      run("run 'Zandrik Compressor' -i " + path("in.wav") + " -o " + path("out.wav") + " --key " + path("key.wav"));
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_NE(refused.err.find("22050"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(folder / "out.wav"));
  // No input file is given, so the complaint about reading can only concern the key.
  Outcome const missing = run("run 'Zandrik Compressor' -o " + path("out.wav") + " --key " + path("absent.wav"));
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;
}

}  // namespace
