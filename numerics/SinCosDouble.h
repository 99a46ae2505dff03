// Double-precision sine and cosine, correctly rounded, with the same bits in
// every build: the band designs' trigonometry of an angle held in single
// precision.
//
// sinCosDouble(x) and sinDouble(x) take 0 < x < 3.875 (every angle a band can
// hold, a quarter of it, and the bandwidth correction's 4 sin(w/4)) and return
// sin x and cos x rounded to nearest double. The arithmetic is plain IEEE
// double, no library call and no fused operation (the build has
// -ffp-contract=off), so both builds round every step alike:
//
// - x is reduced by the nearest multiple k of pi/2 to r = rh + rl, |r| <=
//   pi/4, to within 2^-119.8 (pi/2 in three parts: k times the first two is
//   exact, and x - k * halfPi1 cancels exactly); below 0.78125, r = x;
// - |rh| is split into a point a = j/128 of a table of sin a and cos a and
//   u = |rh| - a, |u| <= 1/256, exactly. The table holds each value as a
//   double and the rest, and the double's high 26 bits, so that the leading
//   product cos(a) * u is one exact product of 26-bit halves (u is split once
//   for both functions) and two small ones; sin(u + rl) - u and
//   cos(u + rl) - 1 come from short polynomials;
// - the result, an unrounded pair hi + lo, is within 2^-65.8 of itself (see
//   Parts), and after a reduction 2^-119 more, of the function: it is rounded
//   once if both ends of that bound round alike (Ziv's test). That fails for
//   about one float angle in 5000 (sine and cosine) or 13000 (sine alone);
//   those are evaluated again from a finer reduction (pi/2 in four parts) and
//   Taylor series in double-double arithmetic (good to 2^-100), and that is
//   rounded.
//
// The C library's functions are not a reference here: glibc's double sine and
// cosine miss the correct rounding for about one float argument in 10^4 (and
// its two variants, with and without fused multiply-add, miss differently),
// the mingw-w64 runtime takes the x87 unit's fsin and fcos. A test checks
// every float w in (0, pi]: sin w, cos w, sin(w/4) and the sine of the
// 4 sin(w/4) this code gives, against a reference of higher precision.
//
// Outside 0 < x < 3.875 (and for NaN) the C library's functions answer (sin 0
// and cos 0 are exact in every library).
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

struct SinCosD {
  double sin, cos;
};

inline constexpr double sinCosDoubleLimit = 3.875;  // below 5 pi/4: k is at most 2

