// Bit-level comparison of floats, for tests that demand exact results.
#pragma once

#include <cstdint>
#include <cstring>

inline uint32_t bitsOf(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}
