// When a normalised single-precision section counts as ringing out, written out
// apart from the machines' code: with u = 2^-24 and the stored a1, a2 taken
// exactly, |a2| <= 1 - 32u and |a1| <= 1 + a2 - 6u (the stability triangle
// with a margin from the unit circle and from z = 1 and z = -1). And the checks
// that the design sweeps share.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "BiquadSection.h"

inline bool ringsOutInSingle(float a1, float a2) {
  double const u = std::ldexp(1.0, -24);
  double const x = a1, y = a2;
  return std::isfinite(x) && std::isfinite(y) && std::fabs(y) <= 1.0 - 32.0 * u && std::fabs(x) + 6.0 * u <= 1.0 + y;
}

// Raw Freq values across the range: the lowest 400 one by one (20 to 22.9 Hz),
// the rest in steps of 97, and the top.
inline std::vector<int> frequencySweep() {
  std::vector<int> v;
  for (int f = 0; f < 400; ++f) v.push_back(f);
  for (int f = 400; f < 65534; f += 97) v.push_back(f);
  v.push_back(65534);
  return v;
}

// A stored section rings out, and it is the formulas' rounded set (b0, b1, b2,
// a1, a2) bit for bit unless that set does not ring out itself; such a moved
// set adds one to `moved`.
inline ::testing::AssertionResult storedAsFormulas(BiquadSection const &s, float const (&formulas)[5], int &moved) {
  if (!ringsOutInSingle(s.a.a1, s.a.a2))
    return ::testing::AssertionFailure() << "stored a1 " << s.a.a1 << " a2 " << s.a.a2 << " does not ring out";
  if (!ringsOutInSingle(formulas[3], formulas[4])) {
    ++moved;
    return ::testing::AssertionSuccess();
  }
  float const stored[5] = {s.b.b0, s.b.b1, s.b.b2, s.a.a1, s.a.a2};
  if (std::memcmp(stored, formulas, sizeof stored) != 0)
    return ::testing::AssertionFailure() << "not the formulas' set";
  return ::testing::AssertionSuccess();
}