namespace sincosdouble {

struct Pair {
  double hi, lo;
};

// a + b exactly, for any a and b.
constexpr Pair twoSum(double a, double b) {
  double const s = a + b;
  double const bb = s - a;
  double const err = (a - (s - bb)) + (b - bb);
  return {s, err};
}
// a + b exactly, for |a| >= |b| (or a == 0).
constexpr Pair fastTwoSum(double a, double b) {
  double const s = a + b;
  return {s, b - (s - a)};
}
// Veltkamp's split: a = hi + lo, hi of at most 26 significant bits, |lo| <=
// 2^-27 |a|.
constexpr Pair split(double a) {
  double const c = 134217729.0 * a;  // 2^27 + 1
  double const hi = c - (c - a);
  return {hi, a - hi};
}
// a * b exactly (Dekker), for products far from overflow and underflow.
constexpr Pair twoProduct(double a, double b) {
  double const p = a * b;
  Pair const x = split(a), y = split(b);
  double const err = ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo;
  return {p, err};
}

// Double-double arithmetic, relative error about 2^-104 per operation.
constexpr Pair add(Pair a, Pair b) {
  Pair const s = twoSum(a.hi, b.hi);
  return fastTwoSum(s.hi, s.lo + (a.lo + b.lo));
}
constexpr Pair multiply(Pair a, Pair b) {
  Pair const p = twoProduct(a.hi, b.hi);
  return fastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}
constexpr Pair reciprocal(Pair b) {
  double const q = 1.0 / b.hi;
  Pair const r = add({1.0, 0.0}, multiply(b, {-q, 0.0}));  // 1 - b q
  return add({q, 0.0}, multiply({q, 0.0}, r));
}

// The Taylor coefficients (-1)^(n/2) / n!, n = 0..27, as pairs.
inline constexpr int seriesTerms = 28;
struct Coefficients {
  Pair c[seriesTerms];
};
constexpr Coefficients makeCoefficients() {
  Coefficients t{};
  Pair f{1.0, 0.0};
  for (int n = 0; n < seriesTerms; ++n) {
    if (n > 1) f = multiply(f, {double(n), 0.0});
    Pair const c = reciprocal(f);
    t.c[n] = (n / 2) % 2 ? Pair{-c.hi, -c.lo} : c;
  }
  return t;
}
inline constexpr Coefficients coefficients = makeCoefficients();

// sin r and cos r for |r| <= 0.8 by Taylor series in double-double (the terms
// left out are below 2^-101 of the result).
constexpr Pair sinSeries(Pair r) {
  Pair const z = multiply(r, r);
  Pair p = coefficients.c[27];
  for (int n = 25; n >= 1; n -= 2) p = add(multiply(p, z), coefficients.c[n]);
  return multiply(p, r);
}
constexpr Pair cosSeries(Pair r) {
  Pair const z = multiply(r, r);
  Pair p = coefficients.c[26];
  for (int n = 24; n >= 0; n -= 2) p = add(multiply(p, z), coefficients.c[n]);
  return p;
}

// The table: sin and cos of j/128, j = 0..tablePoints-1. Each value v is held
// as its double d, the rest v - d, the high 26 bits h of d and d - h.
inline constexpr int tableSteps = 128;
inline constexpr int tablePoints = 102;  // up to 101/128 > pi/4 + 1/256

struct alignas(64) TablePoint {
  double s, sRest, sHigh, sLow;
  double c, cRest, cHigh, cLow;
};

struct Table {
  TablePoint point[tablePoints];
};

constexpr Table makeTable() {
  Table t{};
  for (int j = 0; j < tablePoints; ++j) {
    Pair const a{double(j) / tableSteps, 0.0};
    Pair const s = sinSeries(a), c = cosSeries(a);
    Pair const sh = split(s.hi), ch = split(c.hi);
    t.point[j] = {s.hi, s.lo, sh.hi, sh.lo, c.hi, c.lo, ch.hi, ch.lo};
  }
  return t;
}

inline constexpr Table table = makeTable();

// pi/2 in four parts: the first three of 33 significant bits, so that k times
// them is exact for k <= 2, the fourth the rest to double precision. The first
// three stand for pi/2 to within 2^-122.9, all four to within 2^-159.
inline constexpr double halfPi1 = 0x1.921fb544p0;
inline constexpr double halfPi2 = 0x1.0b4611a6p-34;
inline constexpr double halfPi3 = 0x1.3198a2e037073p-69;  // the rest after two parts
inline constexpr double halfPi3Of4 = 0x1.3198a2ep-69;
inline constexpr double halfPi4 = 0x1.b839a252049c1p-104;
inline constexpr double twoOverPi = 0.63661977236758134308;

// The nearest integer to |v| < 2^51, as a double (ties to even).
inline double nearestInteger(double v) {
  constexpr double shift = 6755399441055744.0;  // 1.5 * 2^52
  return (v + shift) - shift;
}

// The reduced argument: x = k pi/2 + hi + lo, k = 0, 1 or 2, |lo| <= 2^-53
// |hi| + 2^-67 (not normalised: the sum is left to the polynomials). Its
// error is at most 2 * 2^-122.9 (the three parts) and 2^-53 of lo (the last
// rounding): below 2^-119.8 + 2^-106 |hi|.
struct Reduced {
  int k;
  double hi, lo;
};

inline Reduced reduce(double x) {
  double const k = nearestInteger(x * twoOverPi);
  double const t = x - k * halfPi1;
  Pair const s = twoSum(t, -(k * halfPi2));
  return {int(k), s.hi, s.lo - k * halfPi3};
}

// sin(rho + d) and cos(rho + d) for 0 <= rho <= pi/4 + 2^-40, |d| <= 2^-53
// rho + 2^-67, as unrounded pairs hi + lo. With a = j/128 the nearest table
// point, u = rho - a (exact, |u| <= 2^-8), the table's S and C, and
//   sinTail = sin(u + d) - u,  cosTail = cos(u + d) - 1
// (polynomials; the terms in d left out are below 2^-92),
// sin = S + C u + (C sinTail + S cosTail) and cos = C - S u + (C cosTail -
// S sinTail). C u = cHigh * uHigh (exact: 26 by 26 bits) + cHigh * uLow +
// cLow * u + cRest * u, and the exact product starts the pair
// (fastTwoSum: |S| >= 2^-7 > |C u| unless S = 0, and C >= 0.7).
//
// Error, in units of 2^-70 of S (sine) or C (cosine): cosTail is good to
// 4 * 2^-53 of its 2^-17 (the polynomial's three roundings and z's), its
// product and the two last sums add 1, 1.2 and 1.2, C's rest 1, and the rest
// (the sine polynomial, the smaller terms summed first, the truncations)
// below 0.3: 8.7 units. The sine is at least S/2 (j = 1, u = -2^-8), the
// cosine at least C/1.01, and the rounded sum within 2^-15 of either: the
// error is below 2^-65.8 of the rounded sum. For j = 0 (S = 0, C = 1) the
// sine is u + sinTail, good to 2^-69.6 of u.
struct Parts {
  TablePoint const &p;
  double u, uHigh, uLow, sinTail, cosTail;
};

// `Rest` false: d = 0.
template <bool Rest>
inline Parts parts(double rho, double d) {
  constexpr double shift = 6755399441055744.0 / tableSteps;  // 1.5 * 2^45: rounds to a multiple of 2^-7
  double const t = rho + shift;
  double const u = rho - (t - shift);
  auto const j = uint32_t(std::bit_cast<uint64_t>(t));  // the low bits of t hold j
  double const z = u * u;
  double const z2 = z * z;
  Pair const us = split(u);
  double sinTail = (u * z) * ((-1.0 / 6.0 + z * (1.0 / 120.0)) - z2 * (1.0 / 5040.0));
  double cosTail = z2 * (1.0 / 24.0 - z * (1.0 / 720.0)) - z * 0.5;
  if constexpr (Rest) {
    sinTail = sinTail + (d - (z * 0.5) * d);
    cosTail = cosTail - u * d;
  }
  return {table.point[j], u, us.hi, us.lo, sinTail, cosTail};
}

inline Pair sinPair(Parts const &q) {
  TablePoint const &p = q.p;
  Pair const s = fastTwoSum(p.s, p.cHigh * q.uHigh);
  double const small = ((p.sRest + p.cRest * q.u) + (p.cHigh * q.uLow + p.cLow * q.u)) + s.lo;
  return {s.hi, small + (p.c * q.sinTail + p.s * q.cosTail)};
}

inline Pair cosPair(Parts const &q) {
  TablePoint const &p = q.p;
  Pair const c = fastTwoSum(p.c, -(p.sHigh * q.uHigh));
  double const small = ((p.cRest - p.sRest * q.u) - (p.sHigh * q.uLow + p.sLow * q.u)) + c.lo;
  return {c.hi, small + (p.c * q.cosTail - p.s * q.sinTail)};
}

// v.hi + v.lo rounded into `out`, and whether an error of up to 2^-65 of it
// (and 2^-119 more after a reduction) could change that rounding (Ziv's test;
// the rounding of lo +- e adds at most 2^-79 |hi|). The test is off the
// result's path. The magnitude is the builtin's, a mask on the SSE register:
// mingw's std::fabs of a double goes through the x87 unit and memory, a wait of
// a store and two loads on every call of the 32-bit build.
template <bool Reduced>
inline bool roundedSurely(Pair v, double &out) {
  out = v.hi + v.lo;
  double const magnitude = __builtin_fabs(out);
  double const e = Reduced ? magnitude * 0x1p-65 + 0x1p-119 : magnitude * 0x1p-65;
  return v.hi + (v.lo + e) == v.hi + (v.lo - e);
}

// The reduced argument again, from pi/2 in four parts and in double-double:
// within 2^-158 + 2^-104 |r|.
inline Pair reduceFinely(double x, int k) {
  double const kd = double(k);
  Pair r = twoSum(x - kd * halfPi1, -(kd * halfPi2));
  r = add(r, {-(kd * halfPi3Of4), 0.0});
  return add(r, {-(kd * halfPi4), 0.0});
}

inline double rounded(Pair v) { return v.hi + v.lo; }

// Below this the reduction would leave x as it is (k = 0, r = x).
inline constexpr double reducedLimit = 0.78125;

// sin(r + k pi/2) and cos(r + k pi/2) from sin r and cos r.
inline SinCosD quadrant(int k, double s, double c) {
  if (k == 0) return {s, c};
  if (k == 1) return {c, -s};
  return {-s, -c};
}

// The slow path: both functions from the double-double series, rounded.
[[gnu::noinline, gnu::cold]] inline SinCosD slowSinCos(double x) {
  int const k = reduce(x).k;
  Pair const r = reduceFinely(x, k);
  return quadrant(k, rounded(sinSeries(r)), rounded(cosSeries(r)));
}

}  // namespace sincosdouble

