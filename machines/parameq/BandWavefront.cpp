#include "BandWavefront.h"

#include "BandWavefrontKernel.h"

void narrowWavefront(RestingBand *bands, int n, float *samples, int count, TapSchedule const *schedule) {
  wavefront::kernels<wavefront::Floats4, wavefront::Ints4>.forBands[n](bands, samples, count, schedule);
}

#ifdef ZANDRIK_WAVEFRONT_WIDE
namespace {

// Up to four bands fill one eight-lane vector, whose every step then waits for
// the shuffle across its halves; two four-lane vectors wait less.
void widestUseful(RestingBand *bands, int n, float *samples, int count, TapSchedule const *schedule) {
  (n > 4 ? wideWavefront : narrowWavefront)(bands, n, samples, count, schedule);
}

}  // namespace
#endif

WavefrontKernel fastestWavefront() {
#ifdef ZANDRIK_WAVEFRONT_WIDE
  if (wideWavefrontAvailable()) return widestUseful;
#endif
  return narrowWavefront;
}
