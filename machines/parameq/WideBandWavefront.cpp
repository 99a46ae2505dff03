// Compiled with -mavx: the wavefront on eight lanes, four bands to a vector.
#include "BandWavefront.h"
#include "BandWavefrontKernel.h"
#include "CpuFeatures.h"

void wideWavefront(RestingBand *bands, int n, float *samples, int count, TapSchedule const *schedule) {
  wavefront::kernels<wavefront::Floats8, wavefront::Ints8>.forBands[n](bands, samples, count, schedule);
}

bool wideWavefrontAvailable() { return cpu::avx(); }
