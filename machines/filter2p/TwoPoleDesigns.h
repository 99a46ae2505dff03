// The four responses of the two-pole filter, as cookbook sections over (w, Q):
// w in radians per sample, Q the gain at w of the low-, band- and high-pass.
//
// Each design works in double, stores the six coefficients rounded to single
// and normalises the section; the state words are left alone. None limits w:
// the machine keeps it below pi before it gets here.
#pragma once

#include "BandDesign.h"
#include "SinCosDouble.h"

using TwoPoleDesign = void (*)(BiquadSection &, double w, double q);

namespace twoPole {

// The low- and high-pass are the band designs' own; the gain is not used.
inline void lowPass(BiquadSection &s, double w, double q) { designLowPass(s, w, q, 1.0); }
inline void highPass(BiquadSection &s, double w, double q) { designHighPass(s, w, q, 1.0); }

inline void bandPass(BiquadSection &s, double w, double q) {
  auto const [sw, cw] = sinCosDouble(w);
  double const alpha = sw * 0.5 / q;
  storeDesign(s, sw * 0.5, 0.0, sw * (-0.5), 1.0 + alpha, -2.0 * cw, 1.0 - alpha);
}

inline void allPass(BiquadSection &s, double w, double q) {
  auto const [sw, cw] = sinCosDouble(w);
  double const alpha = sw * 0.5 / q;
  storeDesign(s, 1.0 - alpha, -2.0 * cw, 1.0 + alpha, 1.0 + alpha, -2.0 * cw, 1.0 - alpha);
}

// What runs before any response is selected: the section stays as it is.
inline void none(BiquadSection &, double, double) {}

// By "Filter Type" number; null above 3.
inline TwoPoleDesign byType(int type) {
  switch (type) {
    case 0: return lowPass;
    case 1: return bandPass;
    case 2: return highPass;
    case 3: return allPass;
    default: return nullptr;
  }
}

}  // namespace twoPole
