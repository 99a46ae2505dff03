// exactPower against a 113-bit reference: every exponent the dynamics laws'
// Ratio can produce, bases spread over every float magnitude (subnormal levels
// to far beyond full scale) and every power of two, plus the boundary cases.
#include <gtest/gtest.h>
#include <quadmath.h>

#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <thread>
#include <vector>

#include "ExactPower.h"
#include "FixedPower.h"
#include "LanePowers.h"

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
  // Near a tie the double is d or its neighbour on the side of q (an exact
  // power such as x^3 of an 18-bit x can be a double midpoint): decided when
  // both round to one float. Below 2^-151 every double rounds to float 0.
  double const neighbour = std::nextafter(d, q > __float128(d) ? INFINITY : -INFINITY);
  return {float(d), !nearTie || float(neighbour) == float(d) || std::fabs(d) < 0x1p-151};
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
constexpr uint32_t baseStride = 4099;    // about 524 000 bases per exponent, 267 million in all
#endif

TEST(ExactPower, MatchesTheDoublePowerRoundedToFloatOverTheLawsRange) {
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

// Every form of the vectorised fast path against the scalar power, lane by
// lane: the two-lane vector, the twin of two such vectors that both builds'
// gain loops run, and the twin of two four-lane vectors of the native
// eight-lane loop (AVX2, where the processor has it). A lane is left undecided
// just where exactPower goes on past its fast path (to its careful check or the
// C library), and a decided lane's double is the scalar fast path's to the bit,
// so its float is exactPower's; that float is also checked against the
// reference.
// The scalar path's fast double for one base and whether it takes that double.
struct ScalarLane {
  double w;
  bool decides;
};
ScalarLane exactPowerLane(float x, float y) {
  bool const valid = x > 0.0f && x < INFINITY;
  double const w = valid ? powerdetail::fastPower(x, y) : 0.0;
  return {w, valid && (powerdetail::farFromMidpoint(w) || w == 0.0 || std::isinf(w))};
}
template <class D>
LanePowers exactPowerLanes(float const *x, float y) {
  return lanePowers<D>(x, double(y));
}
LanePowers wideExactPowerLanes(float const *x, float y) { return wideLanePowers(x, double(y)); }

struct LaneForm {
  char const *name;
  int lanes;
  LanePowers (*run)(float const *, float);
  bool available;
  ScalarLane (*scalar)(float, float) = exactPowerLane;
};

// Tallies of one form's lanes.
struct LaneTally {
  long long lanes = 0, undecided = 0, referenceUndecided = 0, mismatches = 0;

  // Every lane of one call on the bases x.
  void check(LaneForm const &form, float const *x, float y) {
    LanePowers const r = form.run(x, y);
    for (int l = 0; l < form.lanes; ++l) {
      ++lanes;
      auto const [w, scalarDecides] = form.scalar(x[l], y);
      if (r.decided[l] != scalarDecides) {
        if (mismatches++ < 5)
          ADD_FAILURE() << std::hexfloat << x[l] << " ^ " << y << " in lane " << l << ": decided " << r.decided[l]
                        << ", the scalar path " << scalarDecides;
        continue;
      }
      if (!r.decided[l]) {
        ++undecided;
        continue;
      }
      float const got = float(r.value[l]);
      float const expected = expectedPower(x[l], y, referenceUndecided);
      if ((std::bit_cast<uint64_t>(r.value[l]) != std::bit_cast<uint64_t>(w) ||
           std::bit_cast<uint32_t>(got) != std::bit_cast<uint32_t>(exactPower(x[l], y)) ||
           std::bit_cast<uint32_t>(got) != std::bit_cast<uint32_t>(expected)) &&
          mismatches++ < 5)
        ADD_FAILURE() << std::hexfloat << x[l] << " ^ " << y << " in lane " << l << ": " << r.value[l]
                      << ", scalar fast path " << w << ", expected " << expected;
    }
  }
  // `edge` in each lane in turn, the other lanes holding the floats a few steps
  // above and below its magnitude (held to the positive finite floats).
  void checkInEveryLane(LaneForm const &form, float edge, float y) {
    for (int at = 0; at < form.lanes; ++at) {
      float x[maxLanes];
      for (int l = 0; l < form.lanes; ++l) {
        int64_t const bits = int64_t(std::bit_cast<uint32_t>(std::fabs(edge))) + 3 * (l - at);
        x[l] = l == at ? edge : std::bit_cast<float>(uint32_t(std::clamp<int64_t>(bits, 1, 0x7F7FFFFF)));
      }
      check(form, x, y);
    }
  }
};

// Bases that lanes of any value must cope with, and bases whose power lies at
// the edge of underflow (2^-151), of the normal float range (2^-126, 2^127) and
// of overflow (2^129): x = 2^(e/y) and its neighbours.
std::vector<float> edgeBases(float y) {
  std::vector<float> bases = {0.0f,
                              -0.0f,
                              -1.0f,
                              -INFINITY,
                              INFINITY,
                              NAN,
                              std::bit_cast<float>(0x00000001u),
                              std::bit_cast<float>(0x007FFFFFu),
                              FLT_MIN,
                              std::nextafter(1.0f, 0.0f),
                              1.0f,
                              std::nextafter(1.0f, 2.0f),
                              FLT_MAX};
  for (double e : {-151.0, -126.0, 127.0, 129.0}) {
    float const x = float(std::exp2(e / double(y)));
    if (x > 0.0f && x < INFINITY)
      for (float b : {std::nextafter(x, 0.0f), x, std::nextafter(x, INFINITY)}) bases.push_back(b);
  }
  return bases;
}

// Powers whose fast result lies at the edge of the midpoint test, found by a
// search over the scalar fast path: the low 29 bits of the double differ from
// the float midpoint pattern by +-0x402 (the last distance left undecided) or
// +-0x403 (the first decided).
struct PowerCase {
  float x, y;
};
constexpr PowerCase midpointEdges[] = {
    {0x1.694e74p-126f, 0x1.8p-1f},      {0x1.b3d57cp-125f, -0x1.666666p-2f}, {0x1.caf1fap-44f, -0x1.99999ap-5f},
    {0x1.84247p-109f, -0x1.99999ap-5f}, {0x1.473854p-72f, -0x1.666666p-2f},  {0x1.d6fbacp-1f, 0x1.dp+2f},
    {0x1.f501eep-60f, -0x1.99999ap-5f}, {0x1.1a7ef4p-56f, -0x1.666666p-2f},  {0x1.b49542p-116f, -0x1.99999ap-5f},
};

// Neighbouring bases from subnormal to the largest float, and the edge bases
// in every lane, through one form; nothing where this processor lacks it.
struct FormTallies {
  LaneTally sweep, edges;
};
std::optional<FormTallies> sweepAndEdges(LaneForm const &form, std::vector<float> const &exponents) {
  if (!form.available) {
    std::printf("%s: not on this processor\n", form.name);
    return std::nullopt;
  }
  FormTallies t;
  for (size_t n = 0; n < exponents.size(); ++n)
    for (uint32_t bits = 1 + uint32_t(n) * 7; bits < 0x7F800000; bits += 499991u * uint32_t(form.lanes)) {
      float x[maxLanes];
      for (int l = 0; l < form.lanes; ++l) x[l] = std::bit_cast<float>(std::min(bits + 3u * uint32_t(l), 0x7F7FFFFFu));
      t.sweep.check(form, x, exponents[n]);
    }
  for (float y : exponents)
    for (float x : edgeBases(y)) t.edges.checkInEveryLane(form, x, y);
  return t;
}

TEST(ExactPower, LanesAgreeWithTheScalarPowerInEveryForm) {
  LaneForm const forms[] = {
      {"two lanes", 2, &exactPowerLanes<powerlanes::D2>, true},
      {"twin of two lanes", 4, &exactPowerLanes<powerlanes::Twin<powerlanes::D2>>, true},
      {"twin of four lanes", 8, &wideExactPowerLanes, wideLanesAvailable()},
  };
  std::vector<float> const laws = lawExponents();
  std::vector<float> exponents;
  for (size_t n = 0; n < laws.size(); n += 3)
    if (laws[n] != 0.0f) exponents.push_back(laws[n]);
  // Beyond the laws: every exponent the fast path takes, 0 < |y| <= 32.
  for (float y : {32.0f, -32.0f, 1.0f, -1.0f, 2.0f, -0.5f, 3.0f, 1e-7f, -0x1p-149f}) exponents.push_back(y);
  for (LaneForm const &form : forms) {
    SCOPED_TRACE(form.name);
    std::optional<FormTallies> const tallies = sweepAndEdges(form, exponents);
    if (!tallies) continue;
    auto const &[sweep, edges] = *tallies;
    LaneTally midpoints;
    for (PowerCase const &c : midpointEdges) midpoints.checkInEveryLane(form, c.x, c.y);
    std::printf("%s: %lld lanes swept (%lld undecided), %lld at edge bases, %lld at the midpoint test's edge\n",
                form.name, sweep.lanes, sweep.undecided, edges.lanes, midpoints.lanes);
    for (LaneTally const *t : std::initializer_list<LaneTally const *>{&sweep, &edges, &midpoints}) {
      EXPECT_EQ(t->mismatches, 0);
      EXPECT_EQ(t->referenceUndecided, 0);
    }
    EXPECT_GT(sweep.lanes, 300000);
    EXPECT_LT(sweep.undecided * 100, sweep.lanes);  // subnormal results, a few near midpoints
    // Of the boundary cases, +-0x402 is undecided in every lane, +-0x403 decided.
    EXPECT_EQ(midpoints.undecided, 4 * form.lanes);
  }
}

// ---------------------------------------------------------------------------
// The tables' fast path (FixedPower.h): the powers of every exponent a law
// takes and of the ends of both series degrees, against the 113-bit power and
// against exactPower.

// The law exponents but 0 (which takes the C library), and the ends of the
// two degrees and of the tables' range.
std::vector<float> tableExponents() {
  std::vector<float> exponents;
  for (float y : lawExponents())
    if (y != 0.0f) exponents.push_back(y);
  float const low = powerdetail::smallDegreeLowest, high = powerdetail::smallDegreeHighest;
  for (float y : {16.0f, -16.0f, low, std::nextafter(low, -INFINITY), -3.0f, -4.0f, high,
                  std::nextafter(high, INFINITY), 7.0f, 8.0f, 1e-7f, -0x1p-149f})
    exponents.push_back(y);
  return exponents;
}

// The tables of y, made again when another y is asked for.
powerdetail::FixedPowerTables const &tablesFor(float y) {
  thread_local powerdetail::FixedPowerTables tables{};
  if (!tables.usable || std::bit_cast<uint32_t>(tables.y) != std::bit_cast<uint32_t>(y)) tables.setExponent(y);
  return tables;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr uint32_t tableStride = 10000019;
#else
constexpr uint32_t tableStride = 65537;  // about 32 000 bases per exponent
#endif

// The bound the proof at the top of FixedPower.h gives for each degree.
double provenBound(int degree) { return degree == powerdetail::smallDegree ? 0x1.bp-48 : 0x1.bp-51; }

TEST(FixedPower, StaysWithinItsBoundAndRoundsAsExactPower) {
  std::vector<float> const exponents = tableExponents();
  std::atomic<long long> mismatches{0}, unusable{0};
  std::atomic<uint64_t> worstBits[2] = {0, 0};  // by degree: small, full
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t n; (n = next++) < exponents.size();) {
      float const y = exponents[n];
      powerdetail::FixedPowerTables const &t = tablesFor(y);
      if (!t.usable) {
        ++unusable;
        continue;
      }
      double worst = 0.0;
      long long localMismatches = 0;
      auto check = [&](float x, bool measure) {
        float const got = powerdetail::fixedPower(t, x), expected = exactPower(x, y);
        if (std::bit_cast<uint32_t>(got) != std::bit_cast<uint32_t>(expected) && localMismatches++ < 5)
          ADD_FAILURE() << std::hexfloat << x << " ^ " << y << ": " << got << ", exactPower " << expected;
        if (!measure) return;
        double const w = powerdetail::fixedFastPower(t, x);
        __float128 const q = powq(__float128(x), __float128(y));
        // Where 2^(k y) is clamped w is only far enough beyond the float range.
        if (q > __float128(0x1p-900) && q < __float128(0x1p900)) worst = std::max(worst, double(fabsq((w - q) / q)));
      };
      for (int k = -149; k <= 127; ++k) check(std::ldexp(1.0f, k), true);
      for (uint32_t bits = 1 + uint32_t(n) % tableStride; bits < 0x7F800000; bits += tableStride)
        check(std::bit_cast<float>(bits), bits % 5 == 0);
      mismatches += localMismatches;
      std::atomic<uint64_t> &slot = worstBits[t.degree == powerdetail::smallDegree ? 0 : 1];
      uint64_t seen = slot.load();
      while (std::bit_cast<double>(seen) < worst && !slot.compare_exchange_weak(seen, std::bit_cast<uint64_t>(worst))) {
      }
    }
  };
  std::vector<std::thread> threads;
  unsigned const count = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < count; ++i) threads.emplace_back(work);
  for (std::thread &thread : threads) thread.join();
  double const small = std::bit_cast<double>(worstBits[0].load()), full = std::bit_cast<double>(worstBits[1].load());
  std::printf("tables' fast path error up to 2^%.2f (degree %d), 2^%.2f (degree %d)\n", std::log2(small),
              powerdetail::smallDegree, std::log2(full), powerdetail::fixedDegree);
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(unusable.load(), 0);
  EXPECT_GT(small, 0.0);
  EXPECT_GT(full, 0.0);
  EXPECT_LT(small, provenBound(powerdetail::smallDegree));
  EXPECT_LT(full, provenBound(powerdetail::fixedDegree));
}

