/*
 * Supplies the descriptions of the plug-in and its ports. Texts that depend on the machine sit in
 * a table keyed by machine and parameter name; band count, side-chain switch, latency, audio and
 * time ports get fixed sentences. controlComment() chooses between the two by the port's role. A
 * name missing from the table raises an error instead of giving an empty text, so a new or renamed
 * parameter needs its entry here.
 */
#include "PortComments.h"

#include <map>
#include <utility>

#include "PluginLayout.h"

namespace {

using Key = std::pair<std::string, std::string>;  // machine, parameter or attribute ("" for the plug-in)

// The equalisers share their band controls, the dynamics machines most of theirs.
std::map<Key, std::string> const &comments() {
  // The lambda fills the table on the first call, and the language runs it once even when threads
  // arrive together. From then on the table is constant and only read.
  static std::map<Key, std::string> const table = [] {
    std::map<Key, std::string> t;
    t[{"Zandrik SoftClip", ""}] = "Soft clipper: rounds off peaks with adjustable drive and hardness";
    t[{"Zandrik SoftClip", "Drive"}] = "Gain into the clipper: more drive, more saturation";
    t[{"Zandrik SoftClip", "Hardness"}] = "Shape of the bend: 0 is gentle, higher clips harder";
    t[{"Zandrik Compressor", ""}] = "Stereo compressor with an optional side-chain (Level) input";
    t[{"Zandrik Expander", ""}] = "Stereo downward expander with an optional side-chain (Level) input";
    for (char const *machine : {"Zandrik Compressor", "Zandrik Expander"}) {
      // Compared as a std::string because == on two char pointers would compare addresses. Only
      // Threshold and Ratio need the distinction, as one machine acts above the threshold and the
      // other below it.
      bool const compressor = std::string(machine) == "Zandrik Compressor";
      t[{machine, "Threshold"}] =
          compressor ? "Level above which the sound is turned down" : "Level below which the sound is turned down";
      t[{machine, "Ratio"}] = compressor ? "How hard levels above the threshold are held back"
                                         : "How fast the sound falls away below the threshold";
      t[{machine, "Knee"}] = "Hard starts at the threshold at once, soft eases in around it";
      t[{machine, "Attack"}] = "How fast the gain reacts to a rising level";
      t[{machine, "Release"}] = "How fast the gain recovers once the level falls";
      t[{machine, "Out Gain"}] = "Make-up gain after the processing";
    }
    t[{"Zandrik 2p Filter", ""}] = "Resonant two-pole filter: low-pass, band-pass, high-pass or all-pass, gliding";
    t[{"Zandrik 2p Filter", "Freq"}] = "Cutoff or centre frequency";
    t[{"Zandrik 2p Filter", "Q"}] = "Resonance: the gain at the cutoff";
    t[{"Zandrik 2p Filter", "Inertia"}] = "Glide time of frequency and resonance changes, in ticks";
    t[{"Zandrik 2p Filter", "Filter Type"}] = "Low-pass, band-pass, high-pass or all-pass";
    t[{"Zandrik 2p Filter", "Resolution (samples)"}] = "How often the glide updates the filter: lower is smoother";
    t[{"Zandrik ParamEQ", ""}] = "Parametric equaliser of 4 to 16 bands, with a response graph";
    t[{"Zandrik ParamEQLin", ""}] = "Linear-phase parametric equaliser of 4 to 16 bands, with a response graph";
    for (char const *machine : {"Zandrik ParamEQ", "Zandrik ParamEQLin"}) {
      t[{machine, "Inertia"}] = "Glide time of band changes, in ticks";
      // The band texts begin in lower case because controlComment() puts "Band 3: " or the like in
      // front of them; Inertia above is worded to stand alone.
      t[{machine, "Freq"}] = "centre of a peak, corner of a shelf or cut";
      t[{machine, "Gain"}] = "boost or cut";
      t[{machine, "Q"}] = "width of a peak (higher is narrower), steepness of a shelf or cut";
      t[{machine, "Filter Type"}] = "peak, shelf, or low or high cut";
    }
    t[{"Zandrik ParamEQ", "Resolution (samples)"}] = "How often glides update the bands: lower is smoother";
    // The key is the full name, bracket included, unlike the port's symbol, which drops the
    // bracket. This entry and the one before it each exist for one equaliser only, so asking the
    // other for it throws.
    t[{"Zandrik ParamEQLin", "Filter Length (ms)"}] =
        "Length of the linear-phase filter: longer is finer in the bass, with more delay";
    t[{"Zandrik Freezer", ""}] = "Spectral freeze: holds the sound's spectrum and keeps it ringing";
    t[{"Zandrik Freezer", "Freeze"}] = "On captures the sound and holds it; off returns to the live input";
    t[{"Zandrik Freezer", "FrameLen"}] = "Length of the captured slice: short is grainy, long is smooth";
    t[{"Zandrik Freezer", "Drift"}] = "How much the held partials keep moving in pitch";
    t[{"Zandrik Freezer", "Melt"}] = "Smears the held sound: higher is softer and blurrier";
    t[{"Zandrik Freezer", "Dry"}] = "Level of the live sound while nothing is frozen";
    t[{"Zandrik Freezer", "DryThru"}] = "Level of the live sound let through while frozen";
    t[{"Zandrik Freezer", "Freezed"}] = "Level of the frozen sound";
    return t;
  }();
  return table;
}

std::string lookUp(std::string const &machine, std::string const &name) {
  // The match is exact, capitals and spaces included: "Dry" and "DryThru" are separate entries,
  // and "dry" finds nothing.
  auto const found = comments().find({machine, name});
  if (found == comments().end()) throw HostError("no description of " + machine + " " + (name.empty() ? "" : name));
  return found->second;
}

}  // namespace

// The empty name selects the text about the plug-in as a whole.
std::string pluginComment(std::string const &machine) { return lookUp(machine, ""); }

// The parameter name counts only for global, attribute and band ports; the other roles ignore it.
// For a band it must be the machine's own name, such as "Freq", not the port's "Band 3 Freq",
// which the table does not hold. Track 3 with "Freq" gives "Band 3: centre of a peak, corner of a
// shelf or cut".
std::string controlComment(std::string const &machine, ControlPort const &port, std::string const &parameterName) {
  switch (port.role) {
    case ControlRole::global:
    case ControlRole::attribute: return lookUp(machine, parameterName);
    case ControlRole::band: return "Band " + std::to_string(port.track) + ": " + lookUp(machine, parameterName);
    case ControlRole::bandCount: return "How many bands are in use, counted from band 0";
    case ControlRole::sideChainSwitch: return "On keys the processing from the side-chain input instead of the input";
    case ControlRole::latency: return "Delay the plug-in adds, for the host to make up";
  }
  // Each role returns above, so this is reached only by a value outside the enumeration. Leaving
  // out a default case lets the compiler warn when a role is added without a text.
  return "";
}

std::string audioComment(bool input, bool sideChain, int channel) {
  std::string const side = channel == 0 ? "left" : "right";
  // Tested first, so a side-chain port gets this text whatever its input flag says. Channel 0 is
  // left and any other number counts as right.
  if (sideChain) return "Side-chain input, " + side + ": the signal that drives the gain when switched on";
  return std::string(input ? "Audio input, " : "Audio output, ") + side;
}

std::string timeComment() { return "The host's tempo, which sets the length of a tick"; }
