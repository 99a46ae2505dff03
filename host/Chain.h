// machine-host run's chains: the command line of several machines in series.
#pragma once

#include <string>
#include <vector>

#include "ChainStream.h"

// A machine after the first one on run's command line, with its own options.
struct ChainSegment {
  std::string machine, key, stateIn, stateOut;
  int tracks = 0;
  std::vector<std::string> sets, attrs;
};

// Splits run's arguments (argv[1] is "run") at each "--": returns the
// arguments of the first machine, with the run-wide options found in later
// segments moved to it, and adds the later machines to `segments`. Throws
// HostError for an empty segment or an option a segment does not take.
std::vector<std::string> splitChain(int argc, char const *const *argv, std::vector<ChainSegment> &segments);
