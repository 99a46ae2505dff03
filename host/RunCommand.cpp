/*
 * Implements the "run" subcommand, which renders a file or the built-in test signal through one
 * machine, or several in series, into an audio file. addTo binds the command line to this object's
 * members; run then settles the rate, checks the arguments, opens the outputs, creates the
 * machines and streams the audio. Saved states are written after the stream, and the outputs are
 * committed only when all of them are complete, so an exception on the way skips the commit.
 * Warnings and the summary come last, since they rest on counts gathered while streaming.
 */
#include "RunCommand.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "AudioFiles.h"
#include "SafeOutput.h"

namespace fs = std::filesystem;

namespace {

// The --tail help and the tail warning spell this out as 10 ms, so they have to change with it.
constexpr double cutFadeSeconds = 0.010;
// The upper limit of --tail; its help text repeats the number.
constexpr double maxTailSeconds = 3600.0;
// The longest --tail auto plays: a machine that never reports silence (a
// filter at self-oscillation) still ends.
constexpr double autoTailSeconds = 60.0;
// Plays when --no-align is given without --tail.
constexpr double unalignedTailSeconds = 2.0;
// Shorter renders finish before a progress line would be worth reading.
constexpr double progressAfterSeconds = 5.0;

// `file` is the path opened, `name` the one the user typed and will recognise in the message. The
// stream is closed before it is tested because buffered bytes may fail only then, on a full disk
// for example. No bytes leave an empty file.
void writeBytes(fs::path const &file, std::string const &name, std::vector<uint8_t> const &bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<char const *>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  if (!out) throw HostError("failed writing '" + name + "': " + std::strerror(errno));
}

// `what` opens the message, so it names the source of the rate, such as the quoted input file.
void requireRate(int rate, std::string const &what) {
  if (rate < lowestRate || rate > highestRate)
    throw HostError(what + " has " + std::to_string(rate) + " samples per second; machines run at " +
                    std::to_string(lowestRate) + " to " + std::to_string(highestRate) + " (--rate converts)");
}

void requireTicks(MasterSettings const &master) {
  // The length is rounded down, so less than one frame per tick comes out as 0. The defaults give
  // 60 * 44100 / (120 * 4) = 5512.5, hence 5512 frames.
  if (master.tickLength() < 1)
    throw HostError("a tick of " + std::to_string(master.beatsPerMin) + " BPM and " +
                    std::to_string(master.ticksPerBeat) + " ticks per beat is shorter than a frame at " +
                    std::to_string(master.samplesPerSec) + " samples per second");
}

// Takes a level on the host's scale, where full scale is 32768; peaks from the sink are multiplied
// up to it first.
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
  // The converter is built over `file`, so it is declared after it and destroyed before it.
  AudioFileSource file;
  std::optional<Resampler> converter;

  explicit ConvertedFile(std::string const &path) : file(path) {}
  void convertTo(int rate) {
    // At equal rates the converter stays empty and source() hands out the file itself, so its
    // samples pass without resampling.
    if (file.rate() != rate) converter.emplace(file, file.rate(), rate);
  }
  // The cast gives both branches one type; the two sources share only their base.
  FrameSource &source() { return converter ? static_cast<FrameSource &>(*converter) : file; }
  long long expectedFrames(int rate) const {
    // A negative count means the length is unknown and is passed on as -1. Otherwise it scales
    // with the rates: 1000 frames at 48000 become 918.75 at 44100, rounded to 919.
    return file.frames() < 0 ? -1 : (long long)std::llround(double(file.frames()) * rate / file.rate());
  }
  void reportNonFinite() const {
    if (file.nonFinite() > 0)
      warn("'" + file.name() + "' holds " + std::to_string(file.nonFinite()) +
           " infinite or NaN samples; they went to the machine as they are");
  }
};

// Opens a side-chain key for `info` at the run's rate.
void openKey(std::optional<ConvertedFile> &keyed, std::string const &path, CMachineInfo const &info, int rate,
             bool rateGiven) {
  // Without a path `keyed` stays empty, which callers read as no key.
  if (path.empty()) return;
  if (!(info.Flags & MIF_MULTI_IO)) throw HostError(std::string(info.Name) + " has no side-chain input for --key");
  keyed.emplace(path);
  // Without --rate every file plays at its own rate, so the key must have the run's.
  if (!rateGiven && keyed->file.rate() != rate)
    throw HostError("'" + keyed->file.name() + "' has " + std::to_string(keyed->file.rate()) +
                    " samples per second, the run " + std::to_string(rate) + " (--rate converts both)");
  // Converts only under --rate; without it the check above has left the rates equal.
  keyed->convertTo(rate);
}

