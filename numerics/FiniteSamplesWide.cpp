// Compiled with -mavx2: allFinite sixteen 16-bit lanes at a time.
#include "CpuFeatures.h"
#include "FiniteLanes.h"
#include "FiniteSamples.h"

namespace {

typedef int16_t Lanes16 __attribute__((vector_size(32)));

}  // namespace

bool allFiniteWideAvailable() { return cpu::avx2(); }

bool allFiniteWide(float const *values, std::size_t count) { return allFiniteLanes<Lanes16>(values, count); }
