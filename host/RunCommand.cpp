#include "RunCommand.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "AudioFiles.h"
#include "SafeOutput.h"

namespace fs = std::filesystem;

namespace {

constexpr double cutFadeSeconds = 0.010;
// Shorter renders finish before a progress line would be worth reading.
constexpr double progressAfterSeconds = 5.0;

void writeBytes(fs::path const &file, std::string const &name, std::vector<uint8_t> const &bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<char const *>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  if (!out) throw HostError("failed writing '" + name + "': " + std::strerror(errno));
}

void requireRate(int rate, std::string const &what) {
  if (rate < lowestRate || rate > highestRate)
    throw HostError(what + " has " + std::to_string(rate) + " samples per second; machines run at " +
                    std::to_string(lowestRate) + " to " + std::to_string(highestRate) + " (--rate converts)");
}

void requireTicks(MasterSettings const &master) {
  if (master.tickLength() < 1)
    throw HostError("a tick of " + std::to_string(master.beatsPerMin) + " BPM and " +
                    std::to_string(master.ticksPerBeat) + " ticks per beat is shorter than a frame at " +
                    std::to_string(master.samplesPerSec) + " samples per second");
}

std::string levelText(double hostLevel) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f dBFS", decibels(hostLevel));
  return text;
}

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

// A file source at the run's rate: converted when the file has another.
struct ConvertedFile {
  AudioFileSource file;
  std::optional<Resampler> converter;

  explicit ConvertedFile(std::string const &path) : file(path) {}
  void convertTo(int rate) {
    if (file.rate() != rate) converter.emplace(file, file.rate(), rate);
  }
  FrameSource &source() { return converter ? static_cast<FrameSource &>(*converter) : file; }
  long long expectedFrames(int rate) const {
    return file.frames() < 0 ? -1 : (long long)std::llround(double(file.frames()) * rate / file.rate());
  }
  void reportNonFinite() const {
    if (file.nonFinite() > 0)
      warn("'" + file.name() + "' holds " + std::to_string(file.nonFinite()) +
           " infinite or NaN samples; they went to the machine as they are");
  }
};

Progress progressLine(bool shown, int rate) {
  if (!shown) return {};
  // Redrawn at each percent, or every 10 s of audio when the length is unknown.
  return [rate, last = -1LL](long long done, long long planned) mutable {
    long long const step = planned > 0 ? 100 * done / planned : done / (10LL * rate);
    if (step == last) return;
    last = step;
    if (planned > 0)
      std::fprintf(stderr, "\r%7.1f s of %.1f s (%d%%)", double(done) / rate, double(planned) / rate,
                   int(100 * done / planned));
    else
      std::fprintf(stderr, "\r%7.1f s", double(done) / rate);
  };
}

}  // namespace

CLI::App *RunCommand::addTo(CLI::App &app, std::string &machineName) {
  RunSettings &settings = setup.settings;
  command =
      app.add_subcommand("run", "run audio through one instance, block by block, into a file of the output's format");
  command->add_option("MACHINE", machineName, machineHelp)->required();
  command->add_option("-i,--input", input,
                      "input audio file, any format libsndfile reads; - reads standard input (default: the built-in "
                      "test signal)");
  command
      ->add_option("-o,--output", output,
                   "output audio file, its format from the extension (wav, flac, ogg, opus, aiff, au, caf, w64, ...); "
                   "- writes WAV to standard output")
      ->required();
  command->add_option("--format", format,
                      "output format named as an extension, whatever the output's name (e.g. flac)");
  command->add_option("--subtype", subtype,
                      "sample encoding: float, double, pcm16, pcm24, pcm32, s8, u8, ulaw, alaw, vorbis, opus, ... "
                      "(default: float where the format takes it, else pcm24, else its codec)");
  command->add_option("--key", key,
                      "side-chain audio file for a multi-input machine's \"Level\" input, at the input's rate (or "
                      "converted to --rate)");
  setup.addTo(*command,
              "samples per second of the run; input and key are converted to it (default: the input's, or 44100)",
              "parameter value [TICK:][TRACK.]PARAM=VALUE, raw or as the machine writes it: 200Hz, -20dB, 36ms, "
              "LowPass (ticks and tracks count from 0)");
  command->add_option("--block", settings.blockFrames, "frames per Work call (default 256)")
      ->check(wholeNumberIn(1, maxBlockFrames));
  command
      ->add_option("--tail", settings.tailSeconds,
                   "longest tail after the input, seconds (default 2); a tail cut while it still sounds is faded out "
                   "over its last 10 ms")
      ->check(secondsIn(0.0, 3600.0));
  command->add_flag("--align", settings.align,
                    "line the output up with the input: drop the latency the machine reports from its start and play "
                    "that many more frames after the input");
  command->add_option("--state-in", stateIn, "file whose bytes Init reads as the machine's saved data");
  command->add_option("--state-out", stateOut, "file to write what Save writes after the run (empty if nothing)");
  command->add_flag("-q,--quiet", quiet, "no progress line and no summary (warnings are still shown)");
  return command;
}

