// Compiled with -mavx: the passes of FftKernels.h instantiated for vectors of
// eight floats.
#include "WidePasses.h"

#include "FftKernels.h"

namespace fft {
namespace {

typedef float V8 __attribute__((vector_size(32)));
typedef int Lanes8 __attribute__((vector_size(32)));

struct WideSwappedInterleavedOut {
  float *p;
  void store(int i, Complex<V8> z) const {
    fft::store(p + 2 * i, __builtin_shuffle(z.im, z.re, Lanes8{0, 8, 1, 9, 2, 10, 3, 11}));
    fft::store(p + 2 * i + 8, __builtin_shuffle(z.im, z.re, Lanes8{4, 12, 5, 13, 6, 14, 7, 15}));
  }
};

}  // namespace

bool widePassesAvailable() { return __builtin_cpu_supports("avx"); }

void wideRadix4(int n, int s, float const *xr, float const *xi, float *yr, float *yi, float const *twiddles) {
  radix4(n, s, SplitIn<V8>{xr, xi}, SplitOut<V8>{yr, yi}, Twiddles4{twiddles, n / 4});
}

void wideLastRadix4(int s, float const *xr, float const *xi, float *signal) {
  radix4(4, s, SplitIn<V8>{xr, xi}, WideSwappedInterleavedOut{signal}, Twiddles4{nullptr, 1});
}

void wideRadix2(int s, float const *xr, float const *xi, float *yr, float *yi) {
  radix2(s, SplitIn<V8>{xr, xi}, SplitOut<V8>{yr, yi});
}

void wideLastRadix2(int s, float const *xr, float const *xi, float *signal) {
  radix2(s, SplitIn<V8>{xr, xi}, WideSwappedInterleavedOut{signal});
}

}  // namespace fft