inline SinCosD sinCosDouble(double x) {
  using namespace sincosdouble;
  if (!(x > 0.0 && x < sinCosDoubleLimit)) return {std::sin(x), std::cos(x)};
  double s, c;
  if (x < reducedLimit) {
    Parts const v = parts<false>(x, 0.0);
    if (!roundedSurely<false>(sinPair(v), s) || !roundedSurely<false>(cosPair(v), c)) return slowSinCos(x);
    return {s, c};
  }
  Reduced const q = reduce(x);
  bool const negative = q.hi < 0.0;
  Parts const v = negative ? parts<true>(-q.hi, -q.lo) : parts<true>(q.hi, q.lo);
  if (!roundedSurely<true>(sinPair(v), s) || !roundedSurely<true>(cosPair(v), c)) return slowSinCos(x);
  return quadrant(q.k, negative ? -s : s, c);
}

inline double sinDouble(double x) {
  using namespace sincosdouble;
  if (!(x > 0.0 && x < sinCosDoubleLimit)) return std::sin(x);
  double s;
  if (x < reducedLimit) return roundedSurely<false>(sinPair(parts<false>(x, 0.0)), s) ? s : slowSinCos(x).sin;
  Reduced const q = reduce(x);
  bool const negative = q.hi < 0.0;
  Parts const v = negative ? parts<true>(-q.hi, -q.lo) : parts<true>(q.hi, q.lo);
  // sin(r + pi/2) = cos r, an even function of r; sin(r + pi) = -sin r.
  if (!roundedSurely<true>(q.k == 1 ? cosPair(v) : sinPair(v), s)) return slowSinCos(x).sin;
  return q.k == 1 || negative == (q.k == 2) ? s : -s;
}
