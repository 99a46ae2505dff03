// The five band designs' bodies, for BandDesign.cpp (SSE2) and
// WideBandDesign.cpp (built with -mavx: the same operations in the same order,
// the same bits). Everything here has internal linkage, so each copy keeps its
// own; the wide one takes the sine code into its anonymous namespace too (see
// there), so that nothing inline it emits can stand in for the SSE2 code.
//
// The designs are flattened: their sines, cosines and the store are inlined, so
// that no double passes through a call's return. The 32-bit build returns a
// double on the x87 stack, a store and a load each way through memory on the
// chain every design waits for (a glide redesigns a band every few frames).
#pragma once

#include <algorithm>
#include <cmath>

#include "BandDesign.h"
#include "SinCosDouble.h"

namespace {

struct Coefficients {
  double b0, b1, b2, a0, a1, a2;
};

void store(BiquadSection &section, Coefficients const &c) { storeDesign(section, c.b0, c.b1, c.b2, c.a0, c.a1, c.a2); }

double correction(double w0) { return sinDouble(4.0 * sinDouble(w0 / 4.0)) / w0; }

// Shelf terms shared by both shelves: A, the slope-limited alpha and beta.
struct ShelfTerms {
  double A, alpha, beta;
};

ShelfTerms shelfTerms(double w0, double sinW0, double q, double gain) {
  double const slope = std::min(q, 1.0) * correction(w0);
  double const A = std::sqrt(gain);
  double const alpha = (sinW0 / 2.0) * std::sqrt((A + 1.0 / A) * (1.0 / slope - 1.0) + 2.0);
  return {A, alpha, 2.0 * std::sqrt(A) * alpha};
}

[[gnu::flatten]] void peakEQ(BiquadSection &section, double w0, double q, double gain) {
  auto const [s, c] = sinCosDouble(w0);
  double const A = std::sqrt(gain);
  double const alpha = s / (2.0 * q * correction(w0));
  store(section, {1.0 + alpha * A, -2.0 * c, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * c, 1.0 - alpha / A});
}

[[gnu::flatten]] void lowShelf(BiquadSection &section, double w0, double q, double gain) {
  auto const [s, c] = sinCosDouble(w0);
  auto const [A, alpha, beta] = shelfTerms(w0, s, q, gain);
  store(section, {A * ((A + 1.0) - (A - 1.0) * c + beta), 2.0 * A * ((A - 1.0) - (A + 1.0) * c),
                  A * ((A + 1.0) - (A - 1.0) * c - beta), (A + 1.0) + (A - 1.0) * c + beta,
                  -2.0 * ((A - 1.0) + (A + 1.0) * c), (A + 1.0) + (A - 1.0) * c - beta});
}

[[gnu::flatten]] void highShelf(BiquadSection &section, double w0, double q, double gain) {
  auto const [s, c] = sinCosDouble(w0);
  auto const [A, alpha, beta] = shelfTerms(w0, s, q, gain);
  store(section, {A * ((A + 1.0) + (A - 1.0) * c + beta), -2.0 * A * ((A - 1.0) + (A + 1.0) * c),
                  A * ((A + 1.0) + (A - 1.0) * c - beta), (A + 1.0) - (A - 1.0) * c + beta,
                  2.0 * ((A - 1.0) - (A + 1.0) * c), (A + 1.0) - (A - 1.0) * c - beta});
}

[[gnu::flatten]] void lowPass(BiquadSection &section, double w0, double q, double) {
  auto const [s, c] = sinCosDouble(w0);
  double const alpha = s / (2.0 * q);
  store(section, {(1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha});
}

[[gnu::flatten]] void highPass(BiquadSection &section, double w0, double q, double) {
  auto const [s, c] = sinCosDouble(w0);
  double const alpha = s / (2.0 * q);
  store(section, {(1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha});
}

// In the order of BandType.
constexpr BandDesign designs[bandTypeCount] = {peakEQ, lowShelf, highShelf, lowPass, highPass};

}  // namespace
