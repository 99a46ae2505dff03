// sinCos and sinCosArray against the C library's long double sine and cosine,
// for every float of magnitude up to sinCosExactLimit: the results must be the
// reference rounded once to float. A reference that lies too close to a
// rounding boundary to decide the rounding fails the test rather than pass it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "Bits.h"
#include "SinCos.h"

namespace {

// The correctly rounded float of `exact`, or NaN when long double (64 bits,
// error well below 2^-62 relative) cannot tell which side of a midpoint it is.
float roundedOrNan(long double exact) {
  float const f = float(exact);
  float const other = std::nextafter(f, exact > (long double)f ? 2.0f : -2.0f);
  long double const midpoint = ((long double)f + (long double)other) * 0.5L;
  if (std::fabs(exact - midpoint) <= std::fabs(exact) * 0x1p-60L) return NAN;
  return f;
}

struct Failure {
  uint32_t argument;
  char const *what;
};

// Checks [first, last) of the non-negative float bit patterns, with their negatives.
void checkRange(uint32_t first, uint32_t last, std::vector<Failure> &failures) {
  constexpr int chunk = 1024;
  float x[2 * chunk], sines[2 * chunk], cosines[2 * chunk];
  for (uint32_t start = first; start < last; start += chunk) {
    int const n = int(std::min<uint32_t>(chunk, last - start));
    for (int i = 0; i < n; ++i) {
      x[i] = std::bit_cast<float>(start + uint32_t(i));
      x[n + i] = -x[i];
    }
    sinCosArray(x, sines, cosines, 2 * n);
    for (int i = 0; i < n && failures.size() < 20; ++i) {
      float const s = roundedOrNan(std::sin((long double)x[i]));
      float const c = roundedOrNan(std::cos((long double)x[i]));
      uint32_t const argument = start + uint32_t(i);
      if (std::isnan(s) || std::isnan(c)) {
        failures.push_back({argument, "reference undecided"});
        continue;
      }
      SinCos const positive = sinCos(x[i]), negative = sinCos(x[n + i]);
      if (bitsOf(positive.sin) != bitsOf(s) || bitsOf(positive.cos) != bitsOf(c))
        failures.push_back({argument, "sinCos(x)"});
      if (bitsOf(negative.sin) != bitsOf(-s) || bitsOf(negative.cos) != bitsOf(c))
        failures.push_back({argument, "sinCos(-x)"});
      if (bitsOf(sines[i]) != bitsOf(s) || bitsOf(cosines[i]) != bitsOf(c))
        failures.push_back({argument, "sinCosArray(x)"});
      if (bitsOf(sines[n + i]) != bitsOf(-s) || bitsOf(cosines[n + i]) != bitsOf(c))
        failures.push_back({argument, "sinCosArray(-x)"});
    }
  }
}

TEST(SinCos, CorrectlyRoundedForEveryFloatInRange) {
  uint32_t const end = bitsOf(sinCosExactLimit) + 1;
  unsigned const threads = std::max(2u, std::thread::hardware_concurrency());
  std::vector<std::vector<Failure>> failures(threads);
  std::vector<std::thread> workers;
  // Interleaved slices, so that every thread gets small and large arguments.
  constexpr uint32_t slice = 1u << 16;
  std::atomic<uint32_t> next{0};
  for (unsigned t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      for (uint32_t s; (s = next.fetch_add(slice)) < end && failures[t].size() < 20;)
        checkRange(s, std::min(end, s + slice), failures[t]);
    });
  for (std::thread &w : workers) w.join();
  for (auto const &list : failures)
    for (Failure const &f : list)
      ADD_FAILURE() << f.what << " at " << std::hexfloat << std::bit_cast<float>(f.argument);
}

TEST(SinCos, SpecialArguments) {
  SinCos const negativeZero = sinCos(-0.0f);
  EXPECT_EQ(bitsOf(negativeZero.sin), bitsOf(-0.0f));
  EXPECT_EQ(negativeZero.cos, 1.0f);
  for (float bad : {INFINITY, -INFINITY, NAN}) {
    SinCos const v = sinCos(bad);
    EXPECT_TRUE(std::isnan(v.sin) && std::isnan(v.cos)) << bad;
  }
  // Beyond the reduction's range: the double functions, still sines and cosines.
  for (float big : {1048577.0f, -3.0e7f, 1.0e30f}) {
    SinCos const v = sinCos(big);
    EXPECT_EQ(v.sin, float(std::sin(double(big)))) << big;
    EXPECT_EQ(v.cos, float(std::cos(double(big)))) << big;
  }
  // The array form takes the same way for such lanes, at any position.
  float x[5] = {1.0f, 1.0e30f, NAN, 2.0f, -0.0f};
  float sines[5], cosines[5];
  sinCosArray(x, sines, cosines, 5);
  for (int i = 0; i < 5; ++i) {
    SinCos const v = sinCos(x[i]);
    EXPECT_EQ(bitsOf(sines[i]), bitsOf(v.sin)) << i;
    EXPECT_EQ(bitsOf(cosines[i]), bitsOf(v.cos)) << i;
  }
}

}  // namespace
