// x^y for single-precision x and y as the gain laws take it, a double-precision
// power converted to single precision: exactPower(x, y) is the exact power
// rounded to the nearest double, and that double rounded to the nearest float,
// the same bits in every build, with no library call for any finite positive
// base. It is the single-precision rounding of the correctly rounded double
// power, which is not always the float nearest the exact power: where that
// lies within half a double ulp of a float midpoint, its double is the
// midpoint itself, whose tie goes to the even float, which may be the farther
// one. That is rare, and it is the result the laws' arithmetic fixes, so it
// must stay: the "right float" below is always the float of the double
// nearest the exact power.
//
// The fast path is plain IEEE double arithmetic, table-driven (PowerTables.h):
//   log2 x = k + log2(1/invc) + log2(1 + r), with x = 2^k z, z in [0.707, 1.414),
//            invc a 21-bit approximation of 1/z from the top 9 bits of z, and
//            r = z invc - 1 exact (24 + 21 bits), |r| < 2^-10;
//   t      = y log2 x, rounded once;
//   2^t    = 2^K 2^(j/128) 2^f, f = t - K - j/128 exact, |f| <= 2^-8.
// Its relative error is below fastErrorBound = 2^-44 for |t| <= 160 (the proof
// is in the comment of fastPower; the test measures it against a 113-bit
// reference and finds under 2^-45). A double w within that bound of the
// true power z gives the right float unless a float rounding boundary (a
// midpoint m between floats) lies within the bound plus half a double ulp of w:
// otherwise z and w lie on the same side of every midpoint, and so does the
// double nearest z (rounding to double never crosses a double, and a midpoint is
// one). The test of that is a few integer operations on w's low bits; it fails
// about once in 2^16 powers, and those go to nearPower, which computes z in
// double-double arithmetic (relative error below 2^-98) and decides where the
// double nearest z lies relative to m.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "PowerTables.h"