// A machine after the first in a chain, set up from its segment of the command line.
struct LaterStage {
  // A reference into the command's chain, which must outlive the stage.
  ChainSegment const &segment;
  std::string const where;
  // Declared before `host`, so that the machine is destroyed while its library is still loaded.
  std::unique_ptr<MachineLibrary> library;
  RunSettings settings;
  std::optional<ConvertedFile> key;
  std::optional<HostedMachine> host;
  std::vector<std::string> chosen;  // as SetupFlags::chosen

  // `number` counts the chain's machines from 1, so the first stage built here is machine 2. The
  // constructor only loads, parses and opens; the instance waits for start(), so a bad argument
  // anywhere in the chain is reported before any machine is created.
  LaterStage(ChainSegment const &s, std::size_t number, MasterSettings const &master, int rate, bool rateGiven)
      : segment(s), where("machine " + std::to_string(number) + " of the chain") {
    try {
      library = std::make_unique<MachineLibrary>(MachineLibrary::locate(s.machine));
      CMachineInfo const &info = library->info();
      settings.master = master;
      settings.tracks = s.tracks;
      for (std::string const &text : s.attrs) settings.attributes.push_back(parseAttribute(info, text));
      chooseChanges(*library, settings, s.sets, chosen);
      if (!s.stateIn.empty()) settings.savedState = readStateFile(s.stateIn);
      openKey(key, s.key, info, rate, rateGiven);
    } catch (HostError const &e) {
      // The same option can stand behind several machines, so the message says which one it
      // concerns.
      throw HostError(where + ": " + e.what());
    }
  }
  void start() {
    host.emplace(*library, settings.master);
    setUp(*host, settings);
  }
};

