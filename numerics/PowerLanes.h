// The fast path of exactPower (ExactPower.h) over a vector of double lanes
// (GCC vector extensions): two lanes with SSE2, four with AVX. Every lane takes
// the double operations of powerdetail::fastPower in the same order, so its
// double result has the same bits; the integer steps are rewritten with
// logical shifts and exact magic-number conversions (no 64-bit arithmetic
// shift or integer-to-double conversion exists in SSE2 or AVX) and give the
// same integers. The table entries are gathered by scalar loads.
//
// A lane is decided when the fast result rounds to the right float: its base
// is finite and positive and its result under- or overflows or lies far from
// every float midpoint (powerdetail::farFromMidpoint). The caller takes the
// rest, about one lane in 2^16 plus the special bases, to exactPower.
//
// Everything here is a template over the lane type, so that the SSE2 and the
// AVX instantiations live in different translation units without sharing a
// symbol compiled for the other instruction set.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "ExactPower.h"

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
template <class D>
using MaskOf = decltype(D{} < D{});
template <class D>
inline constexpr int lanesOf = int(sizeof(D) / sizeof(double));

template <class D>
struct Powers {
  D value;           // the fast result: float(value[l]) is the power where decided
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

// x^y by the fast path for lanes of positive finite x (other lanes come out
// undecided), y a float exponent with 0 < |y| <= 32 widened to double.
template <class D>
[[gnu::always_inline]] inline Powers<D> fastPowers(D x, double y) {
  using namespace powerdetail;
  using U = BitsOf<D>;
  constexpr int lanes = lanesOf<D>;
  // x = 2^k z, z in [offset, 2 offset): k is the signed top 12 bits of
  // bits - offset, here as (those bits ^ 0x800) - 2048 through the magic double.
  U const bits = std::bit_cast<U>(x);
  U const shifted = bits - logOffset;
  D const k = fromBits<D>(magicBits + ((shifted >> 52) ^ 0x800)) - (magic + 2048.0);
  D const z = fromBits<D>(bits - (shifted & 0xFFF0000000000000));
  U const index = (shifted >> (52 - logTableBits)) & ((1u << logTableBits) - 1);
  D invc, logHigh;
  for (int l = 0; l < lanes; ++l) {
    LogEntry const &entry = logTable[index[l]];
    invc[l] = entry.invc;
    logHigh[l] = entry.logHigh;
  }
  D const r = z * invc - 1.0;
  D const r2 = r * r;
  D const c34 = 1.0 / 3.0 - 0.25 * r;
  D const c56 = 0.2 - (1.0 / 6.0) * r;
  D const tail = c34 + r2 * c56;
  D const log1pr = r + r2 * (-0.5 + r * tail);
  D const t = y * ((k + logHigh) + log1pr * invLn2High);
  MaskOf<D> const under = t < underflowExponent;
  MaskOf<D> const over = t > overflowExponent;
  // t = K + j/64 + f as in fastPower; the scale's exponent field takes only
  // the low 12 bits of K + 1023, which the logical shift of n leaves exact.
  constexpr double shift = 0x1.8p46;
  D const shiftedT = t + shift;
  D const nearest = shiftedT - shift;
  D const f = t - nearest;
  U const n = std::bit_cast<U>(shiftedT);
  U const j = n & ((1u << expTableBits) - 1);
  D expHigh;
  for (int l = 0; l < lanes; ++l) expHigh[l] = expTable[j[l]].high;
  D const g = f * ln2High;
  D const g2 = g * g;
  D const e23 = 0.5 + g * (1.0 / 6.0);
  D const e45 = 1.0 / 24.0 + g * (1.0 / 120.0);
  D const twoToF = 1.0 + (g + g2 * (e23 + g2 * e45));
  D const scale = fromBits<D>(((n >> expTableBits) + 1023) << 52);
  D const w = (expHigh * twoToF) * scale;
  // farFromMidpoint: the low 29 bits of w, as an exact double, more than
  // 0x402 away from 2^28.
  U const wBits = std::bit_cast<U>(w);
  D const low = fromBits<D>(magicBits | (wBits & 0x1FFFFFFF)) - (magic + 0x1p28);
  MaskOf<D> const far = (low > double(0x402)) | (low < -double(0x402));
  MaskOf<D> const normalFloat = (w >= 0x1p-126) & (w < 0x1p127);
  MaskOf<D> const valid = (x > 0.0) & (x < double(INFINITY));
  D const rounded = under ? D{} : over ? D{} + double(INFINITY) : w;
  return {rounded, valid & (under | over | (normalFloat & far))};
}

}  // namespace powerlanes
