// The vector building blocks of PackedRealFft: complex values in split form
// (the real parts of several points in one vector, their imaginary parts in
// another), the radix-4 and radix-2 passes of the complex transform,
// accessors that read and write split or interleaved arrays, and the join and
// split of bin pairs between the complex and the real transform.
//
// Vectors are GCC vector extensions of floats. Every lane goes through the
// same IEEE operations in the same order whatever the width, so a pass gives
// the same bits with four lanes (SSE, every build) as with eight (AVX, chosen
// at run time where the processor has it).
//
// The one thing a reader would get wrong: this header is compiled into two
// translation units with different instruction sets, so everything in it has
// internal linkage (the unnamed namespace); shared inline functions would let
// the linker keep an AVX copy for the SSE caller.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "CpuFeatures.h"

namespace fft {
namespace {

typedef float V4 __attribute__((vector_size(16)));
typedef int Lanes4 __attribute__((vector_size(16)));

template <class V>
constexpr int lanesOf = sizeof(V) / sizeof(float);

// Through a vector type of float alignment: a copy into a local (memcpy) can
// leave the 32-bit build moving each loaded vector through the stack.
template <class V>
V load(float const *p) {
  typedef V Unaligned __attribute__((aligned(alignof(float))));
  return *reinterpret_cast<Unaligned const *>(p);
}
template <class V>
void store(float *p, V v) {
  std::memcpy(p, &v, sizeof v);
}
template <class T>
inline void pinToRegister(T *&p) {
  __asm__("" : "+r"(p));
}
template <class T>
inline T *shifted(T *p, std::ptrdiff_t bytes) {
  return reinterpret_cast<T *>(reinterpret_cast<std::uintptr_t>(p) + static_cast<std::uintptr_t>(bytes));
}
template <class T>
inline std::ptrdiff_t distance(T const *from, T const *to) {
  return static_cast<std::ptrdiff_t>(reinterpret_cast<std::uintptr_t>(to) - reinterpret_cast<std::uintptr_t>(from));
}
inline V4 reversed(V4 v) { return __builtin_shuffle(v, Lanes4{3, 2, 1, 0}); }

template <class V>
struct Complex {
  V re, im;
};
template <class V>
Complex<V> operator+(Complex<V> a, Complex<V> b) {
  return {a.re + b.re, a.im + b.im};
}
template <class V>
Complex<V> operator-(Complex<V> a, Complex<V> b) {
  return {a.re - b.re, a.im - b.im};
}
// z times -i.
template <class V>
Complex<V> timesMinusI(Complex<V> z) {
  return {z.im, -z.re};
}
template <class V>
Complex<V> times(Complex<V> z, V wr, V wi) {
  return {z.re * wr - z.im * wi, z.re * wi + z.im * wr};
}

// Element i of a split complex array.
template <class V>
struct SplitIn {
  using Vector = V;
  float const *re, *im;
  Complex<V> load(int i) const { return {fft::load<V>(re + i), fft::load<V>(im + i)}; }
};
template <class V>
struct SplitOut {
  float *re, *im;
  void store(int i, Complex<V> z) const {
    fft::store(re + i, z.re);
    fft::store(im + i, z.im);
  }
};
// A real signal read as complex samples: element i is p[2i] + i p[2i+1].
struct InterleavedIn {
  using Vector = V4;
  float const *p;
  Complex<V4> load(int i) const {
    V4 const a = fft::load<V4>(p + 2 * i), b = fft::load<V4>(p + 2 * i + 4);
    return {__builtin_shuffle(a, b, Lanes4{0, 2, 4, 6}), __builtin_shuffle(a, b, Lanes4{1, 3, 5, 7})};
  }
};
// The inverse's end: element i (real part r, imaginary part m) of the swapped
// transform lands as p[2i] = m, p[2i+1] = r.
struct SwappedInterleavedOut {
  float *p;
  void advance(int k) { p += 2 * k; }
  void pin() { pinToRegister(p); }
  void store(int i, Complex<V4> z) const {
    fft::store(p + 2 * i, __builtin_shuffle(z.im, z.re, Lanes4{0, 4, 1, 5}));
    fft::store(p + 2 * i + 4, __builtin_shuffle(z.im, z.re, Lanes4{2, 6, 3, 7}));
  }
};

// Cursors: an array view that advances through the array and is pinned to
// a register at each step (an empty asm statement that hides its value from
// the optimiser), so that every address of a loop is formed from it instead of
// being kept as a pointer of its own. A split array becomes one pointer and
// the distance of its imaginary parts from its real parts. Only the 32-bit
// build's loops take them; the arithmetic is the same either way.
template <class V>
struct SplitInCursor {
  using Vector = V;
  float const *re;
  std::ptrdiff_t im;  // bytes from re
  Complex<V> load(int i) const { return {fft::load<V>(re + i), fft::load<V>(shifted(re, im) + i)}; }
  void advance(int k) { re += k; }
  void pin() { pinToRegister(re); }
};
template <class V>
struct SplitOutCursor {
  float *re;
  std::ptrdiff_t im;
  void store(int i, Complex<V> z) const {
    fft::store(re + i, z.re);
    fft::store(shifted(re, im) + i, z.im);
  }
  void advance(int k) { re += k; }
  void pin() { pinToRegister(re); }
};
template <class V>
SplitInCursor<V> cursor(SplitIn<V> a) {
  return {a.re, distance(a.re, a.im)};
}
template <class V>
SplitOutCursor<V> cursor(SplitOut<V> a) {
  return {a.re, distance<float>(a.re, a.im)};
}
// An interleaved view is its own cursor.
template <class View>
View cursor(View a) {
  return a;
}
template <class View>
using Cursor = decltype(cursor(std::declval<View>()));

// The four outputs of a radix-4 butterfly, before the twiddles:
// y_r = sum_m x_m (-i)^(r m).
template <class V>
struct Butterfly4 {
  Complex<V> y0, y1, y2, y3;
};
template <class V>
struct Outputs2 {
  Complex<V> first, second;
};
// y0 and y2 of butterfly4, then y1 and y3: each half of it alone, in the same
// operations.
template <class V>
[[gnu::always_inline]] inline Outputs2<V> evenOutputs(Complex<V> a, Complex<V> b, Complex<V> c, Complex<V> d) {
  Complex<V> const apc = a + c, bpd = b + d;
  return {apc + bpd, apc - bpd};
}
template <class V>
[[gnu::always_inline]] inline Outputs2<V> oddOutputs(Complex<V> a, Complex<V> b, Complex<V> c, Complex<V> d) {
  Complex<V> const amc = a - c, mibmd = timesMinusI(b - d);
  return {amc + mibmd, amc - mibmd};
}
template <class V>
Butterfly4<V> butterfly4(Complex<V> a, Complex<V> b, Complex<V> c, Complex<V> d) {
  Complex<V> const apc = a + c, amc = a - c, bpd = b + d, mibmd = timesMinusI(b - d);
  return {apc + bpd, amc + mibmd, apc - bpd, amc - mibmd};
}

// With few vector registers a whole butterfly (its eight sums and differences
// live at once) does not fit: there the passes take the two halves of each
// butterfly one after the other, the inputs loaded again for the second. Every
// output is the same chain of operations either way.
using cpu::fewVectorRegisters;

inline void transpose(V4 &r0, V4 &r1, V4 &r2, V4 &r3) {
  V4 const t0 = __builtin_shuffle(r0, r1, Lanes4{0, 4, 1, 5}), t1 = __builtin_shuffle(r0, r1, Lanes4{2, 6, 3, 7});
  V4 const t2 = __builtin_shuffle(r2, r3, Lanes4{0, 4, 1, 5}), t3 = __builtin_shuffle(r2, r3, Lanes4{2, 6, 3, 7});
  r0 = __builtin_shuffle(t0, t2, Lanes4{0, 1, 4, 5});
  r1 = __builtin_shuffle(t0, t2, Lanes4{2, 3, 6, 7});
  r2 = __builtin_shuffle(t1, t3, Lanes4{0, 1, 4, 5});
  r3 = __builtin_shuffle(t1, t3, Lanes4{2, 3, 6, 7});
}

// Twiddles of a radix-4 pass over blocks of n points: for p < n/4 the factors
// W^p, W^2p, W^3p (W = e^(-2 pi i / n)) as six arrays of n/4 floats: real and
// imaginary parts of the first, then of the second, then of the third.
struct Twiddles4 {
  float const *w;
  int quarter;
  float re(int r, int p) const { return w[(2 * r - 2) * quarter + p]; }
  float im(int r, int p) const { return w[(2 * r - 1) * quarter + p]; }
  float const *reAt(int r, int p) const { return w + (2 * r - 2) * quarter + p; }
  float const *imAt(int r, int p) const { return w + (2 * r - 1) * quarter + p; }
};

// The first radix-4 pass (blocks of the whole length, stride 1), four block
// positions p at a time; the outputs 4p .. 4p+3 of four neighbouring p are
// brought together by a transpose. n >= 16.
template <class In, class Out>
void firstRadix4(int n, In in, Out out, Twiddles4 tw) {
  int const q = n / 4;
  for (int p = 0; p < q; p += 4) {
    Butterfly4<V4> b = butterfly4(in.load(p), in.load(p + q), in.load(p + 2 * q), in.load(p + 3 * q));
    b.y1 = times(b.y1, load<V4>(tw.reAt(1, p)), load<V4>(tw.imAt(1, p)));
    b.y2 = times(b.y2, load<V4>(tw.reAt(2, p)), load<V4>(tw.imAt(2, p)));
    b.y3 = times(b.y3, load<V4>(tw.reAt(3, p)), load<V4>(tw.imAt(3, p)));
    transpose(b.y0.re, b.y1.re, b.y2.re, b.y3.re);
    transpose(b.y0.im, b.y1.im, b.y2.im, b.y3.im);
    out.store(4 * p, b.y0);
    out.store(4 * p + 4, b.y1);
    out.store(4 * p + 8, b.y2);
    out.store(4 * p + 12, b.y3);
  }
}

// A later radix-4 pass: blocks of n points at a stride s of at least the
// vector width, neighbouring elements (same twiddle) side by side in a vector.
// For n = 4 there is no twiddle.
template <class In, class Out>
void radix4(int n, int s, In in, Out out, Twiddles4 tw) {
  using V = typename In::Vector;
  int const q = n / 4;
  if constexpr (fewVectorRegisters) {
    // Each column through one cursor per side (see Cursor): with eight
    // general registers, sixteen pointers of their own would live on the stack.
    auto const column = [&](auto x, auto y, auto const &twiddled) {
      for (int i = 0; i < s; i += lanesOf<V>) {
        x.pin();
        y.pin();
        auto const at = [&](int m) { return x.load(m * s * q); };
        Outputs2<V> const even = evenOutputs(at(0), at(1), at(2), at(3));
        y.store(0, even.first);
        y.store(2 * s, twiddled(2, even.second));
        // Pinned again, so that the second half forms its addresses afresh
        // rather than keeping those of the first on the stack.
        x.pin();
        y.pin();
        Outputs2<V> const odd = oddOutputs(at(0), at(1), at(2), at(3));
        y.store(s, twiddled(1, odd.first));
        y.store(3 * s, twiddled(3, odd.second));
        x.advance(lanesOf<V>);
        y.advance(lanesOf<V>);
      }
    };
    column(cursor(in), cursor(out), [](int, Complex<V> z) { return z; });
    for (int p = 1; p < q; ++p) {
      V const wr[3] = {V{} + tw.re(1, p), V{} + tw.re(2, p), V{} + tw.re(3, p)};
      V const wi[3] = {V{} + tw.im(1, p), V{} + tw.im(2, p), V{} + tw.im(3, p)};
      Cursor<In> x = cursor(in);
      Cursor<Out> y = cursor(out);
      x.advance(s * p);
      y.advance(s * 4 * p);
      column(x, y, [&](int r, Complex<V> z) { return times(z, wr[r - 1], wi[r - 1]); });
    }
    return;
  }
  for (int i = 0; i < s; i += lanesOf<V>) {
    Butterfly4<V> const b = butterfly4(in.load(i), in.load(i + s * q), in.load(i + 2 * s * q), in.load(i + 3 * s * q));
    out.store(i, b.y0);
    out.store(i + s, b.y1);
    out.store(i + 2 * s, b.y2);
    out.store(i + 3 * s, b.y3);
  }
  for (int p = 1; p < q; ++p) {
    V const w1r = V{} + tw.re(1, p), w1i = V{} + tw.im(1, p);
    V const w2r = V{} + tw.re(2, p), w2i = V{} + tw.im(2, p);
    V const w3r = V{} + tw.re(3, p), w3i = V{} + tw.im(3, p);
    for (int i = 0; i < s; i += lanesOf<V>) {
      int const from = i + s * p, to = i + s * 4 * p;
      Butterfly4<V> const b =
          butterfly4(in.load(from), in.load(from + s * q), in.load(from + 2 * s * q), in.load(from + 3 * s * q));
      out.store(to, b.y0);
      out.store(to + s, times(b.y1, w1r, w1i));
      out.store(to + 2 * s, times(b.y2, w2r, w2i));
      out.store(to + 3 * s, times(b.y3, w3r, w3i));
    }
  }
}

// The last pass when the complex length is 2 times a power of four: blocks of
// two points at stride s, no twiddle.
template <class In, class Out>
void radix2(int s, In in, Out out) {
  using V = typename In::Vector;
  for (int i = 0; i < s; i += lanesOf<V>) {
    Complex<V> const a = in.load(i), b = in.load(i + s);
    out.store(i, a + b);
    out.store(i + s, a - b);
  }
}

// Forward join of bin k and K - k from Z_k = (a, b) and Z_K-k = (c, d), with
// cos and sin of 2 pi k / N. Written once for scalars and vectors alike.
template <class T>
struct Joined {
  T re, im, mirrorRe, mirrorIm;
};
template <class T>
Joined<T> join(T a, T b, T c, T d, T cs, T sn) {
  T const evenRe = (a + c) * 0.5f, evenIm = (b - d) * 0.5f;
  T const oddRe = (b + d) * 0.5f, oddIm = (c - a) * 0.5f;
  T const turnedRe = cs * oddRe + sn * oddIm, turnedIm = cs * oddIm - sn * oddRe;
  return {evenRe + turnedRe, evenIm + turnedIm, evenRe - turnedRe, turnedIm - evenIm};
}

// Inverse split of bins k and K - k, (a, b) and (c, d), into 2 Z_k and 2 Z_K-k,
// each with real and imaginary part exchanged (re holds 2 Im Z).
template <class T>
Joined<T> split(T a, T b, T c, T d, T cs, T sn) {
  T const sumRe = a + c, sumIm = b - d, differenceRe = a - c, differenceIm = b + d;
  T const turnedRe = cs * differenceRe - sn * differenceIm, turnedIm = cs * differenceIm + sn * differenceRe;
  return {sumIm + turnedRe, sumRe - turnedIm, turnedRe - sumIm, sumRe + turnedIm};
}

}  // namespace
}  // namespace fft
