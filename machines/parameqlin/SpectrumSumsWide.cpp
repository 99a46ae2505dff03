// Compiled with -mavx: the summed spectrum products eight bins at a time.
#include "CpuFeatures.h"
#include "SpectrumSums.h"

// Needs n of at least 16: at n = 8 each half holds four values, so an eight-lane load would run
// from the real parts into the imaginary ones.
void sumOfSpectrumProductsWide(float *destination, float const *const *a, float const *const *b, int count, int n) {
  spectrumsums::sumOfProducts<spectrumsums::V8>(destination, a, b, count, n);
}

bool stereoSumOfSpectrumProductsWide(float *left, float *right, float const *const *leftHistory,
                                     float const *const *rightHistory, float const *const *b, int count, int n) {
  return spectrumsums::stereoSumOfProducts<spectrumsums::V8>(left, right, leftHistory, rightHistory, b, count, n);
}

// Must hold before either function above is called; RealFftSet.cpp asks once at load and otherwise
// stays with four lanes.
bool wideSpectrumSumsAvailable() { return cpu::avx(); }
