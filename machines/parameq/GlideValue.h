// A geometric glide of one value: every step multiplies `current` by `factor`
// until it reaches `target`, so the value moves by a constant ratio per step
// (linearly in octaves for a frequency, in decibels for a gain).
//
// `T` is the width the value is kept in: float in the parametric equaliser,
// double in the two-pole filter and the linear-phase equaliser. The factor is
// (target / current)^(1 / steps) with the quotient in T and the power in double,
// stored in T. `steps` need not be whole; the step that would pass the target
// lands on it exactly. With `steps` 0 the factor is infinite or 0, and the next
// step lands.
#pragma once

#include <cmath>

template <typename T>
class GlideValue {
 public:
  T current = T(1);
  T target = T(1);
  T factor = T(1);
  T steps = T(1);

  virtual ~GlideValue() = default;

  void refactor() { factor = T(std::pow(double(target / current), 1.0 / double(steps))); }
  void retarget(T value) {
    target = value;
    refactor();
  }
  // A count that is not positive (a host's tick length of 0 or less) lands at
  // the next step.
  void restep(T count) {
    steps = count > T(0) ? count : T(0);
    refactor();
  }
  void jumpTo(T value) {
    current = value;
    target = value;
  }
  void land() { current = target; }

  // One glide step; true when `current` moved. A factor that rounded to 1 (a
  // tiny ratio over very many steps) moves nothing, so it reports nothing.
  bool step() {
    if (current == target) return false;
    bool const rising = current < target;
    T const next = current * factor;
    T const previous = current;
    current = (rising ? next > target : next < target) ? target : next;
    return current != previous;
  }
};
