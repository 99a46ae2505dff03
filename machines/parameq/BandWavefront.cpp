#include "BandWavefront.h"

#include "BandWavefrontKernel.h"
#include "CpuFeatures.h"

void narrowWavefront(RestingBand *bands, int n, float *samples, int count, TapSchedule const *schedule) {
  wavefront::kernels<wavefront::Floats4, wavefront::Ints4>.forBands[n](bands, samples, count, schedule);
}

#ifdef ZANDRIK_WAVEFRONT_WIDE
namespace {

// Up to four bands fill one eight-lane vector, whose every step then waits for
// the shuffle across its halves; two four-lane vectors wait less. A glide on the
// 32-bit build takes four lanes too: there its designs (scalar double
// arithmetic, most of a glide's time) run slower in a block that used the
// 256-bit registers, and that costs more than the wider lanes save.
void widestUseful(RestingBand *bands, int n, float *samples, int count, TapSchedule const *schedule) {
  bool const narrow = n <= 4 || (cpu::fewVectorRegisters && schedule);
  (narrow ? narrowWavefront : wideWavefront)(bands, n, samples, count, schedule);
}

}  // namespace
#endif

WavefrontKernel fastestWavefront() {
#ifdef ZANDRIK_WAVEFRONT_WIDE
  if (wideWavefrontAvailable()) return widestUseful;
#endif
  return narrowWavefront;
}
