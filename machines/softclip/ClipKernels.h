// The soft clipper's two sample loops, written once over a vector of float
// lanes (GCC vector extensions): SoftClip.cpp runs them four lanes wide, which
// is SSE2 in both builds, and WideClip.cpp eight lanes wide where the processor
// has AVX. Every lane takes exactly the operations of one sample, in the same
// order, so the width never changes a bit: the branches of the curve become
// selects, and the limit of |a| at 3 is a compare and select that, like fmin,
// yields 3 for a NaN.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace clip {

template <typename V>
inline constexpr int lanesOf = int(sizeof(V) / sizeof(float));

template <typename V>
using MaskOf = decltype(V{} < V{});

template <typename V>
inline V splat(float x) {
  return V{} + x;
}

template <typename V>
inline V absolute(V x) {
  return V(MaskOf<V>(x) & (MaskOf<V>{} + 0x7FFFFFFF));
}

// x < y ? x : y, lane by lane (so y where either is NaN): the processor's
// minimum, one instruction where the select would take a compare and a blend.
inline __m128 lesserOr(__m128 x, __m128 y) { return _mm_min_ps(x, y); }
#ifdef __AVX__
inline __m256 lesserOr(__m256 x, __m256 y) { return _mm256_min_ps(x, y); }
#endif

// -1 from a = -3 down, 1 from a = 3 up, rational in between (NaN stays NaN).
// The rational part is exactly -1 and 1 at a = -3 and 3, so the clamp takes
// |a| >= 3 and gives 1 with the sign of a: one compare and one select.
template <typename V>
inline V curve(V a, V magnitude) {
  V const rational = ((a * a + 27.0f) * a) / ((a * 9.0f) * a + 27.0f);
  V const unit = V((MaskOf<V>(a) & (MaskOf<V>{} + int32_t(0x80000000))) | MaskOf<V>(splat<V>(1.0f)));
  return magnitude >= 3.0f ? unit : rational;
}

struct Plain {
  float gain;
  template <typename V>
  V operator()(V x) const {
    V const a = x * gain;
    return curve(a, absolute(a)) * 32768.0f;
  }
};

// The plain curve lifted at the knee by the hardness term; the lift vanishes
// from |a| = 3 on, and limiting |a| to 3 keeps it 0 (not 0 times infinity) for
// an infinite sample.
struct Shaped {
  float gain;
  float hardness;
  template <typename V>
  V operator()(V x) const {
    V const a = x * gain;
    V const magnitude = absolute(a);
    V const b = curve(a, magnitude);
    V const reach = V(lesserOr(magnitude, splat<V>(3.0f)));
    V const lift = (1.0f - absolute(b)) * (hardness * b * b * b * b) * (1.0f - reach * 0.33333334f);
    V const out = (1.0f + lift) * (b * 32768.0f);
    // A NaN sample comes out as its own (quiet) NaN with the sign cleared, the
    // NaN of 1 - |b|: which operand's NaN a product passes on depends on the
    // order the compiler puts them in, so it is chosen here.
    return a != a ? magnitude : out;
  }
};

// values[i] = shape(values[i]) for 0 <= i < count, the tail through a padded
// vector so that it takes the same operations.
template <typename V, typename Shape>
inline void apply(Shape const &shape, float *values, int count) {
  constexpr int lanes = lanesOf<V>;
  int i = 0;
  // Two vectors a step: their chains of dependent operations overlap.
  for (; i + 2 * lanes <= count; i += 2 * lanes) {
    V x, y;
    std::memcpy(&x, values + i, sizeof x);
    std::memcpy(&y, values + i + lanes, sizeof y);
    x = shape(x);
    y = shape(y);
    std::memcpy(values + i, &x, sizeof x);
    std::memcpy(values + i + lanes, &y, sizeof y);
  }
  for (; i + lanes <= count; i += lanes) {
    V x;
    std::memcpy(&x, values + i, sizeof x);
    x = shape(x);
    std::memcpy(values + i, &x, sizeof x);
  }
  if (i < count) {
    V x{};
    std::size_t const rest = std::size_t(count - i) * sizeof(float);
    std::memcpy(&x, values + i, rest);
    x = shape(x);
    std::memcpy(values + i, &x, rest);
  }
}

typedef float V4 __attribute__((vector_size(16)));
typedef float V8 __attribute__((vector_size(32)));

// The eight-lane loops (WideClip.cpp, built with AVX), and whether this
// processor runs them.
bool wideAvailable();
void widePlain(Plain const &shape, float *values, int count);
void wideShaped(Shaped const &shape, float *values, int count);

}  // namespace clip
