// machine-host run with several machines separated by --: the chain against
// the same machines run one after another through files, and its refusals.
#include <sndfile.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Chain.h"
#include "CommandLine.h"
#include "TestHost.h"

namespace fs = std::filesystem;

namespace {

long long numberBefore(std::string const &text, std::string const &marker) {
  std::size_t const at = text.find(marker);
  if (at == std::string::npos) return -1;
  std::size_t begin = at;
  while (begin > 0 && std::isdigit((unsigned char)text[begin - 1])) --begin;
  return std::stoll(text.substr(begin, at - begin));
}

class ChainCommand : public MachineHostTest {
 protected:
  // The latency `machine` reports after its first tick, as info prints it.
  long long latencyOf(std::string const &machine) {
    Outcome const info = run("info " + machine);
    EXPECT_EQ(info.exitCode, 0) << info.err;
    return numberBefore(info.out, " samples");
  }

  // The segments run one after another, each reading the previous one's file
  // (the first reads `input`, when given); returns the last file.
  fs::path throughFiles(std::vector<std::string> const &segments, std::string const &runWide,
                        std::string const &input) {
    std::string from = input.empty() ? "" : " -i " + input;
    for (std::size_t k = 0; k < segments.size(); ++k) {
      std::string const file = path(("step" + std::to_string(k) + ".wav").c_str());
      Outcome const step = run("run " + segments[k] + from + " -o " + file + " " + runWide);
      EXPECT_EQ(step.exitCode, 0) << segments[k] << ": " << step.err;
      from = " -i " + file;
    }
    return folder / ("step" + std::to_string(segments.size() - 1) + ".wav");
  }
};

// A WAV file's samples as doubles: a file of doubles holds every host sample exactly.
std::vector<double> readDoubles(fs::path const &path) {
  SF_INFO format{};
  SNDFILE *file = sf_open(path.c_str(), SFM_READ, &format);
  if (!file) return {};
  std::vector<double> samples(std::size_t(format.frames) * std::size_t(format.channels));
  samples.resize(std::size_t(sf_readf_double(file, samples.data(), format.frames) * format.channels));
  sf_close(file);
  return samples;
}

// Index of the first of `count` samples from `from` on whose bits differ from `expected`'s, or -1.
long long firstDifference(std::vector<double> const &got, std::vector<double> const &expected, std::size_t from,
                          std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (std::memcmp(&got[i], &expected[from + i], sizeof(double)) != 0) return (long long)i;
  return -1;
}

// A chord of two tones with a level step, on a length of whole blocks.
std::vector<float> chord(int frames) {
  std::vector<float> samples;
  for (int n = 0; n < frames; ++n) {
    double const t = double(n) / 44100.0, level = n < frames / 2 ? 0.2 : 0.8;
    double const v = level * (0.6 * std::sin(2.0 * 3.14159265358979323846 * 220.0 * t) +
                              0.4 * std::sin(2.0 * 3.14159265358979323846 * 3300.0 * t));
    samples.push_back(float(v));
    samples.push_back(float(0.7 * v));
  }
  return samples;
}

TEST_F(ChainCommand, EqualsTheMachinesRunOneAfterAnotherThroughFiles) {
  writeWave(folder / "in.wav", chord(40960), 44100);
  writeWave(folder / "key.wav", chord(30000), 44100);
  std::string const eq = "ParamEQ --set 0.Freq=#20000 --set 0.Gain=#200 --set 1.Freq=#50000 --set 1.Gain=#60";
  std::string const ringing = "'2p Filter' --set Freq=#30000 --set Q=#120 --set 'Filter Type=1'";
  long long const eqLinDelay = latencyOf("ParamEQLin --set 0.Gain=#200"), freezerDelay = latencyOf("Freezer");
  ASSERT_GT(eqLinDelay, 0);
  ASSERT_GT(freezerDelay, 0);
  struct Case {
    std::vector<std::string> segments;
    std::string runWide, input;
    long long trimmed;  // the latency the summary names as trimmed (-1: not aligned)
  };
  // Aligned (the default), each run through a file drops its own machine's
  // delay, the chain the sum at its end. With tails that end by themselves
  // within --tail, every machine hears all of the one before it both ways.
  Case const cases[] = {
      // The built-in test signal, no tail: an equaliser, dynamics, a clipper.
      {{eq, "Compressor --set Threshold=#80", "SoftClip"}, "--no-align --tail 0", "", -1},
      // Values as the machines write them, on every machine of the chain.
      {{"ParamEQ --set 0.Freq=200Hz --set 0.Gain=-6dB", "Compressor --set Threshold=-20dB --set Ratio=4:1",
        "SoftClip --set Drive=12dB"},
       "--no-align --tail 0",
       path("in.wav"),
       -1},
      // A side-chain key on the middle machine, and a track count of its own.
      {{eq + " --tracks 6 --set 5.Gain=#20",
        "Compressor --key " + path("key.wav") + " --set Threshold=#60 --set Ratio=#254", "SoftClip"},
       "--no-align --tail 0 --block 100",
       path("in.wav"),
       -1},
      // The delay of a latency machine at the end, trimmed.
      {{eq, "ParamEQLin --set 0.Gain=#200"}, "--tail 3", path("in.wav"), eqLinDelay},
      {{eq, "SoftClip", "Freezer"}, "--tail 3 --block 64", path("in.wav"), freezerDelay},
      // The delay of the first machine, through a clipper.
      {{"ParamEQLin --set 0.Gain=#200", "SoftClip --set Drive=#100"}, "--align --tail 3", path("in.wav"), eqLinDelay},
      // A ringing filter's tail goes through the machines after it, which play
      // tails of their own, all ending within --tail.
      {{eq, ringing, "SoftClip"}, "--no-align --tail 3 --tick-samples 2560", path("in.wav"), -1},
  };
  for (Case const &c : cases) {
    std::string chain;
    for (std::string const &segment : c.segments) chain += (chain.empty() ? "" : " -- ") + segment;
    SCOPED_TRACE(chain + " " + c.runWide);
    std::vector<float> const expected = readWave(throughFiles(c.segments, c.runWide, c.input));
    Outcome const chained =
        run("run -o " + path("chain.wav") + (c.input.empty() ? "" : " -i " + c.input) + " " + chain + " " + c.runWide);
    ASSERT_EQ(chained.exitCode, 0) << chained.err;
    std::vector<float> const got = readWave(folder / "chain.wav");
    ASSERT_EQ(got.size(), expected.size());
    std::size_t mismatch = 0;
    while (mismatch < got.size() && std::memcmp(&got[mismatch], &expected[mismatch], sizeof(float)) == 0) ++mismatch;
    EXPECT_EQ(mismatch, got.size()) << "first differing sample";
    if (c.runWide.find("--tail 3") != std::string::npos) {
      EXPECT_GT(numberBefore(chained.err, " frames ("), 0) << "a tail: " << chained.err;
    }
    if (c.trimmed >= 0) {
      EXPECT_EQ(numberBefore(chained.err, " frames of latency trimmed"), c.trimmed) << chained.err;
    }
  }
}

// Every machine in every place of a chain, each playing as it does alone: the
// seven machines stand in a ring and each chain is four of them in a row, so
// every machine comes first, twice in the middle and last, and every chain
// holds a delaying machine (ParamEQLin, Freezer) and a dynamics machine. The
// machines' tails end by themselves, well within the chain's one --tail. The
// files hold doubles, which carry the tiny samples of a tail and of an
// expander's start exactly (floats in the file's scale would not).
TEST_F(ChainCommand, EveryMachineInEveryPlacePlaysAsItDoesAlone) {
  int const inputFrames = 40960;
  writeWave(folder / "in.wav", chord(inputFrames), 44100);
  struct Machine {
    std::string name, settings;  // no setting here moves the machine's latency
  };
  Machine const ring[] = {
      {"ParamEQLin", "--set 0.Gain=#200 --set 0.Freq=#20000"},
      {"Compressor", "--set Threshold=-30dB --set Ratio=4:1"},
      {"SoftClip", "--set Drive=12dB"},
      {"Freezer", "--set 4:Freeze=#1 --set 9:Freeze=#0"},
      {"'2p Filter'", "--set Freq=#30000 --set Q=#120"},
      {"Expander", "--set Threshold=-14dB --set Ratio=#200"},
      {"ParamEQ", "--set 0.Freq=#20000 --set 0.Gain=#200"},
  };
  std::size_t const ringSize = std::size(ring);
  std::string const runWides[] = {"--tick-samples 2560", "--tick-samples 2560 --block 100",
                                  "--tick-samples 1500 --block 77"};
  struct Case {
    std::vector<std::size_t> machines;  // places in the ring
    std::string runWide;
    bool builtIn = false;  // the built-in test signal as input, not the chord
  };
  std::vector<Case> cases;
  for (std::size_t first = 0; first < ringSize; ++first)
    cases.push_back({{first, (first + 1) % ringSize, (first + 2) % ringSize, (first + 3) % ringSize},
                     runWides[first % std::size(runWides)]});
  // Two delaying machines in a row: aligned, the sum of their delays is trimmed.
  cases.push_back({{0, 3}, runWides[0]});
  // A dynamics machine after a clipper, on the built-in signal, as the run's defaults have it.
  cases.push_back({{2, 1}, "", true});
  cases.push_back({{2, 5}, "--block 100", true});

  long long latency[std::size(ring)];
  for (std::size_t m = 0; m < ringSize; ++m) latency[m] = latencyOf(ring[m].name);
  ASSERT_GT(latency[0], 0);
  ASSERT_GT(latency[3], 0);
  for (Case const &c : cases) {
    std::vector<std::string> segments;
    std::string chain;
    long long delay = 0;
    for (std::size_t m : c.machines) {
      segments.push_back(ring[m].name + " " + ring[m].settings);
      chain += (chain.empty() ? "" : " -- ") + segments.back();
      delay += latency[m];
    }
    std::string const runWide = c.runWide + " --subtype double";
    std::string const plain = runWide + " --no-align";
    std::string const input = c.builtIn ? "" : path("in.wav");
    SCOPED_TRACE(chain + " " + runWide);
    std::vector<double> const expected = readDoubles(throughFiles(segments, plain, input));
    std::string const from = c.builtIn ? "" : " -i " + input;
    Outcome const chained = run("run -o " + path("chain.wav") + from + " " + chain + " " + plain);
    ASSERT_EQ(chained.exitCode, 0) << chained.err;
    std::vector<double> const got = readDoubles(folder / "chain.wav");
    EXPECT_EQ(got.size() / 2, expected.size() / 2) << "frames";
    EXPECT_EQ(firstDifference(got, expected, 0, std::min(got.size(), expected.size())), -1) << "first differing sample";
    EXPECT_EQ(chained.err.find("tail was cut"), std::string::npos) << chained.err;
    long long const in = numberBefore(chained.err, " frames in");
    ASSERT_GT(in, 0) << chained.err;
    if (!c.builtIn) {
      EXPECT_EQ(in, inputFrames) << chained.err;
    }

    // Aligned, as by default, output frame n answers input frame n: the
    // input's length of the plain run from the sum of the delays on.
    Outcome const aligned = run("run -o " + path("aligned.wav") + from + " " + chain + " " + runWide);
    ASSERT_EQ(aligned.exitCode, 0) << aligned.err;
    EXPECT_EQ(numberBefore(aligned.err, " frames of latency trimmed"), delay) << aligned.err;
    std::vector<double> const lined = readDoubles(folder / "aligned.wav");
    ASSERT_EQ(lined.size(), std::size_t(2 * in));
    ASSERT_GE(expected.size(), std::size_t(2 * (delay + in)));
    EXPECT_EQ(firstDifference(lined, expected, std::size_t(2 * delay), std::size_t(2 * in)), -1)
        << "first differing sample, aligned";
  }
}

TEST_F(ChainCommand, RefusalsNameTheMachineAndLeaveNoOutput) {
  writeWave(folder / "in.wav", chord(2560), 44100);
  struct Case {
    std::string machines, says;
  };
  Case const cases[] = {
      {"ParamEQ -- -- SoftClip", "machine 2 of the chain is empty"},
      {"ParamEQ --", "machine 2 of the chain is empty"},
      {"ParamEQ -- NoSuchMachine -- SoftClip", "machine 2 of the chain: no machine 'NoSuchMachine'"},
      {"ParamEQ -- SoftClip -- Compressor --set Nothing=#3", "machine 3 of the chain: "},
      {"ParamEQ -- SoftClip --key " + path("in.wav"), "machine 2 of the chain: Zandrik SoftClip has no side-chain"},
      {"ParamEQ -- SoftClip --bogus 1", "machine 2 of the chain: --bogus is not an option a machine in a chain takes"},
      {"ParamEQ -- SoftClip Freezer", "machine 2 of the chain is 'SoftClip': 'Freezer' is more than one machine"},
  };
  for (Case const &c : cases) {
    SCOPED_TRACE(c.machines);
    Outcome const refused = run("run -i " + path("in.wav") + " -o " + path("out.wav") + " " + c.machines);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("machine-host: " + c.says), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(folder / "out.wav"));
  }
}

}  // namespace

// "-o=FILE" and "-i=FILE" name FILE, as "--output=FILE" does, alone and in a
// chain (where the option may stand in a later machine's segment).
TEST_F(ChainCommand, ShortOptionsWithEqualsNameTheFile) {
  writeWave(folder / "in.wav", chord(4096), 44100);
  std::string const in = path("in.wav"), out = path("out.wav");
  std::string const commands[] = {
      "run SoftClip -i=" + in + " -o=" + out,
      "run SoftClip -i=" + in + " -- ParamEQ -o=" + out,
  };
  std::vector<float> const expected = readWave(folder / "in.wav");
  for (std::string const &command : commands) {
    SCOPED_TRACE(command);
    fs::remove(folder / "out.wav");
    Outcome const outcome = run(command);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(readWave(folder / "out.wav").size(), expected.size());
    for (auto const &entry : fs::directory_iterator(folder))
      EXPECT_NE(entry.path().filename().string()[0], '=') << entry.path();
  }
}
