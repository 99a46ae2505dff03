#include "Chain.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <set>

#include "CommandFlags.h"
#include "StreamParts.h"

namespace {

struct StageState {
  bool done = false, multi = false;
  long long inputEnd = -1;  // where its input stopped coming, once it has
  long long owed = 0, runOut = 0;
  std::vector<float *> outputs;
  std::vector<float const *> inputs;
};

}  // namespace

ChainReport streamChain(std::vector<ChainStage> const &stages, RunSettings const &run, FrameSource &input,
                        FrameSink &output, Progress const &progress, long long inputFrames) {
  if (run.blockFrames < 1 || run.blockFrames > maxBlockFrames)
    throw HostError("block length must be 1 to " + std::to_string(maxBlockFrames) + " frames");
  HostedMachine &first = *stages.front().host;
  int const tickFrames = first.master().SamplesPerTick;
  if (tickFrames < 1)
    throw HostError("a tick must last at least one frame, not " + std::to_string(tickFrames) +
                    " (the rate, --bpm and --tpb give the tick length)");
  int const rate = first.master().SamplesPerSec;
  long long const tailFrames = (long long)std::llround(std::max(0.0, run.tailSeconds) * rate);
  long long const fadeFrames = std::min(tailFrames, (long long)std::llround(std::max(0.0, run.cutFadeSeconds) * rate));

  std::size_t const count = stages.size();
  std::vector<StageState> state(count);
  for (std::size_t k = 0; k < count; ++k) {
    HostedMachine &host = *stages[k].host;
    state[k].multi = (host.info().Flags & MIF_MULTI_IO) != 0;
    state[k].outputs.resize(std::size_t(std::max(1, host.outputChannels())));
    state[k].inputs.resize(std::size_t(std::max(2, host.inputChannels())));
  }
  std::vector<float> block(2 * maxBlockFrames), keyBlock(2 * maxBlockFrames), outBlock(2 * maxBlockFrames);
  TrimmedSink trimmed(output);
  TailEnd tailEnd(trimmed, fadeFrames);
  double lastTailPeak = 0.0;

  ChainReport chain;
  chain.ticks.assign(count, 0);
  PlayReport &report = chain.run;
  long long owedTotal = 0, limit = tailFrames, planned = -1, position = 0, inputEnd = -1;
  bool playing = true;
  // A machine whose input has stopped is done once it has played its run-out;
  // the next machine's input stops where it is done.
  auto settle = [&] {
    if (inputEnd >= 0 && state[0].inputEnd < 0) state[0].inputEnd = inputEnd;
    for (std::size_t k = 0; k < count; ++k) {
      StageState &s = state[k];
      if (!s.done && s.inputEnd >= 0 && position - s.inputEnd >= s.runOut) s.done = true;
      if (s.done && k + 1 < count && state[k + 1].inputEnd < 0) state[k + 1].inputEnd = position;
    }
    if (state.back().done || (inputEnd >= 0 && position - inputEnd >= limit)) playing = false;
  };
  for (int tick = 0; playing; ++tick) {
    int latency = 0;
    for (std::size_t k = 0; k < count; ++k) {
      if (state[k].done) continue;
      HostedMachine &host = *stages[k].host;
      stageChanges(host, *stages[k].settings, tick);
      host.tick();
      ++chain.ticks[k];
      if (run.align) latency += host.latency();
    }
    ++report.ticks;
    if (tick == 0) {
      for (std::size_t k = 0; k < count; ++k) {
        state[k].owed = run.align ? std::max(0, stages[k].host->latency()) : 0;
        state[k].runOut = state[k].owed + (state[k].multi ? 0 : tailFrames);
        owedTotal += state[k].owed;
      }
      report.latency = latency;
      limit = owedTotal + tailFrames;
      trimmed.drop(owedTotal);
      if (inputFrames >= 0) planned = inputFrames + limit;
    } else if (run.align && latency != report.latency && report.latencyChangedTick < 0 &&
               std::none_of(state.begin(), state.end(), [](StageState const &s) { return s.done; })) {
      report.latencyChangedTick = tick;
      report.changedLatency = latency;
    }
    for (int inTick = 0; inTick < tickFrames && playing;) {
      int n = std::min(run.blockFrames, tickFrames - inTick);
      bool const withInput = inputEnd < 0 && (n = std::max(0, input.read(block.data(), n))) > 0;
      if (!withInput) {
        if (inputEnd < 0) inputEnd = position;
        n = std::min(run.blockFrames, tickFrames - inTick);
        settle();
        if (!playing) break;
        n = int(std::min<long long>(n, limit - (position - inputEnd)));
        std::fill_n(block.data(), 2 * n, 0.0f);
      }
      for (StageState const &s : state)
        if (!s.done && s.inputEnd >= 0) {
          long long const after = position - s.inputEnd;
          n = int(std::min<long long>(n, (after < s.owed ? s.owed : s.runOut) - after));
        }
      for (std::size_t k = 0; k < count; ++k) {
        StageState &s = state[k];
        if (s.done) {
          std::fill_n(block.data(), 2 * n, 0.0f);
          continue;
        }
        HostedMachine &host = *stages[k].host;
        bool const live = s.inputEnd < 0;
        bool audible = true;
        if (s.multi) {
          std::fill(s.inputs.begin(), s.inputs.end(), nullptr);
          s.inputs[0] = block.data();
          if (FrameSource *key = stages[k].key) {
            int const got = key->read(keyBlock.data(), n);
            std::fill(keyBlock.begin() + 2 * got, keyBlock.end(), 0.0f);
            s.inputs[1] = keyBlock.data();
          }
          std::fill(s.outputs.begin(), s.outputs.end(), nullptr);
          s.outputs[0] = outBlock.data();
          host.multiWork(s.inputs.data(), s.outputs.data(), n);
          // An output entry the machine cleared means silence.
          if (s.outputs[0])
            std::copy_n(outBlock.data(), 2 * n, block.data());
          else
            audible = false;
        } else {
          audible = host.work(block.data(), n, live ? WM_READWRITE : WM_WRITE);
        }
        if (!audible) std::fill_n(block.data(), 2 * n, 0.0f);
        if (!live && !audible && !s.multi && position - s.inputEnd >= s.owed) {
          s.done = true;
          if (k + 1 < count) state[k + 1].inputEnd = position;
        }
      }
      if (state.back().done) {
        playing = false;
        break;
      }
      if (withInput) {
        trimmed.write(block.data(), n);
      } else {
        tailEnd.write(block.data(), n, position - inputEnd, limit);
        lastTailPeak = peakOf(block.data(), 2 * n);
      }
      position += n;
      inTick += n;
      if (progress) progress(position, planned);
      settle();
    }
    if (inputEnd < 0 && input.atEnd()) inputEnd = position;
    settle();
  }
  report.inputFrames = inputEnd;
  report.trimmedFrames = owedTotal;
  report.outputFrames = position - owedTotal;
  report.tailFrames = position - inputEnd - owedTotal;
  report.tailCut = tailFrames > 0 && position - inputEnd >= limit;
  report.cutLevel = fadeFrames > 0 ? tailEnd.peak() : lastTailPeak;
  tailEnd.finish(report.tailCut);
  return chain;
}

