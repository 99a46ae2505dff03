// The vector building blocks of PackedRealFft: four complex values at a time
// in split form (four real parts in one vector, four imaginary parts in
// another), the radix-4 and radix-2 passes of the complex transform, and
// accessors that read and write split or interleaved arrays.
//
// Vectors are GCC vector extensions of four floats, which both builds compile
// to SSE: every lane goes through the same IEEE operations in the same order
// as the scalar code would, so the bits do not depend on the build.
#pragma once

#include <cstring>

namespace fft {

typedef float V __attribute__((vector_size(16)));
typedef int Lanes __attribute__((vector_size(16)));

inline V load(float const *p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store(float *p, V v) { std::memcpy(p, &v, sizeof v); }
inline V reversed(V v) { return __builtin_shuffle(v, Lanes{3, 2, 1, 0}); }

struct Complex4 {
  V re, im;
};
inline Complex4 operator+(Complex4 a, Complex4 b) { return {a.re + b.re, a.im + b.im}; }
inline Complex4 operator-(Complex4 a, Complex4 b) { return {a.re - b.re, a.im - b.im}; }
// z times -i.
inline Complex4 timesMinusI(Complex4 z) { return {z.im, -z.re}; }
inline Complex4 times(Complex4 z, V wr, V wi) { return {z.re * wr - z.im * wi, z.re * wi + z.im * wr}; }

// Element i of a split complex array.
struct SplitIn {
  float const *re, *im;
  Complex4 load(int i) const { return {fft::load(re + i), fft::load(im + i)}; }
};
struct SplitOut {
  float *re, *im;
  void store(int i, Complex4 z) const {
    fft::store(re + i, z.re);
    fft::store(im + i, z.im);
  }
};
// A real signal read as complex samples: element i is p[2i] + i p[2i+1].
struct InterleavedIn {
  float const *p;
  Complex4 load(int i) const {
    V const a = fft::load(p + 2 * i), b = fft::load(p + 2 * i + 4);
    return {__builtin_shuffle(a, b, Lanes{0, 2, 4, 6}), __builtin_shuffle(a, b, Lanes{1, 3, 5, 7})};
  }
};
// The inverse's end: element i (real part r, imaginary part m) of the swapped
// transform lands as p[2i] = m, p[2i+1] = r.
struct SwappedInterleavedOut {
  float *p;
  void store(int i, Complex4 z) const {
    fft::store(p + 2 * i, __builtin_shuffle(z.im, z.re, Lanes{0, 4, 1, 5}));
    fft::store(p + 2 * i + 4, __builtin_shuffle(z.im, z.re, Lanes{2, 6, 3, 7}));
  }
};

// The four outputs of a radix-4 butterfly, before the twiddles:
// y_r = sum_m x_m (-i)^(r m).
struct Butterfly4 {
  Complex4 y0, y1, y2, y3;
};
inline Butterfly4 butterfly4(Complex4 a, Complex4 b, Complex4 c, Complex4 d) {
  Complex4 const apc = a + c, amc = a - c, bpd = b + d, mibmd = timesMinusI(b - d);
  return {apc + bpd, amc + mibmd, apc - bpd, amc - mibmd};
}

inline void transpose(V &r0, V &r1, V &r2, V &r3) {
  V const t0 = __builtin_shuffle(r0, r1, Lanes{0, 4, 1, 5}), t1 = __builtin_shuffle(r0, r1, Lanes{2, 6, 3, 7});
  V const t2 = __builtin_shuffle(r2, r3, Lanes{0, 4, 1, 5}), t3 = __builtin_shuffle(r2, r3, Lanes{2, 6, 3, 7});
  r0 = __builtin_shuffle(t0, t2, Lanes{0, 1, 4, 5});
  r1 = __builtin_shuffle(t0, t2, Lanes{2, 3, 6, 7});
  r2 = __builtin_shuffle(t1, t3, Lanes{0, 1, 4, 5});
  r3 = __builtin_shuffle(t1, t3, Lanes{2, 3, 6, 7});
}

// Twiddles of a radix-4 pass over blocks of n points: for p < n/4 the factors
// W^p, W^2p, W^3p (W = e^(-2 pi i / n)) as six arrays of n/4 floats: real and
// imaginary parts of the first, then of the second, then of the third.
struct Twiddles4 {
  float const *w;
  int quarter;
  float re(int r, int p) const { return w[(2 * r - 2) * quarter + p]; }
  float im(int r, int p) const { return w[(2 * r - 1) * quarter + p]; }
  V re4(int r, int p) const { return fft::load(w + (2 * r - 2) * quarter + p); }
  V im4(int r, int p) const { return fft::load(w + (2 * r - 1) * quarter + p); }
};

// The first radix-4 pass (blocks of the whole length, stride 1), four blocks
// positions p at a time; the outputs 4p .. 4p+3 of four neighbouring p are
// brought together by a transpose. n >= 16.
template <class In, class Out>
void firstRadix4(int n, In in, Out out, Twiddles4 tw) {
  int const q = n / 4;
  for (int p = 0; p < q; p += 4) {
    Butterfly4 b = butterfly4(in.load(p), in.load(p + q), in.load(p + 2 * q), in.load(p + 3 * q));
    b.y1 = times(b.y1, tw.re4(1, p), tw.im4(1, p));
    b.y2 = times(b.y2, tw.re4(2, p), tw.im4(2, p));
    b.y3 = times(b.y3, tw.re4(3, p), tw.im4(3, p));
    transpose(b.y0.re, b.y1.re, b.y2.re, b.y3.re);
    transpose(b.y0.im, b.y1.im, b.y2.im, b.y3.im);
    out.store(4 * p, b.y0);
    out.store(4 * p + 4, b.y1);
    out.store(4 * p + 8, b.y2);
    out.store(4 * p + 12, b.y3);
  }
}

// A later radix-4 pass: blocks of n points at stride s >= 4, four neighbouring
// elements (same twiddle) at a time. For n = 4 there is no twiddle.
template <class In, class Out>
void radix4(int n, int s, In in, Out out, Twiddles4 tw) {
  int const q = n / 4;
  for (int i = 0; i < s; i += 4) {
    Butterfly4 const b = butterfly4(in.load(i), in.load(i + s * q), in.load(i + 2 * s * q), in.load(i + 3 * s * q));
    out.store(i, b.y0);
    out.store(i + s, b.y1);
    out.store(i + 2 * s, b.y2);
    out.store(i + 3 * s, b.y3);
  }
  for (int p = 1; p < q; ++p) {
    V const w1r = V{} + tw.re(1, p), w1i = V{} + tw.im(1, p);
    V const w2r = V{} + tw.re(2, p), w2i = V{} + tw.im(2, p);
    V const w3r = V{} + tw.re(3, p), w3i = V{} + tw.im(3, p);
    for (int i = 0; i < s; i += 4) {
      int const from = i + s * p, to = i + s * 4 * p;
      Butterfly4 const b =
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
  for (int i = 0; i < s; i += 4) {
    Complex4 const a = in.load(i), b = in.load(i + s);
    out.store(i, a + b);
    out.store(i + s, a - b);
  }
}

}  // namespace fft
