// machine-host for Windows: the subcommands that need no audio files (libsndfile
// has no build for Windows here), that is the response window as PNG.
#include <CLI/CLI.hpp>
#include <iostream>

#include "CommandFlags.h"
#include "MachineLibrary.h"

int main(int argc, char **argv) {
  CLI::App app{"Loads Zandrik machines as the Buzz host does; this build draws an equaliser's window."};
  app.require_subcommand(1);
  app.set_version_flag("--version", "machine-host " ZANDRIK_VERSION " (Zandrik machines)");
  std::string machineName;
  GraphFlags graphFlags;
  graphFlags.addTo(app, machineName);
  CLI11_PARSE(app, argc, argv);
  try {
    MachineLibrary const library(MachineLibrary::locate(machineName));
    graphFlags.run(library, std::cout);
  } catch (std::exception const &e) {
    std::cerr << "machine-host: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
