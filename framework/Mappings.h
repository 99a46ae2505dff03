// Mapping of a raw parameter slot value to a physical value.
//
// Every mapping interpolates between `atMin` (at the parameter's MinValue) and
// `atMax` (at MaxValue) with t = (v - MinValue) / (MaxValue - MinValue) formed in
// double, so MaxValue + 1 extrapolates (the value texts rely on it). `current`
// remembers the raw value last taken from the slot.
#pragma once

#include <cmath>

#include "MachineInterface.h"

struct parameterMapping {
  CMachineParameter const *param = nullptr;
  int current = 0;
  double atMax = 0.0;
  double atMin = 0.0;

  double position(int v) const { return double(v - param->MinValue) / double(param->MaxValue - param->MinValue); }
  void setup(CMachineParameter const *p, double lo, double hi) {
    param = p;
    atMin = lo;
    atMax = hi;
  }
};

struct parameterLin : parameterMapping {
  double map(int v) const { return atMin + position(v) * (atMax - atMin); }
};

struct parameterExp : parameterMapping {
  double map(int v) const { return atMin * std::pow(atMax / atMin, position(v)); }
};

// Curved through lo + curve*(hi - lo) at the middle of the raw range. `Curve` is the
// width in which a machine keeps the curve constant (float or double); the power
// itself is always taken in double.
template <typename Curve>
struct parameterCurve : parameterMapping {
  Curve curve = Curve(0.5);

  double map(int v) const {
    double const t = position(v);
    double const d = curve;
    double const span = atMax - atMin;
    if (d == 0.5) return atMin + t * span;
    if (d < 0.5) return atMin + span * t * std::pow(2.0 * d, 2.0 * (1.0 - t));
    return atMin + span * (1.0 - (1.0 - t) * std::pow(2.0 * (1.0 - d), 2.0 * t));
  }
};

// The same mappings with `setup` and `map` as virtual operations, in that order,
// as the freezer and the linear-phase equaliser hold them. setup of a curved
// mapping also sets its curve back to 0.5 (a straight line), which the machine
// then overrides.
template <class Mapping>
struct virtualMapping : Mapping {
  virtual void setup(CMachineParameter const *p, double lo, double hi) {
    Mapping::setup(p, lo, hi);
    if constexpr (requires(Mapping & m) { m.curve; }) this->curve = 0.5;
  }
  virtual double map(int v) const { return Mapping::map(v); }
};
