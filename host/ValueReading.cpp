/*
 * Reads value texts as a number, a unit and a half step, and finds the raw value that a typed text
 * names. chooseRaw tries the forms in a fixed order and takes the first that fits: a raw value, a
 * text of the parameter, a switch word, an index, then a number. For numbers, TextNumbers reads
 * the parameter's texts with exact unit spelling, the typed text is read with units in any case,
 * and the nearest reading wins. A text that cannot be read comes back with isNumber false, while a
 * choice that fails throws HostError.
 */
#include "ValueReading.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "MachineLibrary.h"

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  // The casts matter: tolower is undefined for a negative char, which a byte above 127 can be.
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower((unsigned char)text[i]) != std::tolower((unsigned char)prefix[i])) return false;
  return true;
}

bool sameNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && startsWithNoCase(a, b); }

// `scale` brings a number to the base unit of its kind: kHz to hertz, seconds to milliseconds.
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
  // The early returns below hand this back with isNumber still false, so callers must test
  // isNumber before they use the other fields.
  ValueReading reading;
  auto skipSpaces = [&] {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  };
  skipSpaces();
  bool ratio = false;
  // A ratio is kept as the number after "1:", so "1:4.00" reads as 4 in PortUnit::ratio.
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
  // Takes "-Inf. dB" too: the sign is already gone, the point after the word is dropped, and " dB"
  // is left for the unit. `decimals` stays 0.
  if (startsWithNoCase(rest, "inf")) {
    number = std::numeric_limits<double>::infinity();
    rest.remove_prefix(3);
    if (rest.starts_with(".")) rest.remove_prefix(1);
  } else {
    // from_chars would itself accept a minus sign or "nan", so a digit is required first; this
    // also refuses a second sign, as in "--5".
    if (rest.empty() || !std::isdigit((unsigned char)rest.front())) return reading;
    auto const [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    if (error != std::errc()) return reading;
    std::string_view const digits(rest.data(), std::size_t(end - rest.data()));
    // from_chars takes "1e3" as 1000, but the digits after the point would then no longer give the
    // step of the number, so exponents are refused.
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
  // "23 ms (1028)" passes here, while "23 ms 5" is not a number.
  if (!rest.empty() && rest.front() != '(') return reading;
  double scale = 1.0;
  if (ratio) {
    // A ratio has no unit word: "1:4 dB" is refused.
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
  // Half of the last written digit, in the base unit: "2.5 s" has one decimal, so number is 2500
  // ms and halfStep is 0.5 * 0.1 * 1000 = 50 ms.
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
  // Without a bracket find() gives npos, and substr then takes the whole text.
  std::string_view const plain = trimmed(std::string_view(text).substr(0, text.find('(')));
  return std::string(plain);
}

}  // namespace

ValueReading readValueText(std::string const &text) { return read(text, false); }

ValueReading readTypedValue(std::string const &text) {
  // "4:1" is the ratio "1:4" written the other way round.
  std::string_view const plain = trimmed(text);
  // "4:1" is rewritten to "1:4" and "inf:1" to "1:inf"; "1:1" reads the same both ways and goes
  // straight to read(). The temporary string lives until read() returns, and the reading keeps no
  // view into it.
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

// Reads each text once. units_ collects the distinct units of the texts that are numbers, so it is
// empty when all of them are words.
TextNumbers::TextNumbers(std::vector<std::string> const &texts) : readings_(texts.size()) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    readings_[i] = readValueText(texts[i]);
    if (readings_[i].isNumber && std::find(units_.begin(), units_.end(), readings_[i].unit) == units_.end())
      units_.push_back(readings_[i].unit);
  }
  // One word among the texts, or a second unit, rules out the binary search. A true ordered_ also
  // means that units_ has exactly one entry, which nearest() relies on.
  ordered_ =
      units_.size() == 1 && std::all_of(readings_.begin(), readings_.end(), [](auto const &r) { return r.isNumber; });
  // Equal neighbours are allowed; only a fall in the numbers clears the flag.
  for (std::size_t i = 1; ordered_ && i < readings_.size(); ++i)
    ordered_ = !(readings_[i].number < readings_[i - 1].number);
}

