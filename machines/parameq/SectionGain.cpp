#include "SectionGain.h"

#include <algorithm>
#include <cmath>
#include <limits>

double gainSquaredMaximum(double const (&p)[3], double const (&q)[3], double lo, double hi, double const (&pEnds)[2],
                          double const (&qEnds)[2]) {
  double best = std::max(pEnds[0] / qEnds[0], pEnds[1] / qEnds[1]);
  // L Q - P has a double root where (L q1 - p1)^2 = 4 (L q2 - p2) (L q0 - p0),
  // a L^2 + b L + c = 0; its discriminant is 16 times the resultant-like d.
  double const a = q[1] * q[1] - 4.0 * q[0] * q[2];
  double const b = -2.0 * (p[1] * q[1] - 2.0 * p[0] * q[2] - 2.0 * p[2] * q[0]);
  double const c = p[1] * p[1] - 4.0 * p[0] * p[2];
  double const u = p[0] * q[2] - p[2] * q[0];
  double const d = u * u - (p[0] * q[1] - p[1] * q[0]) * (p[1] * q[2] - p[2] * q[1]);
  double const root = 4.0 * std::sqrt(std::max(d, 0.0));
  double const s = b < 0.0 ? root - b : -b - root;
  double const levels[2] = {s / (2.0 * a), 2.0 * c / s};
  for (double const level : levels) {
    // The double root lies at t = n / d; outside the interval, or undefined,
    // it is no value of the ratio there.
    double const n = p[1] - level * q[1], d2 = 2.0 * (level * q[2] - p[2]);
    bool const inside = d2 > 0.0 ? n >= lo * d2 && n <= hi * d2 : d2 < 0.0 && n <= lo * d2 && n >= hi * d2;
    if (std::isfinite(level) && inside) best = std::max(best, level);
  }
  return best;
}

namespace {

// A gain that cannot be formed counts as unbounded.
double orInfinity(double gain) { return std::isnan(gain) ? std::numeric_limits<double>::infinity() : gain; }

}  // namespace

double sectionGain(BiquadTaps const &taps) {
  double const b0 = taps.b0, b1 = taps.b1, b2 = taps.b2, a1 = taps.a1, a2 = taps.a2;
  // The values at c = -1 and c = 1, each the square of a sum of the stored
  // values (exact, or nearly, since they are single-precision numbers).
  double const bAtMinus = b0 - b1 + b2, bAtPlus = b0 + b1 + b2;
  double const aAtMinus = (1.0 + a2) - a1, aAtPlus = (1.0 + a2) + a1;
  double const pEnds[2] = {bAtMinus * bAtMinus, bAtPlus * bAtPlus};
  double const qEnds[2] = {aAtMinus * aAtMinus, aAtPlus * aAtPlus};
  double const infinite = std::numeric_limits<double>::infinity();
  double const bDiff = b0 - b2, bSum = b0 + b2, aDiff = 1.0 - a2;
  double const p2 = 4.0 * b0 * b2, q2 = 4.0 * a2;
  // Complex poles resonate at c*, where |A|^2 is (1 - a2)^2 (4 a2 - a1^2) / (4 a2).
  double const spread = 4.0 * a2 - a1 * a1;
  double const resonance = -a1 * (1.0 + a2) / q2;
  if (a2 > 0.0 && spread > 0.0 && resonance >= -1.0 && resonance <= 1.0) {
    // |B|^2 = (b1 + (b0 + b2) c)^2 + (b0 - b2)^2 (1 - c^2): a resonance that
    // |B| nearly cancels too leaves an error relative to |B|, not to |B|^2.
    double const inPhase = b1 + bSum * resonance;
    double const p[3] = {inPhase * inPhase + bDiff * bDiff * ((1.0 - resonance) * (1.0 + resonance)),
                         2.0 * b1 * bSum + 2.0 * p2 * resonance, p2};
    double const q[3] = {aDiff * aDiff * spread / q2, 0.0, q2};
    if (!(q[0] > 0.0)) return infinite;
    return orInfinity(std::sqrt(gainSquaredMaximum(p, q, -1.0 - resonance, 1.0 - resonance, pEnds, qEnds)));
  }
  // Otherwise |A|^2 is smallest at an end: about c = 1 (t = c - 1) or c = -1
  // (t = c + 1), the slopes there written in the values at that end.
  bool const atPlus = qEnds[1] <= qEnds[0];
  if (!(qEnds[atPlus ? 1 : 0] > 0.0)) return infinite;
  double const bEnd = atPlus ? bAtPlus : bAtMinus, aEnd = atPlus ? aAtPlus : aAtMinus;
  double const sign = atPlus ? 1.0 : -1.0;
  double const p[3] = {bEnd * bEnd, sign * (2.0 * bEnd * bSum - 2.0 * bDiff * bDiff), p2};
  double const q[3] = {aEnd * aEnd, sign * (2.0 * aEnd * (1.0 + a2) - 2.0 * aDiff * aDiff), q2};
  return orInfinity(std::sqrt(gainSquaredMaximum(p, q, atPlus ? -2.0 : 0.0, atPlus ? 0.0 : 2.0, pEnds, qEnds)));
}
