// machine-host: loads a machine as the Buzz host would and shows what it
// describes, or runs audio through it.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "AudioFiles.h"
#include "CommandFlags.h"
#ifndef _WIN32
#include "Desktop.h"
#endif
#include "MachineLibrary.h"
#include "RunCommand.h"
#include "Session.h"
#include "Showcase.h"
#include "ValueChoice.h"

namespace fs = std::filesystem;

namespace {

// Any type other than the three cases reads as "note", an unknown number included.
char const *typeName(CMPType type) {
  switch (type) {
    case pt_switch: return "switch";
    case pt_byte: return "byte";
    case pt_word: return "word";
    default: return "note";
  }
}

// Types other than an effect keep their number, so 0 reads "type 0".
std::string machineTypeName(int type) { return type == MT_EFFECT ? "effect" : "type " + std::to_string(type); }

// Ties one flag bit to the name it is printed under. flagNames reports names in table order, so
// the order of the two tables below shows in the output.
struct FlagName {
  int bit;
  char const *name;
};
constexpr FlagName machineFlags[] = {{MIF_STEREO_EFFECT, "MIF_STEREO_EFFECT"}, {MIF_MULTI_IO, "MIF_MULTI_IO"}};
constexpr FlagName parameterFlags[] = {{MPF_STATE, "MPF_STATE"}, {MPF_TICK_ON_EDIT, "MPF_TICK_ON_EDIT"}};

// The names of the bits set in `flags`; a bit without a name as its hexadecimal value.
template <std::size_t N>
std::vector<std::string> flagNames(int flags, FlagName const (&names)[N]) {
  std::vector<std::string> found;
  // Each named bit is cleared once it is reported, which leaves just the unnamed ones for the loop
  // below. A named flag together with an unnamed 0x100 gives the name, then "0x100".
  for (FlagName const &f : names)
    if (flags & f.bit) found.push_back(f.name), flags &= ~f.bit;
  // Unsigned, so that the shift past the top bit gives 0 and ends the loop.
  for (unsigned bit = 1; bit != 0; bit <<= 1)
    if (unsigned(flags) & bit) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%X", bit);
      found.push_back(hex);
    }
  return found;
}

// Each element must be a string; get throws for any other JSON type.
std::string joined(nlohmann::ordered_json const &names) {
  std::string text;
  for (auto const &n : names) text += (text.empty() ? "" : ", ") + n.get<std::string>();
  return text;
}

// A null text gives no lines. "A\nB" and "A\nB\n" both give two, since an empty rest is dropped,
// while an empty line in the middle is kept.
std::vector<std::string> splitLines(char const *text) {
  std::vector<std::string> lines;
  std::string current;
  for (char const *c = text ? text : ""; *c; ++c) {
    if (*c == '\n')
      lines.push_back(current), current.clear();
    else
      current += *c;
  }
  if (!current.empty()) lines.push_back(current);
  return lines;
}

