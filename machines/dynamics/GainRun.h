// The gain law over a run of detector levels, four samples at a time: the
// bases in float lanes, their powers by the vectorised fast path of
// PowerLanes.h over double lanes D (two lanes, SSE2, in both builds; four,
// AVX, in WideGain.cpp where the processor has it), and the few lanes the fast
// path leaves undecided through exactPower one by one. The hard knee computes
// the power for every lane and selects it where the law applies, which is
// cheaper than a branch per sample; the selected values are the same.
//
// The conversions between the float and the double lanes, and the lanes'
// decision bits, are SSE2 and AVX instructions named by their intrinsics.
//
// out[i] = gain(k levels[i]) in[i] with the operations of the scalar law, in
// the same order, in every lane, so the bits do not depend on the lane count.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

#include "PowerLanes.h"

namespace dynamics {

typedef float F4 __attribute__((vector_size(16)));

// exactPower out of line (LanePower.cpp, built for the baseline processor):
// the undecided lanes, whichever width found them.
float lanePower(float x, float y);

// The gains of four levels times four inputs.
template <class Law, bool Soft, class D>
[[gnu::always_inline]] inline F4 gainGroup(F4 level, F4 input, float k, float e, double y, bool fastExponent,
                                           float outGain) {
  constexpr int lanes = powerlanes::lanesOf<D>;
  F4 const u = k * level;
  F4 const x = Law::template base<Soft>(u);
  F4 power;
  int decided;
  if constexpr (lanes == 4) {
    powerlanes::Powers<D> const r = powerlanes::fastPowers(__builtin_convertvector(x, D), y);
    power = __builtin_convertvector(r.value, F4);
    decided = _mm256_movemask_pd(__m256d(r.decided));
  } else {
    __m128 const upper = _mm_movehl_ps(__m128(x), __m128(x));
    powerlanes::Powers<D> const r0 = powerlanes::fastPowers(D(_mm_cvtps_pd(__m128(x))), y);
    powerlanes::Powers<D> const r1 = powerlanes::fastPowers(D(_mm_cvtps_pd(upper)), y);
    power = F4(_mm_movelh_ps(_mm_cvtpd_ps(__m128d(r0.value)), _mm_cvtpd_ps(__m128d(r1.value))));
    decided = _mm_movemask_pd(__m128d(r0.decided)) | _mm_movemask_pd(__m128d(r1.decided)) << 2;
  }
  int const undecided = fastExponent ? ~decided & 0xF : 0xF;
  if constexpr (Soft) {
    if (undecided) [[unlikely]] {
      for (int l = 0; l < 4; ++l)
        if (undecided >> l & 1) power[l] = lanePower(x[l], e);
    }
    return power * outGain * input;
  } else {
    auto const applies = Law::applies(u);
    if (undecided) [[unlikely]] {
      for (int l = 0; l < 4; ++l)
        if ((undecided >> l & 1) && applies[l]) power[l] = lanePower(x[l], e);
    }
    F4 const gain = applies ? power * outGain : F4{} + outGain;
    return gain * input;
  }
}

template <class Law, bool Soft, class D>
inline void applyGain(float const *levels, float const *in, float *out, int count, float k, float e, float outGain) {
  // exactPower takes exponent 0 and beyond 32 to the C library; so do the
  // lanes here.
  bool const fastExponent = e != 0.0f && std::fabs(e) <= 32.0f;
  double const y = e;
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    F4 level, input;
    std::memcpy(&level, levels + i, sizeof level);
    std::memcpy(&input, in + i, sizeof input);
    F4 const result = gainGroup<Law, Soft, D>(level, input, k, e, y, fastExponent, outGain);
    std::memcpy(out + i, &result, sizeof result);
  }
  if (i < count) {
    // A short tail repeats its last level (the extra lanes are not stored).
    F4 level, input{};
    for (int l = 0; l < 4; ++l) level[l] = levels[std::min(i + l, count - 1)];
    for (int l = 0; i + l < count; ++l) input[l] = in[i + l];
    F4 const result = gainGroup<Law, Soft, D>(level, input, k, e, y, fastExponent, outGain);
    for (int l = 0; i + l < count; ++l) out[i + l] = result[l];
  }
}

#ifdef ZANDRIK_DYNAMICS_WIDE
// The four-lane runs (WideGain.cpp, built with AVX), and whether this
// processor has AVX.
bool wideAvailable();
template <class Law, bool Soft>
void wideGain(float const *levels, float const *in, float *out, int count, float k, float e, float outGain);
#endif

}  // namespace dynamics
