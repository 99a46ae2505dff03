// Parameter value texts shared by every machine.
#pragma once

#include <cmath>
#include <cstdio>

// The arithmetic width of the adaptive-precision text. The widths differ between
// machines and show in borderline steps, so each machine names its own.
enum class TextWidth {
  Double,      // step, logarithm and printed value in double
  FloatStep,   // step taken in double, then rounded to float; logarithm rounded to float
  FloatValues  // both values rounded to float, step and logarithm in float
};

// Number of decimals for a value whose neighbour lies `step` away: one more than
// the leading decimal places of the step.
template <TextWidth W>
int adaptiveDecimals(double a, double b) {
  double places = 0.0;
  if constexpr (W == TextWidth::Double) {
    places = -std::log10(b - a);
  } else if constexpr (W == TextWidth::FloatStep) {
    float const step = float(b - a);
    places = float(-std::log10(double(step)));
  } else {
    float const step = float(b) - float(a);
    places = float(-std::log10(double(step)));
  }
  // Truncation toward zero; a vanishing step (no neighbour) still prints sanely.
  int const k = places > 0.0 ? (places < 16.0 ? int(places) : 16) : 0;
  return k + 1;
}

// "%.*f %s" of m(v) with adaptive decimals; an empty unit leaves the trailing blank.
template <TextWidth W, typename Mapping, std::size_t N>
char const *adaptiveText(char (&buffer)[N], Mapping const &m, int v, char const *unit) {
  double const a = m.map(v);
  double const b = m.map(v + 1);
  double const shown = W == TextWidth::FloatValues ? double(float(a)) : a;
  std::snprintf(buffer, N, "%.*f %s", adaptiveDecimals<W>(a, b), shown, unit);
  return buffer;
}

// The text of a parameter a machine does not describe: the raw value.
template <std::size_t N>
char const *rawText(char (&buffer)[N], int v) {
  std::snprintf(buffer, N, "%d", v);
  return buffer;
}
