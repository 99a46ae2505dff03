/*
 * Turns text files of showcase rows into settings and renders one row through its machine.
 * loadShowcases hands each file's text to parseShowcases, and showcases() keeps the result of one
 * load. A row still holds its changes and attributes as text, because only renderShowcase has the
 * machine's info to look names up in; a wrong parameter name therefore shows when the row is
 * rendered, not when it is loaded.
 */
#include "Showcase.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "MachineLibrary.h"

namespace fs = std::filesystem;

namespace {

// '\r' counts as blank because loadShowcases opens files in binary mode, so lines ending in CR LF
// reach the parser with it.
std::string trimmed(std::string const &text) {
  std::size_t const first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The label names an output file, so dots, slashes and blanks are refused. Comparing ranges keeps
// the answer independent of the locale.
bool isLabel(std::string const &label) {
  return !label.empty() && std::all_of(label.begin(), label.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

}  // namespace

// A heading line opens a row, and the lines after it fill that row until the next heading. Only
// the first blank splits a line, so "showcase soft My Machine" gives the label "soft" and the
// deliverable "My Machine".
std::vector<Showcase> parseShowcases(std::string const &text, std::string const &source, std::string const &heading) {
  std::vector<Showcase> rows;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    std::size_t const space = line.find_first_of(" \t");
    std::string const word = line.substr(0, space);
    std::string const rest = space == std::string::npos ? "" : trimmed(line.substr(space));
    auto fail = [&](std::string const &why) {
      throw HostError(source + " line " + std::to_string(number) + ": " + why);
    };
    if (word == heading) {
      std::size_t const gap = rest.find_first_of(" \t");
      Showcase row;
      row.label = rest.substr(0, gap);
      row.deliverable = gap == std::string::npos ? "" : trimmed(rest.substr(gap));
      if (!isLabel(row.label) || row.deliverable.empty())
        fail("expected '" + heading + " LABEL DELIVERABLE' (LABEL of letters, digits, '-' and '_')");
      rows.push_back(row);
      continue;
    }
    // Has to come before rows.back(), which is undefined on an empty vector.
    if (rows.empty()) fail("'" + word + "' before the first '" + heading + "' line");
    if (rest.empty()) fail("'" + word + "' without a value");
    Showcase &row = rows.back();
    if (word == "set") {
      row.changes.push_back(rest);
    } else if (word == "attr") {
      row.attributes.push_back(rest);
    } else if (word == "tracks") {
      // Caught and thrown again through fail so that the message gains the file and line number.
      try {
        row.tracks = parseInteger(rest, "track count");
      } catch (HostError const &e) {
        fail(e.what());
      }
    } else if (word == "key" && rest == "side-chain") {
      row.sideChain = true;
    } else if (word == "input") {
      // The blank before the unit is required: "-6 dB" splits into "-6" and "dB", while "-6dB" is
      // refused.
      std::size_t const gap = rest.find_first_of(" \t");
      if (gap == std::string::npos || trimmed(rest.substr(gap)) != "dB")
        fail("expected 'input DB dB', not '" + line + "'");
      try {
        row.inputDecibels = parseInteger(rest.substr(0, gap), "input level");
      } catch (HostError const &e) {
        fail(e.what());
      }
    } else if (word == "about" && rest == "level") {
      row.aboutLevel = true;
    } else if (word == "name") {
      row.title = rest;
    } else {
      fail("unknown line '" + line + "' (expected " + heading +
           ", set, attr, tracks, input, name, 'key side-chain' or 'about level')");
    }
  }
  return rows;
}

// With `ec`, a folder that cannot be opened yields no entries instead of a filesystem exception,
// and ends in the HostError for no showcases.
std::vector<Showcase> loadShowcases(fs::path const &folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto const &entry : fs::directory_iterator(folder, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".txt") files.push_back(entry.path());
  // Directory order is unspecified; sorting makes the row order repeatable.
  std::sort(files.begin(), files.end());
  std::vector<Showcase> rows;
  std::set<std::string> labels;
  for (fs::path const &file : files) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Catches a file that did not open. An empty one passes, since inserting nothing marks `text`
    // as failed, not `in`, and simply adds no rows.
    if (!in) throw HostError("cannot read '" + file.string() + "'");
    for (Showcase &row : parseShowcases(text.str(), file.string())) {
      // Labels must differ across files too. The set copies the label before the row is moved away
      // below.
      if (!labels.insert(row.label).second)
        throw HostError(file.string() + ": a second showcase labelled '" + row.label + "'");
      rows.push_back(std::move(row));
    }
  }
  if (rows.empty()) throw HostError("no showcases in '" + folder.string() + "'");
  return rows;
}

std::vector<Showcase> const &showcases() {
  // Loaded at the first call; if that throws, the next call tries again.
  static std::vector<Showcase> const rows = loadShowcases(MachineLibrary::programFolder() / "showcases");
  return rows;
}

StereoSignal sideChainKey(StereoSignal const &input) {
  StereoSignal key = input;
  // Samples L0 R0 L1 R1 become R0 R0 R1 R1.
  for (std::size_t i = 0; i + 1 < key.samples.size(); i += 2) key.samples[i] = key.samples[i + 1];
  return key;
}

StereoSignal renderShowcase(Showcase const &row, StereoSignal const &signal, int samplesPerSec) {
  StereoSignal input = signal;
  // Applied before the key is made, so the key carries the same gain: 20 dB multiplies both by 10.
  if (row.inputDecibels != 0) {
    // Rounded to single precision, the factor is the same in both builds.
    float const gain = float(std::pow(10.0, row.inputDecibels / 20.0));
    for (float &v : input.samples) v *= gain;
  }
  MachineLibrary const library(MachineLibrary::programFolder() / (row.deliverable + MachineLibrary::extension()));
  RunSettings settings;
  settings.master.samplesPerSec = samplesPerSec;
  settings.tracks = row.tracks;
  for (std::string const &c : row.changes) settings.changes.push_back(parseChange(library.info(), c));
  for (std::string const &a : row.attributes) settings.attributes.push_back(parseAttribute(library.info(), a));
  StereoSignal const key = row.sideChain ? sideChainKey(input) : StereoSignal{};
  // A null key means an unconnected input, which is not the same as connecting the empty signal.
  return render(library, settings, input, row.sideChain ? &key : nullptr);
}
