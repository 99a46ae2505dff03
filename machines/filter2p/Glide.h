// A geometric glide of one double-precision value: every step multiplies
// `current` by `factor` until it reaches `target`, so the value moves by a
// constant ratio per step (linearly in octaves for a frequency).
//
// `steps` is the glide length in steps and need not be whole; the step that
// would pass the target lands on it exactly. With `steps` 0 the factor is
// infinite or 0, and the next step lands.
#pragma once

#include <cmath>

struct GlideValue {
  double current = 1.0;
  double target = 1.0;
  double factor = 1.0;
  double steps = 1.0;

  void refactor() { factor = std::pow(target / current, 1.0 / steps); }
  void retarget(double value) {
    target = value;
    refactor();
  }
  void restep(double count) {
    steps = count;
    refactor();
  }
  void jumpTo(double value) {
    current = value;
    target = value;
  }

  // One glide step; true when `current` moved.
  bool step() {
    if (current == target) return false;
    bool const rising = current < target;
    double const next = current * factor;
    current = (rising ? next > target : next < target) ? target : next;
    return true;
  }
};
