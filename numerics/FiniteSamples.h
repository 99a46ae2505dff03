// The largest magnitude in a run of single-precision samples, and whether the
// run holds an infinite or NaN value.
//
// The tests read only bits: a float's bits with the sign cleared, read as an
// unsigned number, order the floats by magnitude, and NaN and the infinities
// come above every finite value. Only the upper 16 bits of each are compared
// (sign, exponent and the mantissa's top 7 bits), so a peak is known to a step
// of 2^-7 of itself. Nothing raises a floating-point flag, and the answers are
// the same in every build and floating-point environment. Two vector
// operations for every vector of floats (FiniteLanes.h): a block of 256 stereo
// frames takes some tens of nanoseconds, a small part of what any machine
// spends on it.
#pragma once

#include <cstddef>
#include <cstdint>

// The largest upper half a finite float has: 0x7F7F. Above it (0x7F80 and
// more) the exponent is all ones.
constexpr uint16_t largestFiniteBits = 0x7F7F;

// The largest of the upper 16 bits of |x| (the float's bits with the sign
// cleared, shifted right by 16) over the `count` floats from `values`, any
// alignment; 0 for count 0. Above largestFiniteBits exactly when a value is
// infinite or NaN.
uint16_t peakBits(float const *values, std::size_t count);

// True when none of the `count` floats from `values` is infinite or NaN (true
// for count 0).
inline bool allFinite(float const *values, std::size_t count) { return peakBits(values, count) <= largestFiniteBits; }

#if defined(ZANDRIK_FINITE_WIDE)
// The same sixteen lanes at a time (FiniteSamplesWide.cpp, built for AVX2),
// which peakBits takes where the processor has AVX2.
uint16_t peakBitsWide(float const *values, std::size_t count);
bool peakBitsWideAvailable();
#endif