namespace powerdetail {

inline constexpr uint64_t logOffset = 0x3FE6A09E00000000;  // the bits of about 1/sqrt(2)
inline constexpr double fastErrorBound = 0x1p-44;
// Results below 2^-151 round to float 0 (2^-150 is half the smallest
// subnormal, and its tie goes to even, 0); beyond 2^129 to infinity.
inline constexpr double underflowExponent = -151.0;
inline constexpr double overflowExponent = 129.0;

// x = 2^k z with z in [offset, 2 offset), and the table entry of z.
struct Reduced {
  double k;
  double z;
  LogEntry const *entry;
};
inline Reduced reduce(double x) {
  uint64_t const bits = std::bit_cast<uint64_t>(x);
  uint64_t const shifted = bits - logOffset;
  int64_t const k = int64_t(shifted) >> 52;  // arithmetic shift: the signed exponent
  unsigned const index = unsigned(shifted >> (52 - logTableBits)) & ((1u << logTableBits) - 1);
  double const z = std::bit_cast<double>(bits - (uint64_t(k) << 52));
  return {double(k), z, &logTable[index]};
}

// ---------------------------------------------------------------------------
// Double-double arithmetic for the slow path: a value hi + lo with |lo| at most
// half an ulp of hi. Splitting (Veltkamp) instead of fused multiply-adds, so
// that it runs alike everywhere.
struct DoubleDouble {
  double hi, lo;
};
inline DoubleDouble twoSum(double a, double b) {
  double const s = a + b;
  double const bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}
inline DoubleDouble fastTwoSum(double a, double b) {
  double const s = a + b;
  return {s, b - (s - a)};
}
inline DoubleDouble twoProduct(double a, double b) {
  constexpr double splitter = 134217729.0;  // 2^27 + 1
  double const p = a * b;
  double const ta = splitter * a, tb = splitter * b;
  double const ah = ta - (ta - a), bh = tb - (tb - b);
  double const al = a - ah, bl = b - bh;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}
inline DoubleDouble operator+(DoubleDouble a, DoubleDouble b) {
  DoubleDouble const s = twoSum(a.hi, b.hi);
  DoubleDouble const t = twoSum(a.lo, b.lo);
  DoubleDouble const u = fastTwoSum(s.hi, s.lo + t.hi);
  return fastTwoSum(u.hi, u.lo + t.lo);
}
inline DoubleDouble operator*(DoubleDouble a, DoubleDouble b) {
  DoubleDouble const p = twoProduct(a.hi, b.hi);
  return fastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}
inline DoubleDouble operator/(DoubleDouble a, double b) {
  double const q1 = a.hi / b;
  DoubleDouble const p = twoProduct(q1, b);
  double const q2 = ((a.hi - p.hi) - p.lo + a.lo) / b;
  return fastTwoSum(q1, q2);
}

// z = x^y to a relative error below 2^-98, for |y log2 x| <= 160.
inline DoubleDouble nearPowerValue(double x, double y) {
  Reduced const d = reduce(x);
  double const r = d.z * d.entry->invc - 1.0;  // exact
  // log(1 + r) = sum of (-1)^(n+1) r^n / n; |r|^15 < 2^-118.
  DoubleDouble series = {0.0, 0.0};
  for (int n = 15; n >= 1; --n) {
    DoubleDouble const term = DoubleDouble{n % 2 ? 1.0 : -1.0, 0.0} / double(n);
    series = series * DoubleDouble{r, 0.0} + term * DoubleDouble{r, 0.0};
  }
  DoubleDouble const log2x = DoubleDouble{d.k, 0.0} + DoubleDouble{d.entry->logHigh, d.entry->logLow} +
                             series * DoubleDouble{invLn2High, invLn2Low};
  DoubleDouble const t = log2x * DoubleDouble{y, 0.0};
  double const whole = std::nearbyint(t.hi);
  DoubleDouble const fraction = fastTwoSum(t.hi - whole, t.lo);     // |fraction| <= 0.5 + tiny
  DoubleDouble const g = fraction * DoubleDouble{ln2High, ln2Low};  // |g| < 0.35
  // exp g by Horner: 1 + g (1 + g/2 (1 + g/3 (...))); |g|^27 / 27! < 2^-130.
  DoubleDouble e = {1.0, 0.0};
  for (int n = 27; n >= 1; --n) e = DoubleDouble{1.0, 0.0} + (g * e) / double(n);
  double const scale = std::bit_cast<double>(uint64_t(int64_t(whole) + 1023) << 52);
  return {e.hi * scale, e.lo * scale};
}

// A float as a double, infinity as 2^128: the place of the rounding boundary
// between the largest float and overflow.
inline double boundaryValue(float f) { return std::isinf(f) ? std::copysign(0x1p128, double(f)) : double(f); }

// The float nearest to the double nearest x^y, when the fast result w lies
// within fastErrorBound of a float rounding boundary.
[[gnu::noinline]] inline float nearPower(double x, double y, double w) {
  DoubleDouble const z = nearPowerValue(x, y);
  // The float midpoint m next to the result: between f = float(w) and the
  // neighbour of f on the side of w.
  float const f = float(w);
  float const g = std::nextafter(f, boundaryValue(f) < w ? INFINITY : 0.0f);
  double const m = (boundaryValue(f) + boundaryValue(g)) * 0.5;  // exact
  double const halfUlp = (std::nextafter(m, INFINITY) - m) * 0.5;
  double const d = (z.hi - m) + z.lo;  // z - m: the subtraction is exact, one rounding after
  double const tolerance = 0x1p-96 * m;
  double const distance = std::fabs(d);
  // Within the reference's error of m or of m +- half an ulp, z is taken to be
  // there exactly (an exact power such as (4097/4096)^2): its double is m then
  // (m is even as a double), and m's float is the even one of f and g.
  bool const doubleIsMidpoint = distance <= halfUlp + tolerance;
  if (doubleIsMidpoint) return float(m);
  float const low = f < g ? f : g, high = f < g ? g : f;
  return d > 0.0 ? high : low;
}

// The fast path's double result, for x > 0 finite and |y log2 x| <= 160.
//
// Error: r is exact and |r| < 2^-10 (the table's largest). The polynomial of
// log(1 + r) (degree 4, Taylor coefficients rounded to double) is within
// |r|^5/5 < 2^-52.3 of its value; its evaluation rounds the sum r + s once and
// s (|s| < 2^-10.9 |r|) within a few ulps: below 2^-52.5 |log(1 + r)| in all.
// Times 1/ln 2 and the sums with log2(1/invc) (rounded to 2^-55, |value| < 0.5)
// and k, then the product with y, each round once: the absolute error of t is
// below |t| 2^-51.4 + |y| 2^-51.5 < 2^-43.83 for |t| <= 160, |y| <= 32 (the
// exponents of the gain laws stay within 15). 2^t then errs by ln 2 times
// that, 2^-44.36. The reduction of t is exact; 2^(j/128) is rounded to 2^-53,
// the polynomial of 2^f (degree 4, |g| = |f ln 2| < 2^-8.5) is within
// e^|g| |g|^5/120 < 2^-49.5 and evaluates within 2^-52.5, and two products
// round: 2^-49.06 in all. Together below 2^-44.3 < fastErrorBound.
inline double fastPower(double x, double y) {
  Reduced const d = reduce(x);
  double const r = d.z * d.entry->invc - 1.0;
  // log(1 + r) = r - r^2/2 + r^3/3 - r^4/4, in Estrin's scheme (short chains).
  double const r2 = r * r;
  double const c23 = -0.5 + (1.0 / 3.0) * r;
  double const log1pr = r + r2 * (c23 - 0.25 * r2);
  double const t = y * ((d.k + d.entry->logHigh) + log1pr * invLn2High);
  if (!(t >= underflowExponent)) return 0.0;
  if (t > overflowExponent) return INFINITY;
  // t = K + j/128 + f: adding 1.5 * 2^45 rounds t to a multiple of 1/128, and
  // leaves 128 K + j in the low mantissa bits.
  constexpr double shift = 0x1.8p52 / (1 << expTableBits);
  double const shifted = t + shift;
  double const nearest = shifted - shift;
  double const f = t - nearest;                         // exact, |f| <= 2^-7
  uint64_t const n = std::bit_cast<uint64_t>(shifted);  // low bits: 128 K + j, two's complement
  unsigned const j = unsigned(n) & ((1u << expTableBits) - 1);
  int64_t const K = int64_t(n << 13) >> (13 + expTableBits);  // drops sign, exponent and the 0.5 of 1.5
  double const g = f * ln2High;
  // 2^f = e^g = 1 + g + g^2/2 + g^3/6 + g^4/24, in Estrin's scheme.
  double const g2 = g * g;
  double const e23 = 0.5 + g * (1.0 / 6.0);
  double const twoToF = 1.0 + (g + g2 * (e23 + g2 * (1.0 / 24.0)));
  double const scale = std::bit_cast<double>(uint64_t(K + 1023) << 52);
  return (expTable[j].high * twoToF) * scale;
}

// Whether w is far enough from every float midpoint for the fast result to be
// the float: w's low 29 mantissa bits (below the float's 24) must differ from
// the midpoint pattern 2^28 by more than the bound in double ulps, 2^-44 2^53
// = 2^9 ulps, plus one for the half ulp of rounding (0x402 leaves twice that).
// Only for w in the normal float range; the rest goes to the careful check.
inline bool farFromMidpoint(double w) {
  uint64_t const bits = std::bit_cast<uint64_t>(w);
  int64_t const low = int64_t(bits & 0x1FFFFFFF) - 0x10000000;
  bool const normalFloat = w >= 0x1p-126 && w < 0x1p127;
  return normalFloat && (low > 0x402 || low < -0x402);
}

[[gnu::noinline, gnu::cold]] inline float specialPower(float x, float y) {
  return float(std::pow(double(x), double(y)));
}

// The careful rounding of w: the generic midpoint test (any float range), then
// the slow path when it cannot decide.
[[gnu::noinline]] inline float carefulPower(double x, double y, double w) {
  if (w == 0.0 || std::isinf(w)) {
    // Far beyond the float range: no midpoint is within reach.
    return float(w);
  }
  float const f = float(w);
  if (double(f) == w) return f;  // half a float ulp from any midpoint
  float const g = std::nextafter(f, boundaryValue(f) < w ? INFINITY : 0.0f);
  double const m = (boundaryValue(f) + boundaryValue(g)) * 0.5;
  double const margin = w * (fastErrorBound * 2.0) + (std::nextafter(m, INFINITY) - m);
  if (std::fabs(w - m) > margin) return f;
  return nearPower(x, y, w);
}

}  // namespace powerdetail

// x^y correctly rounded to double, then that double rounded to float (not
// always the float nearest x^y; see the top of this file). Zero, negative,
// infinite and NaN bases and a zero exponent take the C library's pow, whose
// results there are fixed by the C standard (NaN payloads aside).
inline float exactPower(float x, float y) {
  using namespace powerdetail;
  if (!(x > 0.0f && x < INFINITY) || y == 0.0f || !(std::fabs(y) <= 32.0f)) return specialPower(x, y);
  double const xd = x, yd = y;
  double const w = fastPower(xd, yd);
  if (farFromMidpoint(w)) return float(w);
  return carefulPower(xd, yd, w);
}
