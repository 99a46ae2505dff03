// The command-line flags shared by machine-host's subcommands, and the graph
// subcommand that both builds of machine-host have.
#pragma once

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "GraphCommand.h"
#include "Session.h"
#include "ValueChoice.h"

// What MACHINE may be, in every subcommand's help.
inline constexpr char const machineHelp[] =
    "machine: its name, deliverable or short name (as list shows them; any case, maker's prefix optional) or a path";

// Checks of option values whose refusals say what is wrong with the value given
// ("--rate: 'fast' is not a whole number"). A whole number in lowest..highest:
inline CLI::Validator wholeNumberIn(long long lowest, long long highest) {
  // Built outside the lambda and captured by value, because CLI11 keeps the validator and runs it
  // during parsing, after this function has returned.
  std::string const range = std::to_string(lowest) + " to " + std::to_string(highest);
  return CLI::Validator(
      [=](std::string &text) -> std::string {
        char *end = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so an ERANGE left by an
        // earlier call would refuse a good number.
        errno = 0;
        long long const value = std::strtoll(text.c_str(), &end, 10);
        // The end pointer catches trailing text such as "12x". An empty text needs its own test,
        // since there the end pointer already stands on the terminating zero and would look like a
        // full parse.
        if (text.empty() || *end != '\0' || errno == ERANGE) return "'" + text + "' is not a whole number";
        if (value < lowest || value > highest) return "'" + text + "' is not within " + range;
        return {};
      },
      "INT in [" + range + "]", "whole number");
}
// Seconds, finite, in lowest..highest:
inline CLI::Validator secondsIn(double lowest, double highest) {
  // A stream drops trailing zeros, so 3600.0 reads "3600" in the messages, where std::to_string
  // would give "3600.000000".
  auto const text = [](double v) {
    std::ostringstream s;
    s << v;
    return s.str();
  };
  std::string const range = text(lowest) + " to " + text(highest);
  return CLI::Validator(
      [=](std::string &given) -> std::string {
        char *end = nullptr;
        double const value = std::strtod(given.c_str(), &end);
        // strtod accepts "inf" and "nan", and turns an overflow into infinity. NaN has to be
        // refused here because both comparisons below are false for it.
        if (given.empty() || *end != '\0' || !std::isfinite(value)) return "'" + given + "' is not a number of seconds";
        if (value < lowest || value > highest) return "'" + given + "' is not within " + range + " seconds";
        return {};
      },
      "SECONDS in [" + range + "]", "seconds");
}

// What --set takes, in every subcommand's help.
inline constexpr char const setValueHelp[] =
    "parameter value [TICK:][TRACK.]PARAM=VALUE; TICK a tick from 0 or a time (1.5s, 250ms: its tick); VALUE as the "
    "machine shows it, a plain number in its unit (Gain=6 is +6 dB, Q=4, Freq=10kHz), a word in any case, on/off "
    "for a switch, or a raw value as #200 or 0xC8 (tracks count from 0)";

// The flags that set up an instance as a song would, shared by run, info and graph.
// The changes `sets` gives, into `settings`: values are chosen from the texts
// of an instance with the run's rate and attributes, and each choice is noted
// in `chosen` as "text -> [tick N, ]#raw (its text)".
inline void chooseChanges(MachineLibrary const &library, RunSettings &settings, std::vector<std::string> const &sets,
                          std::vector<std::string> &chosen) {
  CMachineInfo const &info = library.info();
  ValueTexts texts(library, settings.master, settings.attributes);
  for (std::string const &s : sets) {
    ParameterChange const c = parseChange(info, s, &texts, settings.master);
    settings.changes.push_back(c);
    chosen.push_back(s + " -> " + (c.timed ? "tick " + std::to_string(c.tick) + ", " : "") + "#" +
                     std::to_string(c.value) + " (" +
                     texts.text(c.track < 0 ? c.param : info.numGlobalParameters + c.param, c.value) + ")");
  }
}

