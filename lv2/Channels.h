// The plug-in's channels to and from the machine's blocks: two channel
// buffers in the host's scale (±1) to one stereo interleaved block in the
// machine's (±32768) and back. Both scales are powers of two, so every sample
// keeps its bits apart from the exponent.
//
// Each sample takes one multiplication by the scale, whichever loop runs: four
// frames a step (SSE2), or eight (AVX, chosen at run time where the processor
// has it), so every path gives the same bits.
#pragma once

#include <cstddef>

// Interleaves `frames` frames times `scale`.
void interleave(float const *left, float const *right, float *block, std::ptrdiff_t frames, float scale);

// Splits `frames` interleaved frames into two channels, times `scale`.
void deinterleave(float const *block, float *left, float *right, std::ptrdiff_t frames, float scale);

// The loops the two choose between, for the tests of each.
void interleaveFour(float const *left, float const *right, float *block, std::ptrdiff_t frames, float scale);
void deinterleaveFour(float const *block, float *left, float *right, std::ptrdiff_t frames, float scale);
#if defined(ZANDRIK_CHANNELS_WIDE)
bool channelsWideAvailable();
void interleaveEight(float const *left, float const *right, float *block, std::ptrdiff_t frames, float scale);
void deinterleaveEight(float const *block, float *left, float *right, std::ptrdiff_t frames, float scale);
#endif
