// The five band designs written out from their cookbook formulas, with the
// bandwidth correction of the peak and the shelves and the shelf slope limited
// to 1, apart from the machines' code: in double, each coefficient rounded to
// single, then divided by a0 in double and rounded again. The design, equaliser
// and linear-phase tests compare bits with it.
#pragma once

#include <algorithm>
#include <cmath>

namespace reference {

// A normalised set: a0 is 1.
struct Coefficients {
  float b0, b1, b2, a1, a2;
};

// The six coefficients in double, not normalised.
struct Design {
  double b0, b1, b2, a0, a1, a2;
};

// Type 0 PeakEQ, 1 LowShelf, 2 HighShelf, 3 LowPass, 4 HighPass at w0 (radians
// per sample), quality q and gain g (the pass types do not read g).
inline Design cookbookDesign(int type, double w0, double q, double g) {
  double const c = std::cos(w0), s = std::sin(w0);
  double const k = std::sin(4.0 * std::sin(w0 / 4.0)) / w0;
  double const a = std::sqrt(g);
  double b0, b1, b2, a0, a1, a2;
  if (type == 0) {
    double const alpha = s / (2.0 * q * k);
    b0 = 1.0 + alpha * a;
    b1 = -2.0 * c;
    b2 = 1.0 - alpha * a;
    a0 = 1.0 + alpha / a;
    a1 = -2.0 * c;
    a2 = 1.0 - alpha / a;
  } else if (type == 1 || type == 2) {
    double const slope = std::min(q, 1.0) * k;
    double const alpha = (s / 2.0) * std::sqrt((a + 1.0 / a) * (1.0 / slope - 1.0) + 2.0);
    double const beta = 2.0 * std::sqrt(a) * alpha;
    if (type == 1) {
      b0 = a * ((a + 1.0) - (a - 1.0) * c + beta);
      b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * c);
      b2 = a * ((a + 1.0) - (a - 1.0) * c - beta);
      a0 = (a + 1.0) + (a - 1.0) * c + beta;
      a1 = -2.0 * ((a - 1.0) + (a + 1.0) * c);
      a2 = (a + 1.0) + (a - 1.0) * c - beta;
    } else {
      b0 = a * ((a + 1.0) + (a - 1.0) * c + beta);
      b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * c);
      b2 = a * ((a + 1.0) + (a - 1.0) * c - beta);
      a0 = (a + 1.0) - (a - 1.0) * c + beta;
      a1 = 2.0 * ((a - 1.0) - (a + 1.0) * c);
      a2 = (a + 1.0) - (a - 1.0) * c - beta;
    }
  } else {
    double const alpha = s / (2.0 * q);
    double const m = type == 3 ? 1.0 - c : 1.0 + c;
    b0 = m / 2.0;
    b1 = type == 3 ? m : -m;
    b2 = m / 2.0;
    a0 = 1.0 + alpha;
    a1 = -2.0 * c;
    a2 = 1.0 - alpha;
  }
  return {b0, b1, b2, a0, a1, a2};
}

// The design as the machines store it.
inline Coefficients cookbook(int type, double w0, double q, double g) {
  auto const [b0, b1, b2, a0, a1, a2] = cookbookDesign(type, w0, q, g);
  double const r = 1.0 / double(float(a0));
  auto divided = [r](double v) { return float(double(float(v)) * r); };
  return {divided(b0), divided(b1), divided(b2), divided(a1), divided(a2)};
}

}  // namespace reference
