// The sample loop of the dynamics machines and the gain law in it, a group of
// samples at a time: the bases in float lanes, their powers by the tables of
// the exponent (FixedPower.h, made in Tick; vectorised in PowerLanes.h) over
// two vectors of double lanes (four samples as two vectors of two, SSE2, in
// both builds; eight as two of four, AVX2, in WideGain.cpp where the processor
// has it), and the few lanes the fast path leaves undecided, or all where the
// exponent has no tables, through exactPower one by one. The hard knee takes
// the base 1 in the lanes where the law does not apply, whose power is exactly
// 1 (and the fast path decides it), so that their gain is the output gain
// alone with no select after the power and no branch per sample; it skips the
// power for a group where the law applies nowhere.
//
// The conversions between the float and the double lanes, and the lanes'
// decision bits, are SSE2 and AVX instructions named by their intrinsics.
//
// out[i] = gain(k level[i]) in[i] with the operations of the scalar law, in
// the same order, in every lane, so the bits do not depend on the lane count.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "EnvelopeDetector.h"
#include "PowerLanes.h"

namespace dynamics {

typedef float F4 __attribute__((vector_size(16)));
typedef float F8 __attribute__((vector_size(32)));

// exactPower out of line (LanePower.cpp, built for the baseline processor):
// the undecided lanes, whichever width found them.
float lanePower(float x, float y);

// The float lanes of a group and the double lanes of its powers: four floats
// and two vectors of two doubles (SSE2), or eight floats and two vectors of
// four (AVX).
template <class F>
struct GroupLanes;
template <>
struct GroupLanes<F4> {
  using D = powerlanes::Twin<powerlanes::D2>;
  [[gnu::always_inline]] static D widen(F4 x) {
    return {powerlanes::D2(_mm_cvtps_pd(__m128(x))), powerlanes::D2(_mm_cvtps_pd(_mm_movehl_ps(__m128(x), __m128(x))))};
  }
  [[gnu::always_inline]] static F4 narrow(D w) {
    return F4(_mm_movelh_ps(_mm_cvtpd_ps(__m128d(w.a)), _mm_cvtpd_ps(__m128d(w.b))));
  }
  [[gnu::always_inline]] static int bits(powerlanes::MaskOf<D> m) {
    return _mm_movemask_pd(__m128d(m.a)) | _mm_movemask_pd(__m128d(m.b)) << 2;
  }
  [[gnu::always_inline]] static int bits(decltype(F4{} < F4{}) m) { return _mm_movemask_ps(__m128(m)); }
};
#ifdef __AVX__
template <>
struct GroupLanes<F8> {
  using D = powerlanes::Twin<powerlanes::D4>;
  // (GCC 12 splits __builtin_convertvector of four floats into halves through
  // the stack; the intrinsics are one vcvtps2pd or vcvtpd2ps each.)
  [[gnu::always_inline]] static D widen(F8 x) {
    return {powerlanes::D4(_mm256_cvtps_pd(_mm256_castps256_ps128(__m256(x)))),
            powerlanes::D4(_mm256_cvtps_pd(_mm256_extractf128_ps(__m256(x), 1)))};
  }
  [[gnu::always_inline]] static F8 narrow(D w) {
    return F8(
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(__m256d(w.a))), _mm256_cvtpd_ps(__m256d(w.b)), 1));
  }
  [[gnu::always_inline]] static int bits(powerlanes::MaskOf<D> m) {
    return _mm256_movemask_pd(__m256d(m.a)) | _mm256_movemask_pd(__m256d(m.b)) << 4;
  }
  [[gnu::always_inline]] static int bits(decltype(F8{} < F8{}) m) { return _mm256_movemask_ps(__m256(m)); }
};
#endif

// A group on its way through the gain law: the bases of the power, the first
// half of the tables' fast path, the lanes whose base is positive and finite
// (bit l for lane l; the others are left to exactPower), and whether the law
// applies to any lane (the fast path is left out in a hard-knee group where
// it applies to none).
template <class F>
struct GroupBases {
  F x;
  powerlanes::FixedStart<typename GroupLanes<F>::D> start;
  int valid;
  bool applies;
};

// The first half of the gain law for a group of levels.
template <class Law, bool Soft, class F>
[[gnu::always_inline]] inline GroupBases<F> gainBases(F level, float k, powerdetail::FixedPowerTables const &tables) {
  using Lanes = GroupLanes<F>;
  F const u = k * level;
  F x = Law::template base<Soft>(u);
  if constexpr (!Soft) {
    auto const applies = Law::applies(x);
    // Levels move smoothly, so most groups lie on one side of the threshold.
    if (Lanes::bits(applies) == 0) {
      GroupBases<F> none{};
      none.x = x;
      return none;
    }
    // 1^e = 1: times the output gain, the output gain's own bits.
    x = applies ? x : F{} + 1.0f;
  }
  int const valid = Lanes::bits((x > 0.0f) & (x < INFINITY));
  return {x, powerlanes::fixedStart(Lanes::widen(x), tables), valid, true};
}

