// Compiled with -mavx: the soft clipper's loops eight lanes wide.
#include "ClipKernels.h"
#include "CpuFeatures.h"

namespace clip {

bool wideAvailable() { return cpu::avx(); }
void widePlain(Plain const &shape, float *values, int count) { apply<V8>(shape, values, count); }
void wideShaped(Shaped const &shape, float *values, int count) { apply<V8>(shape, values, count); }

}  // namespace clip
