// The largest gain of a normalised section over all frequencies,
// max over w of |H(e^jw)|, from the five coefficients it runs with.
//
// With c = cos w in [-1, 1], |B(e^jw)|^2 and |A(e^jw)|^2 are quadratics in c,
//
//     |B|^2 = (b0 - b2)^2 + b1^2 + 2 b1 (b0 + b2) c + 4 b0 b2 c^2,
//     |A|^2 = (1 - a2)^2 + a1^2 + 2 a1 (1 + a2) c + 4 a2 c^2,
//
// so the largest squared gain is the ratio at c = 1 or c = -1, or a value L at
// which L |A|^2 - |B|^2 touches zero inside the interval: a root of a quadratic
// in L (gainSquaredMaximum). Both quadratics are first written about the point
// where |A|^2 is smallest on the interval (the resonance, else an end), with
// those coefficients formed from the stored single-precision values without
// cancellation, so a resonance of any sharpness a stable stored section can
// have is found to a relative error far below 1e-6.
//
// The guard against runaway output (OutputGuard.h) builds its ceiling on it:
// for a fixed section, |y| <= ||h||_1 max|x| <= 5 gain max|x| (an order-2
// section's impulse response sums to at most 1 + 2 * 2 times its largest gain).
#pragma once

#include "BiquadSection.h"

// The largest of |H(e^jw)| of the section `taps` over w in [0, pi]; infinite
// where the denominator vanishes on the unit circle.
double sectionGain(BiquadTaps const &taps);

// The largest of P(t) / Q(t) over t in [lo, hi] for quadratics P = p[0] + p[1] t
// + p[2] t^2 and Q > 0 on the interval, given pEnds and qEnds, their values at
// lo and hi (which callers can often form more exactly than by evaluation).
double gainSquaredMaximum(double const (&p)[3], double const (&q)[3], double lo, double hi, double const (&pEnds)[2],
                          double const (&qEnds)[2]);
