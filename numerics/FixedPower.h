// x^y for many single-precision bases x and one exponent y, as a gain law
// takes it over a block: the fast path of exactPower (ExactPower.h) with the
// logarithm and the exponential replaced by tables made for y once, when y
// changes. Its double result w serves exactPower's rounding test unchanged
// (powerdetail::farFromMidpoint with fastErrorBound): a w within that bound of
// the exact power that the test accepts rounds to exactPower's float, and a
// lane it does not accept goes to exactPower itself, so the floats are
// exactPower's whatever w's own bits are.
//
// With x = 2^k z and z = (1/invc)(1 + r) as exactPower reduces it (the same
// logTable entry, r = z invc - 1 exact, |r| < 2^-10):
//   x^y = 2^(k y) invc^-y (1 + r)^y = scale[k] mantissa[i].power P(r),
// P the binomial series sum of binom(y, j) r^j to degree 4 or 6. Three
// products, a short polynomial and two table loads a lane, no logarithm and
// no exponential.
//
// Error, for 0 < |y| <= 16 (fixedExponentLimit): the tables are values
// computed to within 2^-59 (twoToThe below), rounded to double, so each errs by
// at most 2^-53 (1 + 2^-5). The series' first omitted term is at degree 6
// |binom(y, 7)| 2^-70 <= binom(22, 7) 2^-70 < 2^-52.6, and at degree 4, taken
// for y from -2 to 6, |binom(y, 5)| 2^-50 <= 6 2^-50 < 2^-47.4 (the largest
// at both ends); the rest add less than a 2^-9 part of that. The evaluation of
// s = P - 1 (|s| < 2^-5.9, each coefficient within 12 ulps, q = s / r within 5
// roundings of |q|) errs by less than 2^-54.5 absolute, 1 + s rounds once
// (2^-53), and the two products of the tables and of P round once each: below
// 2 * 2^-53 (1 + 2^-5) + 3 * 2^-53 + 2^-52.6 + 2^-54.5 < 2^-50.2 in all at
// degree 6, and 2^-47.2 at degree 4, inside fastErrorBound = 2^-44. The test
// measures both against a 113-bit reference.
//
// Out of range: a table scale is kept within [2^-1000, 2^1000]; the
// mantissa part lies within [2^-8.1, 2^8.1] and P within [2^-0.1, 2^0.1], so
// where 2^(k y) lies beyond 2^1000 both w and the exact power lie beyond
// 2^129 (float infinity), and below 2^-1000 both lie below 2^-151 (float 0).
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "ExactPower.h"

namespace powerdetail {

// The series' degree: 4 for y from -2 to 6, 6 up to |y| = fixedExponentLimit.
inline constexpr int fixedDegree = 6;
inline constexpr float fixedExponentLimit = 16.0f;
inline constexpr int smallDegree = 4;
inline constexpr float smallDegreeLowest = -2.0f, smallDegreeHighest = 6.0f;
// The scale of exponent k sits at slot (k + scaleBias) mod scaleSlots: the k
// of every positive finite float, -150 to 128, has a slot of its own.
inline constexpr int scaleSlotBits = 9;
inline constexpr int scaleSlots = 1 << scaleSlotBits;
inline constexpr int scaleBias = 160;
inline constexpr int lowestScaleExponent = -150, highestScaleExponent = 128;
inline constexpr double scaleLimitExponent = 1000.0;

// 2^t for |t| <= 1000 to a relative error below 2^-59, rounded to double:
// t = K + j/128 + f, f rounded once (|f| <= 2^-8, within 2^-61 of t - K -
// j/128), 2^(j/128) from expTable's two parts, and e^g - 1 for g = f ln 2
// (|g| < 2^-8.4) by its series to degree 6 in double (within 2^-71 of it, and
// evaluated within 2^-59.8 of 1), joined in double-double arithmetic. A few
// dozen operations, so that a Tick that changes the exponent stays short.
inline double twoToThe(DoubleDouble t) {
  constexpr double steps = double(1 << expTableBits);
  double const n = std::nearbyint(t.hi * steps);
  double const f = (t.hi - n / steps) + t.lo;  // the difference is exact
  double const j = n - std::floor(n / steps) * steps;
  double const whole = (n - j) / steps;
  double const g = f * ln2High;
  double p = g * (1.0 / 720.0) + (1.0 / 120.0);
  p = g * p + (1.0 / 24.0);
  p = g * p + (1.0 / 6.0);
  p = g * p + 0.5;
  p = g * p + 1.0;
  p = g * p;
  ExpEntry const &entry = expTable[int(j)];
  DoubleDouble const v = DoubleDouble{entry.high, entry.low} * fastTwoSum(1.0, p);
  double const scale = std::bit_cast<double>(uint64_t(int64_t(whole) + 1023) << 52);
  return (v.hi + v.lo) * scale;
}

// One logTable entry's 1/c with its power: invc^-y.
struct alignas(16) FixedEntry {
  double invc, power;
};

// The tables of one exponent. Made in the machine (no allocation), refreshed
// by setExponent when the exponent changes.
struct FixedPowerTables {
  FixedEntry mantissa[1 << logTableBits];
  double scale[scaleSlots];             // 2^(k y) at slot (k + scaleBias) mod scaleSlots, clamped
  double coefficient[fixedDegree + 1];  // binom(y, j) up to the degree, then 0
  float y = 0.0f;
  bool usable = false;  // 0 < |y| <= fixedExponentLimit: the tables hold y
  int degree = fixedDegree;