// The second half: the gains times the inputs. Where the hard knee's law
// applies to no lane the gain is the output gain alone.
template <class Law, bool Soft, int Degree, class F>
[[gnu::always_inline]] inline F gainGroup(GroupBases<F> const &b, F input, powerdetail::FixedPowerTables const &tables,
                                          float outGain) {
  using Lanes = GroupLanes<F>;
  constexpr int count = int(sizeof(F) / sizeof(float));
  constexpr int all = (1 << count) - 1;
  F const x = b.x;
  if constexpr (!Soft) {
    if (!b.applies) return (F{} + outGain) * input;
  }
  auto const r = powerlanes::fixedFinishValid<Degree>(b.start, tables);
  F power = Lanes::narrow(r.value);
  int const undecided = tables.usable ? ~(Lanes::bits(r.decided) & b.valid) & all : all;
  if (undecided) [[unlikely]] {
    for (int l = 0; l < count; ++l)
      if (undecided >> l & 1) power[l] = lanePower(x[l], tables.y);
  }
  return power * outGain * input;
}

// The levels of a group's frames (one F4 a frame, left and right in its first
// two lanes) as the group's float lanes, by shuffles in registers.
template <class F>
[[gnu::always_inline]] inline F groupOf(F4 const *frameLevels) {
  F4 const a = __builtin_shufflevector(frameLevels[0], frameLevels[1], 0, 1, 4, 5);
  if constexpr (sizeof(F) == sizeof(F4)) {
    return a;
  } else {
    F4 const b = __builtin_shufflevector(frameLevels[2], frameLevels[3], 0, 1, 4, 5);
    return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
  }
}

// The sample loop over interleaved stereo frames: both detectors in two lanes
// of `pair`, a group's frames at a time, and the gain law over the group
// before, so that the independent work of the law runs while the detectors'
// serial recursion waits on its latency. Every value of key and input is read
// before the output at its place is written: out may share a buffer with
// either.
template <class Law, bool Soft, int Degree, class F>
inline void detectAndApply(EnvelopeState<F4> &pair, float const *in, float const *key, float *out, int frames, float k,
                           powerdetail::FixedPowerTables const &tables, float outGain) {
  constexpr int lanes = int(sizeof(F) / sizeof(float));
  constexpr int groupFrames = lanes / 2;
  EnvelopeState<F4> detectors = pair;
  // The levels of `count` frames from sample `at`, the last repeated into the
  // lanes beyond them.
  auto detect = [&](int at, int count) __attribute__((always_inline)) {
    F4 levels[groupFrames];
    F4 last{};
#pragma GCC unroll 8
    for (int f = 0; f < groupFrames; ++f) {
      if (f < count) {
        // One frame's two key samples, the upper lanes zero (movq).
        F4 const x = F4(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<double const *>(key + at + 2 * f))));
        last = detectors.step(x * hostToUnit);
      }
      levels[f] = last;
    }
    return groupOf<F>(levels);
  };
  auto apply = [&](GroupBases<F> const &bases, int at) __attribute__((always_inline)) {
    F input;
    std::memcpy(&input, in + at, sizeof input);
    F const result = gainGroup<Law, Soft, Degree, F>(bases, input, tables, outGain);
    std::memcpy(out + at, &result, sizeof result);
  };
  int const samples = 2 * frames;
  int const whole = samples / lanes * lanes;
  int at = 0;
  if (whole > 0) {
    // In the loop: the detectors over a group, the second half of the law over
    // the group two before, and the first half over the new group, whose
    // chains are independent of that second half (the distance lets the long
    // chain of the first half finish before the second half needs it).
    GroupBases<F> older = gainBases<Law, Soft>(detect(0, groupFrames), k, tables);
    at = lanes;
    if (at < whole) {
      GroupBases<F> pending = gainBases<Law, Soft>(detect(at, groupFrames), k, tables);
      for (at += lanes; at < whole; at += lanes) {
        F const next = detect(at, groupFrames);
        apply(older, at - 2 * lanes);
        older = pending;
        pending = gainBases<Law, Soft>(next, k, tables);
      }
      apply(older, at - 2 * lanes);
      older = pending;
    }
    apply(older, at - lanes);
  }
  if (at < samples) {
    // The last, partial group: its extra lanes are neither read nor stored.
    int const count = samples - at;
    GroupBases<F> const bases = gainBases<Law, Soft>(detect(at, count / 2), k, tables);
    F input{};
    for (int l = 0; l < count; ++l) input[l] = in[at + l];
    F const result = gainGroup<Law, Soft, Degree, F>(bases, input, tables, outGain);
    for (int l = 0; l < count; ++l) out[at + l] = result[l];
  }
  pair = detectors;
}

#ifdef ZANDRIK_DYNAMICS_WIDE
// The eight-lane loop (WideGain.cpp, built for AVX2), and whether this
// processor has AVX2.
bool wideAvailable();
template <class Law, bool Soft, int Degree>
void wideDetectAndApply(EnvelopeState<F4> &pair, float const *in, float const *key, float *out, int frames, float k,
                        powerdetail::FixedPowerTables const &tables, float outGain);
#endif

}  // namespace dynamics
