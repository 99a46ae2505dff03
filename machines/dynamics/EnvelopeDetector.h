// EnvelopeDetector: follows the power of one channel through two cascaded
// one-pole stages, each with its own attack and release coefficient.
//
// Units: `level` and `stage1` are power relative to full scale (a full-scale
// sample squared reads 1.0), everything single precision. Coefficients are
// stored negated, -p with p = 0.25^(1/N) for a time of N samples, so that a stage
// starting from 0 reaches 75 % of a constant input after N samples.
//
// A sample loop works on a copy (a few registers), steps it once per sample,
// and hands the state back through keep at the end of the block.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

// The stored coefficient for a time of `samples` samples (not necessarily whole):
// r = 1/N in single precision, p = 0.25^r in double, stored as -p in single.
inline float envelopeCoefficient(float samples) {
  float const r = 1.0f / samples;
  float const p = float(std::pow(0.25, double(r)));
  return -p;
}

// Samples in `milliseconds` at `samplesPerSec`, formed in double, kept in single.
inline float samplesIn(double milliseconds, int samplesPerSec) {
  return float(milliseconds * samplesPerSec * 0.001);
}

// The scale that brings a host sample (full scale 32768) to full scale 1.
constexpr float hostToUnit = 1.0f / 32768.0f;

class EnvelopeDetector {
 public:
  EnvelopeDetector()
      : attack(envelopeCoefficient(10.0f)),
        release(envelopeCoefficient(100.0f)),
        attack2(envelopeCoefficient(10.0f)),
        release2(envelopeCoefficient(100.0f)) {}

  // One sample x (full scale 1) through both stages; returns the new level.
  // Both stages compare with `level` from before the sample; equal counts as
  // not above, so a reached steady input runs on the release coefficients. The
  // coefficients are chosen by a mask, not a branch: which one applies changes
  // with the signal, too often for a branch predictor.
  float step(float x) {
    float const s = x * x;
    float const q = choose(s > level, attack, release);
    stage1 = s + q * (s - stage1);
    float const q2 = choose(stage1 > level, attack2, release2);
    level = stage1 + q2 * (stage1 - level);
    return level;
  }

  // Takes back the state a sample loop kept in locals. A state that is no longer
  // finite (a non-finite key sample, or one whose square overflows) starts again
  // from silence, as after Init; finite state is kept as it is.
  void keep(float newLevel, float newStage1) {
    bool const finite = std::isfinite(newLevel) && std::isfinite(newStage1);
    level = finite ? newLevel : 0.0f;
    stage1 = finite ? newStage1 : 0.0f;
  }

  float level = 0.0f;   // detector output, smoothed power
  float stage1 = 0.0f;  // first stage
  float attack;         // first stage while the input is above `level`
  float release;        // first stage otherwise
  float attack2;        // second stage while `stage1` is above `level`
  float release2;       // second stage otherwise

 private:
  static float choose(bool above, float ifAbove, float otherwise) {
    uint32_t const mask = 0u - uint32_t(above);
    return std::bit_cast<float>((std::bit_cast<uint32_t>(ifAbove) & mask) |
                                (std::bit_cast<uint32_t>(otherwise) & ~mask));
  }
};
