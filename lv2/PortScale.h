// How a control port shows one machine parameter, worked out from the
// machine's own value texts: in the unit the texts give (Hz, dB, ms, ticks, a
// ratio, or a plain number), as a toggle, as a list of named values, or as the
// raw value itself when the texts give nothing better.
//
// A raw value's port value is the number its text shows, so the port's range
// and default are the numbers of the end and default texts. A port value picks
// the raw value that number picks on machine-host's command line: the lowest
// raw value of the text whose number is nearest (TextNumbers::nearest). An
// infinite end ("-Inf. dB", "1:inf") stands one step beyond its neighbour, as
// a labelled point. A ratio scale with an infinite top keeps to the ratios
// compressors are set to (up to about 1:100): the "1:inf" point stands one
// step beyond the last of those, and the ratios above it are left to the
// command line.
#pragma once

#include <cmath>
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
  // Allocates nothing: audio threads call it.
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
  std::vector<float> values_;  // one per raw value
  std::vector<std::string> labels_;
  TextNumbers numbers_{{}};
  // Number scales with an infinite end: port values beyond these go to it.
  float lowBelow_ = -HUGE_VALF, highAbove_ = HUGE_VALF;
};
