// The loop of peakBits (FiniteSamples.h) over a vector of 16-bit lanes,
// included by FiniteSamples.cpp (eight lanes, SSE2 in both builds) and
// FiniteSamplesWide.cpp (sixteen lanes, built for AVX2). Everything here is in
// an unnamed namespace, so that each of those files keeps its own copy, built
// for its own processor.
//
// A float's upper 16 bits with the sign cleared order its magnitude as a
// non-negative 16-bit number. With the lower 16 bits cleared too, a signed
// 16-bit maximum over all lanes (SSE2 has none for 32 bits) finds the largest
// of those upper halves. Four accumulators a step keep the maxima off one
// chain; the floats after the last whole vector go one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

inline uint16_t peakOneByOne(float const *values, std::size_t count, uint16_t peak) {
  for (std::size_t i = 0; i < count; ++i) {
    uint32_t bits;
    std::memcpy(&bits, values + i, sizeof bits);
    uint16_t const upper = uint16_t((bits & 0x7FFFFFFFu) >> 16);
    peak = upper > peak ? upper : peak;
  }
  return peak;
}

template <class Lanes>
inline uint16_t peakLanes(float const *values, std::size_t count) {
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
  int16_t maxima[lanes];
  Lanes const m = larger(larger(m0, m1), larger(m2, m3));
  std::memcpy(maxima, &m, sizeof maxima);
  uint16_t peak = 0;
  for (int16_t v : maxima) peak = uint16_t(v) > peak ? uint16_t(v) : peak;
  return peakOneByOne(values + i, count - i, peak);
}

}  // namespace