int TextNumbers::nearest(double number, PortUnit unit) const {
  // Distances that differ only by the rounding of decimal texts are a tie. An
  // infinite number ("1:inf", "inf:1", "-inf") is as near as can be to its own
  // text alone, and infinitely far from every other.
  double const tolerance = std::isinf(number) ? 0.0 : 1e-9 * std::max(1.0, std::fabs(number));
  auto distance = [&](std::size_t i) {
    double const n = readings_[i].number;
    // Equal numbers are caught first because infinity minus infinity is NaN, which would compare
    // as neither near nor far.
    return n == number ? 0.0 : std::fabs(n - number);
  };
  if (ordered_) {
    if (unit != units_.front()) return -1;
    auto const numberOf = [](ValueReading const &r, double x) { return r.number < x; };
    // `a` is the first reading not below the number, and `b` the first reading equal to the one
    // just before `a`, so a run of equal texts gives its lowest index. For 10, 20, 20, 30 and the
    // number 25, a is 3 and b is 1; both are 5 away, and the tie goes to 1.
    auto const above = std::lower_bound(readings_.begin(), readings_.end(), number, numberOf);
    std::size_t const a = std::size_t(above - readings_.begin());
    // No reading is below the number, so the first one is the nearest.
    if (a == 0) return 0;
    std::size_t const b = std::size_t(
        std::lower_bound(readings_.begin(), readings_.end(), readings_[a - 1].number, numberOf) - readings_.begin());
    return int(a == readings_.size() || !(distance(a) < distance(b) - tolerance) ? b : a);
  }
  int found = -1;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < readings_.size(); ++i) {
    if (!readings_[i].isNumber || readings_[i].unit != unit) continue;
    // A later text must be nearer by more than the tolerance, which leaves ties with the lowest
    // index. The test for found < 0 is needed for an infinite number: every finite text is
    // infinitely far from it, and none would beat the starting `best`.
    if (found < 0 || distance(i) < best - tolerance) found = int(i), best = distance(i);
  }
  return found;
}

