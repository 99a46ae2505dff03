// The command-line flags shared by machine-host's subcommands, and the graph
// subcommand that both builds of machine-host have.
#pragma once

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "GraphCommand.h"
#include "Session.h"

// What MACHINE may be, in every subcommand's help.
inline constexpr char const machineHelp[] =
    "machine: its name, deliverable or short name (as list shows them; any case, maker's prefix optional) or a path";

// The flags that set up an instance as a song would, shared by run, info and graph.
struct SetupFlags {
  RunSettings settings;
  std::vector<std::string> sets, attrs;

  void addTo(CLI::App &command, char const *rateHelp, char const *setHelp) {
    MasterSettings &master = settings.master;
    command.add_option("--rate", master.samplesPerSec, rateHelp)->check(CLI::Range(lowestRate, highestRate));
    command.add_option("--bpm", master.beatsPerMin, "beats per minute (default 120)")->check(CLI::Range(16, 500));
    command.add_option("--tpb", master.ticksPerBeat, "ticks per beat (default 4)")->check(CLI::Range(1, 32));
    command
        .add_option("--tick-samples", master.samplesPerTick,
                    "samples per tick, set directly: overrides --bpm and --tpb (default: 60 * rate / (bpm * tpb), "
                    "rounded down)")
        ->check(CLI::Range(1, 10000000));
    command.add_option("--tracks", settings.tracks, "number of tracks (default: the machine's minimum)")
        ->check(CLI::Range(1, 1024));
    command.add_option("--attr", attrs, "attribute value NAME=INT, before Init");
    command.add_option("--set", sets, setHelp);
  }

  // Checks the texts against the machine's description.
  void resolve(CMachineInfo const &info) {
    for (std::string const &s : sets) settings.changes.push_back(parseChange(info, s));
    for (std::string const &a : attrs) settings.attributes.push_back(parseAttribute(info, a));
  }
};

struct GraphFlags {
  GraphRequest request;
  SetupFlags setup;
  std::string size;

  CLI::App *addTo(CLI::App &app, std::string &machineName) {
    auto *graph = app.add_subcommand(
        "graph", "open an equaliser's response window after a run of ticks, edit it by mouse, write it as PNG");
    graph->add_option("MACHINE", machineName, machineHelp)->required();
    graph->add_option("-o,--output", request.output, "PNG file of the window's client area")->required();
    setup.addTo(*graph, "samples per second (default 44100)",
                "parameter value [TICK:][TRACK.]PARAM=RAW (ticks and tracks count from 0)");
    graph
        ->add_option("--ticks", request.ticks,
                     "ticks to run before the window opens (default: one past the last --set)")
        ->check(CLI::Range(1, 100000));
    graph->add_option("--size", size, "client area WxH (held to the window's size limits)");
    graph->add_option("--drag", request.drags,
                      "BAND:X,Y: press on the band's handle centre, move it to client pixel (X, Y), release");
    graph->add_option("--wheel", request.wheels, "BAND:NOTCHES[:right]: turn the wheel over the band's handle");
    graph->add_option("--wait", request.waitSeconds, "seconds to leave the window to the user's hand")
        ->check(CLI::Range(0.0, 3600.0));
    return graph;
  }

  void run(MachineLibrary const &library, std::ostream &out) {
    setup.resolve(library.info());
    request.settings = setup.settings;
    if (!size.empty()) parseSize(size, request.width, request.height);
    runGraph(library, request, out);
  }
};