// The hard knee's base 1 where the law does not apply: its power must be 1
// itself, so that the gain is the output gain's own bits.
TEST(FixedPower, OneToAnyExponentIsExactlyOne) {
  for (float y : tableExponents()) {
    EXPECT_EQ(powerdetail::fixedFastPower(tablesFor(y), 1.0), 1.0) << y;
    EXPECT_EQ(powerdetail::fixedPower(tablesFor(y), 1.0f), 1.0f) << y;
  }
}

// Exponent 0 and beyond the tables' range: no tables, exactPower itself.
TEST(FixedPower, ExponentsBeyondTheTablesTakeExactPower) {
  for (float y : {0.0f, -0.0f, std::nextafter(powerdetail::fixedExponentLimit, INFINITY), -17.0f, 32.0f, 40.0f}) {
    powerdetail::FixedPowerTables t{};
    t.setExponent(y);
    EXPECT_FALSE(t.usable) << y;
    for (float x : {0x1p-140f, 0.3f, 1.0f, 7.5f, 0x1p100f})
      EXPECT_EQ(std::bit_cast<uint32_t>(powerdetail::fixedPower(t, x)), std::bit_cast<uint32_t>(exactPower(x, y)))
          << x << " ^ " << y;
  }
}

// Every form of the vectorised tables' path against the scalar one, lane by
// lane, as the old path's forms are checked above.
ScalarLane fixedLane(float x, float y) {
  bool const valid = x > 0.0f && x < INFINITY;
  double const w = valid ? powerdetail::fixedFastPower(tablesFor(y), x) : 0.0;
  return {w, valid && (powerdetail::farFromMidpoint(w) || w < 0x1p-151 || w > 0x1p129)};
}
template <class D>
LanePowers tableLanes(float const *x, float y) {
  return fixedLanePowers<D>(x, tablesFor(y));
}
LanePowers wideTableLanes(float const *x, float y) { return wideFixedLanePowers(x, tablesFor(y)); }