// The description record, and what an instance set up with `settings` reports
// after its first tick: its stereo channels (those a multi-IO machine names, or
// the one stereo channel a plain effect works in place) and its latency. A
// switch's range is the 0..1 it takes, whatever its record says.
nlohmann::ordered_json describeInfo(MachineLibrary const &library, RunSettings const &settings) {
  CMachineInfo const &info = library.info();
  // The ordered type keeps keys as they are inserted, so the order of the assignments below is the
  // order in the printed JSON.
  nlohmann::ordered_json j;
  j["name"] = info.Name;
  j["short_name"] = info.ShortName;
  j["author"] = info.Author;
  j["type"] = info.Type;
  j["version"] = info.Version;
  j["flags"] = info.Flags;
  j["flag_names"] = flagNames(info.Flags, machineFlags);
  j["min_tracks"] = info.minTracks;
  j["max_tracks"] = info.maxTracks;
  j["commands"] = splitLines(info.Commands);
  HostedMachine host(library, settings.master);
  // Comes before the texts are asked for, so that they are those of a machine set up with these
  // settings.
  setUp(host, settings);
  // A machine may give null for a value; that becomes an empty text, since a std::string cannot be
  // built from null.
  auto const textOf = [&](int index, int raw) {
    char const *text = host.describe(index, raw);
    return std::string(text ? text : "");
  };
  j["parameters"] = nlohmann::ordered_json::array();
  // Global parameters come first in the record's array and track parameters follow, so the index
  // alone tells the group.
  for (int i = 0; i < info.numGlobalParameters + info.numTrackParameters; ++i) {
    CMachineParameter const &p = *info.Parameters[i];
    // A switch's record may hold any nonzero number for on, and its text is asked for as 1. The
    // "default" key still reports the number as recorded. A default outside the range gets an
    // empty text instead of a call to the machine.
    int const defaultRaw = p.Type == pt_switch ? (p.DefValue != 0 ? 1 : 0) : p.DefValue;
    j["parameters"].push_back({{"index", i},
                               {"group", i < info.numGlobalParameters ? "global" : "track"},
                               {"type", typeName(p.Type)},
                               {"name", p.Name},
                               {"description", p.Description},
                               {"min", lowestValue(p)},
                               {"max", highestValue(p)},
                               {"no_value", p.NoValue},
                               {"flags", p.Flags},
                               {"flag_names", flagNames(p.Flags, parameterFlags)},
                               {"default", p.DefValue},
                               {"min_text", textOf(i, lowestValue(p))},
                               {"max_text", textOf(i, highestValue(p))},
                               {"default_text", inRange(p, defaultRaw) ? textOf(i, defaultRaw) : ""}});
  }
  j["attributes"] = nlohmann::ordered_json::array();
  for (int i = 0; i < info.numAttributes; ++i) {
    CMachineAttribute const &a = *info.Attributes[i];
    j["attributes"].push_back({{"name", a.Name}, {"min", a.MinValue}, {"max", a.MaxValue}, {"default", a.DefValue}});
  }
  // The changes for tick 0 must be staged before the tick that delivers them. The channels and the
  // latency are read after it, because they may depend on those values.
  stageChanges(host, settings, 0);
  host.tick();
  bool const multi = (info.Flags & MIF_MULTI_IO) != 0;
  for (bool input : {true, false}) {
    // The reference points into `j` and is used up before the next round adds another key, which
    // may move the stored values.
    auto &channels = j[input ? "inputs" : "outputs"] = nlohmann::ordered_json::array();
    // A machine without MIF_MULTI_IO is not asked for its channels: it gets one entry, "stereo",
    // on each side.
    int const count = multi ? (input ? host.inputChannels() : host.outputChannels()) : 1;
    for (int i = 0; i < count; ++i) channels.push_back(multi ? host.channelName(input, i) : "stereo");
  }
  j["latency"] = host.latency();
  return j;
}

// Prints from the same object that --json dumps, so the two forms cannot disagree. The object is
// const here, and looking up a missing key in a const object is undefined, so each key used below
// has to be set in describeInfo.
void printInfo(nlohmann::ordered_json const &j) {
  // Strings go through get, because streaming the JSON value itself would print them in quotes.
  // The switch to hexadecimal lasts for the flags alone; std::dec ends it for all the numbers that
  // follow.
  std::cout << j["name"].get<std::string>() << " (" << j["short_name"].get<std::string>() << ") by "
            << j["author"].get<std::string>() << ", version " << j["version"] << ", flags 0x" << std::hex
            << j["flags"].get<int>() << std::dec;
  if (!j["flag_names"].empty()) std::cout << " (" << joined(j["flag_names"]) << ")";
  std::cout << "\n";
  // A machine that takes no tracks gets no line about them.
  if (j["max_tracks"].get<int>() > 0) std::cout << "tracks: " << j["min_tracks"] << " to " << j["max_tracks"] << "\n";
  std::cout << "commands:";
  for (auto const &c : j["commands"]) std::cout << " " << c.get<std::string>();
  std::cout << "\nparameters:\n";
  for (auto const &p : j["parameters"]) {
    std::cout << "  " << p["index"] << " " << p["group"].get<std::string>() << " " << p["type"].get<std::string>()
              << " \"" << p["name"].get<std::string>() << "\" (" << p["description"].get<std::string>() << ") "
              << p["min_text"].get<std::string>() << " [#" << p["min"] << "] to " << p["max_text"].get<std::string>()
              << " [#" << p["max"] << "], default " << p["default_text"].get<std::string>() << " [#" << p["default"]
              << "], none #" << p["no_value"] << ", flags " << p["flags"];
    if (!p["flag_names"].empty()) std::cout << " (" << joined(p["flag_names"]) << ")";
    std::cout << "\n";
  }
  for (auto const &a : j["attributes"])
    std::cout << "attribute \"" << a["name"].get<std::string>() << "\" " << a["min"] << ".." << a["max"] << ", default "
              << a["default"] << "\n";
  for (char const *side : {"inputs", "outputs"}) {
    std::cout << side << ":";
    for (auto const &c : j[side]) std::cout << " \"" << c.get<std::string>() << "\"";
    std::cout << "\n";
  }
  std::cout << "latency: " << j["latency"] << " samples\n";
}

