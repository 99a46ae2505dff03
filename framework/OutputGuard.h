// The output guard every machine's Work and MultiWork pass through
// (GuardedMachine and miexOf in Machine.h).
//
// A block that comes out holding an infinite or NaN sample while every input
// sample of the call was finite is written as silence, and the machine's signal
// state is reset (`reset`), so that a filter pumped beyond the range of a float
// never hands an infinite sample to the host and sounds again from the next
// block on. A call whose input holds a non-finite sample is left as the machine
// made it.
//
// A machine whose recursive filters can pump themselves up under coefficient
// jumps without ever leaving the range of a float names a gain bound (Machine.h),
// and its Work output is held to a ceiling as well (Ceiling): a block with a
// sample above it is treated as a non-finite one. Any other output is never
// touched, so no bit of it changes.
//
// Cost: a pass of peakBits (FiniteSamples.h) over the output, and one over the
// input where the output overwrote it (Work in place, a MultiWork output that
// shares memory with an input); otherwise the inputs are read only in the rare
// call whose output is not finite. The ceiling takes no pass of its own: the
// input's peak comes from the pass over the input, the test from the one over
// the output.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The ceiling of a machine that names a gain bound G: the largest input peak P
// since Init or the guard's last reset (at least floorPeak), and the limit
//
//     C = 2^headroomOctaves * G * P,
//
// above which a block counts as run away. G bounds the largest gain (over all
// frequencies) of every design the machine's filters were found running with,
// multiplied over the sections in series. A fixed filter of n sections in
// series gives at most |y| <= ||h||_1 P <= (1 + 4n) G P, under 2^7 G P for the
// 16 bands of the largest machine (SectionGain.h), so 2^10 leaves at least
// another 2^3 for what glides and jumps add; a block is cut only when a sample
// exceeds C, which its settings cannot reach. P is not let decay: the ring of
// a high-Q filter lasts minutes. After the guard's reset the filters start from
// silence, so P starts again too. C as a float's upper half (peakBits): a
// sample passes while its upper half is at most C's, rounded up, so no sample
// at or below C is cut and every one at or above C (1 + 2^-7) is. Where C is
// no longer below the largest float, only non-finite output is cut.
class Ceiling {
 public:
  static constexpr int headroomOctaves = 10;
  static constexpr double floorPeak = 1.0;  // in the host's scale (full scale 32768)

  // The limit for a block of finite input whose peak has the upper half
  // `inputBits`, with the machine's gain bound `gain` now.
  uint16_t limit(uint16_t inputBits, double gain) {
    if (inputBits > inputPeak || gain != limitGain) {
      inputPeak = std::max(inputPeak, inputBits);
      limitGain = gain;
      limitBits = ceilingBits(gain, inputPeak);
    }
    return limitBits;
  }
  void restart() {
    inputPeak = 0;
    limitBits = ceilingBits(limitGain, 0);
  }

  // C for `gain` and an input peak of upper half `peak`, as the upper half of
  // the nearest float at or above it.
  static uint16_t ceilingBits(double gain, uint16_t peak) {
    double const limit = std::ldexp(gain * std::max(double(largestWithBits(peak)), floorPeak), headroomOctaves);
    if (!(limit < double(FLT_MAX))) return largestFiniteBits;
    float rounded = float(limit);
    if (double(rounded) < limit) rounded = std::nextafter(rounded, FLT_MAX);
    uint32_t bits;
    std::memcpy(&bits, &rounded, sizeof bits);
    return uint16_t(bits >> 16);
  }
  // The largest float whose upper half is `bits`: at or above every value
  // peakBits gives those bits for.
  static float largestWithBits(uint16_t bits) {
    uint32_t const all = uint32_t(bits) << 16 | 0xFFFFu;
    float value;
    std::memcpy(&value, &all, sizeof value);
    return value;
  }

 private:
  uint16_t inputPeak = 0;
  double limitGain = 0.0;
  uint16_t limitBits = ceilingBits(0.0, 0);
};

// Work(samples, numsamples, mode) through `run`, guarded; `reset` resets the
// machine's signal state. The output is held to `limit(inputBits)`, an upper
// half for peakBits, called with the input's (0 without input) only for a
// block of finite input that sounds.
template <class Run, class Reset, class Limit>
bool work(float *samples, int numsamples, int mode, Run &&run, Reset &&reset, Limit &&limit) {
  bool const writes = samples && (mode == WM_READWRITE || mode == WM_WRITE);
  std::size_t const count = writes ? floatsIn(numsamples) : 0;
  uint16_t const inputBits = mode == WM_WRITE ? 0 : peakBits(samples, count);
  bool const sounds = run();
  if (sounds && count > 0 && inputBits <= largestFiniteBits && peakBits(samples, count) > limit(inputBits)) {
    std::fill_n(samples, count, 0.0f);
    reset();
  }
  return sounds;
}

// The same with only non-finite output cut.
template <class Run, class Reset>
bool work(float *samples, int numsamples, int mode, Run &&run, Reset &&reset) {
  return work(samples, numsamples, mode, run, reset, [](uint16_t) { return largestFiniteBits; });
}

// The same held to `ceiling` for a machine whose gain bound is `gain()`, asked
// before and after the run of a call that writes.
template <class Run, class Reset, class Gain>
bool work(float *samples, int numsamples, int mode, Run &&run, Reset &&reset, Ceiling &ceiling, Gain &&gain) {
  bool const writes = samples && (mode == WM_READWRITE || mode == WM_WRITE);
  double const before = writes ? gain() : 0.0;
  return work(
      samples, numsamples, mode, run,
      [&] {
        reset();
        ceiling.restart();
      },
      [&](uint16_t inputBits) { return ceiling.limit(inputBits, std::max(before, gain())); });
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
