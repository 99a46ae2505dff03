// Compiled with -mavx2: peakBits sixteen 16-bit lanes at a time.
#include "CpuFeatures.h"
#include "FiniteLanes.h"
#include "FiniteSamples.h"

namespace {

typedef int16_t Lanes16 __attribute__((vector_size(32)));

}  // namespace

bool peakBitsWideAvailable() { return cpu::avx2(); }

uint16_t peakBitsWide(float const *values, std::size_t count) { return peakLanes<Lanes16>(values, count); }
