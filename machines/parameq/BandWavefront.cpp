#include "BandWavefront.h"

#include "BandWavefrontKernel.h"

void narrowWavefront(RestingBand *bands, int n, float *samples, int count) {
  wavefront::kernels<wavefront::Floats4, wavefront::Ints4>.forBands[n](bands, samples, count);
}

#if !ZANDRIK_WAVEFRONT_WIDE
WavefrontKernel wideWavefront() { return nullptr; }
#endif
