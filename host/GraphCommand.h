// machine-host graph: an equaliser's response window opened after a run of
// ticks, optionally edited by scripted mouse gestures (or by hand for a while),
// and its client area written as a picture (PNG, JPEG, BMP, GIF or TIFF, as the
// output's name says).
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
  std::string size;                 // as given (WxH)
  std::vector<std::string> drags;   // BAND:X,Y
  std::vector<std::string> wheels;  // BAND:NOTCHES[:right]
  double waitSeconds = 0.0;         // time left to the user's own hand
  bool show = false;                // on the display until the user closes the window
  std::string output;               // may be empty with `show`
};

// "WxH" into width and height; throws HostError.
void parseSize(std::string const &text, int &width, int &height);

// Runs the request; prints every parameter change the window sent, one a line
// in the form --set takes followed by "   # " and the value's text (as it comes, with `show`; the picture is then
// written when the user has closed the window), and warns on standard error of a size the window
// does not take and of a gesture that another band's handle took. Throws
// HostError, leaving no output file behind: for an output name of no picture
// format, a machine without a graph window or a process that can open none,
// and for `show` without a display (before anything runs), and for what fails
// later.
void runGraph(MachineLibrary const &library, GraphRequest const &request, std::ostream &out);
