// Compiled with -mavx: the gain law over a run eight samples at a time, two vectors
// of four double lanes.
#include "GainLaw.h"
#include "GainRun.h"

namespace dynamics {

bool wideAvailable() { return __builtin_cpu_supports("avx"); }

template <class Law, bool Soft>
void wideGain(float const *levels, float const *in, float *out, int count, float k, float e, float outGain) {
  applyGain<Law, Soft, F8>(levels, in, out, count, k, e, outGain);
}

template void wideGain<compressorLaw, false>(float const *, float const *, float *, int, float, float, float);
template void wideGain<compressorLaw, true>(float const *, float const *, float *, int, float, float, float);
template void wideGain<expanderLaw, false>(float const *, float const *, float *, int, float, float, float);
template void wideGain<expanderLaw, true>(float const *, float const *, float *, int, float, float, float);

}  // namespace dynamics
