/*
 * Turns a started machine into the ordered list of ports a plug-in offers. Audio ports come first,
 * then one scale per parameter is built from the machine's value texts, and the control ports are
 * made from those scales and from the track and attribute limits. Port numbers follow from
 * positions in the two lists, so the order of the pushes is the numbering. The constructor ends by
 * refusing a layout in which two symbols clash.
 */
#include "PluginLayout.h"

#include <cctype>
#include <iterator>
#include <set>
#include <stdexcept>

std::string portSymbol(std::string const &name) {
  std::string symbol;
  // A run of other characters is held as one gap and written only before the next letter or digit,
  // so no underscore lands at either end: "Filter Length (ms)" becomes filter_length_ms.
  bool gap = false;
  for (char c : name) {
    if (std::isalnum((unsigned char)c)) {
      if (gap && !symbol.empty()) symbol += '_';
      symbol += char(std::tolower((unsigned char)c));
      gap = false;
    } else {
      gap = true;
    }
  }
  // An LV2 symbol may not begin with a digit or be empty, so "2p" becomes p_2p and a name without
  // letters or digits becomes p_.
  if (symbol.empty() || std::isdigit((unsigned char)symbol.front())) symbol = "p_" + symbol;
  return symbol;
}

namespace {

// "Filter Length (ms)": the name before the bracket, and the unit in it.
std::string attributeStem(std::string const &name) { return name.substr(0, name.find(" (")); }
PortUnit attributeUnit(std::string const &name) {
  if (name.find("(ms)") != std::string::npos) return PortUnit::millisecond;
  return PortUnit::none;
}

// A switch is treated as 0..1 whatever its declared limits are; defaultRaw() maps its default into
// the same range.
int lowestRaw(CMachineParameter const &p) { return p.Type == pt_switch ? 0 : p.MinValue; }
int highestRaw(CMachineParameter const &p) { return p.Type == pt_switch ? 1 : p.MaxValue; }

// Where the bands' frequencies start in a host: sixteen points spread evenly
// over 30 Hz .. 16 kHz on a log scale, handed out so that the first 4, the
// first 8 and all 16 bands each cover the spectrum evenly (the machines'
// own defaults put every band at one frequency, fine for Buzz, where a band
// is placed by hand, but a stack of handles in a host's window).
constexpr char const *bandFrequencies[] = {"70Hz",   "380Hz",  "2000Hz",  "7000Hz", "30Hz",  "160Hz",
                                           "850Hz",  "4500Hz", "45Hz",    "100Hz",  "250Hz", "560Hz",
                                           "1300Hz", "3000Hz", "10000Hz", "16000Hz"};

// Each band's default frequency, as the command line reads those texts.
std::vector<int> bandFrequencyDefaults(MachineSession &session, int param, CMachineParameter const &p, int bands) {
  // Entry k holds the text of raw value lowest + k, which is why the lowest value goes to
  // chooseRaw() along with the list.
  std::vector<std::string> texts;
  for (int raw = lowestRaw(p); raw <= highestRaw(p); ++raw) texts.push_back(session.describe(param, raw));
  std::vector<int> raws;
  // Band t takes entry t modulo 16: band 3 starts at 7000Hz, and a band 16 would wrap round to
  // 70Hz.
  for (int t = 0; t < bands; ++t)
    raws.push_back(chooseRaw(p.Name, lowestRaw(p), texts, bandFrequencies[t % std::size(bandFrequencies)]));
  return raws;
}

}  // namespace

int PluginLayout::defaultRaw(CMachineParameter const &p) {
  return p.Type == pt_switch ? (p.DefValue != 0 ? 1 : 0) : p.DefValue;
}

