// machine-host with the dynamics machines: the side-chain file, the channel lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string slurp(fs::path const &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void put32(std::string &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xff);
}
void put16(std::string &out, uint32_t v) {
  for (int i = 0; i < 2; ++i) out += char((v >> (8 * i)) & 0xff);
}
uint32_t get32(std::string const &s, std::size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(s[at + i]);
  return v;
}

// A stereo 32-bit float WAV at full scale 1.0.
void writeWave(fs::path const &path, std::vector<float> const &samples, int rate) {
  std::string data(samples.size() * 4, '\0');
  std::memcpy(data.data(), samples.data(), data.size());
  std::string file = "RIFF";
  put32(file, uint32_t(36 + data.size()));
  file += "WAVEfmt ";
  put32(file, 16);
  put16(file, 3);  // IEEE float
  put16(file, 2);
  put32(file, uint32_t(rate));
  put32(file, uint32_t(rate * 8));
  put16(file, 8);
  put16(file, 32);
  file += "data";
  put32(file, uint32_t(data.size()));
  file += data;
  std::ofstream(path, std::ios::binary) << file;
}

// The samples of a 32-bit float WAV, whatever chunks precede its data.
std::vector<float> readWave(fs::path const &path) {
  std::string const file = slurp(path);
  for (std::size_t at = 12; at + 8 <= file.size();) {
    uint32_t const size = get32(file, at + 4);
    if (file.compare(at, 4, "data") == 0) {
      std::vector<float> samples(std::min<std::size_t>(size, file.size() - at - 8) / 4);
      std::memcpy(samples.data(), file.data() + at + 8, samples.size() * 4);
      return samples;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

std::vector<float> tone(int frames, float amplitude) {
  std::vector<float> v(2 * std::size_t(frames));
  for (int i = 0; i < frames; ++i) {
    v[2 * i] = amplitude * float(std::sin(0.05 * i));
    v[2 * i + 1] = amplitude * float(std::sin(0.031 * i));
  }
  return v;
}

class DynamicsCommandLine : public ::testing::Test {
 protected:
  fs::path folder;
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("zandrik-dyn-cli-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  struct Outcome {
    int exitCode;
    std::string out, err;
  };
  Outcome run(std::string const &arguments) {
    std::string const command = std::string("'") + MACHINE_HOST + "' " + arguments + " >'" +
                                (folder / "stdout").string() + "' 2>'" + (folder / "stderr").string() + "'";
    int const status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(folder / "stdout"), slurp(folder / "stderr")};
  }
  std::string path(char const *name) { return "'" + (folder / name).string() + "'"; }
};

TEST_F(DynamicsCommandLine, InfoListsTheChannels) {
  for (char const *name : {"Zandrik Compressor", "Zandrik Expander"}) {
    Outcome const json = run(std::string("info '") + name + "' --json");
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(json.out.find("\"inputs\": [\n    \"Input\",\n    \"Level\"\n  ]"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"outputs\": [\n    \"Output\"\n  ]"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"flags\": 16384"), std::string::npos);
    Outcome const text = run(std::string("info '") + name + "'");
    EXPECT_NE(text.out.find("inputs: \"Input\" \"Level\"\noutputs: \"Output\"\n"), std::string::npos) << text.out;
  }
  Outcome const plain = run("info 'Zandrik SoftClip' --json");
  EXPECT_EQ(plain.out.find("\"inputs\""), std::string::npos) << "a stereo effect has no channel lists";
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

  auto render = [&](std::string const &machine, std::string const &extra) {
    Outcome const done = run("run '" + machine + "' -i " + path("in.wav") + " -o " + path("out.wav") + " " + extra);
    EXPECT_EQ(done.exitCode, 0) << machine << " " << extra << ": " << done.err;
    std::vector<float> out = readWave(folder / "out.wav");
    EXPECT_EQ(out.size(), input.size()) << machine << " " << extra;
    fs::remove(folder / "out.wav");
    return out;
  };
  auto peak = [](std::vector<float> const &v, std::size_t from) {
    float p = 0.0f;
    for (std::size_t i = from; i < v.size(); ++i) p = std::max(p, std::fabs(v[i]));
    return p;
  };

  EXPECT_EQ(peak(render("Zandrik Expander", "--key " + path("silent.wav")), 0), 0.0f);
  EXPECT_EQ(render("Zandrik Compressor", "--key " + path("silent.wav")), input) << "unity at the default settings";
  std::size_t const settled = input.size() / 2;
  float const keyed = peak(render("Zandrik Compressor", "--set Ratio=254 --set Threshold=100 --key " + path("loud.wav")),
                           settled);
  float const self = peak(render("Zandrik Compressor", "--set Ratio=254 --set Threshold=100"), settled);
  float const original = peak(input, settled);
  EXPECT_LT(keyed, 0.5f * original);
  EXPECT_LT(self, original);
  EXPECT_GT(self, keyed) << "the quieter input keys itself less than the loud key";
}

TEST_F(DynamicsCommandLine, KeyOfAnotherRateIsRefused) {
  writeWave(folder / "in.wav", tone(1000, 0.3f), 44100);
  writeWave(folder / "key.wav", tone(1000, 0.3f), 22050);
  Outcome const refused = run("run 'Zandrik Compressor' -i " + path("in.wav") + " -o " + path("out.wav") + " --key " +
                              path("key.wav"));
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_NE(refused.err.find("22050"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(folder / "out.wav"));
  Outcome const missing = run("run 'Zandrik Compressor' -o " + path("out.wav") + " --key " + path("absent.wav"));
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;
}

}  // namespace