TEST(FixedPower, LanesAgreeWithTheScalarPathInEveryForm) {
  LaneForm const forms[] = {
      {"two lanes", 2, &tableLanes<powerlanes::D2>, true, fixedLane},
      {"twin of two lanes", 4, &tableLanes<powerlanes::Twin<powerlanes::D2>>, true, fixedLane},
      {"twin of four lanes", 8, &wideTableLanes, wideLanesAvailable(), fixedLane},
  };
  std::vector<float> const all = tableExponents();
  std::vector<float> exponents;
  for (size_t n = 0; n < all.size(); n += 3) exponents.push_back(all[n]);
  exponents.insert(exponents.end(), all.end() - 12, all.end());
  for (LaneForm const &form : forms) {
    SCOPED_TRACE(form.name);
    std::optional<FormTallies> const tallies = sweepAndEdges(form, exponents);
    if (!tallies) continue;
    auto const &[sweep, edges] = *tallies;
    std::printf("%s: %lld lanes swept (%lld undecided), %lld at edge bases\n", form.name, sweep.lanes, sweep.undecided,
                edges.lanes);
    for (LaneTally const *t : {&sweep, &edges}) {
      EXPECT_EQ(t->mismatches, 0);
      EXPECT_EQ(t->referenceUndecided, 0);
    }
    EXPECT_GT(sweep.lanes, 300000);
    EXPECT_LT(sweep.undecided * 100, sweep.lanes);
  }
}

}  // namespace
