// The two gain laws of the dynamics machines, and what goes with each: the Ratio
// mapping and its text. DynamicsMachine takes one of these records as its law.
//
// u is the detector level over the threshold power (single precision), e the
// law's exponent. The gain is base(u)^e, the power run in double from the
// single-precision base and exponent and rounded to single, times the output
// gain; in the hard knee only on the side of the threshold where the law
// applies, the output gain alone on the other (GainRun.h runs it).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Compressor: e = -r/2 with r = 1 - 1/R, so the output rises 1/R dB per dB
// above the threshold. Ratio maps to r in 0..1; r = 1 is 1:inf.
struct compressorLaw {
  static constexpr char const *name = "Zandrik Compressor";
  static constexpr char const *shortName = "Compressor";
  static constexpr double ratioAtMin = 0.0;
  static constexpr double ratioAtMax = 1.0;
  static constexpr float ratioCurve = 0.7f;

  static float exponent(double r) { return float(r * -0.5); }

  // The base of the power for u (lanes of float), and where the hard knee
  // applies the law.
  template <bool Soft, class F>
  [[gnu::always_inline]] static F base(F u) {
    if constexpr (Soft) {
      return 1.0f + u;
    } else {
      return u;
    }
  }
  template <class F>
  [[gnu::always_inline]] static auto applies(F u) {
    return u > 1.0f;
  }

  // "1:R" with R = 1/(1 - r) in single precision, "1:inf" at r = 1.
  template <std::size_t N>
  static char const *ratioText(char (&buffer)[N], double r) {
    float const x = 1.0f - float(r);
    if (x == 0.0f) return "1:inf";
    std::snprintf(buffer, N, "1:%.*f", 2, double(1.0f / x));
    return buffer;
  }
};

// Expander: e = (R - 1)/2, so the output falls R dB per dB below the threshold.
// Ratio maps to R itself, 1..30.
struct expanderLaw {
  static constexpr char const *name = "Zandrik Expander";
  static constexpr char const *shortName = "Expander";
  static constexpr double ratioAtMin = 1.0;
  static constexpr double ratioAtMax = 30.0;
  static constexpr float ratioCurve = std::bit_cast<float>(uint32_t(0x3DA4C808));  // 0.08045965

  static float exponent(double R) { return float((1.0 - R) * -0.5); }

  template <bool Soft, class F>
  [[gnu::always_inline]] static F base(F u) {
    if constexpr (Soft) {
      return u / (u + 1.0f);
    } else {
      return u;
    }
  }
  template <class F>
  [[gnu::always_inline]] static auto applies(F u) {
    return u < 1.0f;
  }

  template <std::size_t N>
  static char const *ratioText(char (&buffer)[N], double R) {
    std::snprintf(buffer, N, "1:%.*f", 2, R);
    return buffer;
  }
};
