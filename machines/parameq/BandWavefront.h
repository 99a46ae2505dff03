// Bands run as a wavefront across vector lanes, at rest or gliding.
//
// Bands are in series within a frame, but each band's recursion depends only on
// its own state and its input, so band b can filter frame t while band b + 1
// filters frame t - 1: one lane per band and channel, lane b running b frames
// behind band 0, each lane taking the previous lane's output of the step before.
// Every lane does exactly the operations of runBiquad in their order, so the
// output has the bits of filtering one band after the other.
//
// A gliding band's coefficients change at the frames where its glide steps
// fall. The designs are made before the block runs (a glide does not depend on
// the signal) and handed over as a schedule: a change for band b at frame t is
// made when the wavefront reaches step t + b, so the lanes of band b filter
// frame t and every later one with the new coefficients, exactly as a band run
// on its own reloads them after the step.
//
// The kernels see plain records, no sections: the wide one is compiled for AVX,
// and nothing inline it shares with the rest of the program may be emitted there.
#pragma once

// One band as the wavefront takes and leaves it: the five taps both channels run
// on, and the state of each channel (0 left, 1 right), written back unchecked.
struct RestingBand {
  float b0, b1, b2, a1, a2;
  float z1[2], z2[2];
};

// New taps for one band of the group, from one step of the wavefront on.
struct TapChange {
  int band;
  float b0, b1, b2, a1, a2;
};

// The changes of one block, in the order of the steps that make them: step s
// makes changes[firstAtStep[s]] .. changes[firstAtStep[s + 1] - 1], for
// 0 <= s < count + n - 1 (a change for band b at frame t belongs to step t + b).
struct TapSchedule {
  TapChange const *changes;
  int const *firstAtStep;
};

// Runs `bands[0..n)` (2 <= n <= wavefrontMaxBands) in series over `count` frames
// of interleaved stereo `samples`, in place; `schedule`, when not null, changes
// the taps while it runs.
using WavefrontKernel = void (*)(RestingBand *bands, int n, float *samples, int count, TapSchedule const *schedule);
constexpr int wavefrontMaxBands = 16;

// Four lanes (SSE, both builds).
void narrowWavefront(RestingBand *bands, int n, float *samples, int count, TapSchedule const *schedule);
#ifdef ZANDRIK_WAVEFRONT_WIDE
// Eight lanes; only where the processor has AVX.
void wideWavefront(RestingBand *bands, int n, float *samples, int count, TapSchedule const *schedule);
bool wideWavefrontAvailable();
#endif
// The fastest of these on this processor.
WavefrontKernel fastestWavefront();
