// The loop of allFinite (FiniteSamples.h) over a vector of 16-bit lanes,
// included by FiniteSamples.cpp (eight lanes, SSE2 in both builds) and
// FiniteSamplesWide.cpp (sixteen lanes, built for AVX2). Everything here is in
// an unnamed namespace, so that each of those files keeps its own copy, built
// for its own processor.
//
// In a float's upper 16 bits with the sign cleared, the value is at least
// 0x7F80 exactly when the exponent is all ones. With the lower 16 bits cleared
// too, a signed 16-bit maximum over all lanes (SSE2 has none for 32 bits)
// finds the largest of those upper halves. Four accumulators a step keep the
// maxima off one chain; the floats after the last whole vector go one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Adding one to the exponent field carries into bit 31 exactly when the field
// is all ones.
inline bool allFiniteOneByOne(float const *values, std::size_t count) {
  uint32_t carries = 0;
  for (std::size_t i = 0; i < count; ++i) {
    uint32_t bits;
    std::memcpy(&bits, values + i, sizeof bits);
    carries |= (bits & 0x7F800000u) + 0x00800000u;
  }
  return (carries & 0x80000000u) == 0;
}

template <class Lanes>
inline bool allFiniteLanes(float const *values, std::size_t count) {
  constexpr std::size_t width = sizeof(Lanes) / sizeof(float);
  constexpr int lanes = int(sizeof(Lanes) / sizeof(int16_t));
  Lanes upper;
  for (int i = 0; i < lanes; ++i) upper[i] = int16_t(i % 2 == 0 ? 0 : 0x7FFF);
  auto const at = [&](std::size_t k) {
    Lanes v;
    std::memcpy(&v, values + k, sizeof v);
    return v & upper;
  };
  auto const larger = [](Lanes a, Lanes b) { return a > b ? a : b; };
  Lanes m0 = {}, m1 = {}, m2 = {}, m3 = {};
  std::size_t i = 0;
  for (; i + 4 * width <= count; i += 4 * width) {
    m0 = larger(m0, at(i));
    m1 = larger(m1, at(i + width));
    m2 = larger(m2, at(i + 2 * width));
    m3 = larger(m3, at(i + 3 * width));
  }
  for (; i + width <= count; i += width) m0 = larger(m0, at(i));
  Lanes const over = larger(larger(m0, m1), larger(m2, m3)) > 0x7F7F;
  uint64_t words[sizeof(Lanes) / sizeof(uint64_t)];
  std::memcpy(words, &over, sizeof words);
  uint64_t any = 0;
  for (uint64_t w : words) any |= w;
  return any == 0 && allFiniteOneByOne(values + i, count - i);
}

}  // namespace
