// How a control port shows one machine parameter, worked out from the
// machine's own value texts: in the unit the texts give (Hz, dB, ms, ticks, a
// ratio, or a plain number), as a toggle, as a list of named values, or as the
// raw value itself when the texts give nothing better.
//
// Every raw value gets a port value of its own, increasing with the raw value,
// so each one a song can hold is reachable. Raw values whose texts read the
// same (four values that all read "200.0 Hz") share out the interval that the
// text rounds from; an infinite end ("-Inf. dB", "1:inf") stands one step
// beyond its neighbour. A port value maps back to the raw value whose port
// value is nearest, ties to the lower raw value.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ValueReading.h"

enum class PortKind { raw, toggle, enumeration, number };

class PortScale {
 public:
  // `text(raw)` for every raw value from `lowest` to `highest`.
  PortScale(int lowest, int highest, bool isSwitch, std::function<std::string(int)> const &text);

  PortKind kind() const { return kind_; }
  PortUnit unit() const { return unit_; }
  bool logarithmic() const { return logarithmic_; }
  int lowest() const { return lowest_; }
  int highest() const { return highest_; }

  float value(int raw) const;
  // The raw value for a port value; -1 for NaN (the caller keeps what it had).
  int raw(float value) const;
  // The texts of an enumeration's values, and the labels of infinite ends of a
  // number scale (empty where a value has none).
  std::string const &label(int raw) const { return labels_[std::size_t(raw - lowest_)]; }

 private:
  void fallBackToRaw();

  int lowest_, highest_;
  PortKind kind_ = PortKind::raw;
  PortUnit unit_ = PortUnit::none;
  bool logarithmic_ = false;
  std::vector<float> values_;  // one per raw value, strictly increasing
  std::vector<std::string> labels_;
};
