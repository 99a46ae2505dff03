// Single-precision sine and cosine with the same bits in every build.
//
// sinCos(x) returns sin x and cos x correctly rounded to float for every float
// |x| <= sinCosExactLimit (16: the freezer's rotation angles stay within 2 pi
// times its largest Drift, the equaliser taper's cosine within 4 pi). The
// arithmetic is plain IEEE double, no library call and no fused operation, so
// both builds round every step alike: the argument is reduced by the nearest
// multiple k of pi/2 (k * halfPiHigh is exact and cancels exactly, the low part
// of pi/2 adds one rounding), both functions of the remainder r are Taylor
// polynomials of degree 17 and 16 (truncation below 2^-58 for |r| <= pi/4),
// and the double result is rounded once to float. An exhaustive test checks
// every float in the range against a higher-precision reference.
//
// sinCosArray does the same for a whole array, four arguments at a time in SSE2
// where it is available: every lane takes exactly the scalar operations, so
// its results equal sinCos's bit for bit.
//
// Above 2^20 the reduction would lose its exactness; such arguments (and
// infinities and NaN) take the C library's double functions instead, which are
// accurate but not guaranteed to round alike in every build.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct SinCos {
  float sin;
  float cos;
};

inline constexpr float sinCosExactLimit = 16.0f;

namespace sincosdetail {

inline constexpr double twoOverPi = 0.63661977236758134308;       // 2/pi
inline constexpr double halfPiHigh = 1.57079632673412561417e+00;  // pi/2 to 33 bits
inline constexpr double halfPiLow = 6.07710050650619224932e-11;   // pi/2 - halfPiHigh
// Adding and subtracting 1.5 * 2^52 rounds a double below 2^51 in magnitude to
// the nearest integer.
inline constexpr double roundingShift = 6755399441055744.0;
inline constexpr double reductionLimit = 1048576.0;  // 2^20
inline constexpr double sinSigns[4] = {1.0, 1.0, -1.0, -1.0};
inline constexpr double cosSigns[4] = {1.0, -1.0, -1.0, 1.0};

// sin r and cos r for |r| <= pi/4 (a little beyond costs nothing in accuracy).
inline double sinPolynomial(double r) {
  double const z = r * r;
  double p = 1.0 / 355687428096000.0;  // 1/17!
  p = p * z - 1.0 / 1307674368000.0;   // 1/15!
  p = p * z + 1.0 / 6227020800.0;      // 1/13!
  p = p * z - 1.0 / 39916800.0;        // 1/11!
  p = p * z + 1.0 / 362880.0;          // 1/9!
  p = p * z - 1.0 / 5040.0;            // 1/7!
  p = p * z + 1.0 / 120.0;             // 1/5!
  p = p * z - 1.0 / 6.0;               // 1/3!
  return r + (r * z) * p;
}
inline double cosPolynomial(double r) {
  double const z = r * r;
  double p = 1.0 / 20922789888000.0;  // 1/16!
  p = p * z - 1.0 / 87178291200.0;    // 1/14!
  p = p * z + 1.0 / 479001600.0;      // 1/12!
  p = p * z - 1.0 / 3628800.0;        // 1/10!
  p = p * z + 1.0 / 40320.0;          // 1/8!
  p = p * z - 1.0 / 720.0;            // 1/6!
  p = p * z + 1.0 / 24.0;             // 1/4!
  p = p * z - 0.5;                    // 1/2!
  return 1.0 + z * p;
}

[[gnu::noinline, gnu::cold]] inline SinCos libraryFallback(float x) {
  return {float(std::sin(double(x))), float(std::cos(double(x)))};
}

}  // namespace sincosdetail

