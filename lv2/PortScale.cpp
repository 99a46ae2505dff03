#include "PortScale.h"

#include <algorithm>
#include <cmath>
#include <set>

PortScale::PortScale(int lowest, int highest, bool isSwitch, std::function<std::string(int)> const &text)
    : lowest_(lowest), highest_(highest) {
  std::size_t const count = std::size_t(highest - lowest + 1);
  labels_.assign(count, std::string());
  if (isSwitch) {
    kind_ = PortKind::toggle;
    values_ = {0.0f, 1.0f};
    return;
  }
  std::vector<std::string> texts(count);
  std::vector<ValueReading> readings(count);
  for (std::size_t i = 0; i < count; ++i) {
    texts[i] = text(lowest + int(i));
    readings[i] = readValueText(texts[i]);
  }

  bool const allWords = std::none_of(readings.begin(), readings.end(), [](auto const &r) { return r.isNumber; });
  if (allWords) {
    std::set<std::string> const distinct(texts.begin(), texts.end());
    fallBackToRaw();
    if (distinct.size() == count && !distinct.count("") && count <= 64) {
      kind_ = PortKind::enumeration;
      labels_ = texts;
    }
    return;
  }
  bool const allNumbers = std::all_of(readings.begin(), readings.end(), [](auto const &r) { return r.isNumber; });
  PortUnit const unit = readings.front().unit;
  bool const oneUnit =
      allNumbers && std::all_of(readings.begin(), readings.end(), [&](auto const &r) { return r.unit == unit; });
  if (!oneUnit || count < 2) {
    fallBackToRaw();
    return;
  }

  // Finite numbers that never fall; only the ends may be infinite.
  std::vector<double> numbers(count);
  for (std::size_t i = 0; i < count; ++i) numbers[i] = readings[i].number;
  bool const lowInfinite = std::isinf(numbers.front()) && numbers.front() < 0;
  bool const highInfinite = std::isinf(numbers.back()) && numbers.back() > 0;
  std::size_t const first = lowInfinite ? 1 : 0, last = highInfinite ? count - 2 : count - 1;
  if (first + 1 > last) {
    fallBackToRaw();
    return;
  }
  for (std::size_t i = first; i <= last; ++i)
    if (!std::isfinite(numbers[i]) || (i > first && numbers[i] < numbers[i - 1])) {
      fallBackToRaw();
      return;
    }

  // Equal texts share out the interval their text rounds from.
  std::vector<double> spread(numbers);
  for (std::size_t a = first; a <= last;) {
    std::size_t b = a;
    while (b + 1 <= last && numbers[b + 1] == numbers[a]) ++b;
    std::size_t const k = b - a + 1;
    if (k > 1) {
      double const h = readings[a].halfStep;
      for (std::size_t i = 0; i < k; ++i) spread[a + i] = numbers[a] - h + 2.0 * h * (double(i) + 0.5) / double(k);
    }
    a = b + 1;
  }
  logarithmic_ = spread[first] > 0.0 && [&] {
    std::size_t const mid = (first + last) / 2;
    double const logMid = std::log(spread[mid]);
    double const geometric = 0.5 * (std::log(spread[first]) + std::log(spread[last]));
    double const arithmetic = std::log(0.5 * (spread[first] + spread[last]));
    return std::fabs(logMid - geometric) < std::fabs(logMid - arithmetic);
  }();
  // An infinite end stands one step of the scale beyond its neighbour.
  auto beyond = [&](double edge, double inner) { return logarithmic_ ? edge * (edge / inner) : edge + (edge - inner); };
  if (lowInfinite) {
    spread[0] = beyond(spread[1], spread[2]);
    labels_[0] = texts[0];
  }
  if (highInfinite) {
    spread[count - 1] = beyond(spread[count - 2], spread[count - 3]);
    labels_[count - 1] = texts[count - 1];
  }

  values_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    values_[i] = float(spread[i]);
    if (!std::isfinite(values_[i]) || (i > 0 && !(values_[i] > values_[i - 1]))) {
      fallBackToRaw();
      return;
    }
  }
  kind_ = PortKind::number;
  unit_ = unit;
}

void PortScale::fallBackToRaw() {
  kind_ = PortKind::raw;
  unit_ = PortUnit::none;
  logarithmic_ = false;
  labels_.assign(std::size_t(highest_ - lowest_ + 1), std::string());
  values_.resize(std::size_t(highest_ - lowest_ + 1));
  for (std::size_t i = 0; i < values_.size(); ++i) values_[i] = float(lowest_ + int(i));
}

float PortScale::value(int raw) const { return values_[std::size_t(std::clamp(raw, lowest_, highest_) - lowest_)]; }

int PortScale::raw(float value) const {
  if (std::isnan(value)) return -1;
  if (kind_ == PortKind::toggle) return value >= 0.5f ? 1 : 0;
  auto const above = std::lower_bound(values_.begin(), values_.end(), value);
  if (above == values_.begin()) return lowest_;
  if (above == values_.end()) return highest_;
  auto const below = above - 1;
  // Ties go to the lower raw value.
  bool const lower = double(value) - double(*below) <= double(*above) - double(value);
  return lowest_ + int((lower ? below : above) - values_.begin());
}
