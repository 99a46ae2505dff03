// The linear-phase design written out step by step as the formulas give it,
// without any of the engine's shortcuts: every pass over all 3L samples, the
// window computed here. Used as the bit-exact reference of FirEngine::design.
#pragma once

#include <cmath>
#include <vector>

#include "BandDesign.h"
#include "SinCos.h"

struct ReferenceBand {
  float omega, q, gain;
  int type;
};

inline std::vector<float> referenceTaper(int taps) {
  std::vector<float> w(static_cast<std::size_t>(taps));
  float const step = float(2.0 * 3.14159265358979323846 / double(taps + 1));
  for (int i = 0; i < (taps - 1) / 2; ++i) {
    float const t = float(i + 1) * step;
    float const c1 = sinCos(t).cos;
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
    NormalizedBiquad s;
    if (b.type <= 2) bandDesign(b.type)(s, b.omega, b.q, std::sqrt(b.gain));
    else bandDesign(b.type)(s, b.omega, std::sqrt(b.q), b.gain);
    for (float &x : buffer) x = s.filter(x);
    for (auto x = buffer.rbegin(); x != buffer.rend(); ++x) *x = s.filter(*x);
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
