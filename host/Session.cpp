/*
 * Turns the text of --set and --attr arguments into checked indexes and values, applies them to a
 * hosted machine, and runs stereo audio through it. parseChange and parseAttribute need only the
 * machine's info, so they can run before a host exists; bad text ends in a HostError that quotes
 * it. setUp then applies attributes and starts the machine, and it has to come before play or
 * stream. Audio passes from render to play to stream, which hands it to streamChain as a chain of
 * one machine, while stageChanges passes on the changes due at a given tick.
 */
#include "Session.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "ChainStream.h"
#include "ValueChoice.h"
#include "ValueReading.h"

namespace {

// Signs, spaces and the empty string fail, so callers can hand a passing text to std::stoi once
// they have bounded its length.
bool isDigits(std::string const &s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool sameFolded(std::string const &a, char const *b) {
  std::size_t const length = std::strlen(b);
  // The lengths are compared first because std::equal reads as many characters of b as a has. The
  // casts matter: tolower is undefined for a negative char.
  return a.size() == length && std::equal(a.begin(), a.end(), b, [](char x, char y) {
           return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
         });
}

// The index of the name `name` among `count` names, exact or else in any case
// when only one name fits so; -1 when none fits. Throws HostError naming the
// names when several fit.
template <class NameOf>
int findName(std::string const &name, int count, NameOf nameOf, std::string const &what) {
  int found = -1;
  std::string fitting;
  for (int i = 0; i < count; ++i) {
    // An exact match wins at once, even after an earlier name fitted in another case.
    if (name == nameOf(i)) return i;
    if (sameFolded(name, nameOf(i))) {
      fitting += std::string(found < 0 ? "" : ", ") + "'" + nameOf(i) + "'";
      found = found < 0 ? i : -2;
    }
  }
  if (found == -2) throw HostError(what + " '" + name + "' is ambiguous: it could be " + fitting);
  return found;
}

// Digits as an index below `count`, or -1.
int indexBelow(std::string const &digits, int count) {
  // Nine digits are at most 999999999, which fits an int, so the length test keeps std::stoi from
  // throwing.
  return digits.size() < 10 && std::stoi(digits) < count ? std::stoi(digits) : -1;
}

// Global and track parameters share one numbering, globals first. All-digit text is taken as an
// index only and never looked up as a name; -1 means no parameter fits.
int parameterIndex(CMachineInfo const &info, std::string const &name) {
  int const count = info.numGlobalParameters + info.numTrackParameters;
  if (isDigits(name)) return indexBelow(name, count);
  return findName(
      name, count, [&](int i) { return info.Parameters[i]->Name; }, "parameter");
}

// Covers first up to but not including end; an empty range gives an empty string.
std::string quotedNames(int first, int end, auto nameOf) {
  std::string text;
  for (int i = first; i < end; ++i) text += std::string(i == first ? "'" : ", '") + nameOf(i) + "'";
  return text;
}

// A whole number from 0 in `part` of `argument`, or HostError naming the part.
int wholeCount(std::string const &part, char const *role, std::string const &argument) {
  // The limit of nine digits keeps std::stoi in range, so a count of 1000000000 is refused
  // although an int could hold it.
  if (!isDigits(part) || part.size() > 9)
    throw HostError("bad " + argument + ": expected a whole number from 0 as the " + role + ", not '" + part + "'");
  return std::stoi(part);
}

// The whole number `part` of `argument`, or HostError naming the part.
int wholeNumber(std::string const &part, char const *role, std::string const &argument) {
  try {
    return parseInteger(part, role);
  } catch (HostError const &) {
    // parseInteger's message is replaced by one that quotes the whole argument, so the user sees
    // which option was wrong.
    throw HostError("bad " + argument + ": expected a whole number as the " + role + ", not '" + part + "'");
  }
}

}  // namespace

// The text must be used up to its last character: for "12x" the conversion stops with used at 2 of
// 3, which is refused. Reading into 64 bits first lets the range be checked before narrowing to
// int.
int parseInteger(std::string const &text, std::string const &what) {
  std::size_t used = 0;
  long long value = 0;
  try {
    value = std::stoll(text, &used);
  } catch (std::exception const &) {
    used = 0;
  }
  if (used == 0 || used != text.size() || value < -2147483648LL || value > 2147483647LL)
    throw HostError("bad " + what + " '" + text + "': expected a whole number");
  return int(value);
}

void warn(std::string const &text) { std::fprintf(stderr, "machine-host: warning: %s\n", text.c_str()); }

// Unlike parameterIndex this does not return a negative index: an unknown name throws, listing
// global and track parameters apart.
int findParameter(CMachineInfo const &info, std::string const &name) {
  int const index = parameterIndex(info, name);
  if (index >= 0) return index;
  auto const nameOf = [&](int i) { return info.Parameters[i]->Name; };
  int const globals = info.numGlobalParameters, all = globals + info.numTrackParameters;
  std::string names = quotedNames(0, globals, nameOf);
  if (all > globals)
    names += (globals > 0 ? "; track parameters " : "track parameters ") + quotedNames(globals, all, nameOf);
  throw HostError(std::string(info.Name) + " has no parameter '" + name + "' (parameters " + names + ")");
}

// Peels the text from the outside in: the value after the last '=', then a tick or time before the
// first ':', then a track before the first '.'. "4:1.Cutoff=64" gives tick 4, track 1, parameter
// Cutoff and value 64. Without texts the value must be a whole number.
ParameterChange parseChange(CMachineInfo const &info, std::string const &text, ValueTexts *texts,
                            MasterSettings const &master) {
  std::string const argument = "--set '" + text + "'";
  // The last '=' separates, so a parameter name may contain one but a value may not.
  std::size_t const equals = text.rfind('=');
  if (equals == std::string::npos) throw HostError("bad " + argument + ": expected [TICK:][TRACK.]PARAM=VALUE");
  // The tick and track prefixes are split off unless the text before them is
  // a parameter's name as it stands.
  std::string name = text.substr(0, equals);
  ParameterChange change;
  int track = -1;
  if (std::size_t const colon = name.find(':'); colon != std::string::npos && parameterIndex(info, name) < 0) {
    std::string const position = name.substr(0, colon);
    // Plain digits are a tick; a number with a time unit is a time, held here in milliseconds.
    ValueReading const time = readTypedValue(position);
    if (!isDigits(position) && time.isNumber && time.unit == PortUnit::millisecond) {
      // Written as a negated comparison so that NaN is refused too.
      if (!(time.number >= 0.0) || time.number > 1e9)
        throw HostError("bad " + argument + ": expected a time from 0 s, not '" + position + "'");
      // The tick that holds the time's frame.
      double const frame = std::floor(time.number / 1000.0 * master.samplesPerSec + 1e-9);
      // At 44100 samples per second, 500 ms is frame 22050; with ticks of 5000 frames that is
      // 4.41, so tick 4. The small term added above stops rounding error from dropping an exact
      // frame to the one before.
      change.tick = int(frame / master.tickLength());
      change.timed = true;
    } else {
      change.tick = wholeCount(position, "tick (or a time in s or ms)", argument);
    }
    name = name.substr(colon + 1);
  }
  // A track number starts with a digit or a sign; other text before a '.' is
  // part of a name.
  if (std::size_t const dot = name.find('.');
      dot != std::string::npos && dot > 0 && std::strchr("0123456789+-", name[0]) && parameterIndex(info, name) < 0) {
    // A signed number such as "-1" gets this far on purpose of the test above, and wholeCount
    // refuses it as a bad track rather than as an unknown parameter.
    track = wholeCount(name.substr(0, dot), "track", argument);
    name = name.substr(dot + 1);
  }
  int const index = findParameter(info, name);
  std::string const value = text.substr(equals + 1);
  change.value = texts ? texts->choose(index, value) : wholeNumber(value, "value", argument);
  // Checked before the change is returned, so later steps can rely on the value having passed
  // requireValue.
  requireValue(*info.Parameters[index], change.value);
  if (index < info.numGlobalParameters) {
    if (track >= 0) throw HostError("'" + name + "' is a global parameter and takes no track");
    change.param = index;
  } else {
    // Track parameters are numbered from 0 again: with 3 globals, index 5 becomes track parameter
    // 2. A missing track means track 0.
    change.param = index - info.numGlobalParameters;
    change.track = track < 0 ? 0 : track;
    // This checks only the machine's maximum; setUp checks again against the number of tracks the
    // run uses.
    if (change.track >= info.maxTracks)
      throw HostError(std::string(info.Name) + " has no track " + std::to_string(change.track));
  }
  return change;
}

namespace {

// An attribute's name without its trailing unit in brackets ("Filter Length"
// for "Filter Length (ms)"), and that unit ("ms"; "" for none).
std::pair<std::string, std::string> nameAndUnit(std::string const &name) {
  std::size_t const open = name.rfind(" (");
  if (open == std::string::npos || !name.ends_with(')')) return {name, ""};
  // The 3 characters left out are " (" and ")". For "Filter Length (ms)" open is 13 and the size
  // 18, so 2 characters from 15 give "ms".
  return {name.substr(0, open), name.substr(open + 2, name.size() - open - 3)};
}

bool startsFolded(std::string const &text, std::string const &prefix) {
  return text.size() >= prefix.size() && sameFolded(text.substr(0, prefix.size()), prefix.c_str());
}

// The attribute `name` names: its index, its full name in any case, its name
// without the unit, or a prefix of one attribute's name only; -1 for none.
int attributeIndex(CMachineInfo const &info, std::string const &name) {
  auto const nameOf = [&](int i) { return info.Attributes[i]->Name; };
  if (isDigits(name)) return indexBelow(name, info.numAttributes);
  // Full names are tried before prefixes, so an attribute whose whole name begins another's can
  // still be chosen.
  if (int const found = findName(name, info.numAttributes, nameOf, "attribute"); found >= 0) return found;
  int found = -1;
  std::string fitting;
  for (int i = 0; i < info.numAttributes; ++i)
    if (sameFolded(name, nameAndUnit(nameOf(i)).first.c_str()) || startsFolded(nameOf(i), name)) {
      fitting += std::string(found < 0 ? "" : ", ") + "'" + nameOf(i) + "'";
      found = found < 0 ? i : -2;
    }
  if (found == -2) throw HostError("attribute '" + name + "' is ambiguous: it could be " + fitting);
  return found;
}

// An attribute's value: a whole number in the attribute's unit, written with
// that unit or another of its family ("100ms", "0.1 s"), or plain, or "#N".
int attributeValue(CMachineAttribute const &a, std::string const &text, std::string const &argument) {
  std::string const unit = nameAndUnit(a.Name).second;
  // "#N" skips the unit handling and is taken as the stored number itself.
  if (text.starts_with('#')) return wholeNumber(text.substr(1), "value", argument);
  ValueReading const typed = readTypedValue(text);
  if (!typed.isNumber || !std::isfinite(typed.number))
    throw HostError("bad " + argument + ": expected a whole number" + (unit.empty() ? "" : " of " + unit) + ", not '" +
                    text + "'");
  double number = typed.number;
  if (typed.unit != PortUnit::none) {
    // Reading "1 ms" or "1 s" the same way gives the size of the attribute's own unit. For an
    // attribute in s, "500ms" becomes 500 / 1000 = 0.5, which the whole-number test below refuses;
    // "2000ms" becomes 2.
    ValueReading const own = unit.empty() ? ValueReading{} : readTypedValue("1 " + unit);
    if (!own.isNumber || own.unit != typed.unit)
      throw HostError("bad " + argument + ": " + a.Name + " takes " + (unit.empty() ? "plain numbers" : unit) +
                      ", not " + unitName(typed.unit));
    number /= own.number;
  }
  double const whole = std::round(number);
  // The tolerance grows with the number, so rounding left by the unit division passes while 100.5
  // does not. The range test has to precede the cast, which is undefined for values an int cannot
  // hold.
  if (std::fabs(number - whole) > 1e-9 * std::max(1.0, std::fabs(number)) || std::fabs(whole) > 2147483647.0)
    throw HostError("bad " + argument + ": " + a.Name + " takes whole numbers" + (unit.empty() ? "" : " of " + unit) +
                    ", not '" + text + "'");
  return int(whole);
}

}  // namespace

std::pair<int, int> parseAttribute(CMachineInfo const &info, std::string const &text) {
  std::string const argument = "--attr '" + text + "'";
  std::size_t const equals = text.rfind('=');
  if (equals == std::string::npos) throw HostError("bad " + argument + ": expected NAME=VALUE");
  std::string const name = text.substr(0, equals);
  auto const nameOf = [&](int i) { return info.Attributes[i]->Name; };
  int const index = attributeIndex(info, name);
  if (index < 0)
    throw HostError(std::string(info.Name) + " has no attribute '" + name + "' " +
                    (info.numAttributes ? "(attributes " + quotedNames(0, info.numAttributes, nameOf) + ")"
                                        : "(it has no attributes)"));
  int const value = attributeValue(*info.Attributes[index], text.substr(equals + 1), argument);
  requireAttribute(*info.Attributes[index], value);
  return {index, value};
}

// The track checks run before the host is touched. Attributes are set before init, and init gets
// null when there is no saved state.
void setUp(HostedMachine &host, RunSettings const &settings) {
  CMachineInfo const &info = host.info();
  int const tracks = settings.tracks > 0 ? settings.tracks : info.minTracks;
  if (settings.tracks > 0) requireTracks(info, tracks);
  // Global changes carry a negative track and so pass this test.
  for (ParameterChange const &c : settings.changes)
    if (c.track >= tracks)
      throw HostError(std::string(info.Name) + " runs " + std::to_string(tracks) + " tracks: no track " +
                      std::to_string(c.track) + " (--tracks sets the count)");
  for (auto const &[index, value] : settings.attributes) host.setAttribute(index, value);
  host.init(settings.savedState ? &*settings.savedState : nullptr, settings.tracks);
}

// Changes go to the host in the order of the settings, so of two for the same parameter and tick
// the later one is handed over last.
void stageChanges(HostedMachine &host, RunSettings const &settings, int tick) {
  for (ParameterChange const &c : settings.changes) {
    if (c.tick != tick) continue;
    if (c.track < 0)
      host.setGlobal(c.param, c.value);
    else
      host.setTrack(c.track, c.param, c.value);
  }
}

StereoSignal render(MachineLibrary const &library, RunSettings const &settings, StereoSignal const &input,
                    StereoSignal const *key, Progress const &progress) {
  HostedMachine host(library, settings.master);
  setUp(host, settings);
  return play(host, settings, input, key, progress);
}

// Returns fewer frames than asked at the end, then 0. A signal of 1000 frames read in blocks of
// 256 gives 256 three times, then 232, then 0.
int SignalSource::read(float *samples, int frames) {
  int const n = std::max(0, std::min(frames, signal_.frames() - position_));
  // A frame is two interleaved samples; widening before doubling avoids int overflow on long
  // signals.
  std::copy_n(signal_.samples.data() + 2 * std::ptrdiff_t(position_), 2 * std::ptrdiff_t(n), samples);
  position_ += n;
  return n;
}

// The sources and the sink are locals that stream uses by reference or pointer, so they must live
// until it returns. The key is optional and has its own read position.
StereoSignal play(HostedMachine &host, RunSettings const &settings, StereoSignal const &input, StereoSignal const *key,
                  Progress const &progress) {
  SignalSource source(input);
  std::optional<SignalSource> keySource;
  if (key) keySource.emplace(*key);
  StereoSignal output;
  SignalSink sink(output);
  stream(host, settings, source, sink, key ? &*keySource : nullptr, progress, input.frames());
  return output;
}

PlayReport stream(HostedMachine &host, RunSettings const &settings, FrameSource &input, FrameSink &output,
                  FrameSource *key, Progress const &progress, long long inputFrames) {
  // The same settings serve as the machine's own and as those of the whole run.
  return streamChain({{&host, &settings, key}}, settings, input, output, progress, inputFrames).run;
}

// The noise starts from a fixed seed, so equal arguments give the same signal on each run. A
// length below one frame gives an empty signal.
StereoSignal testSignal(int samplesPerSec, double seconds) {
  StereoSignal signal;
  int const frames = int(seconds * samplesPerSec);
  signal.samples.resize(std::size_t(frames) * 2);
  double const pi = 3.14159265358979323846;
  double phase = 0.0;
  uint32_t noise = 22222;
  for (int i = 0; i < frames; ++i) {
    double const t = double(i) / samplesPerSec;
    // An exponential sweep from 40 Hz to 12 kHz over the whole signal.
    double const frequency = 40.0 * std::pow(300.0, t / seconds);
    // Summing the phase step by step keeps the sine continuous while its frequency changes.
    phase += 2.0 * pi * frequency / samplesPerSec;
    // Level steps of half a second between -30 dBFS and -3 dBFS.
    int const step = int(t * 2.0);
    // Odd steps are at -3 dBFS; even steps 0, 2, 4, 6 and 8 are at -30, -24, -18, -27 and -21.
    double const level = std::pow(10.0, (step % 2 ? -3.0 : -30.0 + 3.0 * (step % 5)) / 20.0);
    // A decaying noise click every half second on the right channel.
    noise = noise * 1664525u + 1013904223u;
    // The top 24 bits of the noise map to -1 up to just below 1. The envelope falls to about 0.37
    // after 5 ms.
    double const click = std::exp(-200.0 * std::fmod(t, 0.5)) * (double(noise >> 8) / 8388608.0 - 1.0);
    double const tone = level * std::sin(phase);
    // Samples are scaled so that 32768 is full scale, not 1.0.
    signal.samples[2 * std::size_t(i)] = float(32768.0 * tone);
    signal.samples[2 * std::size_t(i) + 1] = float(32768.0 * (0.7 * tone + 0.25 * click));
  }
  return signal;
}