// A parameter's values in brief: range, default, a handful of steps between,
// and how many raw values there are.
void printSummary(CMachineParameter const &p, std::vector<std::string> const &texts, std::ostream &out) {
  int const lowest = lowestValue(p), highest = highestValue(p), count = highest - lowest + 1;
  // `texts` holds one entry per raw value from the lowest up, so the lowest is at index 0. With a
  // lowest value of 1, raw 5 is at index 4.
  auto const text = [&](int raw) { return texts[std::size_t(raw - lowest)]; };
  out << p.Name << ": " << text(lowest) << " [#" << lowest << "] to " << text(highest) << " [#" << highest << "]";
  // Folds a switch's default to 0 or 1 as describeInfo does, so it can be looked up among the
  // texts.
  int const defaultRaw = p.Type == pt_switch ? (p.DefValue != 0 ? 1 : 0) : p.DefValue;
  if (inRange(p, defaultRaw)) out << ", default " << text(defaultRaw) << " [#" << defaultRaw << "]";
  out << "\n" << count << " raw values" << (count > 9 ? "; some of them:" : ":") << "\n";
  // Up to nine values are all listed; a longer range is sampled at nine points.
  int const steps = std::min(count, 9);
  for (int k = 0; k < steps; ++k) {
    // Spreads the steps evenly with both ends included. For 0 to 127, k = 1 gives 127 * 1 / 8 = 15
    // and k = 8 gives 127. With nine values or fewer each step is 1. The max keeps a single value
    // from dividing by zero.
    int const raw = lowest + int((long long)(count - 1) * k / std::max(1, steps - 1));
    out << "  #" << raw << "\t" << text(raw) << "\n";
  }
  if (count > steps) out << "(describe --all lists them all)\n";
}

#ifndef _WIN32
// The stand-in desktop's message box, printed; on Windows the About box is a window.
int printMessageBox(void *, char const *text, char const *caption, unsigned) {
  std::cout << caption << "\n" << text;
  // 1 is IDOK, the answer a Win32 message box gives when its OK button is pressed.
  return 1;
}
#endif

// Both levels are in the signal's own units, where full scale is 32768, and not in decibels; the
// caller converts them for printing.
struct Levels {
  double peak = 0.0, rms = 0.0;
  long long beyondFullScale = 0;  // samples a player clips
};

// Takes all samples together, whatever their channel, so the peak and the rms are one figure for
// the whole signal. An empty signal leaves everything at 0 and skips the division.
Levels measure(StereoSignal const &signal) {
  Levels l;
  double sum = 0.0;
  for (float v : signal.samples) {
    l.peak = std::max(l.peak, double(std::fabs(v)));
    // A sample of exactly 32768 still counts as full scale, not beyond it.
    if (std::fabs(v) > 32768.0f) ++l.beyondFullScale;
    // Summed in double, because a float total would lose the small squares of a long signal.
    sum += double(v) * v;
  }
  if (!signal.samples.empty()) l.rms = std::sqrt(sum / double(signal.samples.size()));
  return l;
}

// One line per machine: the length of its renders and each one's levels; then
// every file that goes beyond full scale, which a player clips.
void runDemo(fs::path const &folder) {
  // An existing folder is no error, so the demo can be run again into the same place.
  fs::create_directories(folder);
  int const rate = 44100;
  StereoSignal const input = testSignal(rate);
  std::printf("input: built-in test signal, %.2f s, rms %.2f dBFS\n", input.frames() / double(rate),
              decibels(measure(input).rms));
  std::vector<Showcase> const &rows = showcases();
  std::string beyond;
  // Each round handles one run of neighbouring rows with the same deliverable. Rows of one
  // deliverable that are not next to each other would get a line each.
  for (std::size_t first = 0; first < rows.size();) {
    std::size_t end = first;
    std::string line;
    double seconds = 0.0;
    std::string name;
    // The first row always matches itself, so `end` moves on by at least one and the outer loop
    // comes to an end.
    for (; end < rows.size() && rows[end].deliverable == rows[first].deliverable; ++end) {
      // Each showcase gets the same untouched input, so one render does not feed the next.
      StereoSignal const output = renderShowcase(rows[end], input, rate);
      writeAudio(folder / (rows[end].label + ".wav"), output, rate);
      Levels const levels = measure(output);
      // The line shows one length for the group, that of its longest render.
      seconds = std::max(seconds, output.frames() / double(rate));
      char part[160];
      // snprintf cuts off what does not fit, so a very long label shortens the printed text but
      // not the file's name.
      std::snprintf(part, sizeof part, "  %s.wav peak %.1f rms %.1f dBFS", rows[end].label.c_str(),
                    decibels(levels.peak), decibels(levels.rms));
      line += part;
      if (levels.beyondFullScale > 0) {
        std::snprintf(part, sizeof part, "  %s.wav: peak %+.2f dBFS, %lld samples beyond full scale%s\n",
                      rows[end].label.c_str(), decibels(levels.peak), levels.beyondFullScale,
                      rows[end].aboutLevel ? " (this showcase is about level)" : "");
        // Kept back until all groups are printed, so that the warnings stand together below the
        // table.
        beyond += part;
      }
    }
    std::printf("%-20s %5.2f s%s\n", rows[first].deliverable.c_str(), seconds, line.c_str());
    first = end;
  }
  if (!beyond.empty()) std::printf("a player clips these files where they go beyond full scale:\n%s", beyond.c_str());
  std::printf("written to %s\n", folder.string().c_str());
}

