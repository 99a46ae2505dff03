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
void sumOfProducts(float *d, float const *const *a, float const *const *b,
                                                         int count, int n) {
  constexpr int lanes = int(sizeof(V) / sizeof(float));
  int const half = n / 2;
  for (int k = 0; k < half; k += lanes) {
    V ar = loadAs<V>(a[0] + k), ai = loadAs<V>(a[0] + half + k), br = loadAs<V>(b[0] + k),
      bi = loadAs<V>(b[0] + half + k);
    V re = ar * br - ai * bi;
    V im = ai * br + ar * bi;
    for (int j = 1; j < count; ++j) {
      ar = loadAs<V>(a[j] + k);
      ai = loadAs<V>(a[j] + half + k);
      br = loadAs<V>(b[j] + k);
      bi = loadAs<V>(b[j] + half + k);
      re = re + (ar * br - ai * bi);
      im = im + (ai * br + ar * bi);
    }
    storeAs(d + k, re);
    storeAs(d + half + k, im);
  }
  float dc = a[0][0] * b[0][0], nyquist = a[0][half] * b[0][half];
  for (int j = 1; j < count; ++j) {
    dc = dc + a[j][0] * b[j][0];
    nyquist = nyquist + a[j][half] * b[j][half];
  }
  d[0] = dc;
  d[half] = nyquist;
}


}  // namespace
}  // namespace spectrumsums

// The eight-lane version and whether this processor can run it.
void sumOfSpectrumProductsWide(float *destination, float const *const *a, float const *const *b, int count, int n);
bool wideSpectrumSumsAvailable();
