// Whether a run of single-precision samples holds an infinite or NaN value.
//
// The test reads only bits: a float is not finite exactly when its eight
// exponent bits are all set. It raises no floating-point flag and gives the
// same answer in every build and floating-point environment. Two vector
// operations for every vector of floats (FiniteLanes.h): a block of 256 stereo
// frames takes some tens of nanoseconds, a small part of what any machine
// spends on it.
#pragma once

#include <cstddef>

// True when none of the `count` floats from `values` is infinite or NaN (any
// alignment; true for count 0).
bool allFinite(float const *values, std::size_t count);

#if defined(ZANDRIK_FINITE_WIDE)
// The same sixteen lanes at a time (FiniteSamplesWide.cpp, built for AVX2),
// which allFinite takes where the processor has AVX2.
bool allFiniteWide(float const *values, std::size_t count);
bool allFiniteWideAvailable();
#endif
