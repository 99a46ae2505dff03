#include "ChainStream.h"

#include <algorithm>
#include <cmath>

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
  // The next machine's input stops where a machine is done.
  auto finish = [&](std::size_t k) {
    state[k].done = true;
    if (k + 1 < count && state[k + 1].inputEnd < 0) state[k + 1].inputEnd = position;
  };
  // A machine whose input has stopped is done once it has played its run-out.
  auto playedOut = [&](StageState const &s) { return !s.done && s.inputEnd >= 0 && position - s.inputEnd >= s.runOut; };
  // The frames a machine whose input has stopped plays before its next check:
  // up to the end of its latency, then up to the end of its run-out.
  auto window = [&](StageState const &s) {
    long long const after = position - s.inputEnd;
    return (after < s.owed ? s.owed : s.runOut) - after;
  };
  auto settle = [&] {
    if (inputEnd >= 0 && state[0].inputEnd < 0) state[0].inputEnd = inputEnd;
    for (std::size_t k = 0; k < count; ++k)
      if (playedOut(state[k])) finish(k);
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
        owedTotal += state[k].owed;
      }
      report.latency = latency;
      limit = owedTotal + tailFrames;
      // Aligned, a machine rings out into the delay of the machines after it
      // as on the raw timeline, so the output is that timeline moved; the
      // run's end (limit) stops it.
      for (StageState &s : state) s.runOut = s.multi ? s.owed : run.align ? limit + owedTotal : tailFrames;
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
        if (!s.done && s.inputEnd >= 0) n = int(std::min<long long>(n, window(s)));
      for (std::size_t k = 0; k < count; ++k) {
        StageState &s = state[k];
        // Where its input ends (the machine before may have stopped within
        // this block) a machine plays what it plays alone from there: nothing
        // when its run-out is empty (a dynamics machine, unaligned), else up
        // to its next check. The machines before it are all done, so the
        // block may end early.
        if (s.inputEnd == position) {
          if (playedOut(s)) finish(k);
          if (!s.done) n = int(std::min<long long>(n, window(s)));
        }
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
        if (!live && !audible && !s.multi && position - s.inputEnd >= s.owed) finish(k);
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
