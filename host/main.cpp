// machine-host: loads a machine as the Buzz host would and shows what it
// describes, or runs audio through it.
#include <sndfile.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "CommandFlags.h"
#include "Desktop.h"
#include "MachineLibrary.h"
#include "Session.h"
#include "Showcase.h"

namespace fs = std::filesystem;

namespace {

char const *typeName(CMPType type) {
  switch (type) {
    case pt_switch: return "switch";
    case pt_byte: return "byte";
    case pt_word: return "word";
    default: return "note";
  }
}

std::string machineTypeName(int type) { return type == MT_EFFECT ? "effect" : "type " + std::to_string(type); }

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
  for (FlagName const &f : names)
    if (flags & f.bit) found.push_back(f.name), flags &= ~f.bit;
  for (unsigned bit = 1; bit != 0; bit <<= 1)
    if (unsigned(flags) & bit) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%X", bit);
      found.push_back(hex);
    }
  return found;
}

std::string joined(nlohmann::ordered_json const &names) {
  std::string text;
  for (auto const &n : names) text += (text.empty() ? "" : ", ") + n.get<std::string>();
  return text;
}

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
  j["parameters"] = nlohmann::ordered_json::array();
  for (int i = 0; i < info.numGlobalParameters + info.numTrackParameters; ++i) {
    CMachineParameter const &p = *info.Parameters[i];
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
                               {"default", p.DefValue}});
  }
  j["attributes"] = nlohmann::ordered_json::array();
  for (int i = 0; i < info.numAttributes; ++i) {
    CMachineAttribute const &a = *info.Attributes[i];
    j["attributes"].push_back({{"name", a.Name}, {"min", a.MinValue}, {"max", a.MaxValue}, {"default", a.DefValue}});
  }
  HostedMachine host(library, settings.master);
  setUp(host, settings);
  stageChanges(host, settings, 0);
  host.tick();
  bool const multi = (info.Flags & MIF_MULTI_IO) != 0;
  for (bool input : {true, false}) {
    auto &channels = j[input ? "inputs" : "outputs"] = nlohmann::ordered_json::array();
    int const count = multi ? (input ? host.inputChannels() : host.outputChannels()) : 1;
    for (int i = 0; i < count; ++i) channels.push_back(multi ? host.channelName(input, i) : "stereo");
  }
  j["latency"] = host.latency();
  return j;
}