PluginLayout::PluginLayout(MachineSession &session) {
  CMachineInfo const &info = session.info();
  multiIo_ = (info.Flags & MIF_MULTI_IO) != 0;
  auto stereo = [&](std::string const &symbol, std::string const &name, bool input, bool sideChain) {
    audio_.push_back({symbol + "_l", name + " L", input, sideChain, 0});
    audio_.push_back({symbol + "_r", name + " R", input, sideChain, 1});
  };
  if (multiIo_) {
    std::string const main = session.channelName(true, 0), level = session.channelName(true, 1);
    stereo("in", main.empty() ? "In" : main, true, false);
    // This pair must follow the main input directly, at positions 2 and 3, because the switch port
    // further down takes its symbol from position 2. The channel count is what the machine
    // announced, so it is only known once the session has started.
    if (session.inputChannels() >= 2) stereo(portSymbol(level.empty() ? "level" : level), level, true, true);
    std::string const out = session.channelName(false, 0);
    stereo("out", out.empty() ? "Out" : out, false, false);
  } else {
    stereo("in", "In", true, false);
    stereo("out", "Out", false, false);
  }

  int const parameters = info.numGlobalParameters + info.numTrackParameters;
  // Control ports keep pointers into this vector, so all scales are built before the first port is
  // made and none may be added afterwards.
  scales_.reserve(std::size_t(parameters));
  for (int i = 0; i < parameters; ++i) {
    CMachineParameter const &p = *info.Parameters[i];
    scales_.emplace_back(lowestRaw(p), highestRaw(p), p.Type == pt_switch,
                         [&](int value) { return session.describe(i, value); });
  }
  for (int i = 0; i < info.numGlobalParameters; ++i)
    addParameter(portSymbol(info.Parameters[i]->Name), info.Parameters[i]->Name, ControlRole::global, i, 0,
                 scales_[std::size_t(i)], defaultRaw(*info.Parameters[i]));
  if (info.maxTracks > 0) {
    ControlPort bands;
    bands.symbol = "bands";
    bands.name = "Bands";
    bands.role = ControlRole::bandCount;
    bands.minimum = float(info.minTracks);
    bands.maximum = float(info.maxTracks);
    bands.defaultValue = float(info.minTracks);
    bands.integer = true;
    controls_.push_back(bands);
    // Bands counted from 0, as the graph window numbers its handles.
    std::vector<std::vector<int>> defaults;
    for (int i = 0; i < info.numTrackParameters; ++i) {
      int const param = info.numGlobalParameters + i;
      CMachineParameter const &p = *info.Parameters[param];
      // Worked out once per parameter, since the frequency defaults ask the machine for the text
      // of each raw value. The ports below then pick their entry by parameter and band.
      defaults.push_back(scales_[std::size_t(param)].unit() == PortUnit::hertz
                             ? bandFrequencyDefaults(session, param, p, info.maxTracks)
                             : std::vector<int>(std::size_t(info.maxTracks), defaultRaw(p)));
    }
    // Ports run band by band, not parameter by parameter: with Freq and Gain the symbols go
    // b0_freq, b0_gain, b1_freq, b1_gain.
    for (int t = 0; t < info.maxTracks; ++t)
      for (int i = 0; i < info.numTrackParameters; ++i) {
        CMachineParameter const &p = *info.Parameters[info.numGlobalParameters + i];
        std::string const band = std::to_string(t);
        addParameter("b" + band + "_" + portSymbol(p.Name), "Band " + band + " " + p.Name, ControlRole::band, i, t,
                     scales_[std::size_t(info.numGlobalParameters + i)], defaults[std::size_t(i)][std::size_t(t)]);
      }
  }
  for (int i = 0; i < info.numAttributes; ++i) {
    CMachineAttribute const &a = *info.Attributes[i];
    ControlPort port;
    // The symbol drops the bracket while the name keeps it: "Filter Length (ms)" gets the symbol
    // filter_length and its unit from the bracket.
    port.symbol = portSymbol(attributeStem(a.Name));
    port.name = a.Name;
    port.role = ControlRole::attribute;
    port.param = i;
    port.minimum = float(a.MinValue);
    port.maximum = float(a.MaxValue);
    port.defaultValue = float(a.DefValue);
    port.integer = true;
    port.notAutomatic = true;
    port.unit = attributeUnit(a.Name);
    controls_.push_back(port);
  }
  if (multiIo_ && session.inputChannels() >= 2) {
    ControlPort port;
    // Cuts the two characters of "_l" from the left side-chain port, so level_l gives use_level.
    // The condition above must match the one that added that port. Minimum and default stay 0, so
    // the switch starts off.
    port.symbol = "use_" + audio_[2].symbol.substr(0, audio_[2].symbol.size() - 2);
    port.name = "Use " + session.channelName(true, 1) + " input";
    port.role = ControlRole::sideChainSwitch;
    port.maximum = 1.0f;
    port.integer = true;
    controls_.push_back(port);
  }
  ControlPort latency;
  latency.symbol = "latency";
  latency.name = "Latency";
  latency.role = ControlRole::latency;
  latency.output = true;
  latency.integer = true;
  // 16777216, the limit up to which a float holds each whole number exactly.
  latency.maximum = float(1 << 24);
  controls_.push_back(latency);

  // A set drops duplicates, so a clash leaves it smaller than the port count. Parameters named
  // "Gain A" and "Gain-A" would both become gain_a and end here.
  std::set<std::string> symbols{timeSymbol};
  for (AudioPort const &a : audio_) symbols.insert(a.symbol);
  for (ControlPort const &c : controls_) symbols.insert(c.symbol);
  if (symbols.size() != std::size_t(portCount())) throw HostError("two ports of one plug-in share a symbol");
}

// The limits and the default are the scale's values, not raw ones. The scale must be an element of
// scales_, as the port keeps its address.
void PluginLayout::addParameter(std::string symbol, std::string name, ControlRole role, int param, int track,
                                PortScale const &scale, int defaultRaw) {
  ControlPort port;
  port.symbol = std::move(symbol);
  port.name = std::move(name);
  port.role = role;
  port.param = param;
  port.track = track;
  port.scale = &scale;
  port.minimum = scale.value(scale.lowest());
  port.maximum = scale.value(scale.highest());
  port.defaultValue = scale.value(defaultRaw);
  port.integer = scale.kind() != PortKind::number;
  port.unit = scale.unit();
  controls_.push_back(port);
}
