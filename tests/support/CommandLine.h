// Runs machine-host as a user would, in a scratch folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

class MachineHostTest : public ::testing::Test {
 protected:
  struct Outcome {
    int exitCode;
    std::string out, err;
  };

  std::filesystem::path folder;
  void SetUp() override;
  void TearDown() override;

  // machine-host with `arguments` (a shell word list); its exit code and output.
  Outcome run(std::string const &arguments);
  // A file in the scratch folder, quoted for the shell.
  std::string path(char const *name) const;
  // True while the scratch folder holds a temporary ("*.partial") file.
  bool holdsTemporary() const;
};

std::string slurp(std::filesystem::path const &path);

// Stereo interleaved 32-bit float WAV files at full scale 1.0.
void writeWave(std::filesystem::path const &path, std::vector<float> const &samples, int rate);
std::vector<float> readWave(std::filesystem::path const &path);
