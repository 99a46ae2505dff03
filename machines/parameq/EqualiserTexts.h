// The value texts both equalisers print alike: "Inertia" in ticks and the
// names of the band types.
#pragma once

#include <cstddef>
#include <cstdio>

#include "BandDesign.h"

// "%.2f ticks" of the raw value in sixteenths of a tick (single precision).
template <std::size_t N>
char const *inertiaText(char (&buffer)[N], int value) {
  std::snprintf(buffer, N, "%.2f ticks", double(float(value) * 0.0625f));
  return buffer;
}

// "PeakEQ" .. "HighPass" for 0..4; null for any other value.
inline char const *bandTypeName(int value) {
  static char const *const names[bandTypeCount] = {"PeakEQ", "LowShelf", "HighShelf", "LowPass", "HighPass"};
  return value >= 0 && value < bandTypeCount ? names[value] : nullptr;
}
