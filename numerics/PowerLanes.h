// The fast path of exactPower (ExactPower.h) over a vector of double lanes
// (GCC vector extensions): two lanes with SSE2, four with AVX, or a Twin of two
// such vectors whose chains interleave. Every lane takes
// the double operations of powerdetail::fastPower in the same order, so its
// double result has the same bits; the integer steps are rewritten with
// logical shifts and exact magic-number conversions (no 64-bit arithmetic
// shift or integer-to-double conversion exists in SSE2 or AVX) and give the
// same integers. The table entries are gathered by scalar loads, the log
// table's two fields of a lane by one 16-byte load, at byte offsets computed in
// the vector.
//
// A lane is decided when the fast result rounds to exactPower's float (the
// float of the double nearest the exact power): its base is finite and
// positive and its result under- or overflows or lies far from every float
// midpoint (powerdetail::farFromMidpoint), exactly the lanes that exactPower
// itself would take from its fast path. The caller takes the rest, about one
// lane in 2^16 plus the special bases, to exactPower.
//
// Everything here is a template over the lane type, so that the SSE2 and the
// AVX instantiations live in different translation units without sharing a
// symbol compiled for the other instruction set.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "ExactPower.h"
#include "FixedPower.h"

namespace powerlanes {

typedef double D2 __attribute__((vector_size(16)));
typedef double D4 __attribute__((vector_size(32)));
typedef uint64_t U2 __attribute__((vector_size(16)));
typedef uint64_t U4 __attribute__((vector_size(32)));

template <class D>
struct BitsFor;
template <>
struct BitsFor<D2> {
  using type = U2;
};
template <>
struct BitsFor<D4> {
  using type = U4;
};
template <class D>
using BitsOf = typename BitsFor<D>::type;

// Two vectors side by side: each operation on one, then on the other, so that
// two independent chains of dependent operations interleave in program order
// and the processor's scheduler holds both (one chain of the fast path is
// longer than the scheduler's reach).
template <class V>
struct Twin {
  V a, b;
};
template <class V>
struct BitsFor<Twin<V>> {
  using type = Twin<typename BitsFor<V>::type>;
};

template <class V>
inline constexpr bool isTwin = false;
template <class V>
inline constexpr bool isTwin<Twin<V>> = true;

#define POWER_LANES_TWIN_OPERATOR(op)                                    \
  template <class V>                                                     \
  [[gnu::always_inline]] inline auto operator op(Twin<V> x, Twin<V> y) { \
    return Twin<decltype(x.a op y.a)>{x.a op y.a, x.b op y.b};           \
  }                                                                      \
  template <class V, class S>                                            \
  requires std::is_arithmetic_v<S>                                       \
  [[gnu::always_inline]] inline auto operator op(Twin<V> x, S y) {       \
    return Twin<decltype(x.a op y)>{x.a op y, x.b op y};                 \
  }                                                                      \
  template <class V, class S>                                            \
  requires std::is_arithmetic_v<S>                                       \
  [[gnu::always_inline]] inline auto operator op(S x, Twin<V> y) {       \
    return Twin<decltype(x op y.a)>{x op y.a, x op y.b};                 \
  }
POWER_LANES_TWIN_OPERATOR(+)
POWER_LANES_TWIN_OPERATOR(-)
POWER_LANES_TWIN_OPERATOR(*)
POWER_LANES_TWIN_OPERATOR(&)
POWER_LANES_TWIN_OPERATOR(|)
POWER_LANES_TWIN_OPERATOR(^)
POWER_LANES_TWIN_OPERATOR(<<)
POWER_LANES_TWIN_OPERATOR(>>)
POWER_LANES_TWIN_OPERATOR(<)
POWER_LANES_TWIN_OPERATOR(>)
POWER_LANES_TWIN_OPERATOR(>=)
#undef POWER_LANES_TWIN_OPERATOR

// Lane l of a vector or a twin.
template <class V>
[[gnu::always_inline]] inline auto lane(V const &v, int l) {
  if constexpr (isTwin<V>) {
    constexpr int half = int(sizeof(v.a) / sizeof(v.a[0]));
    return l < half ? v.a[l] : v.b[l - half];
  } else {
    return v[l];
  }
}
// The vector whose lane l is get(l): a gather by scalar loads.
template <class V, class Get>
[[gnu::always_inline]] inline V gather(Get get) {
  if constexpr (isTwin<V>) {
    using Half = decltype(V{}.a);
    constexpr int half = int(sizeof(Half) / sizeof(double));
    return {gather<Half>(get), gather<Half>([&](int l) { return get(l + half); })};
  } else if constexpr (sizeof(V) == 2 * sizeof(double)) {
    return V{get(0), get(1)};
  } else {
    return V{get(0), get(1), get(2), get(3)};
  }
}

// The vectors of the first and of the second double of the 16-byte pairs at
// byte offsets offset(l) from base: one load a lane, the halves sorted by
// shuffles in registers.
template <class V, class Offset>
[[gnu::always_inline]] inline Twin<V> gatherPairs(char const *base, Offset offset) {
  auto const pair = [&](int l) {
    D2 p;
    __builtin_memcpy(&p, __builtin_assume_aligned(base + offset(l), 16), sizeof p);
    return p;
  };
  if constexpr (isTwin<V>) {
    using Half = decltype(V{}.a);
    constexpr int half = int(sizeof(Half) / sizeof(double));
    Twin<Half> const a = gatherPairs<Half>(base, offset);
    Twin<Half> const b = gatherPairs<Half>(base, [&](int l) { return offset(l + half); });
    return {V{a.a, b.a}, V{a.b, b.b}};
  } else if constexpr (sizeof(V) == 2 * sizeof(double)) {
    D2 const p0 = pair(0), p1 = pair(1);
    return {__builtin_shufflevector(p0, p1, 0, 2), __builtin_shufflevector(p0, p1, 1, 3)};
  } else {
    // [p0 p2] and [p1 p3], then the low and the high halves within each 128 bits.
    D4 const even = __builtin_shufflevector(pair(0), pair(2), 0, 1, 2, 3);
    D4 const odd = __builtin_shufflevector(pair(1), pair(3), 0, 1, 2, 3);
    return {__builtin_shufflevector(even, odd, 0, 4, 2, 6), __builtin_shufflevector(even, odd, 1, 5, 3, 7)};
  }
}

// m ? x : y lane by lane.
template <class M, class V>
[[gnu::always_inline]] inline V select(M m, V x, V y) {
  if constexpr (isTwin<V>) {
    return {m.a ? x.a : y.a, m.b ? x.b : y.b};
  } else {
    return m ? x : y;
  }
}

template <class D>
using MaskOf = decltype(D{} < D{});
template <class D>
inline constexpr int lanesOf = int(sizeof(D) / sizeof(double));

// a & b and a | b of lane masks. Without AVX, GCC 12 lowers the logical
// operators on the masks of 64-bit lanes to scalar code, lane by lane (in the
// 32-bit build through the stack, with a store-forwarding stall for each
// lane), since SSE2 has no 64-bit compare to rebuild a mask from; the same bits
// taken as 32-bit lanes need one pand or por. With AVX the operators compile
// to one instruction as they are.
template <class M>
struct WordsFor {
#ifdef __AVX__
  using type = M;
#else
  typedef uint32_t type __attribute__((vector_size(sizeof(M))));
#endif
};
template <class M, class Op>
[[gnu::always_inline]] inline M combineMasks(M a, M b, Op op) {
  if constexpr (isTwin<M>) {
    return {combineMasks(a.a, b.a, op), combineMasks(a.b, b.b, op)};
  } else {
    using W = typename WordsFor<M>::type;
    return std::bit_cast<M>(op(std::bit_cast<W>(a), std::bit_cast<W>(b)));
  }
}
template <class M>
[[gnu::always_inline]] inline M maskAnd(M a, M b) {
  return combineMasks(
      a, b, [](auto x, auto y) __attribute__((always_inline)) { return x & y; });
}
template <class M>
[[gnu::always_inline]] inline M maskOr(M a, M b) {
  return combineMasks(
      a, b, [](auto x, auto y) __attribute__((always_inline)) { return x | y; });
}

template <class D>
struct Powers {
  D value;            // the fast result: float(value[l]) is the power where decided
  MaskOf<D> decided;  // all ones in the lanes whose float is right
};

// The double whose bits are b.
template <class D>
inline D fromBits(BitsOf<D> b) {
  return std::bit_cast<D>(b);
}

// 2^52 + 2^51: adding a small integer to its mantissa gives the double
// 0x1.8p52 + n, from which subtracting 0x1.8p52 leaves n exactly.
inline constexpr uint64_t magicBits = 0x4338000000000000;
inline constexpr double magic = 0x1.8p52;

// v > limit lane by lane, for v and limit below 2^51: one 64-bit integer
// compare where the processor has it (SSE4.2, AVX2), else a compare of the
// doubles 0x1.8p52 + v and 0x1.8p52 + limit, both exact.
template <class D>
[[gnu::always_inline]] inline MaskOf<D> above(BitsOf<D> v, uint64_t limit) {
#ifdef __SSE4_2__
  return std::bit_cast<MaskOf<D>>(v) > int64_t(limit);
#else
  return fromBits<D>(magicBits | v) > magic + double(limit);
#endif
}

// The fast path in two halves that a loop may overlap, one group's exponents
// with the powers of the group before: t = y log2 x, then 2^t.
template <class D>
[[gnu::always_inline]] inline D exponents(D x, double y) {
  using namespace powerdetail;
  using U = BitsOf<D>;
  // x = 2^k z, z in [offset, 2 offset): k is the signed top 12 bits of
  // bits - offset, here as (those bits ^ 0x800) - 2048 through the magic double.
  U const bits = std::bit_cast<U>(x);
  U const shifted = bits - logOffset;
  D const k = fromBits<D>(magicBits + ((shifted >> 52) ^ 0x800)) - (magic + 2048.0);
  D const z = fromBits<D>(bits - (shifted & 0xFFF0000000000000));
  // The entry's byte offset straight from the bits: the index times the entry
  // size, a power of two.
  constexpr int entryShift = std::countr_zero(sizeof(LogEntry));
  static_assert(sizeof(LogEntry) == 1u << entryShift && offsetof(LogEntry, logHigh) == sizeof(double));
  U const offset = (shifted >> (52 - logTableBits - entryShift)) & (((1u << logTableBits) - 1) << entryShift);
  Twin<D> const entry =
      gatherPairs<D>(reinterpret_cast<char const *>(logTable), [&](int l) { return lane(offset, l); });
  D const invc = entry.a, logHigh = entry.b;
  D const r = z * invc - 1.0;
  D const r2 = r * r;
  D const c23 = -0.5 + (1.0 / 3.0) * r;
  D const log1pr = r + r2 * (c23 - 0.25 * r2);
  return y * ((k + logHigh) + log1pr * invLn2High);
}
template <class D>
[[gnu::always_inline]] inline Powers<D> powersOf(D x, D t) {
  using namespace powerdetail;
  using U = BitsOf<D>;
  MaskOf<D> const under = t < underflowExponent;
  MaskOf<D> const over = t > overflowExponent;
  // t = K + j/128 + f as in fastPower; the scale's exponent field takes only
  // the low 12 bits of K + 1023, which the logical shift of n leaves exact.
  constexpr double shift = 0x1.8p52 / (1 << expTableBits);
  D const shiftedT = t + shift;
  D const nearest = shiftedT - shift;
  D const f = t - nearest;
  U const n = std::bit_cast<U>(shiftedT);
  // The byte offset of entry j, n's low bits times the entry size.
  constexpr int entryShift = std::countr_zero(sizeof(ExpEntry));
  static_assert(sizeof(ExpEntry) == 1u << entryShift && offsetof(ExpEntry, high) == 0);
  U const offset = (n << entryShift) & (((1u << expTableBits) - 1) << entryShift);
  char const *const table = reinterpret_cast<char const *>(expTable);
  D const expHigh = gather<D>([&](int l) {
    double high;
    __builtin_memcpy(&high, table + lane(offset, l), sizeof high);
    return high;
  });
  D const g = f * ln2High;
  D const g2 = g * g;
  D const e23 = 0.5 + g * (1.0 / 6.0);
  D const twoToF = 1.0 + (g + g2 * (e23 + g2 * (1.0 / 24.0)));
  D const scale = fromBits<D>(((n >> expTableBits) + 1023) << 52);
  D const w = (expHigh * twoToF) * scale;
  // farFromMidpoint: the low 29 bits of w more than 0x402 away from 2^28,
  // that is outside [2^28 - 0x402, 2^28 + 0x402]: then the low 29 bits of
  // their difference from the lower end, wrapped below it, exceed 2 * 0x402.
  U const wBits = std::bit_cast<U>(w);
  MaskOf<D> const far = above<D>((wBits - (0x10000000 - 0x402)) & 0x1FFFFFFF, 2 * 0x402);
  MaskOf<D> const normalFloat = maskAnd(w >= 0x1p-126, w < 0x1p127);
  MaskOf<D> const valid = maskAnd(x > 0.0, x < double(INFINITY));
  D const rounded = select(under, D{}, select(over, D{} + double(INFINITY), w));
  return {rounded, maskAnd(valid, maskOr(maskOr(under, over), maskAnd(normalFloat, far)))};
}

// x^y by the fast path for lanes of positive finite x (other lanes come out
// undecided), y a float exponent with 0 < |y| <= 32 widened to double.
template <class D>
[[gnu::always_inline]] inline Powers<D> fastPowers(D x, double y) {
  return powersOf(x, exponents(x, y));
}

// The tables' fast path (FixedPower.h) in the same two halves: the reduction,
// the table loads and r, then the series, the products and the lanes'
// decision. The table offsets come from the upper 32 bits of each lane's
// bits, in scalar registers, by the steps of powerdetail::fixedFastPower.
template <class D>
struct FixedStart {
  D r;      // z invc - 1
  D scale;  // 2^(k y) invc^-y
};
template <class D>
[[gnu::always_inline]] inline FixedStart<D> fixedStart(D x, powerdetail::FixedPowerTables const &t) {
  using namespace powerdetail;
  using U = BitsOf<D>;
  U const bits = std::bit_cast<U>(x);
  U const shifted = bits - logOffset;
  D const z = fromBits<D>(bits - (shifted & 0xFFF0000000000000));
  auto const upper = [&](int l) __attribute__((always_inline)) { return uint32_t(lane(shifted, l) >> 32); };
  Twin<D> const entry = gatherPairs<D>(reinterpret_cast<char const *>(t.mantissa),
                                       [&](int l) { return mantissaIndex(upper(l)) * sizeof(FixedEntry); });
  D const scale = gather<D>([&](int l) { return t.scale[scaleSlot(upper(l))]; });
  return {z * entry.a - 1.0, scale * entry.b};
}
// The second half for lanes of positive finite x: whether a lane is decided
// leaves the base out, which a caller may test in its own lanes.
template <int Degree, class D>
[[gnu::always_inline]] inline Powers<D> fixedFinishValid(FixedStart<D> const &s,
                                                         powerdetail::FixedPowerTables const &t) {
  using U = BitsOf<D>;
  D const w = s.scale * (1.0 + powerdetail::binomialSeries<Degree>(t, s.r));
  // farFromMidpoint as in powersOf; beyond 2^-151 and 2^129 the float is 0 or
  // infinity.
  U const wBits = std::bit_cast<U>(w);
  MaskOf<D> const far = above<D>((wBits - (0x10000000 - 0x402)) & 0x1FFFFFFF, 2 * 0x402);
  MaskOf<D> const normalFloat = maskAnd(w >= 0x1p-126, w < 0x1p127);
  MaskOf<D> const beyond = maskOr(w<0x1p-151, w> 0x1p129);
  return {w, maskOr(beyond, maskAnd(normalFloat, far))};
}
template <int Degree, class D>
[[gnu::always_inline]] inline Powers<D> fixedFinish(D x, FixedStart<D> const &s,
                                                    powerdetail::FixedPowerTables const &t) {
  Powers<D> const p = fixedFinishValid<Degree>(s, t);
  return {p.value, maskAnd(maskAnd(x > 0.0, x < double(INFINITY)), p.decided)};
}
template <int Degree, class D>
[[gnu::always_inline]] inline Powers<D> fixedPowers(D x, powerdetail::FixedPowerTables const &t) {
  return fixedFinish<Degree>(x, fixedStart(x, t), t);
}

}  // namespace powerlanes
