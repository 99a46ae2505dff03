// The output guard every machine's Work and MultiWork pass through
// (GuardedMachine and miexOf in Machine.h).
//
// A block that comes out holding an infinite or NaN sample while every input
// sample of the call was finite is written as silence, and the machine's signal
// state is reset (`reset`), so that a filter pumped beyond the range of a float
// never hands an infinite sample to the host and sounds again from the next
// block on. A call whose input holds a non-finite sample is left as the machine
// made it. A finite output is never touched, so no bit of it changes.
//
// Cost: a pass of allFinite (FiniteSamples.h) over the output, and one over the
// input where the output overwrote it (Work in place, a MultiWork output that
// shares memory with an input); otherwise the inputs are read only in the rare
// call whose output is not finite.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "FiniteSamples.h"
#include "MachineInterface.h"

namespace outputguard {

// Floats in a block of `numsamples` stereo frames (none for a count below 1).
inline std::size_t floatsIn(int numsamples) { return numsamples > 0 ? 2 * std::size_t(numsamples) : 0; }

// True when every connected buffer of `buffers[0 .. n)` (null: none) is finite.
inline bool finite(float const *const *buffers, int n, std::size_t count) {
  if (!buffers) return true;
  for (int i = 0; i < n; ++i)
    if (buffers[i] && !allFinite(buffers[i], count)) return false;
  return true;
}

// True when an output buffer shares a float with an input buffer.
inline bool shared(float const *const *inputs, int n, float *const *outputs, int m, std::size_t count) {
  if (!inputs || !outputs) return false;
  for (int o = 0; o < m; ++o) {
    auto const out = reinterpret_cast<std::uintptr_t>(outputs[o]);
    for (int i = 0; i < n; ++i) {
      auto const in = reinterpret_cast<std::uintptr_t>(inputs[i]);
      if (outputs[o] && inputs[i] && out < in + count * sizeof(float) && in < out + count * sizeof(float)) return true;
    }
  }
  return false;
}

// Work(samples, numsamples, mode) through `run`, guarded; `reset` resets the
// machine's signal state.
template <class Run, class Reset>
bool work(float *samples, int numsamples, int mode, Run &&run, Reset &&reset) {
  bool const writes = samples && (mode == WM_READWRITE || mode == WM_WRITE);
  std::size_t const count = writes ? floatsIn(numsamples) : 0;
  bool const finiteInput = mode == WM_WRITE || allFinite(samples, count);
  bool const sounds = run();
  if (sounds && finiteInput && !allFinite(samples, count)) {
    std::fill_n(samples, count, 0.0f);
    reset();
  }
  return sounds;
}

// MultiWork over `inputCount` inputs and `outputCount` outputs through `run`,
// guarded. A null output after the call is silence and needs no check.
template <class Run, class Reset>
void multiWork(float const *const *inputs, int inputCount, float **outputs, int outputCount, int numsamples, Run &&run,
               Reset &&reset) {
  std::size_t const count = floatsIn(numsamples);
  bool const overwritten = shared(inputs, inputCount, outputs, outputCount, count);
  bool const finiteBefore = !overwritten || finite(inputs, inputCount, count);
  run();
  if (!outputs || finite(outputs, outputCount, count)) return;
  if (!(overwritten ? finiteBefore : finite(inputs, inputCount, count))) return;
  for (int o = 0; o < outputCount; ++o)
    if (outputs[o]) std::fill_n(outputs[o], count, 0.0f);
  reset();
}

}  // namespace outputguard
