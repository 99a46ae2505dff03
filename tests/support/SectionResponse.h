// The frequency response of a biquad section evaluated directly in double from
// the coefficients it runs with: the independent reference of the design tests.
#pragma once

#include <complex>

#include "BiquadSection.h"

inline std::complex<double> transfer(BiquadSection const &s, double w) {
  std::complex<double> const z1 = std::polar(1.0, -w), z2 = z1 * z1;
  return (double(s.numerator->b0) + double(s.numerator->b1) * z1 + double(s.numerator->b2) * z2) /
         (double(s.denominator->a0) + double(s.denominator->a1) * z1 + double(s.denominator->a2) * z2);
}

inline double magnitude(BiquadSection const &s, double w) { return std::abs(transfer(s, w)); }
