// machine-host's run subcommand: audio from a file (or the built-in test signal)
// through one instance, streamed block by block into a file of any format
// libsndfile writes (a WAV file on Windows).
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "Chain.h"
#include "CommandFlags.h"
#include "MachineLibrary.h"

struct RunCommand {
  SetupFlags setup;
  std::string input, output, key, format, subtype, stateIn, stateOut;
  std::string tail;  // --tail as given: seconds, "auto", or empty for the default
  bool quiet = false;
  std::vector<ChainSegment> chain;  // the machines after the first, in order (splitChain)
  CLI::App *command = nullptr;

  CLI::App *addTo(CLI::App &app, std::string &machineName);
  // Throws HostError for bad input, leaving no output behind.
  void run(MachineLibrary const &library);
};
