// The summed spectrum products of sumOfSpectrumProducts for any vector width:
// every lane takes the operations of one bin in the same order, so four lanes
// (SSE, every build) and eight (AVX, chosen at run time) give the same bits.
//
// Compiled into two translation units with different instruction sets, so it
// has internal linkage: a shared inline function could leave the SSE caller
// with the AVX copy.
#pragma once

#include <cstring>

#include "CpuFeatures.h"

namespace spectrumsums {
namespace {

typedef float V4 __attribute__((vector_size(16)));
typedef float V8 __attribute__((vector_size(32)));

template <class V>
V loadAs(float const *p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class V>
void storeAs(float *p, V v) {
  std::memcpy(p, &v, sizeof v);
}

template <class V>
struct Bins {
  V re, im;
};

// Bins k .. k + lanes - 1 of spectrum a.
template <class V>
Bins<V> binsAt(float const *a, int k, int half) {
  return {loadAs<V>(a + k), loadAs<V>(a + half + k)};
}
template <class V>
Bins<V> operator*(Bins<V> a, Bins<V> b) {
  return {a.re * b.re - a.im * b.im, a.im * b.re + a.re * b.im};
}
template <class V>
Bins<V> operator+(Bins<V> s, Bins<V> p) {
  return {s.re + p.re, s.im + p.im};
}
template <class V>
void storeAt(float *d, Bins<V> s, int k, int half) {
  storeAs(d + k, s.re);
  storeAs(d + half + k, s.im);
}

// DC and Nyquist, whose products are real.
void sumOfRealProducts(float *d, float const *const *a, float const *const *b, int count, int half) {
  float dc = a[0][0] * b[0][0], nyquist = a[0][half] * b[0][half];
  for (int j = 1; j < count; ++j) {
    dc = dc + a[j][0] * b[j][0];
    nyquist = nyquist + a[j][half] * b[j][half];
  }
  d[0] = dc;
  d[half] = nyquist;
}

// The summed products of bins k .. k + lanes - 1 (inlined: a call would
// return them through memory in 32-bit code).
template <class V>
[[gnu::always_inline]] inline Bins<V> sumAt(float const *const *a, float const *const *b, int count, int k, int half) {
  Bins<V> sum = binsAt<V>(a[0], k, half) * binsAt<V>(b[0], k, half);
  for (int j = 1; j < count; ++j) sum = sum + binsAt<V>(a[j], k, half) * binsAt<V>(b[j], k, half);
  return sum;
}

template <class V>
void sumOfProducts(float *d, float const *const *a, float const *const *b, int count, int n) {
  constexpr int lanes = int(sizeof(V) / sizeof(float));
  int const half = n / 2;
  for (int k = 0; k < half; k += lanes) storeAt(d, sumAt<V>(a, b, count, k, half), k, half);
  sumOfRealProducts(d, a, b, count, half);
}

// With few vector registers one sum with its operands fits, two sums do not:
// there the channels' sums of one group of bins run one after the other, b's
// bins loaded again for the second (from the cache); each sum is the same
// chain of operations either way.
using cpu::fewVectorRegisters;

// Lanes set where a bin's real or imaginary part is infinite or NaN (times
// zero it is NaN, a finite value gives a zero).
template <class V>
auto nonFinite(Bins<V> a) {
  V const re = a.re * V{}, im = a.im * V{};
  return (re != re) | (im != im);
}

// sumOfProducts for two histories (the channels of a stereo signal) against
// the same b: each of b's bins is loaded once for both, and the two sums are
// independent chains in flight together (one after the other where the
// registers are few). True when the two newest spectra, al[0] and ar[0], are
// finite throughout.
template <class V>
bool stereoSumOfProducts(float *dl, float *dr, float const *const *al, float const *const *ar, float const *const *b,
                         int count, int n) {
  constexpr int lanes = int(sizeof(V) / sizeof(float));
  int const half = n / 2;
  decltype(nonFinite(Bins<V>{})) seen = {};
  if constexpr (fewVectorRegisters) {
    for (int k = 0; k < half; k += lanes) {
      seen |= nonFinite(binsAt<V>(al[0], k, half)) | nonFinite(binsAt<V>(ar[0], k, half));
      storeAt(dl, sumAt<V>(al, b, count, k, half), k, half);
      storeAt(dr, sumAt<V>(ar, b, count, k, half), k, half);
    }
  } else {
    for (int k = 0; k < half; k += lanes) {
      Bins<V> const b0 = binsAt<V>(b[0], k, half), l0 = binsAt<V>(al[0], k, half), r0 = binsAt<V>(ar[0], k, half);
      seen |= nonFinite(l0) | nonFinite(r0);
      Bins<V> left = l0 * b0, right = r0 * b0;
      for (int j = 1; j < count; ++j) {
        Bins<V> const bj = binsAt<V>(b[j], k, half);
        left = left + binsAt<V>(al[j], k, half) * bj;
        right = right + binsAt<V>(ar[j], k, half) * bj;
      }
      storeAt(dl, left, k, half);
      storeAt(dr, right, k, half);
    }
  }
  sumOfRealProducts(dl, al, b, count, half);
  sumOfRealProducts(dr, ar, b, count, half);
  for (int i = 0; i < lanes; ++i)
    if (seen[i]) return false;
  return true;
}

}  // namespace
}  // namespace spectrumsums

// The eight-lane versions and whether this processor can run them.
void sumOfSpectrumProductsWide(float *destination, float const *const *a, float const *const *b, int count, int n);
bool stereoSumOfSpectrumProductsWide(float *left, float *right, float const *const *leftHistory,
                                     float const *const *rightHistory, float const *const *b, int count, int n);
bool wideSpectrumSumsAvailable();
