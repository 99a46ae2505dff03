// When a normalised section's single-precision recursion is stable and its
// ring-out ends, and how a stored design that falls short is moved.
//
// A normalised section's poles are the roots of z^2 + a1 z + a2. In exact
// arithmetic they lie inside the unit circle exactly when |a2| < 1 and
// |a1| < 1 + a2. The recursion (runBiquad) rounds each of its products and sums
// to single precision, and that needs a margin, in units of u = 2^-24 (half an
// ulp of 1):
//
// - 1 + a2 - |a1| is the denominator's value at z = 1 (a1 < 0) or z = -1
//   (a1 > 0). One step on silence moves a constant (at z = -1 an alternating)
//   state by that value times the state and rounds it by at most 4u times the
//   state, so at 4u or less such a state can stay where it is for ever: the
//   "stuck DC" of a low band at a high rate (3u holds some, 4u none, found by
//   trying every state).
// - 1 - |a2| is how far complex poles lie inside the unit circle, squared.
//   Close to it rounding sustains slow oscillations on silence: found on
//   resonances of 2e-3 to 1e-2 radians per sample at 1 - a2 of up to 16u, none
//   at 20u or 24u for every a1 that resonances of up to 2e-2 radians give.
//
// A stored set therefore counts as ringing out when, evaluated exactly,
//
//     |a2| <= 1 - radiusMargin   and   |a1| <= 1 + a2 - edgeMargin,
//
// with radiusMargin = 32u (twice the largest found to ring for ever) and
// edgeMargin = 6u (one step of a1's grid near 2 above the rounding bound).
// Complex poles then have a radius of at most 1 - 16u, so a ring-out falls by a
// factor e at least every 2^20 samples, and the real pole nearest an edge at
// most 1 - 3u (every 5.6 million samples).
//
// At 44100 and 48000 samples/s no band of the equalisers comes near: the sets
// outside are low bands at 96000 samples/s and more, where single precision
// resolves a1 and a2 more coarsely than the design's distance from z = 1
// (which falls with the square of the frequency), and the two-pole filter's
// highest Q at every rate.
#pragma once

#include <cmath>

#include "BiquadSection.h"

namespace sectionStability {

constexpr double u = 1.0 / 16777216.0;
constexpr double radiusMargin = 32.0 * u;
constexpr double edgeMargin = 6.0 * u;

// |x| <= bound as two comparisons, false for a NaN as the absolute value's is
// (the 32-bit build takes std::fabs of a double through the x87 unit and memory).
inline bool withinMagnitude(double x, double bound) { return x <= bound && -x <= bound; }

inline bool ringsOut(Denominator const &a) {
  double const a1 = a.a1, a2 = a.a2;
  return withinMagnitude(a2, 1.0 - radiusMargin) && withinMagnitude(a1, 1.0 + a2 - edgeMargin);
}

}  // namespace sectionStability

// Moves a normalised section's stored coefficients into the region above,
// given the design they were rounded from (six double coefficients, not yet
// normalised); a set that already lies there is never passed here.
//
// 1. A denominator too close to 0 at the edge nearest its poles (z = 1 when
//    a1 <= 0, otherwise z = -1) is met by scaling the whole design up in
//    frequency about that edge by the least factor that brings its rounded
//    value there to the margin: the poles and zeros move away from the edge
//    together, the shape of the response and its gain at the edge are kept,
//    and the rest of it changes little where the factor's shift is small
//    against the distance from the edge (a band at 20 Hz at 768000 samples/s
//    comes out as one at about 73 Hz, what single precision resolves there).
// 2. Poles beyond the radius margin are pulled in along their radii, the zeros
//    with them: complex poles keep their angle, the resonance loses height.
// 3. b2 takes up what rounding leaves at that edge, so the gain there is the
//    design's; a numerator that mirrors its denominator (an all-pass:
//    b0 = a2, b1 = a1, b2 = 1) mirrors the moved one instead.
//
// Should the design itself lie beyond the edge (no frequency scaling can help),
// |a1| is cut to the largest value the margin allows. A set whose a1 or a2 is
// not finite becomes the identity.
void keepRingingOut(BiquadSection &section, double b0, double b1, double b2, double a0, double a1, double a2);
