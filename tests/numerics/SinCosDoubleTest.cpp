// sinCosDouble and sinDouble against a reference of higher precision: for
// every float w in (0, pi], sin w and cos w, sin(w/4), and the sine of the
// 4 sin(w/4) the code itself gives (the band designs' bandwidth correction);
// then a sample of doubles. The results must be the exact values rounded once
// to double.
//
// The reference reduces by pi/2 in long double (two parts) and sums Taylor
// series in long double: within 2^-62 of the exact value (checked against
// quadruple precision below). Where that cannot decide the rounding (the
// value within 2^-61 of a midpoint between doubles, about one in 50), the
// quadruple-precision functions decide; a value they cannot decide either
// fails the test.
#include <gtest/gtest.h>
#include <quadmath.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "SinCosDouble.h"

namespace {

constexpr long double halfPiHi = 0xc90fdaa22168c234p-63L;
constexpr long double halfPiLo = 0xc4c6628b80dc1cd1p-127L;

// sin x and cos x, 0 <= x < 4, in long double.
struct Reference {
  long double sin, cos;
};

// (-1)^m / (2m + 1)! and (-1)^m / (2m)!, m = 0..11.
struct Series {
  long double sin[12], cos[12];
};

Series makeSeries() {
  Series t{};
  long double f = 1.0L;  // (2m)!
  for (int m = 0; m < 12; ++m) {
    if (m > 0) f *= (2 * m - 1) * (2 * m);
    t.cos[m] = (m % 2 ? -1.0L : 1.0L) / f;
    t.sin[m] = (m % 2 ? -1.0L : 1.0L) / (f * (2 * m + 1));
  }
  return t;
}

Series const series = makeSeries();

Reference reference(double x) {
  int const k = int(x * 0.63661977236758134 + 0.5);                      // in double: an x87 conversion is slow
  long double const r = ((long double)x - k * halfPiHi) - k * halfPiLo;  // the first difference is exact
  long double const z = r * r;
  long double s = 0.0L, c = 0.0L;
  // Horner from the 23rd and 22nd powers (0.8^24 / 24! is below 2^-82), or
  // below 2^-8 from the 7th and 6th (2^-64 / 8! is below 2^-79).
  for (int m = std::fabs(r) < 0x1p-8L ? 3 : 11; m >= 0; --m) {
    s = s * z + series.sin[m];
    c = c * z + series.cos[m];
  }
  s *= r;
  if (k == 0) return {s, c};
  if (k == 1) return {c, -s};
  return {-s, -c};
}

// The double nearest `exact`, or NaN when `exact` lies within `margin` of it
// relative of a midpoint between doubles.
template <typename T>
double roundedOrNan(T exact, T margin) {
  double const d = double(exact);
  if (d == 0.0) return NAN;  // no sine or cosine here
  uint64_t const bits = std::bit_cast<uint64_t>(d);
  double const other = std::bit_cast<double>((exact > T(d)) == (d > 0.0) ? bits + 1 : bits - 1);
  T const midpoint = (T(d) + T(other)) / 2;
  T const distance = exact > midpoint ? exact - midpoint : midpoint - exact;
  T const size = exact < 0 ? -exact : exact;
  return distance <= size * margin ? NAN : d;
}

// The correctly rounded sine and cosine of x.
SinCosD correctlyRounded(double x) {
  Reference const r = reference(x);
  SinCosD v{roundedOrNan(r.sin, 0x1p-61L), roundedOrNan(r.cos, 0x1p-61L)};
  // NaN, from a value the quadruple precision cannot decide, fails the comparison.
  if (std::isnan(v.sin)) v.sin = roundedOrNan(sinq(__float128(x)), __float128(0x1p-100));
  if (std::isnan(v.cos)) v.cos = roundedOrNan(cosq(__float128(x)), __float128(0x1p-100));
  return v;
}

struct Failure {
  double argument;
  char const *what;
};

// Interleaved slices of [first, last), on all cores; `check` takes a slice and
// its thread's failure list.
template <typename Check>
std::vector<Failure> onAllCores(uint64_t first, uint64_t last, Check check) {
  unsigned const threads = std::max(2u, std::thread::hardware_concurrency());
  std::vector<std::vector<Failure>> failures(threads);
  std::vector<std::thread> workers;
  constexpr uint64_t slice = 1u << 16;
  std::atomic<uint64_t> next{first};
  for (unsigned t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      for (uint64_t s; (s = next.fetch_add(slice)) < last && failures[t].size() < 20;)
        check(s, std::min(last, s + slice), failures[t]);
    });
  for (std::thread &w : workers) w.join();
  std::vector<Failure> all;
  for (auto const &list : failures) all.insert(all.end(), list.begin(), list.end());
  return all;
}

void report(std::vector<Failure> const &failures) {
  for (Failure const &f : failures) ADD_FAILURE() << f.what << " at " << std::hexfloat << f.argument;
}