void printInfo(nlohmann::ordered_json const &j) {
  std::cout << j["name"].get<std::string>() << " (" << j["short_name"].get<std::string>() << ") by "
            << j["author"].get<std::string>() << ", version " << j["version"] << ", flags 0x" << std::hex
            << j["flags"].get<int>() << std::dec;
  if (!j["flag_names"].empty()) std::cout << " (" << joined(j["flag_names"]) << ")";
  std::cout << "\n";
  if (j["max_tracks"].get<int>() > 0) std::cout << "tracks: " << j["min_tracks"] << " to " << j["max_tracks"] << "\n";
  std::cout << "commands:";
  for (auto const &c : j["commands"]) std::cout << " " << c.get<std::string>();
  std::cout << "\nparameters:\n";
  for (auto const &p : j["parameters"]) {
    std::cout << "  " << p["index"] << " " << p["group"].get<std::string>() << " " << p["type"].get<std::string>()
              << " \"" << p["name"].get<std::string>() << "\" (" << p["description"].get<std::string>() << ") "
              << p["min"] << ".." << p["max"] << ", none " << p["no_value"] << ", default " << p["default"]
              << ", flags " << p["flags"];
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

StereoSignal readAudio(std::string const &path, int &rate) {
  SF_INFO format{};
  SNDFILE *file = sf_open(path.c_str(), SFM_READ, &format);
  if (!file) throw HostError("cannot read '" + path + "': " + sf_strerror(nullptr));
  if (format.channels < 1 || format.channels > 2) {
    sf_close(file);
    throw HostError("'" + path + "' has " + std::to_string(format.channels) + " channels; mono or stereo expected");
  }
  std::size_t const channels = std::size_t(format.channels);
  std::vector<float> raw(std::size_t(format.frames) * channels);
  sf_count_t const got = sf_readf_float(file, raw.data(), format.frames);
  sf_close(file);
  StereoSignal signal;
  signal.samples.resize(std::size_t(got) * 2);
  for (sf_count_t i = 0; i < got; ++i) {
    float const left = raw[std::size_t(i) * channels];
    float const right = raw[std::size_t(i) * channels + channels - 1];
    signal.samples[2 * std::size_t(i)] = left * 32768.0f;
    signal.samples[2 * std::size_t(i) + 1] = right * 32768.0f;
  }
  rate = format.samplerate;
  return signal;
}

// The outputs of one command. Each is written beside its final name and renamed
// into place by commit() once every one is complete, so a command that fails
// leaves no output behind, partial or whole.
class Outputs {
 public:
  Outputs() = default;
  Outputs(Outputs const &) = delete;
  Outputs &operator=(Outputs const &) = delete;
  ~Outputs() {
    std::error_code ec;
    for (fs::path const &p : pending_) fs::remove(partial(p), ec);
  }

  // Where to write `path` until commit(). Creating that file at once refuses a
  // path that cannot be written before any work is done.
  fs::path add(fs::path const &path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) throw HostError("cannot write '" + path.string() + "': it is a folder");
    for (fs::path const &p : pending_)
      if (fs::absolute(p).lexically_normal() == fs::absolute(path).lexically_normal())
        throw HostError("'" + path.string() + "' is given for two outputs");
    std::ofstream created(partial(path), std::ios::binary);
    if (!created) throw HostError("cannot write '" + path.string() + "': " + std::strerror(errno));
    pending_.push_back(path);
    return partial(path);
  }

  void commit() {
    for (fs::path const &p : pending_) {
      std::error_code ec;
      fs::rename(partial(p), p, ec);
      if (ec) throw HostError("cannot write '" + p.string() + "': " + ec.message());
    }
    pending_.clear();
  }

 private:
  static fs::path partial(fs::path const &path) { return path.string() + ".partial"; }
  std::vector<fs::path> pending_;
};

// Writes a 32-bit float WAV to `file`; `name` is the output as the user gave it.
void writeAudio(fs::path const &file, std::string const &name, StereoSignal const &signal, int rate) {
  SF_INFO format{};
  format.samplerate = rate;
  format.channels = 2;
  format.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE *out = sf_open(file.c_str(), SFM_WRITE, &format);
  if (!out) throw HostError("cannot write '" + name + "': " + sf_strerror(nullptr));
  std::vector<float> scaled(signal.samples.size());
  std::transform(signal.samples.begin(), signal.samples.end(), scaled.begin(),
                 [](float v) { return v * (1.0f / 32768.0f); });
  sf_count_t const written = sf_writef_float(out, scaled.data(), signal.frames());
  if (sf_close(out) != 0 || written != signal.frames()) throw HostError("failed writing '" + name + "'");
}

void writeAudio(fs::path const &path, StereoSignal const &signal, int rate) {
  Outputs outputs;
  writeAudio(outputs.add(path), path.string(), signal, rate);
  outputs.commit();
}

std::vector<uint8_t> readBytes(std::string const &path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) throw HostError("cannot read '" + path + "': it is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw HostError("cannot read '" + path + "': " + std::strerror(errno));
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw HostError("failed reading '" + path + "'");
  return bytes;
}

void writeBytes(fs::path const &file, std::string const &name, std::vector<uint8_t> const &bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<char const *>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  if (!out) throw HostError("failed writing '" + name + "'");
}

int printMessageBox(void *, char const *text, char const *caption, unsigned) {
  std::cout << caption << "\n" << text;
  return 1;
}

struct Levels {
  double peak = 0.0, rms = 0.0;
};

Levels measure(StereoSignal const &signal) {
  Levels l;
  double sum = 0.0;
  for (float v : signal.samples) {
    l.peak = std::max(l.peak, double(std::fabs(v)));
    sum += double(v) * v;
  }
  if (!signal.samples.empty()) l.rms = std::sqrt(sum / double(signal.samples.size()));
  return l;
}

double decibels(double hostLevel) { return hostLevel > 0 ? 20.0 * std::log10(hostLevel / 32768.0) : -INFINITY; }

// One line per machine: the length of its renders and each one's levels.
void runDemo(fs::path const &folder) {
  fs::create_directories(folder);
  int const rate = 44100;
  StereoSignal const input = testSignal(rate);
  std::printf("input: built-in test signal, %.2f s, rms %.2f dBFS\n", input.frames() / double(rate),
              decibels(measure(input).rms));
  std::vector<Showcase> const &rows = showcases();
  for (std::size_t first = 0; first < rows.size();) {
    std::size_t end = first;
    std::string line;
    double seconds = 0.0;
    std::string name;
    for (; end < rows.size() && rows[end].deliverable == rows[first].deliverable; ++end) {
      StereoSignal const output = renderShowcase(rows[end], input, rate);
      writeAudio(folder / (rows[end].label + ".wav"), output, rate);
      Levels const levels = measure(output);
      seconds = std::max(seconds, output.frames() / double(rate));
      char part[160];
      std::snprintf(part, sizeof part, "  %s.wav peak %.1f rms %.1f dBFS", rows[end].label.c_str(),
                    decibels(levels.peak), decibels(levels.rms));
      line += part;
    }
    std::printf("%-20s %5.2f s%s\n", rows[first].deliverable.c_str(), seconds, line.c_str());
    first = end;
  }
  std::printf("written to %s\n", folder.string().c_str());
}

// One line per machine beside the program: name, short name, type, file.
void printList() {
  std::vector<MachineEntry> const entries = MachineLibrary::catalogue(MachineLibrary::programFolder());
  std::size_t nameWidth = 4, shortWidth = 10;
  for (MachineEntry const &e : entries) {
    nameWidth = std::max(nameWidth, e.name.size());
    shortWidth = std::max(shortWidth, e.shortName.size());
  }
  auto row = [&](std::string const &name, std::string const &shortName, std::string const &type,
                 std::string const &file) {
    std::printf("%-*s  %-*s  %-6s  %s\n", int(nameWidth), name.c_str(), int(shortWidth), shortName.c_str(),
                type.c_str(), file.c_str());
  };
  row("name", "short name", "type", "file");
  for (MachineEntry const &e : entries) row(e.name, e.shortName, machineTypeName(e.type), e.path.filename().string());
}

}  // namespace

