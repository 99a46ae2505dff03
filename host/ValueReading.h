// Value texts as machines write them ("200.0 Hz", "-Inf. dB", "1:4.00",
// "23 ms (1028)") and as people type them ("200hz", "1.2kHz", "4:1"), read as
// a number in a unit; and the raw value of a parameter that a typed text names.
#pragma once

#include <string>
#include <vector>

enum class PortUnit { none, hertz, decibel, millisecond, ticks, ratio, percent };

// A value text read as a number and a unit; `decimals` counts the digits after
// the point as written (after scaling to the base unit: "1.4367 kHz" is
// 1436.7 Hz written to 0.1 Hz, so its half step is 0.05).
struct ValueReading {
  bool isNumber = false;
  double number = 0.0;
  double halfStep = 0.0;
  PortUnit unit = PortUnit::none;
};
// A machine's text: units as the machines write them.
ValueReading readValueText(std::string const &text);
// A typed text: units in any case, with or without a space after the number,
// and a ratio written either way round ("1:4" or "4:1").
ValueReading readTypedValue(std::string const &text);

// The unit's name in messages ("Hz", "dB", ...; "" for none).
char const *unitName(PortUnit unit);

// The numbers of a parameter's texts (texts[i] is the text of raw value
// lowest + i), for finding the raw value a number names.
class TextNumbers {
 public:
  explicit TextNumbers(std::vector<std::string> const &texts);
  ValueReading const &reading(std::size_t i) const { return readings_[i]; }
  std::size_t size() const { return readings_.size(); }
  // The units the texts' numbers are in, in the order the texts first give them.
  std::vector<PortUnit> const &units() const { return units_; }
  // The index of the text whose number in `unit` is nearest `number`, ties
  // (and equal texts) to the lowest index; -1 when no text is in `unit`.
  int nearest(double number, PortUnit unit) const;

 private:
  std::vector<ValueReading> readings_;
  std::vector<PortUnit> units_;
  bool ordered_ = false;  // all in one unit and never falling: nearest() searches by halves
};

// The raw value among lowest.. (texts[i] is the text of lowest + i) that
// `typed` names, as a musician writes values:
// - "#200" or "0xC8": the raw value itself;
// - a text of the parameter, in any case (the lowest raw value that has it);
// - for a switch, also on/off, yes/no, true/false; for a parameter whose texts
//   are all words, also a word's index from 0;
// - a number, with or without a unit: a plain number is in the unit of the
//   texts; the raw value whose number is nearest, ties to the lower raw value.
// Anything after a " #" is a remark ("#49517   # 3972.7 Hz"). Throws HostError,
// naming the parameter `name`, for a value beyond the texts' range (giving the
// range as texts), a unit no text has, and a word no text has.
int chooseRaw(std::string const &name, int lowest, std::vector<std::string> const &texts, std::string const &typed,
              bool isSwitch = false);
