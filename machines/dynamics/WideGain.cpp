// Compiled with -mavx2: the sample loop with the gain law eight samples at a
// time, two vectors of four double lanes (the integer steps of the power in
// whole 256-bit vectors).
#include "CpuFeatures.h"
#include "GainLaw.h"
#include "GainRun.h"

namespace dynamics {

bool wideAvailable() { return cpu::avx2(); }

template <class Law, bool Soft, int Degree>
void wideDetectAndApply(EnvelopeState<F4> &pair, float const *in, float const *key, float *out, int frames, float k,
                        powerdetail::FixedPowerTables const &tables, float outGain) {
  detectAndApply<Law, Soft, Degree, F8>(pair, in, key, out, frames, k, tables, outGain);
}

#define DYNAMICS_WIDE_LOOP(Law, Soft, Degree)                                                                          \
  template void wideDetectAndApply<Law, Soft, Degree>(EnvelopeState<F4> &, float const *, float const *, float *, int, \
                                                      float, powerdetail::FixedPowerTables const &, float);
DYNAMICS_WIDE_LOOP(compressorLaw, false, powerdetail::smallDegree)
DYNAMICS_WIDE_LOOP(compressorLaw, false, powerdetail::fixedDegree)
DYNAMICS_WIDE_LOOP(compressorLaw, true, powerdetail::smallDegree)
DYNAMICS_WIDE_LOOP(compressorLaw, true, powerdetail::fixedDegree)
DYNAMICS_WIDE_LOOP(expanderLaw, false, powerdetail::smallDegree)
DYNAMICS_WIDE_LOOP(expanderLaw, false, powerdetail::fixedDegree)
DYNAMICS_WIDE_LOOP(expanderLaw, true, powerdetail::smallDegree)
DYNAMICS_WIDE_LOOP(expanderLaw, true, powerdetail::fixedDegree)
#undef DYNAMICS_WIDE_LOOP

}  // namespace dynamics