int main(int argc, char **argv) {
  CLI::App app{"Loads Zandrik machines as the Buzz host does: describes them and runs audio through them."};
  app.require_subcommand(1);
  app.set_version_flag("--version", "machine-host of the Zandrik machines, built " __DATE__);
  std::string machineName, input, output, key, param, value, stateIn, stateOut;
  bool json = false;
  SetupFlags setup;

  auto *info = app.add_subcommand(
      "info", "print a machine's description record, and the latency it reports after its first tick");
  info->add_option("MACHINE", machineName, machineHelp)->required();
  info->add_flag("--json", json, "print one JSON object");
  setup.addTo(*info, "samples per second (default 44100)",
              "parameter value [TRACK.]PARAM=RAW for the first tick (tracks count from 0)");

  auto *describe = app.add_subcommand("describe", "print a parameter's value texts");
  describe->add_option("MACHINE", machineName, machineHelp)->required();
  describe->add_option("PARAM", param, "parameter name or index")->required();
  describe->add_option("VALUE", value, "raw value, one that run takes (all of them when absent)");
  describe
      ->add_option("--rate", setup.settings.master.samplesPerSec,
                   "samples per second the machine is initialised with (default 44100)")
      ->check(CLI::Range(1000, 768000));

  auto *about = app.add_subcommand("about", "print the About box's caption and text");
  about->add_option("MACHINE", machineName, machineHelp)->required();

  auto *list = app.add_subcommand("list", "list the machines beside the program: name, short name, type, file");

  RunSettings &settings = setup.settings;
  auto *run = app.add_subcommand("run", "run audio through one instance and write 32-bit float WAV");
  run->add_option("MACHINE", machineName, "deliverable name or path")->required();
  run->add_option("-i,--input", input, "input audio file (default: the built-in test signal)");
  run->add_option("-o,--output", output, "output WAV file")->required();
  run->add_option("--key", key, "side-chain audio file for a multi-input machine's \"Level\" input");
  setup.addTo(*run, "samples per second (default: the input's, or 44100)",
              "parameter value [TICK:][TRACK.]PARAM=RAW (ticks and tracks count from 0)");
  run->add_option("--block", settings.blockFrames, "frames per Work call")->check(CLI::Range(1, maxBlockFrames));
  run->add_option("--tail", settings.tailSeconds, "longest tail after the input, seconds")
      ->check(CLI::Range(0.0, 3600.0));
  run->add_option("--state-in", stateIn, "file whose bytes Init reads as the machine's saved data");
  run->add_option("--state-out", stateOut, "file to write what Save writes after the run (empty if nothing)");

  GraphFlags graphFlags;
  auto *graph = graphFlags.addTo(app, machineName);

  std::string folder = "out";
  auto *demo = app.add_subcommand(
      "demo", "run every showcase (the files in showcases/ beside the program) over the built-in test signal");
  demo->add_option("FOLDER", folder, "output folder");

  CLI11_PARSE(app, argc, argv);
  try {
    setMessageBoxHandler(printMessageBox);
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
      setup.resolve(machineInfo);
      for (std::size_t i = 0; i < settings.changes.size(); ++i)
        if (settings.changes[i].tick != 0)
          throw HostError("info delivers --set values at the first tick; '" + setup.sets[i] + "' names tick " +
                          std::to_string(settings.changes[i].tick));
      nlohmann::ordered_json const j = describeInfo(library, settings);
      if (json)
        std::cout << j.dump(2) << "\n";
      else
        printInfo(j);
    } else if (*about) {
      HostedMachine host(library);
      host.init();
      host.command(0);
    } else if (*describe) {
      HostedMachine host(library, settings.master);
      host.init();
      int const index = findParameter(machineInfo, param);
      CMachineParameter const &p = *machineInfo.Parameters[index];
      auto print = [&](int v) {
        char const *text = host.describe(index, v);
        return text ? text : "";
      };
      if (!value.empty()) {
        int const raw = parseInteger(value, "value");
        requireValue(p, raw);
        std::cout << print(raw) << "\n";
      } else {
        for (int v = lowestValue(p); v <= highestValue(p); ++v) std::cout << v << "\t" << print(v) << "\n";
      }
    } else if (*graph) {
      graphFlags.run(library, std::cout);
    } else if (*run) {
      setup.resolve(machineInfo);
      if (!stateIn.empty()) settings.savedState = readBytes(stateIn);
      int fileRate = 0;
      StereoSignal source = input.empty() ? StereoSignal{} : readAudio(input, fileRate);
      if (fileRate > 0 && run->count("--rate") == 0) settings.master.samplesPerSec = fileRate;
      if (input.empty()) source = testSignal(settings.master.samplesPerSec);
      StereoSignal keySignal;
      if (!key.empty()) {
        if (!(machineInfo.Flags & MIF_MULTI_IO))
          throw HostError(std::string(machineInfo.Name) + " has no side-chain input for --key");
        int keyRate = 0;
        keySignal = readAudio(key, keyRate);
        // The key plays at the run's rate; a file of another rate would be played off-speed.
        if (keyRate != settings.master.samplesPerSec)
          throw HostError("'" + key + "' has " + std::to_string(keyRate) + " samples per second, the run " +
                          std::to_string(settings.master.samplesPerSec));
      }
      Outputs outputs;
      fs::path const audioFile = outputs.add(output);
      fs::path const stateFile = stateOut.empty() ? fs::path() : outputs.add(stateOut);
      HostedMachine host(library, settings.master);
      setUp(host, settings);
      Progress progress;
      if (isatty(STDERR_FILENO))
        progress = [last = -1](long long done, long long planned) mutable {
          int const percent = planned > 0 ? int(100 * done / planned) : 100;
          if (percent != last) std::fprintf(stderr, "\r%3d%%", last = percent);
        };
      StereoSignal const result = play(host, settings, source, key.empty() ? nullptr : &keySignal, progress);
      if (progress) std::fprintf(stderr, "\r    \r");
      writeAudio(audioFile, output, result, settings.master.samplesPerSec);
      if (!stateOut.empty()) writeBytes(stateFile, stateOut, host.save());
      outputs.commit();
    }
  } catch (HostError const &e) {
    std::cerr << "machine-host: " << e.what() << "\n";
    return 1;
  } catch (std::exception const &e) {
    std::cerr << "machine-host: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
