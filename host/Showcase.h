// The settings each deliverable is demonstrated with. The rows live beside the
// machines (machines/<folder>/showcases.txt), and the build copies them into
// showcases/ beside the programs: machine-host demo renders every row over the
// built-in test signal, and the cross-build check compares every row's output
// between the native and the Windows build.
//
// A file holds rows. Each starts with "showcase LABEL DELIVERABLE" (LABEL names
// the output file) and goes on, one a line, with its settings in the terms of
// machine-host's flags:
//   set [TICK:][TRACK.]PARAM=RAW   as --set
//   attr NAME=INT                  as --attr
//   tracks N                       as --tracks
//   key side-chain                 sideChainKey(input) into the "Level" input
//   input DB dB                    the input (and the key made of it) DB whole
//                                  decibels louder or (negative) softer
//   about level                    the row shows level itself: its output may
//                                  go beyond full scale, and the demo says so
//   name TEXT                      the row's title (presets: as hosts list it)
// Blank lines and lines starting with '#' are skipped. The LV2 bundles' presets
// (machines/<folder>/presets.txt) are rows of the same form, each starting
// with "preset LABEL DELIVERABLE".
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Session.h"

struct Showcase {
  std::string deliverable;              // file name without extension
  std::string label;                    // names the output file
  std::string title;                    // the "name" line, if any
  std::vector<std::string> changes;     // "[TICK:][TRACK.]PARAM=RAW"
  std::vector<std::string> attributes;  // "NAME=INT"
  bool sideChain = false;               // feed sideChainKey(input) to the "Level" input
  int inputDecibels = 0;                // the input's gain in whole decibels
  bool aboutLevel = false;              // its output may go beyond full scale
  int tracks = 0;                       // 0: the machine's minimum
};

// The rows of one file's text, each starting with a line `heading LABEL
// DELIVERABLE`; `source` names the file in the HostError a malformed line throws.
std::vector<Showcase> parseShowcases(std::string const &text, std::string const &source,
                                     std::string const &heading = "showcase");
// Every row of the files in `folder`, file by file in name order; throws
// HostError when there are none or two rows share a label.
std::vector<Showcase> loadShowcases(std::filesystem::path const &folder);
// The rows in showcases/ beside the program, read once.
std::vector<Showcase> const &showcases();

// Renders one showcase over `input` (at the row's input level) at `samplesPerSec`
// with the deliverable found next to the program; throws HostError when it is
// missing or a row is malformed.
StereoSignal renderShowcase(Showcase const &row, StereoSignal const &input, int samplesPerSec);

// The key of side-chained showcases: the input's right channel (tone and clicks)
// on both sides.
StereoSignal sideChainKey(StereoSignal const &input);