void RunCommand::run(MachineLibrary const &library) {
  CMachineInfo const &info = library.info();
  RunSettings &settings = setup.settings;
  MasterSettings &master = settings.master;
  setup.resolve(library);
  if (!quiet)
    for (std::string const &line : setup.chosen) std::fprintf(stderr, "%s\n", line.c_str());
  settings.cutFadeSeconds = cutFadeSeconds;
  refuseOverwritingInputs({output, stateOut}, {input, key, stateIn});
  if (!stateIn.empty()) settings.savedState = readStateFile(stateIn);
  if (input == "-" && key == "-") throw HostError("standard input can feed -i or --key, not both");
  if (!key.empty() && !(info.Flags & MIF_MULTI_IO))
    throw HostError(std::string(info.Name) + " has no side-chain input for --key");

  std::optional<ConvertedFile> in;
  if (!input.empty()) {
    in.emplace(input);
    if (command->count("--rate") == 0) {
      requireRate(in->file.rate(), "'" + in->file.name() + "'");
      master.samplesPerSec = in->file.rate();
    }
  }
  int const rate = master.samplesPerSec;
  requireTicks(master);
  StereoSignal const builtIn = in ? StereoSignal{} : testSignal(rate);
  SignalSource builtInSource(builtIn);
  if (in) in->convertTo(rate);
  std::optional<ConvertedFile> keyed;
  if (!key.empty()) {
    keyed.emplace(key);
    // Without --rate every file plays at its own rate, so the key must have the run's.
    if (command->count("--rate") == 0 && keyed->file.rate() != rate)
      throw HostError("'" + keyed->file.name() + "' has " + std::to_string(keyed->file.rate()) +
                      " samples per second, the run " + std::to_string(rate) + " (--rate converts both)");
    keyed->convertTo(rate);
  }

  Outputs outputs;
  fs::path const audioFile = outputs.add(output);
  fs::path const stateFile = stateOut.empty() ? fs::path() : outputs.add(stateOut);
  std::string const outputName = output == "-" ? "standard output" : output;
  OutputFormat const chosen = outputFormat(output, format, subtype, rate);
  long long const expected = in ? in->expectedFrames(rate) : builtIn.frames();
  long long const planned = expected < 0 ? -1 : expected + (long long)std::ceil(settings.tailSeconds * rate);
  AudioFileSink sink(audioFile, outputName, chosen, rate, planned);

  HostedMachine host(library, master);
  setUp(host, settings);
  bool const progressShown =
      !quiet && isatty(STDERR_FILENO) && (expected < 0 || double(expected) > progressAfterSeconds * rate);
  PlayReport const report = stream(host, settings, in ? in->source() : builtInSource, sink,
                                   keyed ? &keyed->source() : nullptr, progressLine(progressShown, rate), expected);
  if (progressShown) std::fprintf(stderr, "\r%40s\r", "");
  sink.close();
  if (!stateOut.empty()) writeBytes(stateFile, stateOut, host.save());
  outputs.commit();

  if (in && in->file.framesRead() == 0) warn("'" + in->file.name() + "' holds no audio");
  if (in) in->reportNonFinite();
  if (keyed) keyed->reportNonFinite();
  for (std::size_t i = 0; i < settings.changes.size(); ++i)
    if (settings.changes[i].tick >= report.ticks)
      warn("--set '" + setup.sets[i] + "' was never delivered: the run ended after " + std::to_string(report.ticks) +
           " ticks (0 to " + std::to_string(report.ticks - 1) + ")");
  if (report.tailCut)
    warn("the tail was cut at the --tail limit of " + secondsText(settings.tailSeconds) +
         " while the machine still sounded at " + levelText(report.cutLevel) + "; its last 10 ms were faded out");
  if (sink.clipped() > 0)
    warn(std::to_string(sink.clipped()) + " samples beyond full scale were clipped in '" + outputName + "' (" +
         chosen.name + "; the peak was " + levelText(sink.peak() * 32768.0) + ")");
  if (settings.align && report.latency < 0)
    warn(std::string(info.Name) + " reports a latency of " + std::to_string(report.latency) +
         " frames; nothing was trimmed");
  if (report.latencyChangedTick >= 0)
    warn(std::string(info.Name) + "'s latency changed from " + std::to_string(report.latency) + " to " +
         std::to_string(report.changedLatency) + " frames at tick " + std::to_string(report.latencyChangedTick) +
         "; the output is aligned to the first tick's " + std::to_string(report.trimmedFrames));
  if (!quiet) {
    std::string const trimmed =
        settings.align ? ", " + std::to_string(report.trimmedFrames) + " frames of latency trimmed" : "";
    std::fprintf(stderr,
                 "machine-host: '%s' (%s, %d Hz): %lld frames in, %lld out%s, tail %lld frames (%.2f s), peak %.1f "
                 "dBFS\n",
                 outputName.c_str(), chosen.name.c_str(), rate, report.inputFrames, report.outputFrames,
                 trimmed.c_str(), report.tailFrames, double(report.tailFrames) / rate, decibels(sink.peak() * 32768.0));
  }
}
