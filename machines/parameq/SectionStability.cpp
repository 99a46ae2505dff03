#include "SectionStability.h"

namespace {

using namespace sectionStability;

// A normalised section in double: b0 + b1 x + b2 x^2 over 1 + a1 x + a2 x^2.
struct Section {
  double b0, b1, b2, a1, a2;
};

Section rounded(Section const &s) {
  return {double(float(s.b0)), double(float(s.b1)), double(float(s.b2)), double(float(s.a1)), double(float(s.a2))};
}

bool ringsOut(Section const &s) { return sectionStability::ringsOut({1.0f, float(s.a1), float(s.a2)}); }

// The edge margin is met in `s` as rounded to single precision.
bool clearOfEdges(Section const &s) {
  double const a1 = double(float(s.a1)), a2 = double(float(s.a2));
  return std::fabs(a1) <= 1.0 + a2 - edgeMargin;
}

// The response scaled in frequency by `factor` about the edge z = side (1 or
// -1): with y = side z - 1 each polynomial c0 z^2 + c1 z + c2 becomes
// c0 y^2 + S y + P with P its value at the edge, and the scaled one
// c0 y^2 + factor S y + factor^2 P, so that the new response at y is the old
// one at y / factor, and the gain at the edge is kept.
Section scaledAboutEdge(Section const &s, double side, double factor) {
  auto scale = [&](double c0, double c1, double c2, double &n1, double &n2) {
    double const slope = 2.0 * c0 + side * c1;
    double const edge = c0 + side * c1 + c2;
    n1 = side * (factor * slope - 2.0 * c0);
    n2 = c0 - factor * slope + factor * factor * edge;
  };
  Section t = s;
  scale(s.b0, s.b1, s.b2, t.b1, t.b2);
  scale(1.0, s.a1, s.a2, t.a1, t.a2);
  return t;
}

// Poles and zeros pulled in along their radii by `factor`: the response on the
// unit circle is the old one on the circle of radius 1 / factor.
Section scaledRadially(Section const &s, double factor) {
  return {s.b0, s.b1 * factor, s.b2 * factor * factor, s.a1 * factor, s.a2 * factor * factor};
}

// The largest float not above x (x positive and finite).
float floatAtMost(double x) {
  float const f = float(x);
  return double(f) > x ? std::nextafter(f, 0.0f) : f;
}

}  // namespace

void keepRingingOut(BiquadSection &stored, double b0, double b1, double b2, double a0, double a1, double a2) {
  float const storedA1 = stored.a.a1, storedA2 = stored.a.a2;
  if (!std::isfinite(storedA1) || !std::isfinite(storedA2)) {
    stored.b = {1.0f, 0.0f, 0.0f};
    stored.a = {1.0f, 0.0f, 0.0f};
    return;
  }
  double const side = storedA1 <= 0.0f ? 1.0 : -1.0;  // the edge nearest the poles
  Section const design = {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
  double const edgeGain = (design.b0 + side * design.b1 + design.b2) / (1.0 + side * design.a1 + design.a2);
  double const designEdge = 1.0 + side * design.a1 + design.a2;

  // From the design, in a few passes: scale it up in frequency until its
  // rounded denominator keeps the edge margin, then pull its poles in until
  // they keep the radius margin. Each pass asks a little more at the edge.
  Section s = design;
  double const radius = 1.0 - radiusMargin;
  for (int pass = 0; pass < 8 && !ringsOut(s); ++pass) {
    if (!clearOfEdges(s) && designEdge > 0.0) {
      double const wanted = edgeMargin + double(pass) * u;
      double const factor = std::sqrt(wanted / designEdge);
      if (factor > 1.0) s = scaledAboutEdge(design, side, factor);
    }
    if (std::fabs(double(float(s.a2))) > radius) s = scaledRadially(s, std::sqrt(radius / std::fabs(s.a2)));
  }
  Section f = rounded(s);
  if (std::fabs(f.a2) > radius) f.a2 = std::copysign(radius, f.a2);
  if (std::fabs(f.a1) > 1.0 + f.a2 - edgeMargin)
    f.a1 = std::copysign(double(floatAtMost(1.0 + f.a2 - edgeMargin)), f.a1);

  if (stored.b.b0 == storedA2 && stored.b.b1 == storedA1 && stored.b.b2 == 1.0f) {
    stored.b = {float(f.a2), float(f.a1), 1.0f};  // an all-pass stays one
  } else {
    // b2 takes up what rounding left at the edge: there the gain is the design's.
    double const atEdge = std::isfinite(edgeGain) ? edgeGain * (1.0 + side * f.a1 + f.a2) : f.b0 + side * f.b1 + f.b2;
    stored.b = {float(f.b0), float(f.b1), float(atEdge - f.b0 - side * f.b1)};
  }
  stored.a.a1 = float(f.a1);
  stored.a.a2 = float(f.a2);
}
