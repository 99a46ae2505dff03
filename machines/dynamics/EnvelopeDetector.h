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
inline float samplesIn(double milliseconds, int samplesPerSec) { return float(milliseconds * samplesPerSec * 0.001); }

// The scale that brings a host sample (full scale 32768) to full scale 1.
constexpr float hostToUnit = 1.0f / 32768.0f;

// The step of one detector, on float or on lanes of float (a GCC vector: one
// detector a lane, each with its own coefficients, the same operations):
// stage1 moves towards s = x^2 as s + q (s - stage1), then level towards stage1
// likewise. Both stages compare with `level` from before the sample; equal
// counts as not above, so a reached steady input runs on the release
// coefficients. Which coefficient applies is chosen by a mask, not a branch:
// it changes with the signal, too often for a branch predictor. The first
// stage computes both candidates and selects the result, which keeps its
// comparison with the level off the serial chain from one sample to the next;
// the second selects its coefficient before the one product (the same values:
// the product and the sum of the coefficient chosen), whose comparison runs
// beside the subtraction, with two operations fewer on that chain's side.
template <class F>
struct EnvelopeState {
  F level;     // detector output, smoothed power
  F stage1;    // first stage
  F attack;    // first stage while the input is above `level`
  F release;   // first stage otherwise
  F attack2;   // second stage while `stage1` is above `level`
  F release2;  // second stage otherwise

  F step(F x) {
    F const s = x * x;
    F const d1 = s - stage1;
    stage1 = choose(s > level, s + attack * d1, s + release * d1);
    F const d2 = stage1 - level;
    level = stage1 + choose(stage1 > level, attack2, release2) * d2;
    return level;
  }

 private:
  static float choose(bool above, float ifAbove, float otherwise) {
    uint32_t const mask = 0u - uint32_t(above);
    return std::bit_cast<float>((std::bit_cast<uint32_t>(ifAbove) & mask) |
                                (std::bit_cast<uint32_t>(otherwise) & ~mask));
  }
  template <class M>
  static F choose(M above, F ifAbove, F otherwise) {
    return above ? ifAbove : otherwise;
  }
};

class EnvelopeDetector : public EnvelopeState<float> {
 public:
  EnvelopeDetector()
      : EnvelopeState<float>{0.0f,
                             0.0f,
                             envelopeCoefficient(10.0f),
                             envelopeCoefficient(100.0f),
                             envelopeCoefficient(10.0f),
                             envelopeCoefficient(100.0f)} {}

  // Takes back the state a sample loop kept in locals. A state that is no longer
  // finite (a non-finite key sample, or one whose square overflows) starts again
  // from silence, as after Init; finite state is kept as it is.
  void keep(float newLevel, float newStage1) {
    bool const finite = std::isfinite(newLevel) && std::isfinite(newStage1);
    level = finite ? newLevel : 0.0f;
    stage1 = finite ? newStage1 : 0.0f;
  }

  // Both stages from silence, as after Init; the coefficients are kept.
  void clear() {
    level = 0.0f;
    stage1 = 0.0f;
  }
};
