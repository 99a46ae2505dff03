/*
 * Each test gets an empty folder of its own, which is deleted afterwards. A run goes through the
 * shell with both output streams sent to files there, then read back as strings. Separate helpers
 * write and read float WAV files through libsndfile.
 */
#include "CommandLine.h"

#include <sndfile.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

void MachineHostTest::SetUp() {
  auto const *test = ::testing::UnitTest::GetInstance()->current_test_info();
  // The process number keeps runs of other build folders apart.
  folder = fs::temp_directory_path() / (std::string("zandrik-cli-") + test->test_suite_name() + "-" + test->name() +
                                        "-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
}

void MachineHostTest::TearDown() { fs::remove_all(folder); }

MachineHostTest::Outcome MachineHostTest::run(std::string const &arguments) {
  // The arguments go in unquoted so that the shell splits them into words; file names rely on the
  // quotes path() adds.
  std::string const command = std::string("'") + MACHINE_HOST + "' " + arguments + " >'" +
                              (folder / "stdout").string() + "' 2>'" + (folder / "stderr").string() + "'";
  int const status = std::system(command.c_str());
  // A status that is no normal exit becomes -1, which no real exit code (0 to 255) equals.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(folder / "stdout"), slurp(folder / "stderr")};
}

std::string MachineHostTest::path(char const *name) const { return "'" + (folder / name).string() + "'"; }

bool MachineHostTest::holdsTemporary() const {
  for (auto const &entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".partial") return true;
  return false;
}

std::string slurp(fs::path const &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeWave(fs::path const &path, std::vector<float> const &samples, int rate) {
  SF_INFO format{};
  format.samplerate = rate;
  format.channels = 2;
  format.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &format);
  // A failed ASSERT returns from this function alone; the calling test carries on.
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  // Counts are in frames: 512 floats make 256, and an odd last sample is left out.
  EXPECT_EQ(sf_writef_float(file, samples.data(), sf_count_t(samples.size() / 2)), sf_count_t(samples.size() / 2));
  sf_close(file);
}

std::vector<float> readWave(fs::path const &path) {
  SF_INFO format{};
  SNDFILE *file = sf_open(path.c_str(), SFM_READ, &format);
  if (!file) return {};
  std::vector<float> samples(std::size_t(format.frames) * std::size_t(format.channels));
  sf_readf_float(file, samples.data(), format.frames);
  sf_close(file);
  return samples;
}
