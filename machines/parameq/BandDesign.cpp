#include "BandDesign.h"

#include <algorithm>
#include <cmath>

#include "SinCosDouble.h"

namespace {

constexpr double twoPi = 2.0 * 3.14159265358979323846;

struct Coefficients {
  double b0, b1, b2, a0, a1, a2;
};

void store(BiquadSection &section, Coefficients const &c) { storeDesign(section, c.b0, c.b1, c.b2, c.a0, c.a1, c.a2); }

// Shelf terms shared by both shelves: A, the slope-limited alpha and beta.
struct ShelfTerms {
  double A, alpha, beta;
};

ShelfTerms shelfTerms(double w0, double sinW0, double q, double gain) {
  double const slope = std::min(q, 1.0) * bandwidthCorrection(w0);
  double const A = std::sqrt(gain);
  double const alpha = (sinW0 / 2.0) * std::sqrt((A + 1.0 / A) * (1.0 / slope - 1.0) + 2.0);
  return {A, alpha, 2.0 * std::sqrt(A) * alpha};
}

}  // namespace

float bandFrequencyHz(int v) {
  float const exponent = float(v) * (1.0f / 65534.0f);
  float const power = float(std::pow(1100.0, double(exponent)));
  return 20.0f * power;
}

float bandAngularFrequency(int v, int samplesPerSec) {
  return float(double(bandFrequencyHz(v)) * twoPi / double(samplesPerSec));
}

float bandGain(int v) { return float(std::pow(2.0, double(float(v - 128) * 0.041666668f))); }

float bandQuality(int v) { return float(std::pow(2.0, double(float(v - 128) / 32.0f))); }

double bandwidthCorrection(double w0) { return sinDouble(4.0 * sinDouble(w0 / 4.0)) / w0; }

// The designs are flattened: their sines, cosines and the store are inlined, so
// that no double passes through a call's return. The 32-bit build returns a
// double on the x87 stack, a store and a load each way through memory on the
// chain every design waits for (a glide redesigns a band every few frames).

[[gnu::flatten]] void designPeakEQ(BiquadSection &section, double w0, double q, double gain) {
  auto const [s, c] = sinCosDouble(w0);
  double const A = std::sqrt(gain);
  double const alpha = s / (2.0 * q * bandwidthCorrection(w0));
  store(section, {1.0 + alpha * A, -2.0 * c, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * c, 1.0 - alpha / A});
}

[[gnu::flatten]] void designLowShelf(BiquadSection &section, double w0, double q, double gain) {
  auto const [s, c] = sinCosDouble(w0);
  auto const [A, alpha, beta] = shelfTerms(w0, s, q, gain);
  store(section, {A * ((A + 1.0) - (A - 1.0) * c + beta), 2.0 * A * ((A - 1.0) - (A + 1.0) * c),
                  A * ((A + 1.0) - (A - 1.0) * c - beta), (A + 1.0) + (A - 1.0) * c + beta,
                  -2.0 * ((A - 1.0) + (A + 1.0) * c), (A + 1.0) + (A - 1.0) * c - beta});
}

[[gnu::flatten]] void designHighShelf(BiquadSection &section, double w0, double q, double gain) {
  auto const [s, c] = sinCosDouble(w0);
  auto const [A, alpha, beta] = shelfTerms(w0, s, q, gain);
  store(section, {A * ((A + 1.0) + (A - 1.0) * c + beta), -2.0 * A * ((A - 1.0) + (A + 1.0) * c),
                  A * ((A + 1.0) + (A - 1.0) * c - beta), (A + 1.0) - (A - 1.0) * c + beta,
                  2.0 * ((A - 1.0) - (A + 1.0) * c), (A + 1.0) - (A - 1.0) * c - beta});
}

[[gnu::flatten]] void designLowPass(BiquadSection &section, double w0, double q, double) {
  auto const [s, c] = sinCosDouble(w0);
  double const alpha = s / (2.0 * q);
  store(section, {(1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha});
}

[[gnu::flatten]] void designHighPass(BiquadSection &section, double w0, double q, double) {
  auto const [s, c] = sinCosDouble(w0);
  double const alpha = s / (2.0 * q);
  store(section, {(1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha});
}

BandDesign bandDesign(int type) {
  static BandDesign const designs[bandTypeCount] = {designPeakEQ, designLowShelf, designHighShelf, designLowPass,
                                                    designHighPass};
  return type >= 0 && type < bandTypeCount ? designs[type] : nullptr;
}

SectionResponse sectionResponse(BiquadSection const &section, float w) {
  return sectionResponse(section.taps(), double(w));
}

SectionResponse sectionResponse(BiquadTaps const &t, double w) {
  float const cw = float(std::cos(w));
  float const sw = float(std::sin(w));
  float const nRe = t.b1 + (t.b0 + t.b2) * cw;
  float const nIm = (t.b2 - t.b0) * sw;
  float const dRe = t.a1 + (1.0f + t.a2) * cw;
  float const dIm = (t.a2 - 1.0f) * sw;
  float const scale = float(1.0 / (double(dRe) * double(dRe) + double(dIm) * double(dIm)));
  return {(nRe * dRe + nIm * dIm) * scale, (nIm * dRe - nRe * dIm) * scale};
}
