/*
 * Runs the peak scan eight lanes wide, or sixteen where built in and supported.
 */
#include "FiniteSamples.h"

#include "FiniteLanes.h"

namespace {

typedef int16_t Lanes8 __attribute__((vector_size(16)));

#if defined(ZANDRIK_FINITE_WIDE)
// Zero until initialised, so earlier calls take the eight-lane path.
bool const wide = peakBitsWideAvailable();
#endif

}  // namespace

uint16_t peakBits(float const *values, std::size_t count) {
#if defined(ZANDRIK_FINITE_WIDE)
  if (wide) return peakBitsWide(values, count);
#endif
  return peakLanes<Lanes8>(values, count);
}