// One line per machine beside the program: name, short name, type, file.
void printList() {
  std::vector<MachineEntry> const entries = MachineLibrary::catalogue(MachineLibrary::programFolder());
  // The starting widths are the lengths of the headings "name" and "short name", which keeps the
  // columns aligned when all entries are shorter.
  std::size_t nameWidth = 4, shortWidth = 10;
  for (MachineEntry const &e : entries) {
    nameWidth = std::max(nameWidth, e.name.size());
    shortWidth = std::max(shortWidth, e.shortName.size());
  }
  auto row = [&](std::string const &name, std::string const &shortName, std::string const &type,
                 std::string const &file) {
    // The star takes its width from an int argument, hence the casts from size_t.
    std::printf("%-*s  %-*s  %-6s  %s\n", int(nameWidth), name.c_str(), int(shortWidth), shortName.c_str(),
                type.c_str(), file.c_str());
  };
  row("name", "short name", "type", "file");
  for (MachineEntry const &e : entries) row(e.name, e.shortName, machineTypeName(e.type), e.path.filename().string());
}

}  // namespace

// Declares the subcommands, parses the command line once, then runs the one that was given. The
// subcommand pointers test true when theirs was parsed. Host and machine errors end as one line on
// standard error and exit code 1.
int main(int argc, char **argv) {
  CLI::App app{"Loads Zandrik machines as the Buzz host does: describes them and runs audio through them."};
  app.require_subcommand(1);
  app.set_version_flag("--version", "machine-host " ZANDRIK_VERSION " (Zandrik machines)");
  std::string machineName, param, value;
  bool json = false, all = false;
  // Shared between subcommands: info binds its setup options to it, and describe's --rate writes
  // into the same settings.
  SetupFlags setup;

  auto *info = app.add_subcommand(
      "info", "print a machine's description record, and the latency it reports after its first tick");
  info->add_option("MACHINE", machineName, machineHelp)->required();
  info->add_flag("--json", json, "print one JSON object");
  setup.addTo(*info, "samples per second (default 44100)",
              "parameter value [TRACK.]PARAM=VALUE for the first tick, as run's --set takes it (4, 200Hz, -20dB, "
              "LowPass, #200; tracks count from 0)");
  info->add_flag("-q,--quiet", setup.quiet, "do not print the raw value each --set chose");

  auto *describe = app.add_subcommand("describe", "print a parameter's value texts");
  describe->add_option("MACHINE", machineName, machineHelp)->required();
  describe->add_option("PARAM", param, "parameter name or index")->required();
  describe->add_option("VALUE", value,
                       "a value as --set takes it (4, 200Hz, -20dB, LowPass, #200): prints the raw value chosen and "
                       "its text (absent: a summary of the parameter's values)");
  // Has an effect just when no value is given, since a value is handled first below.
  describe->add_flag("--all", all, "print every raw value and its text");
  // A negative value text ("-20dB") reads as an unknown option; it is taken as the value.
  describe->allow_extras();
  describe
      ->add_option("--rate", setup.settings.master.samplesPerSec,
                   "samples per second the machine is initialised with (default 44100)")
      ->check(wholeNumberIn(lowestRate, highestRate));

  auto *about = app.add_subcommand("about", "print the About box's caption and text");
  about->add_option("MACHINE", machineName, machineHelp)->required();

  auto *list = app.add_subcommand("list", "list the machines beside the program: name, short name, type, file");

  RunSettings &settings = setup.settings;
  RunCommand runCommand;
  auto *run = runCommand.addTo(app, machineName);

  GraphFlags graphFlags;
  auto *graph = graphFlags.addTo(app, machineName);

  // The folder the demo writes to when none is named, relative to the current directory.
  std::string folder = "out";
  auto *demo = app.add_subcommand(
      "demo", "run every showcase (the files in showcases/ beside the program) over the built-in test signal");
  demo->add_option("FOLDER", folder, "output folder");

  std::vector<std::string> arguments;
  try {
    // Has to run before CLI11 sees the arguments, which are parsed from what it returns; it is
    // also given the run command's chain. It stands outside the large try block below, so it needs
    // its own handler.
    arguments = splitChain(argc, argv, runCommand.chain);
  } catch (HostError const &e) {
    std::cerr << "machine-host: " << e.what() << "\n";
    return 1;
  }
  // These pointers refer to the strings in `arguments`, which must stay unchanged until parsing is
  // done.
  std::vector<char const *> words;
  for (std::string const &word : arguments) words.push_back(word.c_str());
  // The macro returns from main by itself, for --help and --version as well as for a mistake in
  // the arguments.
  CLI11_PARSE(app, int(words.size()), words.data());
  try {
#ifndef _WIN32
    // Set before any machine is loaded, so that a box a machine opens is printed.
    setMessageBoxHandler(printMessageBox);
#endif
    // The demo and the list take no MACHINE, so they finish before the library is located from
    // that name.
    if (*demo) {
      runDemo(folder);
      return 0;
    }
    if (*list) {
      printList();
      return 0;
    }
    MachineLibrary const library(MachineLibrary::locate(machineName));
    CMachineInfo const &machineInfo = library.info();
    if (*info) {
      // Comes first because the check below reads the changes, each paired by index with the --set
      // text it came from.
      setup.resolve(library);
      // info runs a single tick, so a change for a later one would go undelivered; it is refused
      // with the user's own text in the message.
      for (std::size_t i = 0; i < settings.changes.size(); ++i)
        if (settings.changes[i].tick != 0)
          throw HostError("info delivers --set values at the first tick; '" + setup.sets[i] + "' names tick " +
                          std::to_string(settings.changes[i].tick));
      setup.printChosen();
      nlohmann::ordered_json const j = describeInfo(library, settings);
      if (json)
        std::cout << j.dump(2) << "\n";
      else
        printInfo(j);
    } else if (*about) {
      HostedMachine host(library);
      host.init();
      // Runs the machine's first command; the text reaches the output through the message box
      // handler set above.
      host.command(0);
    } else if (*describe) {
      // allow_extras lets unknown words through the parser, so they are sorted out here: one may
      // serve as the value, and the rest are errors.
      for (std::string const &extra : describe->remaining()) {
        if (extra == "--") continue;
        // Accepts a minus followed by a digit, a point or an i, as in "-20dB", "-.5" or "-inf".
        // Something like "-x" is still reported as unexpected, and so is a second value.
        bool const negative =
            extra.size() > 1 && extra[0] == '-' &&
            (std::isdigit((unsigned char)extra[1]) || extra[1] == '.' || std::tolower(extra[1]) == 'i');
        if (!negative || !value.empty()) throw HostError("describe: unexpected '" + extra + "'");
        value = extra;
      }
      HostedMachine host(library, settings.master);
      host.init();
      int const index = findParameter(machineInfo, param);
      CMachineParameter const &p = *machineInfo.Parameters[index];
      // Gives an empty text for null, which would otherwise reach both the stream and the
      // std::string below.
      auto print = [&](int v) {
        char const *text = host.describe(index, v);
        return text ? text : "";
      };
      // The callback ignores the parameter number it is given and uses `index`, so this object is
      // good for this one parameter.
      ValueTexts texts(machineInfo, [&](int, int v) { return std::string(print(v)); });
      if (!value.empty()) {
        // Printing the chosen raw value beside its text shows what a typed value was taken as.
        int const raw = texts.choose(index, value);
        std::cout << "#" << raw << "\t" << texts.text(index, raw) << "\n";
      } else if (all) {
        for (int v = lowestValue(p); v <= highestValue(p); ++v) std::cout << "#" << v << "\t" << print(v) << "\n";
      } else {
        printSummary(p, texts.of(index), std::cout);
      }
    } else if (*graph) {
      graphFlags.run(library, std::cout);
    } else if (*run) {
      runCommand.run(library);
    }
  } catch (HostError const &e) {
    // The first handler that matches wins, so the general std::exception has to stay last, or it
    // would take the out-of-memory case with it.
    std::cerr << "machine-host: " << e.what() << "\n";
    return 1;
  } catch (std::bad_alloc const &) {
    std::cerr << "machine-host: out of memory\n";
    return 1;
  } catch (std::exception const &e) {
    std::cerr << "machine-host: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