namespace {

// Run-wide options, which any segment may hold: those followed by a value, then flags.
std::set<std::string> const runValueOptions{"-i",    "--input",        "-o",      "--output", "--rate",   "--bpm",
                                            "--tpb", "--tick-samples", "--block", "--tail",   "--format", "--subtype"};
std::set<std::string> const runFlags{"--align", "-q", "--quiet"};

// The value of a machine's own option, from "--name=VALUE" or the next argument.
std::string optionValue(std::vector<std::string> const &segment, std::size_t &i, std::string const &name,
                        std::string const &where) {
  std::string const &word = segment[i];
  if (word.size() > name.size()) return word.substr(name.size() + 1);
  if (i + 1 >= segment.size()) throw HostError(where + ": " + name + " needs a value");
  return segment[++i];
}

ChainSegment parseSegment(std::vector<std::string> const &segment, std::vector<std::string> &runWide,
                          std::size_t number) {
  std::string const where = "machine " + std::to_string(number) + " of the chain";
  ChainSegment parsed;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    std::string const &word = segment[i];
    std::string const name = word.substr(0, word.find('='));
    if (runFlags.count(word)) {
      runWide.push_back(word);
    } else if (runValueOptions.count(name)) {
      runWide.push_back(word);
      if (name == word) {
        if (i + 1 >= segment.size()) throw HostError(where + ": " + word + " needs a value");
        runWide.push_back(segment[++i]);
      }
    } else if (name == "--set") {
      parsed.sets.push_back(optionValue(segment, i, name, where));
    } else if (name == "--attr") {
      parsed.attrs.push_back(optionValue(segment, i, name, where));
    } else if (name == "--key") {
      parsed.key = optionValue(segment, i, name, where);
    } else if (name == "--state-in") {
      parsed.stateIn = optionValue(segment, i, name, where);
    } else if (name == "--state-out") {
      parsed.stateOut = optionValue(segment, i, name, where);
    } else if (name == "--tracks") {
      parsed.tracks = parseInteger(optionValue(segment, i, name, where), where + ": --tracks");
      if (parsed.tracks < 1 || parsed.tracks > 1024) throw HostError(where + ": --tracks is not within 1 to 1024");
    } else if (word.size() > 1 && word[0] == '-') {
      throw HostError(where + ": " + word + " is not an option a machine in a chain takes");
    } else if (parsed.machine.empty()) {
      parsed.machine = word;
    } else {
      throw HostError(where + " is '" + parsed.machine + "': '" + word +
                      "' is more than one machine (a '--' goes between machines)");
    }
  }
  if (parsed.machine.empty()) throw HostError(where + ": no machine named before its options");
  return parsed;
}

}  // namespace

std::vector<std::string> splitChain(int argc, char const *const *argv, std::vector<ChainSegment> &segments) {
  std::vector<std::string> head(argv, argv + std::min(argc, 2));
  if (argc < 2 || std::string(argv[1]) != "run") {
    head.assign(argv, argv + argc);
    return head;
  }
  std::vector<std::vector<std::string>> parts(1);
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--")
      parts.emplace_back();
    else
      parts.back().push_back(argv[i]);
  }
  head.insert(head.end(), parts.front().begin(), parts.front().end());
  std::vector<std::string> runWide;
  for (std::size_t k = 1; k < parts.size(); ++k) {
    if (parts[k].empty())
      throw HostError("machine " + std::to_string(k + 1) +
                      " of the chain is empty: each '--' is followed by a machine and its options");
    segments.push_back(parseSegment(parts[k], runWide, k + 1));
  }
  head.insert(head.end(), runWide.begin(), runWide.end());
  return head;
}
