/*
 * Turns the value texts of one machine parameter into a port scale, then converts between raw
 * values and port values. The constructor reads each text once, settles on a toggle, a list of
 * names, a number scale or plain raw values, and fills the tables that value() and raw() later
 * look things up in. A parameter that fails a test for a number scale ends in fallBackToRaw(),
 * which also clears what earlier steps had set.
 */
#include "PortScale.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// The highest ratio a compressor's port travels to before its "1:inf" point.
constexpr double musicalRatio = 100.0;

}  // namespace

PortScale::PortScale(int lowest, int highest, bool isSwitch, std::function<std::string(int)> const &text)
    : lowest_(lowest), highest_(highest) {
  // Needs `highest` at or above `lowest`: the count is unsigned, and the code below takes the
  // first reading.
  std::size_t const count = std::size_t(highest - lowest + 1);
  labels_.assign(count, std::string());
  std::vector<std::string> texts(count);
  std::vector<ValueReading> readings(count);
  for (std::size_t i = 0; i < count; ++i) {
    texts[i] = text(lowest + int(i));
    readings[i] = readValueText(texts[i]);
  }
  bool const allWords = std::none_of(readings.begin(), readings.end(), [](auto const &r) { return r.isNumber; });
  std::set<std::string> const distinct(texts.begin(), texts.end());
  // Two values with the same text, or one with none, could not be told apart in a list.
  bool const named = allWords && distinct.size() == count && !distinct.count("");
  if (isSwitch) {
    // A switch whose two texts are words ("Hard", "Soft") lists those words.
    kind_ = named && count == 2 ? PortKind::enumeration : PortKind::toggle;
    if (kind_ == PortKind::enumeration) labels_ = texts;
    values_ = {0.0f, 1.0f};
    return;
  }
  if (allWords) {
    // The fallback runs first because a list also uses raw values as port values: names for 1 to 3
    // sit at 1, 2 and 3.
    fallBackToRaw();
    if (named && count <= 64) {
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
  // The finite numbers lie from `first` to `last`. With 128 texts and an infinite top, `last` is
  // 126.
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
  // The finite text the scale's travel ends at.
  std::size_t top = last;
  // For 1:50, 1:100, 1:200, 1:inf, `top` stops at 1:100. It never drops below `first + 1`, so two
  // points remain.
  if (highInfinite && unit == PortUnit::ratio)
    while (top > first + 1 && numbers[top] > musicalRatio) --top;
  if (!(numbers[top] > numbers[first])) {
    fallBackToRaw();
    return;
  }
  // The middle text decides: between 20 and 20000, a middle near 632 (geometric mean) means
  // logarithmic, one near 10010 linear. Zero or negative numbers have no logarithm.
  logarithmic_ = numbers[first] > 0.0 && [&] {
    std::size_t const mid = (first + top) / 2;
    double const logMid = std::log(numbers[mid]);
    double const geometric = 0.5 * (std::log(numbers[first]) + std::log(numbers[top]));
    double const arithmetic = std::log(0.5 * (numbers[first] + numbers[top]));
    return std::fabs(logMid - geometric) < std::fabs(logMid - arithmetic);
  }();
  // An infinite end stands one step of the scale (to the next other text)
  // beyond its neighbour; port values past halfway to it go to it.
  auto beyond = [&](double edge, double inner) { return logarithmic_ ? edge * (edge / inner) : edge + (edge - inner); };
  auto halfway = [&](double a, double b) { return logarithmic_ ? std::sqrt(a * b) : 0.5 * (a + b); };
  values_.resize(count);
  for (std::size_t i = 0; i < count; ++i) values_[i] = float(numbers[i]);
  if (lowInfinite) {
    // Repeated numbers are skipped, or the step would be zero. The loop ends because the number at
    // `top` is larger.
    std::size_t inner = first + 1;
    while (numbers[inner] == numbers[first]) ++inner;
    double const end = beyond(numbers[first], numbers[inner]);
    values_[0] = float(end);
    lowBelow_ = float(halfway(end, numbers[first]));
    labels_[0] = texts[0];
  }
  if (highInfinite) {
    std::size_t inner = top - 1;
    while (numbers[inner] == numbers[top]) --inner;
    // Linear ends of 59 and 60 put this point at 61 and the limit at 60.5; logarithmic 50 and 100
    // give 200 and about 141.
    double const end = beyond(numbers[top], numbers[inner]);
    values_[count - 1] = float(end);
    highAbove_ = float(halfway(numbers[top], end));
    labels_[count - 1] = texts[count - 1];
  }
  // Narrowing to float can overflow or swallow the step, so the results are tested again.
  if (!std::all_of(values_.begin(), values_.end(), [](float v) { return std::isfinite(v); }) ||
      (lowInfinite && !(values_[0] < values_[first])) || (highInfinite && !(values_[count - 1] > values_[top]))) {
    fallBackToRaw();
    return;
  }
  numbers_ = TextNumbers(texts);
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
  if (kind_ == PortKind::number) {
    // Without infinite ends these limits are themselves infinite, so neither test can hold.
    if (value < lowBelow_) return lowest_;
    if (value > highAbove_) return highest_;
    // As the command line chooses for that number.
    return lowest_ + numbers_.nearest(double(value), unit_);
  }
  // Raw and list scales search their ascending values: 2.5 lies equally far from 2 and 3 and gives
  // 2.
  auto const above = std::lower_bound(values_.begin(), values_.end(), value);
  if (above == values_.begin()) return lowest_;
  if (above == values_.end()) return highest_;
  auto const below = above - 1;
  // Ties go to the lower raw value.
  bool const lower = double(value) - double(*below) <= double(*above) - double(value);
  return lowest_ + int((lower ? below : above) - values_.begin());
}
