// The summed spectrum products of sumOfSpectrumProducts for any vector width:
// every lane takes the operations of one bin in the same order, so four lanes
// (SSE, every build) and eight (AVX, chosen at run time) give the same bits.
//
// Compiled into two translation units with different instruction sets, so it
// has internal linkage: a shared inline function could leave the SSE caller
// with the AVX copy.
#pragma once

#include <cstring>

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

// Bins k .. k + lanes - 1 of spectrum a times those of b.
template <class V>
Bins<V> productAt(float const *a, float const *b, int k, int half) {
  V const ar = loadAs<V>(a + k), ai = loadAs<V>(a + half + k), br = loadAs<V>(b + k), bi = loadAs<V>(b + half + k);
  return {ar * br - ai * bi, ai * br + ar * bi};
}
// The same with b's bins already loaded.
template <class V>
Bins<V> productAt(float const *a, Bins<V> b, int k, int half) {
  V const ar = loadAs<V>(a + k), ai = loadAs<V>(a + half + k);
  return {ar * b.re - ai * b.im, ai * b.re + ar * b.im};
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

template <class V>
void sumOfProducts(float *d, float const *const *a, float const *const *b, int count, int n) {
  constexpr int lanes = int(sizeof(V) / sizeof(float));
  int const half = n / 2;
  for (int k = 0; k < half; k += lanes) {
    Bins<V> sum = productAt<V>(a[0], b[0], k, half);
    for (int j = 1; j < count; ++j) sum = sum + productAt<V>(a[j], b[j], k, half);
    storeAt(d, sum, k, half);
  }
  sumOfRealProducts(d, a, b, count, half);
}

// sumOfProducts for two histories (the channels of a stereo signal) against
// the same b: each of b's bins is loaded once for both, and the two sums are
// independent chains in flight together.
template <class V>
void stereoSumOfProducts(float *dl, float *dr, float const *const *al, float const *const *ar, float const *const *b,
                         int count, int n) {
  constexpr int lanes = int(sizeof(V) / sizeof(float));
  int const half = n / 2;
  for (int k = 0; k < half; k += lanes) {
    Bins<V> const b0 = {loadAs<V>(b[0] + k), loadAs<V>(b[0] + half + k)};
    Bins<V> left = productAt<V>(al[0], b0, k, half), right = productAt<V>(ar[0], b0, k, half);
    for (int j = 1; j < count; ++j) {
      Bins<V> const bj = {loadAs<V>(b[j] + k), loadAs<V>(b[j] + half + k)};
      left = left + productAt<V>(al[j], bj, k, half);
      right = right + productAt<V>(ar[j], bj, k, half);
    }
    storeAt(dl, left, k, half);
    storeAt(dr, right, k, half);
  }
  sumOfRealProducts(dl, al, b, count, half);
  sumOfRealProducts(dr, ar, b, count, half);
}

}  // namespace
}  // namespace spectrumsums

// The eight-lane versions and whether this processor can run them.
void sumOfSpectrumProductsWide(float *destination, float const *const *a, float const *const *b, int count, int n);
void stereoSumOfSpectrumProductsWide(float *left, float *right, float const *const *leftHistory,
                                     float const *const *rightHistory, float const *const *b, int count, int n);
bool wideSpectrumSumsAvailable();
