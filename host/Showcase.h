// The settings each deliverable is demonstrated with: the main job renders every
// row over the built-in test signal, and the cross-build check compares every
// row's output between the native and the Windows build.
#pragma once

#include <string>
#include <vector>

#include "Session.h"

struct Showcase {
  std::string deliverable;              // file name without extension
  std::string label;                    // names the output file
  std::vector<std::string> changes;     // "[TICK:][TRACK.]PARAM=RAW"
  std::vector<std::string> attributes;  // "NAME=INT"
  bool sideChain = false;               // feed sideChainKey(input) to the "Level" input
  int tracks = 0;                       // 0: the machine's minimum
};

std::vector<Showcase> const &showcases();

// Renders one showcase over `input` at `samplesPerSec` with the deliverable found
// next to the program; throws HostError when it is missing or a row is malformed.
StereoSignal renderShowcase(Showcase const &row, StereoSignal const &input, int samplesPerSec);

// The key of side-chained showcases: the input's right channel (tone and clicks)
// on both sides.
StereoSignal sideChainKey(StereoSignal const &input);
