// The spectrum products run four bins per vector. Every lane does exactly
// what the scalar code would for its bin, in the same order, so the results
// are those of a plain loop: re = ar br - ai bi, im = ai br + ar bi (then added
// to the destination). The first vector holds bin 0, whose real slot is DC and
// whose imaginary slot is Nyquist: both are written again afterwards as the
// real products they are.
//
// The summed products also come in an eight-lane AVX version, chosen at run
// time in both builds.
#include "RealFftSet.h"

#include <cstring>

#include "SpectrumSums.h"

namespace {

typedef float V4 __attribute__((vector_size(16)));

V4 load(float const *p) {
  V4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void store(float *p, V4 v) { std::memcpy(p, &v, sizeof v); }

template <bool Add>
void product(float *d, float const *a, float const *b, int n) {
  int const half = n / 2;
  float const dc = a[0] * b[0], nyquist = a[half] * b[half];
  float const dcBefore = d[0], nyquistBefore = d[half];
  for (int k = 0; k < half; k += 4) {
    V4 const ar = load(a + k), ai = load(a + half + k), br = load(b + k), bi = load(b + half + k);
    V4 re = ar * br - ai * bi;
    V4 im = ai * br + ar * bi;
    if constexpr (Add) {
      re = load(d + k) + re;
      im = load(d + half + k) + im;
    }
    store(d + k, re);
    store(d + half + k, im);
  }
  d[0] = Add ? dcBefore + dc : dc;
  d[half] = Add ? nyquistBefore + nyquist : nyquist;
}

}  // namespace

#if defined(ZANDRIK_LIN_WIDE)
namespace {
// Decided when the library loads, so that no audio call meets a guarded static.
bool const wideSums = wideSpectrumSumsAvailable();
}  // namespace
#endif

void sumOfSpectrumProducts(float *destination, float const *const *a, float const *const *b, int count, int n) {
#if defined(ZANDRIK_LIN_WIDE)
  if (wideSums && n >= 16) return sumOfSpectrumProductsWide(destination, a, b, count, n);
#endif
  spectrumsums::sumOfProducts<spectrumsums::V4>(destination, a, b, count, n);
}

bool stereoSumOfSpectrumProducts(float *left, float *right, float const *const *leftHistory,
                                 float const *const *rightHistory, float const *const *b, int count, int n) {
#if defined(ZANDRIK_LIN_WIDE)
  if (wideSums && n >= 16) return stereoSumOfSpectrumProductsWide(left, right, leftHistory, rightHistory, b, count, n);
#endif
  return spectrumsums::stereoSumOfProducts<spectrumsums::V4>(left, right, leftHistory, rightHistory, b, count, n);
}

void multiplySpectra(float *destination, float const *a, float const *b, int n) {
  product<false>(destination, a, b, n);
}

void multiplyAddSpectra(float *destination, float const *a, float const *b, int n) {
  product<true>(destination, a, b, n);
}
