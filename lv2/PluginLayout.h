// The ports of one machine's plug-in, in index order: the audio inputs (the
// side-chain after the main input), the audio outputs, the time input, then the
// control ports: global parameters, the band count and every band's parameters
// (machines with tracks, bands counted from 0), the attributes, the
// side-chain switch, the latency. Port defaults are the machine's own, except
// the bands' frequencies, which start spread over the spectrum.
// Built from a started instance, so the plug-in and its Turtle description
// come from one list.
#pragma once

#include <string>
#include <vector>

#include "MachineSession.h"
#include "PortScale.h"

struct AudioPort {
  std::string symbol, name;
  bool input = true;
  bool sideChain = false;
  int channel = 0;  // 0 left, 1 right
};

enum class ControlRole { global, bandCount, band, attribute, sideChainSwitch, latency };

struct ControlPort {
  std::string symbol, name;
  ControlRole role = ControlRole::global;
  int param = 0;                     // the global or track parameter, or the attribute
  int track = 0;                     // the band
  PortScale const *scale = nullptr;  // parameters only
  float minimum = 0, maximum = 0, defaultValue = 0;
  bool output = false, integer = false, notAutomatic = false;
  PortUnit unit = PortUnit::none;  // attributes and the latency (parameters: their scale's)
};

class PluginLayout {
 public:
  explicit PluginLayout(MachineSession &session);
  PluginLayout(PluginLayout const &) = delete;
  PluginLayout &operator=(PluginLayout const &) = delete;

  std::vector<AudioPort> const &audio() const { return audio_; }
  std::vector<ControlPort> const &controls() const { return controls_; }
  bool multiIo() const { return multiIo_; }
  static constexpr char const *timeSymbol = "time";
  int timePort() const { return int(audio_.size()); }
  int firstControl() const { return timePort() + 1; }
  int portCount() const { return firstControl() + int(controls_.size()); }

 private:
  static int defaultRaw(CMachineParameter const &p);
  void addParameter(std::string symbol, std::string name, ControlRole role, int param, int track,
                    PortScale const &scale, int defaultRaw);

  bool multiIo_ = false;
  std::vector<AudioPort> audio_;
  std::vector<ControlPort> controls_;
  std::vector<PortScale> scales_;  // globals, then track parameters
};

// A port symbol from a name: lower case, letters and digits, words joined by "_".
std::string portSymbol(std::string const &name);
