// Compiled with -mavx: the wavefront on eight lanes, four bands to a vector.
#include "BandWavefront.h"

#include "BandWavefrontKernel.h"

namespace {

void eightLaneWavefront(RestingBand *bands, int n, float *samples, int count) {
  wavefront::kernels<wavefront::Floats8, wavefront::Ints8>.forBands[n](bands, samples, count);
}

}  // namespace

WavefrontKernel wideWavefront() { return __builtin_cpu_supports("avx") ? eightLaneWavefront : nullptr; }
