// Compiled with -mavx2: peakBits sixteen 16-bit lanes at a time.
#include "CpuFeatures.h"
#include "FiniteLanes.h"
#include "FiniteSamples.h"

namespace {

typedef int16_t Lanes16 __attribute__((vector_size(32)));

}  // namespace

// In the 32-bit build the machines' SSE2 code runs slower after a 256-bit
// instruction on some processors, more than this scan gains, so it keeps to SSE2 there.
#if defined(__i386__)
bool peakBitsWideAvailable() { return false; }
#else
bool peakBitsWideAvailable() { return cpu::avx2(); }
#endif

uint16_t peakBitsWide(float const *values, std::size_t count) { return peakLanes<Lanes16>(values, count); }
