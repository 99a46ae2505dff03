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

// A design's gain at z = 1 (0 Hz) and at z = -1 (the Nyquist frequency).
struct EdgeGains {
  double atOne, atMinusOne;
};

// Moved sets, by the edge their poles lie nearest: z = 1 (a1 <= 0) or z = -1.
struct MovedSets {
  int nearOne = 0, nearMinusOne = 0;
  int total() const { return nearOne + nearMinusOne; }
};

// A stored section rings out, and it is the formulas' rounded set (b0, b1, b2,
// a1, a2) bit for bit unless that set does not ring out itself. A moved set
// keeps the design's gain `edge` at the edge nearest the formulas' poles: its
// numerator there is that gain times its own denominator there, within the
// rounding of the taps it is summed from.
inline ::testing::AssertionResult storedAsFormulas(BiquadSection const &s, float const (&formulas)[5], EdgeGains edge,
                                                   MovedSets &moved) {
  if (!ringsOutInSingle(s.a.a1, s.a.a2))
    return ::testing::AssertionFailure() << "stored a1 " << s.a.a1 << " a2 " << s.a.a2 << " does not ring out";
  if (!ringsOutInSingle(formulas[3], formulas[4])) {
    bool const atOne = formulas[3] <= 0.0f;
    ++(atOne ? moved.nearOne : moved.nearMinusOne);
    double const side = atOne ? 1.0 : -1.0, gain = atOne ? edge.atOne : edge.atMinusOne;
    double const b0 = s.b.b0, b1 = s.b.b1, b2 = s.b.b2;
    double const numerator = b0 + side * b1 + b2, denominator = 1.0 + side * double(s.a.a1) + double(s.a.a2);
    double const u = std::ldexp(1.0, -24);
    double const tolerance =
        2.0 * u * (std::fabs(b0) + std::fabs(b1) + std::fabs(b2)) + 1e-6 * std::fabs(gain * denominator);
    if (!(std::fabs(numerator - gain * denominator) <= tolerance))
      return ::testing::AssertionFailure()
             << "moved set's gain at z = " << side << " is " << numerator / denominator << ", the design's " << gain;
    return ::testing::AssertionSuccess();
  }
  float const stored[5] = {s.b.b0, s.b.b1, s.b.b2, s.a.a1, s.a.a2};
  if (std::memcmp(stored, formulas, sizeof stored) != 0)
    return ::testing::AssertionFailure() << "not the formulas' set";
  return ::testing::AssertionSuccess();
}
