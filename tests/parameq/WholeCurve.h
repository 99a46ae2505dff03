// What the equaliser's threads tests ask of every curve a paint may read.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "ParamEQ.h"

// A curve as a paint may draw it: 0 at the left and right ends on the 0 dB line,
// x finite and never decreasing, no NaN. A torn curve breaks the counts, the ends
// or the order. Two things a whole curve may show: y = -inf where a stack of
// low- or high-pass bands (the wheel steps types) underflows the single-precision
// product, and an extra point one rounding below the grid point before it when a
// band sits on a grid frequency (the two x come from different formulas).
inline ::testing::AssertionResult wholeCurve(ParamEQGraph const &g) {
  if (g.gridPointCount != 150 || g.extraPointCount < 0 || g.extraPointCount > 16)
    return ::testing::AssertionFailure() << "counts " << g.gridPointCount << " " << g.extraPointCount;
  int const last = g.gridPointCount + g.extraPointCount + 1;
  if (g.points[0].x != 0.0f || g.points[0].y != 0.0f) return ::testing::AssertionFailure() << "point 0";
  if (g.points[last].x != 1.0f || g.points[last].y != 0.0f) return ::testing::AssertionFailure() << "closing point";
  for (int p = 1; p < last; ++p) {
    if (!std::isfinite(g.points[p].x) || std::isnan(g.points[p].y))
      return ::testing::AssertionFailure() << "point " << p << " is (" << g.points[p].x << ", " << g.points[p].y << ")";
    if (g.points[p].x < g.points[p - 1].x - 1e-6f)
      return ::testing::AssertionFailure() << "point " << p << " goes back";
  }
  return ::testing::AssertionSuccess();
}
