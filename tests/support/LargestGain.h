// The largest gain of a normalised section over all frequencies, found by
// search in long double: a grid over [0, pi], logarithmic grids towards both
// ends, a fine grid across the resonance of complex poles (a few times their
// distance from the unit circle on either side), then a golden-section
// refinement around the best point. The slow reference for SectionGain and for
// the ceilings the machine tests expect.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>

template <class Taps>
double largestGainBySearch(Taps const &t) {
  using Real = long double;
  Real const pi = 3.14159265358979323846264338327950288L;
  Real const b0 = t.b0, b1 = t.b1, b2 = t.b2, a1 = t.a1, a2 = t.a2;
  auto const power = [&](Real w) {
    std::complex<Real> const z1 = std::polar(Real(1), -w), z2 = z1 * z1;
    return std::norm((b0 + b1 * z1 + b2 * z2) / (Real(1) + a1 * z1 + a2 * z2));
  };
  Real best = 0, at = 0, spacing = pi / 1000;
  auto const look = [&](Real w) {
    if (w < 0 || w > pi) return;
    if (Real const v = power(w); v > best) best = v, at = w;
  };
  for (int i = 0; i <= 1000; ++i) look(pi * i / 1000);
  for (int i = 0; i <= 400; ++i) {
    Real const w = pi * std::pow(Real(10), Real(-12) + Real(12) * i / 400);
    look(w);
    look(pi - w);
  }
  if (a2 > 0 && a1 * a1 < 4 * a2) {
    Real const r = std::sqrt(a2), angle = std::acos(-a1 / (2 * r));
    Real const width = std::max(Real(1e-12), 50 * (1 - r));
    Real const before = best;
    for (int i = -1000; i <= 1000; ++i) look(angle + width * i / 1000);
    if (best > before) spacing = width / 1000;
  }
  Real lo = std::max(Real(0), at - spacing), hi = std::min(pi, at + spacing);
  for (int i = 0; i < 200; ++i) {
    Real const m1 = lo + (hi - lo) * Real(0.381966), m2 = lo + (hi - lo) * Real(0.618034);
    if (power(m1) < power(m2))
      lo = m1;
    else
      hi = m2;
  }
  look((lo + hi) / 2);
  return double(std::sqrt(best));
}
