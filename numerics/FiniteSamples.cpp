/*
 * Tests whether a float array is free of infinities and NaNs.
 */
#include "FiniteSamples.h"

#include "FiniteLanes.h"

namespace {

typedef int16_t Lanes8 __attribute__((vector_size(16)));

#if defined(ZANDRIK_FINITE_WIDE)
// Reads false until initialized, so earlier calls take the eight-lane path.
bool const wide = allFiniteWideAvailable();
#endif

}  // namespace

bool allFinite(float const *values, std::size_t count) {
#if defined(ZANDRIK_FINITE_WIDE)
  if (wide) return allFiniteWide(values, count);
#endif
  return allFiniteLanes<Lanes8>(values, count);
}
