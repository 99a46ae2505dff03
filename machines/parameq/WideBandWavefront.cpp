// Compiled with -mavx: the wavefront on eight lanes, four bands to a vector.
#include "BandWavefront.h"
#include "BandWavefrontKernel.h"

void wideWavefront(RestingBand *bands, int n, float *samples, int count) {
  wavefront::kernels<wavefront::Floats8, wavefront::Ints8>.forBands[n](bands, samples, count);
}

bool wideWavefrontAvailable() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx");
}
