// machine-host graph: an equaliser's response window opened after a run of
// ticks, optionally edited by scripted mouse gestures (or by hand for a while),
// and its client area written as PNG.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "MachineLibrary.h"
#include "Session.h"

struct GraphRequest {
  RunSettings settings;
  int ticks = 0;                    // 0: through the last --set tick, and one more
  int width = 0, height = 0;        // the client size; 0: the window's own
  std::vector<std::string> drags;   // BAND:X,Y
  std::vector<std::string> wheels;  // BAND:NOTCHES[:right]
  double waitSeconds = 0.0;         // time left to the user's own hand
  std::string output;
};

// "WxH" into width and height; throws HostError.
void parseSize(std::string const &text, int &width, int &height);

// Runs the request; prints every parameter change the window sent, one a line
// in the form --set takes. Throws HostError, leaving no output file behind.
void runGraph(MachineLibrary const &library, GraphRequest const &request, std::ostream &out);
