// The vectorised fast path of the power (PowerLanes.h) in each form a machine
// runs, lane by lane in plain arrays, so that one test can hold them all
// although the AVX2 form must be compiled apart (LanePowersWide.cpp).
#pragma once

#include "PowerLanes.h"

constexpr int maxLanes = 8;

// Lane l's double result and whether the lane is decided, for lanes 0 .. n - 1.
struct LanePowers {
  double value[maxLanes];
  bool decided[maxLanes];
};

// The bases x[0 .. lanes of D - 1] as lanes of D, and a result's lanes in
// plain arrays.
template <class D>
D basesOf(float const *x) {
  static_assert(powerlanes::lanesOf<D> <= maxLanes);
  return powerlanes::gather<D>([&](int l) { return double(x[l]); });
}
template <class D>
LanePowers unpack(powerlanes::Powers<D> const &r) {
  LanePowers out{};
  for (int l = 0; l < powerlanes::lanesOf<D>; ++l) {
    out.value[l] = powerlanes::lane(r.value, l);
    out.decided[l] = powerlanes::lane(r.decided, l) != 0;
  }
  return out;
}

// fastPowers over the lane type D (a vector, or a Twin of two), from the bases
// x[0 .. lanes of D - 1]. Instantiate a D only in a translation unit built for
// its instruction set.
template <class D>
LanePowers lanePowers(float const *x, double y) {
  return unpack(powerlanes::fastPowers(basesOf<D>(x), y));
}

// fixedPowers over D with the tables' series degree.
template <class D>
LanePowers fixedLanePowers(float const *x, powerdetail::FixedPowerTables const &t) {
  if (t.degree == powerdetail::smallDegree)
    return unpack(powerlanes::fixedPowers<powerdetail::smallDegree>(basesOf<D>(x), t));
  return unpack(powerlanes::fixedPowers<powerdetail::fixedDegree>(basesOf<D>(x), t));
}

// The compressor's and expander's eight-lane form (two vectors of four,
// AVX2), and whether this processor can run it.
bool wideLanesAvailable();
LanePowers wideLanePowers(float const *x, double y);
LanePowers wideFixedLanePowers(float const *x, powerdetail::FixedPowerTables const &t);
