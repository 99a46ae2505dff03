// Bands at rest run as a wavefront across vector lanes.
//
// Bands are in series within a frame, but each band's recursion depends only on
// its own state and its input, so band b can filter frame t while band b + 1
// filters frame t - 1: one lane per band and channel, lane b running b frames
// behind band 0, each lane taking the previous lane's output of the step before.
// Every lane does exactly the operations of runBiquad in their order, so the
// output has the bits of filtering one band after the other.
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

// Runs `bands[0..n)` (2 <= n <= wavefrontMaxBands) in series over `count` frames
// of interleaved stereo `samples`, in place.
using WavefrontKernel = void (*)(RestingBand *bands, int n, float *samples, int count);
constexpr int wavefrontMaxBands = 16;

// Four lanes (SSE, both builds).
void narrowWavefront(RestingBand *bands, int n, float *samples, int count);
#ifdef ZANDRIK_WAVEFRONT_WIDE
// Eight lanes; only where the processor has AVX.
void wideWavefront(RestingBand *bands, int n, float *samples, int count);
bool wideWavefrontAvailable();
#endif
// The fastest of these on this processor.
WavefrontKernel fastestWavefront();