#if defined(__SSE2__)
namespace sincosdetail {

// sinCos's double-precision values for two arguments, lane by lane the very
// same operations.
inline void sinCosLanes(__m128d xd, __m128d &sinValue, __m128d &cosValue) {
  auto const horner = [](__m128d p, __m128d z, double coefficient) {
    return _mm_add_pd(_mm_mul_pd(p, z), _mm_set1_pd(coefficient));
  };
  __m128d const shift = _mm_set1_pd(roundingShift);
  __m128d const shifted = _mm_add_pd(_mm_mul_pd(xd, _mm_set1_pd(twoOverPi)), shift);
  __m128d const k = _mm_sub_pd(shifted, shift);
  __m128d const r =
      _mm_sub_pd(_mm_sub_pd(xd, _mm_mul_pd(k, _mm_set1_pd(halfPiHigh))), _mm_mul_pd(k, _mm_set1_pd(halfPiLow)));
  __m128d const z = _mm_mul_pd(r, r);
  __m128d p = _mm_set1_pd(1.0 / 355687428096000.0);
  p = horner(p, z, -1.0 / 1307674368000.0);
  p = horner(p, z, 1.0 / 6227020800.0);
  p = horner(p, z, -1.0 / 39916800.0);
  p = horner(p, z, 1.0 / 362880.0);
  p = horner(p, z, -1.0 / 5040.0);
  p = horner(p, z, 1.0 / 120.0);
  p = horner(p, z, -1.0 / 6.0);
  __m128d const sn = _mm_add_pd(r, _mm_mul_pd(_mm_mul_pd(r, z), p));
  __m128d q = _mm_set1_pd(1.0 / 20922789888000.0);
  q = horner(q, z, -1.0 / 87178291200.0);
  q = horner(q, z, 1.0 / 479001600.0);
  q = horner(q, z, -1.0 / 3628800.0);
  q = horner(q, z, 1.0 / 40320.0);
  q = horner(q, z, -1.0 / 720.0);
  q = horner(q, z, 1.0 / 24.0);
  q = horner(q, z, -0.5);
  __m128d const cs = _mm_add_pd(_mm_set1_pd(1.0), _mm_mul_pd(z, q));
  // The quadrant's bits, one per 64-bit lane: the low mantissa bits of
  // k + 1.5 * 2^52 are those of k in two's complement.
  __m128i const bits = _mm_castpd_si128(shifted);
  __m128i const odd = _mm_slli_epi64(bits, 63);                      // quadrant & 1, in the sign place
  __m128i const half = _mm_slli_epi64(_mm_srli_epi64(bits, 1), 63);  // quadrant & 2, in the sign place
  __m128d const swap = _mm_castsi128_pd(_mm_sub_epi64(_mm_setzero_si128(), _mm_srli_epi64(odd, 63)));
  __m128d const sinBase = _mm_or_pd(_mm_and_pd(swap, cs), _mm_andnot_pd(swap, sn));
  __m128d const cosBase = _mm_or_pd(_mm_and_pd(swap, sn), _mm_andnot_pd(swap, cs));
  // sin is negative in quadrants 2 and 3, cos in quadrants 1 and 2.
  sinValue = _mm_xor_pd(sinBase, _mm_castsi128_pd(half));
  cosValue = _mm_xor_pd(cosBase, _mm_castsi128_pd(_mm_xor_si128(half, odd)));
}

}  // namespace sincosdetail
#endif

inline SinCos sinCos(float x) {
  using namespace sincosdetail;
  double const xd = x;
  if (!(std::fabs(xd) <= reductionLimit)) return libraryFallback(x);
#if defined(__SSE2__)
  // One lane of the vector form: the same operations without the table look-ups.
  __m128d sinValue, cosValue;
  sinCosLanes(_mm_set_sd(xd), sinValue, cosValue);
  float const sinFloat = float(_mm_cvtsd_f64(sinValue));
  float const cosFloat = float(_mm_cvtsd_f64(cosValue));
#else
  double const k = (xd * twoOverPi + roundingShift) - roundingShift;
  double const r = (xd - k * halfPiHigh) - k * halfPiLow;
  double const s = sinPolynomial(r);
  double const c = cosPolynomial(r);
  // By quadrant: sin x = s, c, -s, -c and cos x = c, -s, -c, s.
  int const quadrant = int(k) & 3;
  double const values[2] = {s, c};
  float const sinFloat = float(values[quadrant & 1] * sinSigns[quadrant]);
  float const cosFloat = float(values[(quadrant & 1) ^ 1] * cosSigns[quadrant]);
#endif
  // sin(-0) is -0; the polynomial's sum would give +0.
  return {x == 0.0f ? x : sinFloat, cosFloat};
}

// sines[i], cosines[i] = sinCos(x[i]) for 0 <= i < count. `sines` may be `x`
// itself (each argument is read before its sine is written).
inline void sinCosArray(float const *x, float *sines, float *cosines, int count) {
  int i = 0;
#if defined(__SSE2__)
  using namespace sincosdetail;
  __m128 const limit = _mm_set1_ps(float(reductionLimit));
  __m128 const absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  // Four at a time, as two independent pairs that the processor overlaps.
  for (; i + 4 <= count; i += 4) {
    __m128 const xf = _mm_loadu_ps(x + i);
    // Lanes outside the reduction's range (or NaN) go the scalar way.
    if (_mm_movemask_ps(_mm_cmple_ps(_mm_and_ps(xf, absMask), limit)) != 15) {
      for (int j = i; j < i + 4; ++j) {
        SinCos const v = sinCos(x[j]);
        sines[j] = v.sin;
        cosines[j] = v.cos;
      }
      continue;
    }
    __m128d sinLow, cosLow, sinHigh, cosHigh;
    sinCosLanes(_mm_cvtps_pd(xf), sinLow, cosLow);
    sinCosLanes(_mm_cvtps_pd(_mm_movehl_ps(xf, xf)), sinHigh, cosHigh);
    __m128 const sinFloat = _mm_movelh_ps(_mm_cvtpd_ps(sinLow), _mm_cvtpd_ps(sinHigh));
    __m128 const cosFloat = _mm_movelh_ps(_mm_cvtpd_ps(cosLow), _mm_cvtpd_ps(cosHigh));
    // sin(-0) is -0 (see sinCos): a zero argument is its own sine.
    __m128 const zero = _mm_cmpeq_ps(xf, _mm_setzero_ps());
    _mm_storeu_ps(sines + i, _mm_or_ps(_mm_and_ps(zero, xf), _mm_andnot_ps(zero, sinFloat)));
    _mm_storeu_ps(cosines + i, cosFloat);
  }
#endif
  for (; i < count; ++i) {
    SinCos const v = sinCos(x[i]);
    sines[i] = v.sin;
    cosines[i] = v.cos;
  }
}
