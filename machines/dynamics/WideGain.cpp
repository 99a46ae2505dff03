// Compiled with -mavx2: the sample loop with the gain law eight samples at a
// time, two vectors of four double lanes (the integer steps of the power in
// whole 256-bit vectors).
#include "CpuFeatures.h"
#include "GainLaw.h"
#include "GainRun.h"

namespace dynamics {

bool wideAvailable() { return cpu::avx2(); }

template <class Law, bool Soft>
void wideDetectAndApply(EnvelopeState<F4> &pair, float const *in, float const *key, float *out, int frames, float k,
                        powerdetail::FixedPowerTables const &tables, float outGain) {
  detectAndApply<Law, Soft, F8>(pair, in, key, out, frames, k, tables, outGain);
}

#define DYNAMICS_WIDE_LOOP(Law, Soft)                                                                                 \
  template void wideDetectAndApply<Law, Soft>(EnvelopeState<F4> &, float const *, float const *, float *, int, float, \
                                              powerdetail::FixedPowerTables const &, float);
DYNAMICS_WIDE_LOOP(compressorLaw, false)
DYNAMICS_WIDE_LOOP(compressorLaw, true)
DYNAMICS_WIDE_LOOP(expanderLaw, false)
DYNAMICS_WIDE_LOOP(expanderLaw, true)
#undef DYNAMICS_WIDE_LOOP

}  // namespace dynamics
