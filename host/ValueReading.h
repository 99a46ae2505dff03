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

// The raw value among lowest.. (texts[i] is the text of lowest + i) that
// `typed` names: the lowest raw value whose text is `typed` (in any case,
// surrounding spaces aside), else the one whose number in the same unit is
// nearest, ties to the lower raw value. Throws HostError, naming the parameter
// `name`, for a number beyond the texts' range (giving the range in their
// unit), a unit no text has, and a word no text has.
int chooseRaw(std::string const &name, int lowest, std::vector<std::string> const &texts, std::string const &typed);
