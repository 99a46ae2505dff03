// Shared pieces of the machine benchmarks: a hosted instance fed the built-in
// test signal block by block, and the real-time-factor counters.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "HostedMachine.h"
#include "MachineLibrary.h"
#include "Session.h"

inline MachineLibrary const &benchDeliverable(std::string const &name) {
  static std::vector<std::unique_ptr<MachineLibrary>> loaded;
  for (auto const &l : loaded)
    if (l->path().stem() == name) return *l;
  loaded.push_back(
      std::make_unique<MachineLibrary>(MachineLibrary::programFolder() / (name + MachineLibrary::extension())));
  return *loaded.back();
}

// Reports seconds of audio per second of CPU and CPU time per stereo frame.
inline void reportFrames(benchmark::State &state, long long frames, int samplesPerSec) {
  state.counters["realtime_factor"] = benchmark::Counter(double(frames) / samplesPerSec, benchmark::Counter::kIsRate);
  state.counters["time_per_frame"] =
      benchmark::Counter(double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One second of the test signal, processed in 256-frame Work blocks.
struct WorkLoop {
  StereoSignal input = testSignal(44100, 1.0);
  std::vector<float> block = std::vector<float>(2 * maxBlockFrames);

  template <typename Process>
  void run(benchmark::State &state, Process &&process) {
    long long frames = 0;
    for (auto _ : state) {
      for (int start = 0; start + maxBlockFrames <= input.frames(); start += maxBlockFrames) {
        std::copy_n(input.samples.data() + 2 * start, block.size(), block.data());
        process(block.data(), maxBlockFrames);
        benchmark::DoNotOptimize(block.data());
        frames += maxBlockFrames;
      }
    }
    reportFrames(state, frames, 44100);
  }
};
