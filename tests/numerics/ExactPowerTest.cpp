// exactPower against a 113-bit reference: every exponent the dynamics laws'
// Ratio can produce, bases spread over every float magnitude (subnormal levels
// to far beyond full scale) and every power of two, plus the boundary cases.
#include <gtest/gtest.h>
#include <quadmath.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "ExactPower.h"
#include "PowerLanes.h"

namespace {

// The Ratio mappings written out: a curved map of raw 0..254.
double curved(int v, double lo, double hi, float curve) {
  double const t = double(v) / 254.0;
  double const d = curve;
  if (d < 0.5) return lo + (hi - lo) * t * std::pow(2.0 * d, 2.0 * (1.0 - t));
  return lo + (hi - lo) * (1.0 - (1.0 - t) * std::pow(2.0 * (1.0 - d), 2.0 * t));
}

std::vector<float> lawExponents() {
  std::vector<float> exponents;
  for (int v = 0; v <= 254; ++v) {
    exponents.push_back(float(curved(v, 0.0, 1.0, 0.7f) * -0.5));                                        // compressor
    exponents.push_back(float((1.0 - curved(v, 1.0, 30.0, std::bit_cast<float>(0x3DA4C808u))) * -0.5));  // expander
  }
  return exponents;
}

// The exact power rounded to double, then to float, from a 113-bit power.
// `decided` is false where the 113-bit value lies too close to a double
// rounding boundary to tell which double the exact power rounds to.
struct Reference {
  float value;
  bool decided;
};
Reference reference(float x, float y) {
  __float128 const q = powq(__float128(x), __float128(y));
  double const d = double(q);
  __float128 const error = fabsq(q - __float128(d));
  double const halfUlp = (std::nextafter(std::fabs(d), INFINITY) - std::fabs(d)) * 0.5;
  bool const nearTie = std::fabs(double(error) - halfUlp) <= std::fabs(d) * 0x1p-104;
  // Below 2^-151 every double rounds to float 0, whichever it is.
  return {float(d), !nearTie || std::fabs(d) < 0x1p-151};
}

// The library's double power is within an ulp of the exact one; its float is
// the right one unless that double lies within a few ulps of a float midpoint,
// where the 113-bit reference decides.
float expectedPower(float x, float y, long long &undecided) {
  double const d = std::pow(double(x), double(y));
  uint64_t const low = std::bit_cast<uint64_t>(d) & 0x1FFFFFFF;
  bool const normal = std::fabs(d) >= 0x1p-126 && std::fabs(d) < 0x1p127;
  if (normal && (low > 0x10000000 + 8 || low < 0x10000000 - 8) && float(d) != 0.0f) return float(d);
  Reference const r = reference(x, y);
  if (!r.decided) ++undecided;
  return r.value;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr uint32_t baseStride = 1000003;  // a smaller sample under the sanitizers
#else
constexpr uint32_t baseStride = 4099;  // about 524 000 bases per exponent, 267 million in all
#endif

TEST(ExactPower, MatchesTheCorrectlyRoundedPowerOverTheLawsRange) {
  std::vector<float> const exponents = lawExponents();
  std::atomic<long long> mismatches{0}, undecided{0}, checked{0};
  std::atomic<uint64_t> worstErrorBits{0};  // the fast path's largest relative error, as double bits
  std::atomic<size_t> next{0};
  auto work = [&] {
    long long localMismatches = 0, localUndecided = 0, localChecked = 0;
    double worst = 0.0;
    for (size_t n; (n = next++) < exponents.size();) {
      float const y = exponents[n];
      auto check = [&](float x) {
        float const got = exactPower(x, y);
        float const expected = expectedPower(x, y, localUndecided);
        ++localChecked;
        if (std::bit_cast<uint32_t>(got) != std::bit_cast<uint32_t>(expected) && localMismatches++ < 5)
          ADD_FAILURE() << std::hexfloat << x << " ^ " << y << ": " << got << ", expected " << expected;
      };
      for (int k = -149; k <= 127; ++k) check(std::ldexp(1.0f, k));
      for (uint32_t bits = 1 + uint32_t(n) % baseStride; bits < 0x7F800000; bits += baseStride) {
        float const x = std::bit_cast<float>(bits);
        check(x);
        // The fast path's error against the 113-bit power, on a sample.
        if (bits % 61 == 0 && y != 0.0f) {
          double const w = powerdetail::fastPower(x, y);
          __float128 const q = powq(__float128(x), __float128(y));
          if (w != 0.0 && std::isfinite(w) && q > __float128(0x1p-1000))
            worst = std::max(worst, double(fabsq((w - q) / q)));
        }
      }
    }
    mismatches += localMismatches;
    undecided += localUndecided;
    checked += localChecked;
    uint64_t seen = worstErrorBits.load();
    while (std::bit_cast<double>(seen) < worst &&
           !worstErrorBits.compare_exchange_weak(seen, std::bit_cast<uint64_t>(worst))) {
    }
  };
  std::vector<std::thread> threads;
  unsigned const count = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < count; ++i) threads.emplace_back(work);
  for (std::thread &t : threads) t.join();
  double const worst = std::bit_cast<double>(worstErrorBits.load());
  std::printf("%lld powers, fast path error up to 2^%.2f\n", checked.load(), std::log2(worst));
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(undecided.load(), 0);
  EXPECT_GT(worst, 0.0);
  EXPECT_LT(worst, powerdetail::fastErrorBound);
}

// Bases next to float midpoints, where only the slow path decides: x^2 for x
// of 13 bits is exact, and for an odd 25-bit square a float midpoint, whose
// float is the even neighbour; its neighbours a double ulp away round apart.
TEST(ExactPower, ExactMidpointsRoundToEven) {
  // x = root / 4096, x^2 = root^2 / 2^24
  for (uint32_t root : {4097u, 4099u, 5793u, 8191u}) {
    float const x = float(root) / 4096.0f;
    uint64_t const square = uint64_t(root) * root;  // 25 or 26 bits, odd
    int const extraBits = square >= (1u << 25) ? 2 : 1;
    uint64_t const unit = uint64_t(1) << extraBits;
    uint64_t const down = square / unit * unit, up = down + unit;
    uint64_t const nearest = square - down < up - square   ? down
                             : square - down > up - square ? up
                             : (down / unit) % 2 == 0      ? down
                                                           : up;
    EXPECT_EQ(exactPower(x, 2.0f), std::ldexp(float(nearest), -24)) << root;
  }
}

TEST(ExactPower, BoundaryCases) {
  float const subnormal = std::bit_cast<float>(0x00000001u), largeSubnormal = std::bit_cast<float>(0x007FFFFFu);
  for (float y : lawExponents()) {
    EXPECT_EQ(exactPower(1.0f, y), 1.0f) << y;
    if (y > 0.0f) {
      EXPECT_EQ(exactPower(0.0f, y), 0.0f);
      EXPECT_EQ(exactPower(INFINITY, y), INFINITY);
    } else if (y < 0.0f) {
      EXPECT_EQ(exactPower(INFINITY, y), 0.0f);
      EXPECT_EQ(exactPower(0.0f, y), INFINITY);
    }
    long long undecided = 0;
    for (float x : {subnormal, largeSubnormal, std::nextafter(1.0f, 0.0f), std::nextafter(1.0f, 2.0f), FLT_MAX})
      EXPECT_EQ(exactPower(x, y), expectedPower(x, y, undecided)) << std::hexfloat << x << " ^ " << y;
    EXPECT_EQ(undecided, 0);
    EXPECT_TRUE(std::isnan(exactPower(NAN, y)) || y == 0.0f);
  }
  for (float x : {0.0f, 1e-45f, 0.5f, 1.0f, 3.0f, FLT_MAX, INFINITY, NAN}) EXPECT_EQ(exactPower(x, 0.0f), 1.0f) << x;
}

// The two-lane fast path: every decided lane is the correctly rounded power,
// its double is the scalar fast path's to the bit, and a lane is left undecided
// just where the scalar path goes on to its careful check, or for a base that
// is not positive and finite. Bases from subnormal to
// infinity; the lanes pair each base with its neighbour three floats up.
TEST(ExactPower, LanesAgreeWithTheReference) {
  std::vector<float> const exponents = lawExponents();
  long long undecided = 0, referenceUndecided = 0, lanes = 0, mismatches = 0;
  for (size_t n = 0; n < exponents.size(); n += 3) {
    float const y = exponents[n];
    if (y == 0.0f) continue;
    for (uint32_t bits = 1 + uint32_t(n) * 7; bits < 0x7F800000; bits += 999983) {
      float const x[2] = {std::bit_cast<float>(bits), std::bit_cast<float>(bits + 3)};
      powerlanes::Powers<powerlanes::D2> const r = powerlanes::fastPowers(powerlanes::D2{x[0], x[1]}, double(y));
      for (int l = 0; l < 2; ++l) {
        ++lanes;
        double const w = powerdetail::fastPower(x[l], y);
        // Undecided exactly where the scalar path goes on to the careful check.
        bool const scalarDecides = powerdetail::farFromMidpoint(w) || w == 0.0 || std::isinf(w);
        if (!r.decided[l]) {
          ++undecided;
          if (scalarDecides && mismatches++ < 5) ADD_FAILURE() << std::hexfloat << x[l] << " ^ " << y << " undecided";
          continue;
        }
        float const expected = expectedPower(x[l], y, referenceUndecided);
        bool const same = std::bit_cast<uint32_t>(float(r.value[l])) == std::bit_cast<uint32_t>(expected);
        bool const sameDouble = std::bit_cast<uint64_t>(w) == std::bit_cast<uint64_t>(r.value[l]);
        if ((!same || !sameDouble) && mismatches++ < 5)
          ADD_FAILURE() << std::hexfloat << x[l] << " ^ " << y << ": " << r.value[l] << ", expected " << expected
                        << " (scalar fast path " << w << ")";
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(referenceUndecided, 0);
  EXPECT_GT(lanes, 100000);
  EXPECT_LT(undecided * 50, lanes);  // results in the subnormal float range, a few near midpoints
  // Bases the fast path does not take: zero, infinity, NaN.
  powerlanes::Powers<powerlanes::D2> const special = powerlanes::fastPowers(powerlanes::D2{0.0, INFINITY}, -0.35);
  EXPECT_FALSE(special.decided[0] || special.decided[1]);
  powerlanes::Powers<powerlanes::D2> const notANumber = powerlanes::fastPowers(powerlanes::D2{NAN, 1.0}, 2.0);
  EXPECT_FALSE(notANumber.decided[0]);
  EXPECT_TRUE(notANumber.decided[1]);
  EXPECT_EQ(notANumber.value[1], 1.0);
}

}  // namespace