bool same(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// The instrumented builds run many times slower: they check every 16th angle,
// the plain build every one.
#if defined(ZANDRIK_CHECK_STRIDE)
constexpr uint64_t angleStride = ZANDRIK_CHECK_STRIDE;
#else
constexpr uint64_t angleStride = 1;
#endif

TEST(SinCosDouble, CorrectlyRoundedForEveryFloatAngle) {
  uint32_t const end = std::bit_cast<uint32_t>(3.14159265f);  // float(pi), just above pi
  ASSERT_LT(double(std::bit_cast<float>(end - 1)), 3.14159265358979323846);
  ASSERT_GT(double(std::bit_cast<float>(end)), 3.14159265358979323846);
  report(onAllCores(1, end, [](uint64_t first, uint64_t last, std::vector<Failure> &failures) {
    for (uint64_t b = first; b < last && failures.size() < 20; b += angleStride) {
      double const w = double(std::bit_cast<float>(uint32_t(b)));
      SinCosD const v = sinCosDouble(w), exact = correctlyRounded(w);
      if (!same(v.sin, exact.sin)) failures.push_back({w, "sinCosDouble(w).sin"});
      if (!same(v.cos, exact.cos)) failures.push_back({w, "sinCosDouble(w).cos"});
      if (!same(sinDouble(w), v.sin)) failures.push_back({w, "sinDouble(w)"});
      // w/4 is a float, checked above as such, unless it falls below the floats' range.
      double const quarter = sinDouble(w / 4.0);
      if (w < 0x1p-120 && !same(quarter, correctlyRounded(w / 4.0).sin)) failures.push_back({w, "sinDouble(w/4)"});
      double const y = 4.0 * quarter;
      if (!same(sinDouble(y), correctlyRounded(y).sin)) failures.push_back({w, "sinDouble(4 sinDouble(w/4))"});
    }
  }));
}

TEST(SinCosDouble, CorrectlyRoundedForSampledDoubles) {
  // Uniform in [0, 3.875), and clustered where the reduction cancels most:
  // next to pi/2 and pi.
  report(onAllCores(0, 1u << 22, [](uint64_t first, uint64_t last, std::vector<Failure> &failures) {
    std::mt19937_64 random(first);
    for (uint64_t i = first; i < last && failures.size() < 20; ++i) {
      double x = std::ldexp(double(random() >> 11), -53) * sinCosDoubleLimit;
      if (i % 4 == 1) x = 1.5707963267948966 + std::ldexp(double(int64_t(random() >> 40)) - 0x1p23, -60);
      if (i % 4 == 2) x = 3.141592653589793 + std::ldexp(double(int64_t(random() >> 40)) - 0x1p23, -58);
      SinCosD const v = sinCosDouble(x), exact = correctlyRounded(x);
      if (!same(v.sin, exact.sin)) failures.push_back({x, "sinCosDouble(x).sin"});
      if (!same(v.cos, exact.cos)) failures.push_back({x, "sinCosDouble(x).cos"});
      if (!same(sinDouble(x), v.sin)) failures.push_back({x, "sinDouble(x)"});
    }
  }));
}

// The long double reference is within 2^-62 of quadruple precision.
TEST(SinCosDouble, ReferenceWithinItsBound) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 200000; ++i) {
    double const x = std::ldexp(double(random() >> 11), -53) * 3.9;
    Reference const r = reference(x);
    __float128 const s = sinq(__float128(x)), c = cosq(__float128(x));
    ASSERT_LE(double(fabsq(__float128(r.sin) - s)), double(fabsq(s)) * 0x1p-62) << std::hexfloat << x;
    ASSERT_LE(double(fabsq(__float128(r.cos) - c)), double(fabsq(c)) * 0x1p-62) << std::hexfloat << x;
  }
}

TEST(SinCosDouble, OutsideTheRangeTheLibraryAnswers) {
  SinCosD const zero = sinCosDouble(0.0);
  EXPECT_TRUE(same(zero.sin, 0.0) && zero.cos == 1.0);
  EXPECT_TRUE(same(sinDouble(0.0), 0.0));
  for (double x : {-0.0, -1.0, sinCosDoubleLimit, 10.0, 1.0e300}) {
    SinCosD const v = sinCosDouble(x);
    EXPECT_TRUE(same(v.sin, std::sin(x)) && same(v.cos, std::cos(x))) << x;
    EXPECT_TRUE(same(sinDouble(x), std::sin(x))) << x;
  }
  for (double bad : {double(INFINITY), double(NAN)}) {
    EXPECT_TRUE(std::isnan(sinCosDouble(bad).sin) && std::isnan(sinCosDouble(bad).cos));
    EXPECT_TRUE(std::isnan(sinDouble(bad)));
  }
}

}  // namespace
