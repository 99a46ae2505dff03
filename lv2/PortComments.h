// One-line descriptions of the plug-ins and their ports, as a musician reads
// them in a host: what a control does, in a few words. Keyed by the machine's
// name and the names of its parameters and attributes.
#pragma once

#include <string>

struct ControlPort;

// What the plug-in does.
std::string pluginComment(std::string const &machine);
// What the control does; a band's control names its band.
std::string controlComment(std::string const &machine, ControlPort const &port, std::string const &parameterName);
// What the audio port carries.
std::string audioComment(bool input, bool sideChain, int channel);
// The time input.
std::string timeComment();