struct SetupFlags {
  // CLI11 writes parsed values straight into these fields through references taken in addTo, so
  // the object must stay alive and in place until parsing is over.
  RunSettings settings;
  std::vector<std::string> sets, attrs;

  void addTo(CLI::App &command, char const *rateHelp, char const *setHelp) {
    MasterSettings &master = settings.master;
    command.add_option("--rate", master.samplesPerSec, rateHelp)->check(wholeNumberIn(lowestRate, highestRate));
    command.add_option("--bpm", master.beatsPerMin, "beats per minute (default 120)")->check(wholeNumberIn(16, 500));
    command.add_option("--tpb", master.ticksPerBeat, "ticks per beat (default 4)")->check(wholeNumberIn(1, 32));
    command
        .add_option("--tick-samples", master.samplesPerTick,
                    "samples per tick, set directly: overrides --bpm and --tpb (default: 60 * rate / (bpm * tpb), "
                    "rounded down)")
        ->check(wholeNumberIn(1, 10000000));
    command.add_option("--tracks", settings.tracks, "number of tracks (default: the machine's minimum)")
        ->check(wholeNumberIn(1, 1024));
    command.add_option("--attr", attrs,
                       "attribute value NAME=VALUE before Init: NAME as info shows it, without its unit or a unique "
                       "prefix, any case; VALUE in the attribute's unit (\"Filter Length=100ms\")");
    command.add_option("--set", sets, setHelp);
  }

  // "text -> #raw (its text)" for each --set value, as resolve chose it.
  std::vector<std::string> chosen;
  bool quiet = false;

  // Checks the texts against the machine's description; values given as texts
  // are chosen from the texts of an instance with the rate and attributes given.
  void resolve(MachineLibrary const &library) {
    for (std::string const &a : attrs) settings.attributes.push_back(parseAttribute(library.info(), a));
    chooseChanges(library, settings, sets, chosen);
  }
  // The choices on standard error, unless quiet.
  void printChosen() const {
    if (!quiet)
      for (std::string const &line : chosen) std::fprintf(stderr, "%s\n", line.c_str());
  }
};

struct GraphFlags {
  GraphRequest request;
  SetupFlags setup;
  std::string size;

  CLI::App *addTo(CLI::App &app, std::string &machineName) {
    auto *graph = app.add_subcommand(
        "graph", "open an equaliser's response window after a run of ticks, edit it by mouse, write it as a picture");
    graph->add_option("MACHINE", machineName, machineHelp)->required();
    graph->add_option("-o,--output", request.output,
                      "picture of the window's client area, its format from the extension: .png, .jpg or .jpeg, .bmp, "
                      ".gif, .tif or .tiff (needed unless --show; with it, written when the window is closed)");
    setup.addTo(*graph, "samples per second (default 44100)", setValueHelp);
    graph->add_flag("-q,--quiet", setup.quiet, "do not print the raw value each --set chose");
    graph
        ->add_option("--ticks", request.ticks,
                     "ticks to run before the window opens (default: one past the last --set)")
        ->check(wholeNumberIn(1, 100000));
    graph->add_option("--size", size, "client area WxH (held to the window's size limits, with a warning)");
    graph->add_option("--drag", request.drags,
                      "BAND:X,Y: press on the band's handle centre, move it to client pixel (X, Y), release");
    graph->add_option("--wheel", request.wheels, "BAND:NOTCHES[:right]: turn the wheel over the band's handle");
    auto *wait = graph->add_option("--wait", request.waitSeconds, "seconds to leave the window to the user's hand")
                     ->check(secondsIn(0.0, 3600.0));
    graph
        ->add_flag("--show", request.show,
                   "show the window on the display for the user until it is closed, printing each change as it comes")
        ->excludes(wait);
    return graph;
  }

  void run(MachineLibrary const &library, std::ostream &out) {
    setup.resolve(library);
    setup.printChosen();
    request.settings = setup.settings;
    if (!size.empty()) parseSize(size, request.width, request.height);
    request.size = size;
    runGraph(library, request, out);
  }
};