Progress progressLine(bool shown, int rate) {
  // An empty function stands for no progress display.
  if (!shown) return {};
  // Redrawn at each percent, or every 10 s of audio when the length is unknown.
  return [rate, last = -1LL](long long done, long long planned) mutable {
    // With 441000 frames planned, the step moves on every 4410 frames. At an unknown length and
    // 44100 samples per second it moves every 441000. Starting from -1 lets step 0 be drawn too.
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

// What the build reads and writes: any format libsndfile knows natively, WAV
// files alone on Windows, which has no rate conversion either.
#ifdef _WIN32
constexpr char const *inputHelp =
    "input WAV file (16, 24 or 32-bit integer, 32 or 64-bit float); - reads standard input (default: the built-in "
    "test signal)";
constexpr char const *outputHelp = "output WAV file (this build writes WAV alone); - writes WAV to standard output";
constexpr char const *formatHelp = "output format named as an extension, whatever the output's name: wav";
constexpr char const *subtypeHelp = "sample encoding: float, double, pcm16, pcm24, pcm32 (default: float)";
constexpr char const *keyHelp = "side-chain WAV file for a multi-input machine's \"Level\" input, at the input's rate";
constexpr char const *rateHelp =
    "samples per second of the run (default: the input's, or 44100); this build converts no rates, so the input and "
    "key must have it";
#else
constexpr char const *inputHelp =
    "input audio file, any format libsndfile reads; - reads standard input (default: the built-in test signal)";
constexpr char const *outputHelp =
    "output audio file, its format from the extension (wav, flac, ogg, opus, aiff, au, caf, w64, ...); - writes WAV "
    "to standard output";
constexpr char const *formatHelp = "output format named as an extension, whatever the output's name (e.g. flac)";
constexpr char const *subtypeHelp =
    "sample encoding: float, double, pcm16, pcm24, pcm32, s8, u8, ulaw, alaw, vorbis, opus, ... (default: float where "
    "the format takes it, else pcm24, else its codec)";
constexpr char const *keyHelp =
    "side-chain audio file for a multi-input machine's \"Level\" input, at the input's rate (or converted to --rate)";
constexpr char const *rateHelp =
    "samples per second of the run; input and key are converted to it (default: the input's, or 44100)";
#endif

}  // namespace

// The options write straight into this object and into `machineName`, so both must still exist
// when the command line is parsed.
CLI::App *RunCommand::addTo(CLI::App &app, std::string &machineName) {
  RunSettings &settings = setup.settings;
  command =
      app.add_subcommand("run", "run audio through one instance, block by block, into a file of the output's format");
  command->add_option("MACHINE", machineName, machineHelp)->required();
  command->add_option("-i,--input", input, inputHelp);
  command->add_option("-o,--output", output, outputHelp)->required();
  command->add_option("--format", format, formatHelp);
  command->add_option("--subtype", subtype, subtypeHelp);
  command->add_option("--key", key, keyHelp);
  setup.addTo(*command, rateHelp, setValueHelp);
  command->add_option("--block", settings.blockFrames, "frames per Work call (default 256)")
      ->check(wholeNumberIn(1, maxBlockFrames));
  // Aligned, the output keeps the input's length unless a tail is asked for;
  // the raw timeline keeps the ring-out it always had.
  settings.align = true;
  CLI::Validator const seconds = secondsIn(0.0, maxTailSeconds);
  // An empty string from a validator means accepted, so "auto" passes and anything else is judged
  // as seconds. The option stays text because run() has to tell auto, a number and no option
  // apart.
  command
      ->add_option("--tail", tail,
                   "ring-out after the input's length: at most SECONDS (0 to 3600), or auto, until the machine "
                   "reports silence (at most 60 s); default none, 2 s with --no-align. A tail cut while it still "
                   "sounds is faded out over its last 10 ms")
      ->check(CLI::Validator([seconds](std::string &text) { return text == "auto" ? std::string() : seconds(text); },
                             "SECONDS|auto", "seconds or auto"));
  // The exclamation mark makes --no-align store false in the same variable; with neither flag the
  // value set above stands.
  command->add_flag("--align,!--no-align", settings.align,
                    "--align (the default): output frame n answers input frame n; the latency the machine reports is "
                    "dropped from the start and played out after the input's end. --no-align: the raw timeline, "
                    "as late as the machine's latency");
  command->add_option("--state-in", stateIn, "file whose bytes Init reads as the machine's saved data");
  command->add_option("--state-out", stateOut, "file to write what Save writes after the run (empty if nothing)");
  command->add_flag("-q,--quiet", quiet, "no progress line and no summary (warnings are still shown)");
  command->footer(
      "Chains: run [RUN OPTIONS] MACHINE [ITS OPTIONS] -- MACHINE [ITS OPTIONS] ... puts machines in series in one "
      "pass on one tick schedule. --set, --attr, --tracks, --key, --state-in and --state-out belong to the machine "
      "they follow; the other options to the whole run, wherever they stand. Aligned, the delay trimmed is the sum "
      "of the machines' latencies.");
  return command;
}

void RunCommand::run(MachineLibrary const &library) {
  CMachineInfo const &info = library.info();
  RunSettings &settings = setup.settings;
  MasterSettings &master = settings.master;
  settings.cutFadeSeconds = cutFadeSeconds;
  bool const tailAuto = tail == "auto";
  // In order: "auto" gives 60 s, "2.5" gives 2.5 s, and no option gives 0 s aligned or 2 s
  // unaligned.
  settings.tailSeconds = tailAuto         ? autoTailSeconds
                         : !tail.empty()  ? std::strtod(tail.c_str(), nullptr)
                         : settings.align ? 0.0
                                          : unalignedTailSeconds;
  // Names are gathered over the whole chain, so that one machine's --state-out is also held
  // against another's key or saved state. This has to come before any output is opened.
  std::vector<std::string> writes{output, stateOut}, reads{input, key, stateIn};
  for (ChainSegment const &s : chain) {
    writes.push_back(s.stateOut);
    reads.push_back(s.key);
    reads.push_back(s.stateIn);
  }
  refuseOverwritingInputs(writes, reads);
  if (!stateIn.empty()) settings.savedState = readStateFile(stateIn);
  // Each "-" adds one. Standard input can be read through only once, so a sum of 2, as from -i -
  // with --key -, is refused.
  int fromStandardInput = (input == "-") + (key == "-");
  for (ChainSegment const &s : chain) fromStandardInput += s.key == "-";
  if (fromStandardInput > 1) throw HostError("standard input can feed -i or --key, not both");
  // openKey checks this as well, but only after the input has been opened and the values resolved.
  if (!key.empty() && !(info.Flags & MIF_MULTI_IO))
    throw HostError(std::string(info.Name) + " has no side-chain input for --key");

  std::optional<ConvertedFile> in;
  if (!input.empty()) {
    in.emplace(input);
    // The input decides the rate only when --rate is absent; otherwise the rate already in the
    // settings stands and the input is converted to it below.
    if (command->count("--rate") == 0) {
      requireRate(in->file.rate(), "'" + in->file.name() + "'");
      master.samplesPerSec = in->file.rate();
    }
  }
  // The rate is final from here on. Tick length, value times, test signal, conversions and sink
  // all depend on it, so nothing above may use it.
  int const rate = master.samplesPerSec;
  requireTicks(master);
  // Values and times are read at the run's own rate.
  setup.resolve(library);
  if (!quiet)
    for (std::string const &line : setup.chosen) std::fprintf(stderr, "%s\n", line.c_str());
  // Stays empty when there is an input file. The source is built over this local, so the signal
  // has to live until the stream ends.
  StereoSignal const builtIn = in ? StereoSignal{} : testSignal(rate);
  SignalSource builtInSource(builtIn);
  if (in) in->convertTo(rate);
  std::optional<ConvertedFile> keyed;
  openKey(keyed, key, info, rate, command->count("--rate") > 0);
  // Held by pointer because a stage contains a HostedMachine, which can be neither copied nor
  // moved. It also keeps the addresses put into `stages` below valid.
  std::vector<std::unique_ptr<LaterStage>> later;
  for (std::size_t k = 0; k < chain.size(); ++k)
    later.push_back(std::make_unique<LaterStage>(chain[k], k + 2, master, rate, command->count("--rate") > 0));
  if (!quiet)
    for (auto const &stage : later)
      for (std::string const &line : stage->chosen)
        std::fprintf(stderr, "%s: %s\n", stage->where.c_str(), line.c_str());

  // Opened only after the arguments, input and keys above have been accepted. What add() returns
  // is the path to write to; messages keep the user's own name.
  Outputs outputs;
  fs::path const audioFile = outputs.add(output);
  fs::path const stateFile = stateOut.empty() ? fs::path() : outputs.add(stateOut);
  std::vector<fs::path> laterStateFiles;
  for (auto const &stage : later)
    laterStateFiles.push_back(stage->segment.stateOut.empty() ? fs::path() : outputs.add(stage->segment.stateOut));
  std::string const outputName = output == "-" ? "standard output" : output;
  OutputFormat const chosen = outputFormat(output, format, subtype, rate);
  long long const expected = in ? in->expectedFrames(rate) : builtIn.frames();
  // Counts the longest tail allowed: 441000 frames at 44100 with a 2 s tail plan 529200. An
  // unknown input length stays -1.
  long long const planned = expected < 0 ? -1 : expected + (long long)std::ceil(settings.tailSeconds * rate);
  AudioFileSink sink(audioFile, outputName, chosen, rate, planned);

  HostedMachine host(library, master);
  setUp(host, settings);
  // The first machine is stage 0, so later[k] is stage k + 1, also in the tick counts of the
  // report. The stages hold only pointers to the locals above.
  std::vector<ChainStage> stages{{&host, &settings, keyed ? &keyed->source() : nullptr}};
  for (auto const &stage : later) {
    stage->start();
    stages.push_back({&*stage->host, &stage->settings, stage->key ? &stage->key->source() : nullptr});
  }
  // Redrawing makes sense only on a terminal. At 44100 the line appears above 220500 input frames,
  // or whenever the length is unknown.
  bool const progressShown =
      !quiet && isatty(STDERR_FILENO) && (expected < 0 || double(expected) > progressAfterSeconds * rate);
  FrameSource &source = in ? in->source() : builtInSource;
  // A lone machine takes the plain stream, and its report is wrapped with an empty tick list;
  // chained.ticks may be indexed only when there are later machines.
  ChainReport const chained =
      later.empty() ? ChainReport{stream(host, settings, source, sink, stages[0].key, progressLine(progressShown, rate),
                                         expected),
                                  {}}
                    : streamChain(stages, settings, source, sink, progressLine(progressShown, rate), expected);
  PlayReport const &report = chained.run;
  // Blanks the progress line so that the next message does not run into its remains.
  if (progressShown) std::fprintf(stderr, "\r%40s\r", "");
  sink.close();
  // Save is called after the last block, so the bytes are the machine's state at the end of the
  // run.
  if (!stateOut.empty()) writeBytes(stateFile, stateOut, host.save());
  for (std::size_t k = 0; k < later.size(); ++k)
    if (!later[k]->segment.stateOut.empty())
      writeBytes(laterStateFiles[k], later[k]->segment.stateOut, later[k]->host->save());
  // Comes after every write, so that an exception from any of them leaves the outputs uncommitted.
  outputs.commit();

  // The file has been read only now, so its counts could not be reported earlier.
  if (in && in->file.framesRead() == 0) warn("'" + in->file.name() + "' holds no audio");
  if (in) in->reportNonFinite();
  if (keyed) keyed->reportNonFinite();
  for (std::size_t k = 0; k < later.size(); ++k) {
    LaterStage const &stage = *later[k];
    if (stage.key) stage.key->reportNonFinite();
    int const ticks = chained.ticks[k + 1];
    // Pairs change i with --set text i, so the changes must keep the order and number of the
    // options. Ticks count from 0: after 10 ticks the last was 9, and a change for tick 10 was not
    // reached.
    for (std::size_t i = 0; i < stage.settings.changes.size(); ++i)
      if (stage.settings.changes[i].tick >= ticks)
        warn(stage.where + ": --set '" + stage.segment.sets[i] + "' was never delivered: it ended after " +
             std::to_string(ticks) + " ticks");
  }
  // In a chain the first machine's own count is used, since the tick list is empty for a lone
  // machine.
  int const firstTicks = later.empty() ? report.ticks : chained.ticks[0];
  for (std::size_t i = 0; i < settings.changes.size(); ++i)
    if (settings.changes[i].tick >= firstTicks)
      warn("--set '" + setup.sets[i] + "' was never delivered: the run ended after " + std::to_string(firstTicks) +
           " ticks (0 to " + std::to_string(firstTicks - 1) + ")");
  std::string const delayed = later.empty() ? std::string(info.Name) : std::string("the chain");
  if (report.tailCut)
    warn("the tail was cut at " +
         (tailAuto ? secondsText(settings.tailSeconds) + ", the longest --tail auto plays,"
                   : "the --tail limit of " + secondsText(settings.tailSeconds)) +
         " while " + (later.empty() ? "the machine" : "the chain") + " still sounded at " + levelText(report.cutLevel) +
         "; its last 10 ms were faded out");
  // The sink's peak has full scale at 1.0, hence the factor to the host's scale.
  if (sink.clipped() > 0)
    warn(std::to_string(sink.clipped()) + " samples beyond full scale were clipped in '" + outputName + "' (" +
         chosen.name + "; the peak was " + levelText(sink.peak() * 32768.0) + ")");
  if (settings.align && report.latency < 0)
    warn(delayed + " reports a latency of " + std::to_string(report.latency) + " frames; nothing was trimmed");
  // Negative means the latency never changed. The trim is fixed at the start, so if 64 frames
  // become 100 later, the output runs 36 frames late from there.
  if (report.latencyChangedTick >= 0)
    warn(delayed + "'s latency changed from " + std::to_string(report.latency) + " to " +
         std::to_string(report.changedLatency) + " frames at tick " + std::to_string(report.latencyChangedTick) +
         "; the output is aligned to the first tick's " + std::to_string(report.trimmedFrames));
  if (!quiet) {
    std::string const trimmed =
        settings.align ? ", " + std::to_string(report.trimmedFrames) + " frames of latency trimmed" : "";
    // Goes to standard error because with -o - standard output carries the audio.
    std::fprintf(stderr,
                 "machine-host: '%s' (%s, %d Hz): %lld frames in, %lld out%s, tail %lld frames (%.2f s), peak %.1f "
                 "dBFS\n",
                 outputName.c_str(), chosen.name.c_str(), rate, report.inputFrames, report.outputFrames,
                 trimmed.c_str(), report.tailFrames, double(report.tailFrames) / rate, decibels(sink.peak() * 32768.0));
  }
}
