// One second-order recursive section in transposed direct form II, single
// precision.
//
// A section owns six coefficients and two state words, and runs with whatever
// coefficient triples its two references name: its own by default, or another
// section's (runOn), so that the right channel of a band filters with the left
// channel's design while keeping its own state. A design writes the owning
// section's coefficients and then calls normalize(); a section that runs on
// another one's coefficients never has its own read.
//
// Sections hold references into themselves (or their owner), so they cannot be
// copied; they live as members of the record that uses them.
#pragma once

#include <cmath>

struct Numerator {
  float b0, b1, b2;
};

struct Denominator {
  float a0, a1, a2;
};

// The five coefficients the recursion reads, taken out of a normalised section
// (a0 is 1 and not read). Per-sample loops hold them in locals.
struct BiquadTaps {
  float b0, b1, b2, a1, a2;
};

// y = b0 x + z1; z1 = b1 x + z2 - a1 y; z2 = b2 x - a2 y, in this order and
// width, so the new z1 uses the old z2.
inline float runBiquad(BiquadTaps const &t, float &z1, float &z2, float x) {
  float const y = t.b0 * x + z1;
  z1 = t.b1 * x + z2 - t.a1 * y;
  z2 = t.b2 * x - t.a2 * y;
  return y;
}

class BiquadSection {
 public:
  float z1 = 0.0f, z2 = 0.0f;
  Numerator b{1.0f, 0.0f, 0.0f};
  Denominator a{1.0f, 0.0f, 0.0f};
  Numerator const *numerator = &b;
  Denominator const *denominator = &a;

  BiquadSection() = default;
  BiquadSection(BiquadSection const &) = delete;
  BiquadSection &operator=(BiquadSection const &) = delete;

  // Called at the end of every design: the plain section keeps what was written,
  // a NormalizedBiquad divides it by a0. Not virtual, so that a design inlines
  // it and keeps the results in registers for the checks that follow.
  void normalize() {
    if (dividesByA0) divideByA0();
  }

  // Runs from now on with `owner`'s coefficients (its own stay at the identity).
  void runOn(BiquadSection const &owner) {
    numerator = &owner.b;
    denominator = &owner.a;
  }

  BiquadTaps taps() const { return {numerator->b0, numerator->b1, numerator->b2, denominator->a1, denominator->a2}; }

  float filter(float x) { return runBiquad(taps(), z1, z2, x); }

  void clear() {
    z1 = 0.0f;
    z2 = 0.0f;
  }

  // Takes back the state a sample loop kept in locals; a state that is no longer
  // finite is cleared, so the next finite input filters as after a fresh start.
  void keep(float newZ1, float newZ2) {
    bool const finite = std::isfinite(newZ1) && std::isfinite(newZ2);
    z1 = finite ? newZ1 : 0.0f;
    z2 = finite ? newZ2 : 0.0f;
  }

 protected:
  bool dividesByA0 = false;

 private:
  // The reciprocal and the products in double, each result rounded to single.
  void divideByA0() {
    double const r = 1.0 / double(a.a0);
    a.a1 = float(double(a.a1) * r);
    a.a2 = float(double(a.a2) * r);
    b.b0 = float(double(b.b0) * r);
    b.b1 = float(double(b.b1) * r);
    b.b2 = float(double(b.b2) * r);
    a.a0 = 1.0f;
  }
};

// The section every band and the two-pole filter use: normalize() divides the
// design by a0, with the reciprocal and the products in double and each result
// rounded to single.
class NormalizedBiquad : public BiquadSection {
 public:
  NormalizedBiquad() { dividesByA0 = true; }
};
