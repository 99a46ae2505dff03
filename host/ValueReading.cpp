#include "ValueReading.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "MachineLibrary.h"

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower((unsigned char)text[i]) != std::tolower((unsigned char)prefix[i])) return false;
  return true;
}

bool sameNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && startsWithNoCase(a, b); }

struct UnitWord {
  char const *word;
  PortUnit unit;
  double scale;
};
constexpr UnitWord unitWords[] = {{"Hz", PortUnit::hertz, 1.0},         {"kHz", PortUnit::hertz, 1000.0},
                                  {"dB", PortUnit::decibel, 1.0},       {"ms", PortUnit::millisecond, 1.0},
                                  {"s", PortUnit::millisecond, 1000.0}, {"ticks", PortUnit::ticks, 1.0},
                                  {"%", PortUnit::percent, 1.0}};
// Reads `rest` as readValueText does; `typed` takes units in any case.
ValueReading read(std::string_view rest, bool typed) {
  ValueReading reading;
  auto skipSpaces = [&] {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  };
  skipSpaces();
  bool ratio = false;
  if (rest.starts_with("1:")) {
    ratio = true;
    rest.remove_prefix(2);
  }
  bool negative = false;
  if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  double number = 0.0;
  int decimals = 0;
  if (startsWithNoCase(rest, "inf")) {
    number = std::numeric_limits<double>::infinity();
    rest.remove_prefix(3);
    if (rest.starts_with(".")) rest.remove_prefix(1);
  } else {
    if (rest.empty() || !std::isdigit((unsigned char)rest.front())) return reading;
    auto const [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    if (error != std::errc()) return reading;
    std::string_view const digits(rest.data(), std::size_t(end - rest.data()));
    if (digits.find_first_of("eE") != std::string_view::npos) return reading;
    std::size_t const point = digits.find('.');
    decimals = point == std::string_view::npos ? 0 : int(digits.size() - point - 1);
    rest.remove_prefix(digits.size());
  }
  skipSpaces();
  // The unit is the next word; anything after it in brackets is a remark.
  std::size_t const wordEnd = std::min(rest.find(' '), rest.size());
  std::string_view const word = rest.substr(0, wordEnd);
  rest.remove_prefix(wordEnd);
  skipSpaces();
  if (!rest.empty() && rest.front() != '(') return reading;
  double scale = 1.0;
  if (ratio) {
    if (!word.empty()) return reading;
    reading.unit = PortUnit::ratio;
  } else if (!word.empty()) {
    auto const found = std::find_if(std::begin(unitWords), std::end(unitWords), [&](UnitWord const &u) {
      return typed ? sameNoCase(word, u.word) : word == u.word;
    });
    if (found == std::end(unitWords)) return reading;
    reading.unit = found->unit;
    scale = found->scale;
  }
  reading.isNumber = true;
  reading.number = (negative ? -number : number) * scale;
  reading.halfStep = 0.5 * std::pow(10.0, -decimals) * scale;
  return reading;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// A text that starts as a number does, whatever follows it.
bool startsAsNumber(std::string_view text) {
  text = trimmed(text);
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  return (!text.empty() && (std::isdigit((unsigned char)text.front()) || text.front() == '.')) ||
         startsWithNoCase(text, "inf");
}

// A machine's text as a message quotes it: without its bracketed remark.
std::string shown(std::string const &text) {
  std::string_view const plain = trimmed(std::string_view(text).substr(0, text.find('(')));
  return std::string(plain);
}

}  // namespace

ValueReading readValueText(std::string const &text) { return read(text, false); }

ValueReading readTypedValue(std::string const &text) {
  // "4:1" is the ratio "1:4" written the other way round.
  std::string_view const plain = trimmed(text);
  if (std::size_t const colon = plain.find(':'); colon != std::string_view::npos &&
                                                 trimmed(plain.substr(colon + 1)) == "1" &&
                                                 trimmed(plain.substr(0, colon)) != "1")
    return read("1:" + std::string(trimmed(plain.substr(0, colon))), true);
  return read(plain, true);
}

char const *unitName(PortUnit unit) {
  switch (unit) {
    case PortUnit::hertz: return "Hz";
    case PortUnit::decibel: return "dB";
    case PortUnit::millisecond: return "ms";
    case PortUnit::ticks: return "ticks";
    case PortUnit::ratio: return "1:x";
    case PortUnit::percent: return "%";
    default: return "";
  }
}

int chooseRaw(std::string const &name, int lowest, std::vector<std::string> const &texts, std::string const &typed) {
  std::string_view const wanted = trimmed(typed);
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (sameNoCase(trimmed(texts[i]), wanted)) return lowest + int(i);
  std::vector<ValueReading> readings(texts.size());
  std::vector<PortUnit> units;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    readings[i] = readValueText(texts[i]);
    if (readings[i].isNumber && std::find(units.begin(), units.end(), readings[i].unit) == units.end())
      units.push_back(readings[i].unit);
  }
  std::string unitList;
  for (PortUnit u : units)
    unitList += std::string(unitList.empty() ? "" : " or ") + (u == PortUnit::none    ? "plain numbers"
                                                               : u == PortUnit::ratio ? "ratios (1:x)"
                                                                                      : unitName(u));
  std::string const given = "'" + typed + "'";
  ValueReading const reading = readTypedValue(typed);
  if (!reading.isNumber) {
    if (startsAsNumber(wanted))
      throw HostError("unknown unit in " + given + (units.empty() ? "" : ": " + name + " takes " + unitList));
    if (!units.empty()) throw HostError(name + " has no value " + given + ": it takes " + unitList);
    std::string words;
    for (std::size_t i = 0; i < texts.size() && i < 32; ++i) words += (i ? ", " : "") + shown(texts[i]);
    throw HostError(name + " has no value " + given + " (its values: " + words + (texts.size() > 32 ? ", ..." : "") +
                    ")");
  }
  // The nearest number in the unit, ties to the lower raw value; the texts'
  // range in the unit, widened by the half step of its end texts.
  int nearest = -1, least = -1, most = -1;
  double nearestDistance = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < readings.size(); ++i) {
    ValueReading const &r = readings[i];
    if (!r.isNumber || r.unit != reading.unit) continue;
    int const k = int(i);
    if (least < 0 || r.number < readings[std::size_t(least)].number) least = k;
    if (most < 0 || r.number > readings[std::size_t(most)].number) most = k;
    double const distance = r.number == reading.number ? 0.0 : std::fabs(r.number - reading.number);
    // Distances that differ only by the rounding of decimal texts are a tie.
    if (nearest < 0 || distance < nearestDistance - 1e-9 * std::max(1.0, std::fabs(reading.number)))
      nearest = k, nearestDistance = distance;
  }
  if (nearest < 0)
    throw HostError(name + " takes " + (unitList.empty() ? "no numbers" : unitList) + ", not " +
                    (reading.unit == PortUnit::none ? std::string("a plain number") : unitName(reading.unit)) + " (" +
                    given + ")");
  ValueReading const &low = readings[std::size_t(least)], &high = readings[std::size_t(most)];
  if (reading.number < low.number - low.halfStep || reading.number > high.number + high.halfStep)
    throw HostError(name + " takes " + shown(texts[std::size_t(least)]) + " to " + shown(texts[std::size_t(most)]) +
                    ", not " + std::string(wanted));
  return lowest + nearest;
}