  void setExponent(float exponent) {
    y = exponent;
    usable = exponent != 0.0f && std::fabs(exponent) <= fixedExponentLimit;
    if (!usable) return;
    double const yd = exponent;
    for (int i = 0; i < (1 << logTableBits); ++i) {
      // -log2(invc) to about 106 bits, times y.
      LogEntry const &entry = logTable[i];
      DoubleDouble const t = DoubleDouble{entry.logHigh, entry.logLow} * DoubleDouble{yd, 0.0};
      mantissa[i] = {entry.invc, twoToThe(t)};
    }
    // The slots of other k serve no positive finite float (only lanes that
    // come out undecided): they hold 1.
    for (double &s : scale) s = 1.0;
    for (int k = lowestScaleExponent; k <= highestScaleExponent; ++k) {
      double const ky = double(k) * yd;  // exact: 9 bits times 24
      scale[(k + scaleBias) % scaleSlots] = ky > scaleLimitExponent    ? std::ldexp(1.0, int(scaleLimitExponent))
                                            : ky < -scaleLimitExponent ? std::ldexp(1.0, -int(scaleLimitExponent))
                                                                       : twoToThe({ky, 0.0});
    }
    degree = exponent >= smallDegreeLowest && exponent <= smallDegreeHighest ? smallDegree : fixedDegree;
    coefficient[0] = 1.0;
    for (int j = 1; j <= fixedDegree; ++j)
      coefficient[j] = j <= degree ? coefficient[j - 1] * ((yd - double(j - 1)) / double(j)) : 0.0;
  }
};

// The slot of x's scale and x's logTable index, from the upper 32 bits of
// x's bits less logOffset (the signed k in their top 12 bits, the index in the
// 9 below): 32-bit integer steps, as the lanes take them. Always inlined: the
// wide loops' sources, built for other instruction sets, use them too, and an
// out-of-line copy from one of those must not serve the others.
[[gnu::always_inline]] inline unsigned scaleSlot(uint32_t upper) {
  return ((upper + (uint32_t(scaleBias) << 20)) >> 20) & (scaleSlots - 1);
}
[[gnu::always_inline]] inline unsigned mantissaIndex(uint32_t upper) {
  return (upper >> (20 - logTableBits)) & ((1u << logTableBits) - 1);
}

// (1 + r)^y - 1 = r q(r), q = c1 + c2 r + ... + c_n r^(n-1) for the degree
// n (the tables' degree) in Estrin's scheme: short chains, for the loops are
// bound by latency as much as by throughput.
template <int Degree, class D>
[[gnu::always_inline]] inline D binomialSeries(FixedPowerTables const &t, D r) {
  static_assert(Degree == smallDegree || Degree == fixedDegree);
  double const *c = t.coefficient;
  D const r2 = r * r;
  D const a = c[1] + c[2] * r;
  D const b = c[3] + c[4] * r;
  if constexpr (Degree == smallDegree) {
    return r * (a + r2 * b);
  } else {
    D const d = c[5] + c[6] * r;
    D const r4 = r2 * r2;
    return r * ((a + r2 * b) + r4 * d);
  }
}

// The fast result for x > 0 finite, the tables usable: the w of the rounding
// test (one lane of the vector form in PowerLanes.h, the same operations).
inline double fixedFastPower(FixedPowerTables const &t, double x) {
  uint64_t const bits = std::bit_cast<uint64_t>(x);
  uint64_t const shifted = bits - logOffset;
  double const z = std::bit_cast<double>(bits - (shifted & 0xFFF0000000000000));
  uint32_t const upper = uint32_t(shifted >> 32);
  FixedEntry const &entry = t.mantissa[mantissaIndex(upper)];
  double const r = z * entry.invc - 1.0;
  double const ab = t.scale[scaleSlot(upper)] * entry.power;
  double const s = t.degree == smallDegree ? binomialSeries<smallDegree>(t, r) : binomialSeries<fixedDegree>(t, r);
  return ab * (1.0 + s);
}

// exactPower(x, y) by way of the tables (the float of every x as exactPower's).
inline float fixedPower(FixedPowerTables const &t, float x) {
  if (!t.usable || !(x > 0.0f && x < INFINITY)) return exactPower(x, t.y);
  double const w = fixedFastPower(t, x);
  if (farFromMidpoint(w) || w < 0x1p-151 || w > 0x1p129) return float(w);
  return exactPower(x, t.y);
}

}  // namespace powerdetail