namespace {

// "#200" or "0x" and hexadecimal digits: the raw value; nothing for other texts.
std::optional<long long> rawForm(std::string_view text) {
  int base = 10;
  if (text.starts_with('#'))
    text.remove_prefix(1);
  else if (text.starts_with("0x") || text.starts_with("0X"))
    text.remove_prefix(2), base = 16;
  else
    return std::nullopt;
  long long value = 0;
  auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text must be digits: "#", "0x" and "#12a" all throw, as does a number too large for
  // long long. from_chars accepts a minus sign, hence the test for a negative value. Once the
  // prefix is seen, the text is not tried as a word or a number.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0)
    throw HostError("bad raw value '" + std::string(base == 16 ? "0x" : "#") + std::string(text) + "': expected " +
                    (base == 16 ? "hexadecimal digits after 0x" : "a whole number after #"));
  return value;
}

bool isWholeNumber(std::string_view text) {
  // An empty text is not a whole number.
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The parameter's words in a message: its texts, up to a few dozen.
std::string wordList(std::vector<std::string> const &texts) {
  std::string words;
  for (std::size_t i = 0; i < texts.size() && i < 32; ++i) words += (i ? ", " : "") + shown(texts[i]);
  return words + (texts.size() > 32 ? ", ..." : "");
}

}  // namespace

int chooseRaw(std::string const &name, int lowest, std::vector<std::string> const &texts, std::string const &typed,
              bool isSwitch) {
  // Trimming comes before the search for a remark; otherwise the leading space of " #200" would
  // make the whole value a remark.
  std::string_view wanted = trimmed(typed);
  if (std::size_t const remark = wanted.find(" #"); remark != std::string_view::npos)
    wanted = trimmed(wanted.substr(0, remark));
  std::string const given = "'" + std::string(wanted) + "'";
  // The texts have no gaps: five texts from lowest 0 give highest 4.
  int const highest = lowest + int(texts.size()) - 1;
  auto const range = [&] {
    return "#" + std::to_string(lowest) + " to #" + std::to_string(highest) + " (" + shown(texts.front()) + " to " +
           shown(texts.back()) + ")";
  };
  if (std::optional<long long> const raw = rawForm(wanted)) {
    if (*raw < lowest || *raw > highest) throw HostError(name + " takes " + range() + ", not " + given);
    // The cast cannot lose anything, since the value lies between two ints.
    return int(*raw);
  }
  // The whole text is compared, its bracketed remark included, so "23 ms" does not match "23 ms
  // (1028)" here and is found as a number further down.
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (sameNoCase(trimmed(texts[i]), wanted)) return lowest + int(i);
  // The parameter's own texts were tried first and win: if the lower value's text is "On", typing
  // "on" gives the lower value, not the higher.
  if (isSwitch && texts.size() == 2) {
    for (char const *word : {"off", "no", "false"})
      if (sameNoCase(wanted, word)) return lowest;
    for (char const *word : {"on", "yes", "true"})
      if (sameNoCase(wanted, word)) return highest;
  }
  TextNumbers const numbers(texts);
  std::vector<PortUnit> const &units = numbers.units();
  // An index is taken only when no text holds a number, so "3" cannot mean both an index and a
  // value. It counts from 0, not from `lowest`: with lowest 1, "0" gives raw value 1.
  if (units.empty() && isWholeNumber(wanted)) {
    // At most nine digits reach stoi, which therefore stays within an int; longer ones go to the
    // error below.
    if (wanted.size() < 10 && std::stoi(std::string(wanted)) < int(texts.size()))
      return lowest + std::stoi(std::string(wanted));
    throw HostError(name + " has no value " + given + ": its values are " + wordList(texts) + ", or their index 0 to " +
                    std::to_string(texts.size() - 1));
  }
  std::string unitList;
  for (PortUnit u : units)
    unitList += std::string(unitList.empty() ? "" : " or ") + (u == PortUnit::none    ? "plain numbers"
                                                               : u == PortUnit::ratio ? "ratios (1:x)"
                                                                                      : unitName(u));
  ValueReading reading = readTypedValue(std::string(wanted));
  if (!reading.isNumber) {
    // "200 foo" gets the message about its unit, while a plain word gets the one that lists what
    // the parameter takes.
    if (startsAsNumber(wanted))
      throw HostError("unknown unit in " + given + (units.empty() ? "" : ": " + name + " takes " + unitList));
    if (!units.empty()) throw HostError(name + " has no value " + given + ": it takes " + unitList);
    throw HostError(name + " has no value " + given + " (its values: " + wordList(texts) + ")");
  }
  // A plain number is in the texts' own unit.
  if (reading.unit == PortUnit::none && units.size() == 1) reading.unit = units.front();
  // With texts in several units a plain number keeps PortUnit::none, and matches only if some
  // texts are plain numbers too.
  int const nearest = numbers.nearest(reading.number, reading.unit);
  if (nearest < 0)
    throw HostError(name + " takes " + (unitList.empty() ? "no numbers" : unitList) + ", not " +
                    (reading.unit == PortUnit::none ? std::string("a plain number") : unitName(reading.unit)) + " (" +
                    given + ")");
  // The texts' range in the unit, widened by the half step of its end texts.
  int least = -1, most = -1;
  // nearest() found a text in this unit, so the loop sets both `least` and `most`, and they can be
  // used as indices afterwards.
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    ValueReading const &r = numbers.reading(i);
    if (!r.isNumber || r.unit != reading.unit) continue;
    if (least < 0 || r.number < numbers.reading(std::size_t(least)).number) least = int(i);
    if (most < 0 || r.number > numbers.reading(std::size_t(most)).number) most = int(i);
  }
  ValueReading const &low = numbers.reading(std::size_t(least)), &high = numbers.reading(std::size_t(most));
  // nearest() also answers for numbers far outside the range, so the limits are checked here. With
  // "200.0 Hz" as the highest text the half step is 0.05: 200.04 is accepted and gives that text,
  // 200.1 is refused.
  if (reading.number < low.number - low.halfStep || reading.number > high.number + high.halfStep)
    throw HostError(name + " takes " + shown(texts[std::size_t(least)]) + " to " + shown(texts[std::size_t(most)]) +
                    ", not " + std::string(wanted));
  return lowest + nearest;
}
