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
// sinCosArray does the same for a whole array, two arguments at a time in SSE2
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

inline constexpr double twoOverPi = 0.63661977236758134308;        // 2/pi
inline constexpr double halfPiHigh = 1.57079632673412561417e+00;   // pi/2 to 33 bits
inline constexpr double halfPiLow = 6.07710050650619224932e-11;    // pi/2 - halfPiHigh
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

inline SinCos sinCos(float x) {
  using namespace sincosdetail;
  double const xd = x;
  if (!(std::fabs(xd) <= reductionLimit)) return libraryFallback(x);
  double const k = (xd * twoOverPi + roundingShift) - roundingShift;
  double const r = (xd - k * halfPiHigh) - k * halfPiLow;
  double const s = sinPolynomial(r);
  double const c = cosPolynomial(r);
  // By quadrant: sin x = s, c, -s, -c and cos x = c, -s, -c, s. Table look-ups
  // instead of branches, which random angles would mispredict.
  int const quadrant = int(k) & 3;
  double const values[2] = {s, c};
  double const sinValue = values[quadrant & 1] * sinSigns[quadrant];
  double const cosValue = values[(quadrant & 1) ^ 1] * cosSigns[quadrant];
  // sin(-0) is -0; the polynomial's sum would give +0.
  return {x == 0.0f ? x : float(sinValue), float(cosValue)};
}

// sines[i], cosines[i] = sinCos(x[i]) for 0 <= i < count. `sines` may be `x`
// itself (each argument is read before its sine is written).
inline void sinCosArray(float const *x, float *sines, float *cosines, int count) {
  int i = 0;
#if defined(__SSE2__)
  using namespace sincosdetail;
  __m128d const limit = _mm_set1_pd(reductionLimit);
  __m128d const absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  __m128d const signBit = _mm_castsi128_pd(_mm_set1_epi64x(int64_t(0x8000000000000000ull)));
  auto const horner = [](__m128d p, __m128d z, double coefficient) {
    return _mm_add_pd(_mm_mul_pd(p, z), _mm_set1_pd(coefficient));
  };
  for (; i + 2 <= count; i += 2) {
    __m128d const xd = _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<double const *>(x + i))));
    // Lanes outside the reduction's range (or NaN) go the scalar way.
    if (_mm_movemask_pd(_mm_cmple_pd(_mm_and_pd(xd, absMask), limit)) != 3) {
      for (int j = i; j < i + 2; ++j) {
        SinCos const v = sinCos(x[j]);
        sines[j] = v.sin;
        cosines[j] = v.cos;
      }
      continue;
    }
    __m128d const shift = _mm_set1_pd(roundingShift);
    __m128d const shifted = _mm_add_pd(_mm_mul_pd(xd, _mm_set1_pd(twoOverPi)), shift);
    __m128d const k = _mm_sub_pd(shifted, shift);
    __m128d const r = _mm_sub_pd(_mm_sub_pd(xd, _mm_mul_pd(k, _mm_set1_pd(halfPiHigh))),
                                 _mm_mul_pd(k, _mm_set1_pd(halfPiLow)));
    __m128d const z = _mm_mul_pd(r, r);
    __m128d p = _mm_set1_pd(1.0 / 355687428096000.0);
    p = horner(p, z, -1.0 / 1307674368000.0);
    p = horner(p, z, 1.0 / 6227020800.0);
    p = horner(p, z, -1.0 / 39916800.0);
    p = horner(p, z, 1.0 / 362880.0);
    p = horner(p, z, -1.0 / 5040.0);
    p = horner(p, z, 1.0 / 120.0);
    p = horner(p, z, -1.0 / 6.0);
    __m128d const s = _mm_add_pd(r, _mm_mul_pd(_mm_mul_pd(r, z), p));
    __m128d q = _mm_set1_pd(1.0 / 20922789888000.0);
    q = horner(q, z, -1.0 / 87178291200.0);
    q = horner(q, z, 1.0 / 479001600.0);
    q = horner(q, z, -1.0 / 3628800.0);
    q = horner(q, z, 1.0 / 40320.0);
    q = horner(q, z, -1.0 / 720.0);
    q = horner(q, z, 1.0 / 24.0);
    q = horner(q, z, -0.5);
    __m128d const c = _mm_add_pd(_mm_set1_pd(1.0), _mm_mul_pd(z, q));
    // The quadrant's bits, one per 64-bit lane: the low mantissa bits of
    // k + 1.5 * 2^52 are those of k in two's complement.
    __m128i const bits = _mm_castpd_si128(shifted);
    __m128i const odd = _mm_slli_epi64(bits, 63);                          // quadrant & 1 in the sign place
    __m128i const half = _mm_slli_epi64(_mm_srli_epi64(bits, 1), 63);      // quadrant & 2
    __m128d const swap = _mm_castsi128_pd(_mm_sub_epi64(_mm_setzero_si128(), _mm_srli_epi64(odd, 63)));
    __m128d const sinBase = _mm_or_pd(_mm_and_pd(swap, c), _mm_andnot_pd(swap, s));
    __m128d const cosBase = _mm_or_pd(_mm_and_pd(swap, s), _mm_andnot_pd(swap, c));
    // sin is negative in quadrants 2 and 3, cos in quadrants 1 and 2.
    __m128d const sinValue = _mm_xor_pd(sinBase, _mm_castsi128_pd(half));
    __m128d const cosValue = _mm_xor_pd(cosBase, _mm_and_pd(_mm_castsi128_pd(_mm_xor_si128(half, odd)), signBit));
    __m128 const sinFloat = _mm_cvtpd_ps(sinValue);
    __m128 const cosFloat = _mm_cvtpd_ps(cosValue);
    float sinPair[4], cosPair[4];
    _mm_storeu_ps(sinPair, sinFloat);
    _mm_storeu_ps(cosPair, cosFloat);
    for (int j = 0; j < 2; ++j) {
      // sin(-0) is -0 (see sinCos).
      sines[i + j] = x[i + j] == 0.0f ? x[i + j] : sinPair[j];
      cosines[i + j] = cosPair[j];
    }
  }
#endif
  for (; i < count; ++i) {
    SinCos const v = sinCos(x[i]);
    sines[i] = v.sin;
    cosines[i] = v.cos;
  }
}
