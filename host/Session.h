// A whole run of one machine over a stereo signal, tick by tick, as a song plays it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "HostedMachine.h"

// Stereo interleaved samples in the host's scale (full scale 32768).
struct StereoSignal {
  std::vector<float> samples;
  int frames() const { return int(samples.size() / 2); }
};

// A parameter value delivered at a given tick (0 is the first tick).
struct ParameterChange {
  int tick = 0;
  int track = -1;  // -1: a global parameter
  int param = 0;   // index within its group
  int value = 0;
  bool timed = false;  // the tick was given as a time
};

// The sample rates a run may have.
constexpr int lowestRate = 1000, highestRate = 768000;

struct RunSettings {
  MasterSettings master;
  int blockFrames = maxBlockFrames;             // 1..256
  int tracks = 0;                               // 0: the machine's minimum
  std::vector<std::pair<int, int>> attributes;  // index, value
  std::vector<ParameterChange> changes;
  double tailSeconds = 2.0;
  // A tail cut at tailSeconds while the machine still sounds is faded out over
  // its last this many seconds (0: cut dead).
  double cutFadeSeconds = 0.0;
  // Line the output up with the input: the delay the machine reports after its
  // first tick (GetLatency) is dropped from the start of the output, and that
  // many frames are played past the input's end before the tail begins.
  bool align = false;
  std::optional<std::vector<uint8_t>> savedState;  // Init's data, as a song hands it over
};

class ValueTexts;
// Parses "[TICK:][TRACK.]PARAM=VALUE" with PARAM a parameter's name or index
// (globals first, then track parameters) and TICK a tick number or a time in s
// or ms ("1.5s", "250ms": the tick of `master` that holds it). Given `texts`,
// VALUE is read as chooseRaw reads it ("4", "200Hz", "-20 dB", "LowPass",
// "#200"); without, it is a whole number, the raw value, as saved files hold
// them. Throws HostError naming the part of the text that is wrong.
ParameterChange parseChange(CMachineInfo const &info, std::string const &text, ValueTexts *texts = nullptr,
                            MasterSettings const &master = {});
// The index of the parameter named or numbered `name`, counted over globals then
// tracks; a name matches exactly, or in any case when only one parameter's name
// fits so. Throws HostError listing the parameters when there is none.
int findParameter(CMachineInfo const &info, std::string const &name);
// Parses "NAME=VALUE" with NAME an attribute's index or name (matched as
// parameter names are, or without its unit in brackets, or a prefix of one
// name only) and VALUE a whole number in the attribute's unit, with that unit
// or another of its family ("100ms", "0.1s") or without, or "#N"; within the
// attribute's range.
std::pair<int, int> parseAttribute(CMachineInfo const &info, std::string const &text);
// A whole decimal number, or HostError naming `what`.
int parseInteger(std::string const &text, std::string const &what);

// Prints "machine-host: warning: TEXT" as a line on standard error.
void warn(std::string const &text);

using Progress = std::function<void(long long framesDone, long long framesPlanned)>;

// Brings a new instance to its first tick as a run does: attribute values, Init
// with the saved state (if any), AttributesChanged, SetNumTracks with the run's
// track count. Throws HostError, before Init, for a track count the machine does
// not take or a change addressed to a track beyond that count.
void setUp(HostedMachine &host, RunSettings const &settings);
// Stages the changes that `settings` delivers at `tick`.
void stageChanges(HostedMachine &host, RunSettings const &settings, int tick);

// Stereo interleaved frames in the host's scale, block by block.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Fills up to `frames` frames; fewer only at the end of the signal, 0 after it.
  virtual int read(float *samples, int frames) = 0;
  // True when read() would give nothing more (a source may read ahead to know).
  virtual bool atEnd() = 0;
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void write(float const *samples, int frames) = 0;
};

// A signal held in memory, as a source and as a sink.
class SignalSource : public FrameSource {
 public:
  explicit SignalSource(StereoSignal const &signal) : signal_(signal) {}
  int read(float *samples, int frames) override;
  bool atEnd() override { return position_ >= signal_.frames(); }

 private:
  StereoSignal const &signal_;
  int position_ = 0;
};

class SignalSink : public FrameSink {
 public:
  explicit SignalSink(StereoSignal &signal) : signal_(signal) {}
  void write(float const *samples, int frames) override {
    signal_.samples.insert(signal_.samples.end(), samples, samples + 2 * std::ptrdiff_t(frames));
  }

 private:
  StereoSignal &signal_;
};

// What a run did.
struct PlayReport {
  // The output's frames: the input's, then the tail (counted from the aligned
  // end of the input when aligned).
  long long inputFrames = 0, outputFrames = 0, tailFrames = 0;
  int ticks = 0;
  // Aligned runs: the frames dropped from the start (the latency after the first
  // tick, 0 when that was negative); the latency as reported then, and the first
  // tick that reported another (-1: none did) with what it reported.
  long long trimmedFrames = 0;
  int latency = 0, latencyChangedTick = -1, changedLatency = 0;
  // The tail reached its longest length while the machine still reported sound;
  // `cutLevel` is the peak (host scale) of its last fade length (or last block).
  bool tailCut = false;
  double cutLevel = 0.0;
};

// Runs `input` through an instance that setUp prepared: one Tick per tick and
// Work (or MultiWork for multi-IO machines) in blocks, writing every block to
// `output` as it is done. After the input, WM_WRITE blocks go on while the
// machine returns true, up to the tail length. Aligned, the first `latency`
// frames are not written, and the first `latency` frames after the input are
// played whatever the machine returns (a multi-IO machine gets silence), so the
// output holds all of the input's frames; the tail follows them. `key` feeds a
// multi-IO machine's second input (null: not connected; silence after its end). `inputFrames` is
// the input's length when known in advance (for progress only; -1: unknown).
// Throws HostError for a block length out of range or a tick shorter than one frame.
PlayReport stream(HostedMachine &host, RunSettings const &settings, FrameSource &input, FrameSink &output,
                  FrameSource *key = nullptr, Progress const &progress = {}, long long inputFrames = -1);
// stream() from and to memory.
StereoSignal play(HostedMachine &host, RunSettings const &settings, StereoSignal const &input,
                  StereoSignal const *key = nullptr, Progress const &progress = {});
// setUp and play on a new instance.
StereoSignal render(MachineLibrary const &library, RunSettings const &settings, StereoSignal const &input,
                    StereoSignal const *key = nullptr, Progress const &progress = {});

// The built-in test signal: a few seconds of swept tones, level steps and clicks.
StereoSignal testSignal(int samplesPerSec, double seconds = 4.0);
