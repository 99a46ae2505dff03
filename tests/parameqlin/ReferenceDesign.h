// The linear-phase design written out step by step from its formulas, apart
// from the machine's code: the band mappings from raw values, the five cookbook
// designs with the bandwidth correction (in double, each coefficient stored in
// single precision and divided by a0 in double), the single-precision section,
// every pass over all 3L samples, and the Blackman taper. Used as the bit-exact
// reference of FirEngine::design and of the machine's responses.
//
// Only the C library's functions are shared with the machine: the designs' and
// the taper's double cosines and sines and the square roots. The taper's
// single-precision cosine is the correctly rounded one, here the long-double
// cosine rounded once to float (its error is some 1e-19, far inside the
// distance of any of these cosines from a rounding boundary of float).
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "ReferenceCookbook.h"

struct ReferenceBand {
  float omega, q, gain;
  int type;
};

namespace reference {

constexpr double pi = 3.14159265358979323846;

// The machine's mappings of raw band values, in double, as the design takes
// them: "Freq" 20 * 1100^(v/65534) Hz as radians per sample, "Gain" linear
// from -32.11 dB (0) to +31.61 dB (254) through 0 dB at 128, "Q" 2^((v-128)/32).
inline double omega(int v, int samplesPerSec) {
  return 20.0 * std::pow(22000.0 / 20.0, double(v) / 65534.0) * (2.0 * pi) / double(samplesPerSec);
}
inline double gain(int v) {
  double const lo = std::log10(2.0) * -106.66666666666666, hi = std::log10(2.0) * 105.0;
  return std::pow(10.0, (lo + double(v) / 254.0 * (hi - lo)) * 0.05);
}
inline double quality(int v) { return 0.0625 * std::pow(std::pow(2.0, 3.9375) / 0.0625, double(v) / 254.0); }

// A band at rest on the raw values (freq, gain, q, type) at 44100 samples/s.
inline ReferenceBand band(int freq, int gainValue, int q, int type, int samplesPerSec = 44100) {
  return {float(omega(freq, samplesPerSec)), float(quality(q)), float(gain(gainValue)), type};
}

struct Section {
  float b0, b1, b2, a1, a2;
  float z1 = 0.0f, z2 = 0.0f;
  float step(float x) {
    float const y = b0 * x + z1;
    z1 = b1 * x + z2 - a1 * y;
    z2 = b2 * x - a2 * y;
    return y;
  }
};

// The section of one band: w0, Q and the band's gain G as the design takes them.
inline Section section(int type, double w0, double q, double g) {
  Coefficients const c = cookbook(type, w0, q, g);
  return {c.b0, c.b1, c.b2, c.a1, c.a2};
}

}  // namespace reference

inline std::vector<float> referenceTaper(int taps) {
  std::vector<float> w(static_cast<std::size_t>(taps));
  float const step = float(2.0 * reference::pi / double(taps + 1));
  for (int i = 0; i < (taps - 1) / 2; ++i) {
    float const t = float(i + 1) * step;
    float const c1 = float(std::cos((long double)t));
    double const c2 = std::cos(2.0 * double(t));
    w[std::size_t(i)] = w[std::size_t(taps - 1 - i)] = float(double(0.42f - 0.5f * c1) + double(0.08f) * c2);
  }
  w[std::size_t((taps - 1) / 2)] = 1.0f;
  return w;
}

// The whole 3L design buffer after the design.
inline std::vector<float> referenceDesign(int taps, std::vector<ReferenceBand> const &bands) {
  std::vector<float> buffer(3 * std::size_t(taps), 0.0f);
  buffer[std::size_t(taps + (taps - 1) / 2)] = 1.0f;
  bool active = false;
  for (ReferenceBand const &b : bands) {
    if (b.gain == 1.0f && b.type <= 2) continue;
    active = true;
    reference::Section s = b.type <= 2 ? reference::section(b.type, b.omega, b.q, double(std::sqrt(b.gain)))
                                       : reference::section(b.type, b.omega, double(std::sqrt(b.q)), b.gain);
    for (float &x : buffer) x = s.step(x);
    for (auto x = buffer.rbegin(); x != buffer.rend(); ++x) *x = s.step(*x);
  }
  if (active) {
    std::vector<float> const w = referenceTaper(taps);
    for (int k = 0; k < taps; ++k) buffer[std::size_t(taps + k)] *= w[std::size_t(k)];
    for (int k = 2 * taps; k < 3 * taps; ++k) buffer[std::size_t(k)] = 0.0f;
  }
  return buffer;
}

// |H| in dB of `taps` at angular frequency w, in long double.
inline double responseDb(float const *taps, int count, double w) {
  long double re = 0, im = 0;
  for (int k = 0; k < count; ++k) {
    re += taps[k] * std::cos((long double)w * k);
    im -= taps[k] * std::sin((long double)w * k);
  }
  return double(10.0L * std::log10(re * re + im * im));
}
