// Compiled with -mavx: the passes of FftKernels.h instantiated for vectors of
// eight floats.
#include "WidePasses.h"

#include <immintrin.h>

#include "CpuFeatures.h"
#include "FftKernels.h"

namespace fft {
namespace {

typedef float V8 __attribute__((vector_size(32)));
typedef int Lanes8 __attribute__((vector_size(32)));

struct WideSwappedInterleavedOut {
  float *p;
  void advance(int k) { p += 2 * k; }
  void pin() { pinToRegister(p); }
  void store(int i, Complex<V8> z) const {
    fft::store(p + 2 * i, __builtin_shuffle(z.im, z.re, Lanes8{0, 8, 1, 9, 2, 10, 3, 11}));
    fft::store(p + 2 * i + 8, __builtin_shuffle(z.im, z.re, Lanes8{4, 12, 5, 13, 6, 14, 7, 15}));
  }
};

// Lanes 0-3 of a and lanes 0-3 of b, and lanes 4-7 of each.
V8 lowHalves(V8 a, V8 b) { return __builtin_shuffle(a, b, Lanes8{0, 1, 2, 3, 8, 9, 10, 11}); }
V8 highHalves(V8 a, V8 b) { return __builtin_shuffle(a, b, Lanes8{4, 5, 6, 7, 12, 13, 14, 15}); }

// A real signal read as complex samples, eight at a time (InterleavedIn).
struct WideInterleavedIn {
  using Vector = V8;
  float const *p;
  Complex<V8> load(int i) const {
    V8 const x = fft::load<V8>(p + 2 * i), y = fft::load<V8>(p + 2 * i + 8);
    V8 const a = lowHalves(x, y), b = highHalves(x, y);  // samples 0-3 and 8-11, then 4-7 and 12-15
    return {__builtin_shuffle(a, b, Lanes8{0, 2, 8, 10, 4, 6, 12, 14}),
            __builtin_shuffle(a, b, Lanes8{1, 3, 9, 11, 5, 7, 13, 15})};
  }
};

// transpose() in each half: rows p .. p+3 in the low halves, p+4 .. p+7 in
// the high halves.
void transposeHalves(V8 &r0, V8 &r1, V8 &r2, V8 &r3) {
  V8 const t0 = __builtin_shuffle(r0, r1, Lanes8{0, 8, 1, 9, 4, 12, 5, 13});
  V8 const t1 = __builtin_shuffle(r0, r1, Lanes8{2, 10, 3, 11, 6, 14, 7, 15});
  V8 const t2 = __builtin_shuffle(r2, r3, Lanes8{0, 8, 1, 9, 4, 12, 5, 13});
  V8 const t3 = __builtin_shuffle(r2, r3, Lanes8{2, 10, 3, 11, 6, 14, 7, 15});
  r0 = __builtin_shuffle(t0, t2, Lanes8{0, 1, 8, 9, 4, 5, 12, 13});
  r1 = __builtin_shuffle(t0, t2, Lanes8{2, 3, 10, 11, 6, 7, 14, 15});
  r2 = __builtin_shuffle(t1, t3, Lanes8{0, 1, 8, 9, 4, 5, 12, 13});
  r3 = __builtin_shuffle(t1, t3, Lanes8{2, 3, 10, 11, 6, 7, 14, 15});
}

// Stores 32 floats from four vectors whose halves are, in memory order, the
// low halves of v0 .. v3 and then their high halves.
void storeHalves(float *out, V8 v0, V8 v1, V8 v2, V8 v3) {
  fft::store(out, lowHalves(v0, v1));
  fft::store(out + 8, lowHalves(v2, v3));
  fft::store(out + 16, highHalves(v0, v1));
  fft::store(out + 24, highHalves(v2, v3));
}

// firstRadix4 eight block positions at a time: each lane does what the
// four-lane version does for its p.
template <class In>
void firstRadix4Wide(int n, In in, float *yr, float *yi, Twiddles4 tw) {
  int const q = n / 4;
  for (int p = 0; p < q; p += 8) {
    Butterfly4<V8> b = butterfly4(in.load(p), in.load(p + q), in.load(p + 2 * q), in.load(p + 3 * q));
    b.y1 = times(b.y1, load<V8>(tw.reAt(1, p)), load<V8>(tw.imAt(1, p)));
    b.y2 = times(b.y2, load<V8>(tw.reAt(2, p)), load<V8>(tw.imAt(2, p)));
    b.y3 = times(b.y3, load<V8>(tw.reAt(3, p)), load<V8>(tw.imAt(3, p)));
    transposeHalves(b.y0.re, b.y1.re, b.y2.re, b.y3.re);
    transposeHalves(b.y0.im, b.y1.im, b.y2.im, b.y3.im);
    storeHalves(yr + 4 * p, b.y0.re, b.y1.re, b.y2.re, b.y3.re);
    storeHalves(yi + 4 * p, b.y0.im, b.y1.im, b.y2.im, b.y3.im);
  }
}

// A twiddle for block positions p (lanes 0-3) and p + 1 (lanes 4-7), formed
// as radix4 forms it: zero plus the factor.
V8 twiddlePair(float const *w, int p) {
  return V8{} + V8{w[p], w[p], w[p], w[p], w[p + 1], w[p + 1], w[p + 1], w[p + 1]};
}

V8 reversed(V8 v) { return __builtin_shuffle(v, Lanes8{7, 6, 5, 4, 3, 2, 1, 0}); }

}  // namespace

// As joinAll's four-bin loop: lane l holds bin k + l and, reversed, its mirror
// K - k - l.
void wideJoin(float *spectrum, float const *zr, float const *zi, int half, float const *cs, float const *sn, int from,
              int to) {
  for (int k = from; k < to; k += 8) {
    int const m = half - k - 7;
    Joined<V8> const j = join(load<V8>(zr + k), load<V8>(zi + k), reversed(load<V8>(zr + m)),
                              reversed(load<V8>(zi + m)), load<V8>(cs + k), load<V8>(sn + k));
    store(spectrum + k, j.re);
    store(spectrum + half + k, j.im);
    store(spectrum + m, reversed(j.mirrorRe));
    store(spectrum + half + m, reversed(j.mirrorIm));
  }
}

void wideSplit(float *zr, float *zi, float const *spectrum, int half, float const *cs, float const *sn, int from,
               int to) {
  float const *re = spectrum, *im = spectrum + half;
  for (int k = from; k < to; k += 8) {
    int const m = half - k - 7;
    Joined<V8> const j = split(load<V8>(re + k), load<V8>(im + k), reversed(load<V8>(re + m)),
                               reversed(load<V8>(im + m)), load<V8>(cs + k), load<V8>(sn + k));
    store(zr + k, j.re);
    store(zi + k, j.im);
    store(zr + m, reversed(j.mirrorRe));
    store(zi + m, reversed(j.mirrorIm));
  }
}

void wideFirstRadix4(int n, float const *signal, float *yr, float *yi, float const *twiddles) {
  firstRadix4Wide(n, WideInterleavedIn{signal}, yr, yi, Twiddles4{twiddles, n / 4});
}

void wideFirstRadix4(int n, float const *xr, float const *xi, float *yr, float *yi, float const *twiddles) {
  firstRadix4Wide(n, SplitIn<V8>{xr, xi}, yr, yi, Twiddles4{twiddles, n / 4});
}

// radix4 at s = 4: block position p's four elements are floats 4p .. 4p+3, so
// p and p + 1 fill one vector; its outputs for p lie at 16p .. 16p+15, those
// for p + 1 right after. Position 0 takes no twiddle, as in radix4.
void wideRadix4Stride4(int n, float const *xr, float const *xi, float *yr, float *yi, float const *twiddles) {
  int const q = n / 4, s = 4;
  SplitIn<V8> const in{xr, xi};
  // Output r of block positions p and p + 1, twiddled.
  auto const twiddled = [q](float const *w, int r, Complex<V8> z, int p) {
    Twiddles4 const tw{w, q};
    Complex<V8> const t = times(z, twiddlePair(tw.reAt(r, 0), p), twiddlePair(tw.imAt(r, 0), p));
    if (p != 0) return t;
    Lanes8 const untwiddled = {0, 1, 2, 3, 12, 13, 14, 15};
    return Complex<V8>{__builtin_shuffle(z.re, t.re, untwiddled), __builtin_shuffle(z.im, t.im, untwiddled)};
  };
  if constexpr (fewVectorRegisters) {
    // Each output alone, its halves stored where storeHalves puts them, and
    // every array through a cursor (FftKernels.h).
    SplitInCursor<V8> x = cursor(in);
    SplitOutCursor<V8> y = cursor(SplitOut<V8>{yr, yi});
    float const *w = twiddles;
    auto const store = [&](int r, Complex<V8> z) {
      for (int part = 0; part < 2; ++part) {
        float *const re = y.re + 4 * r + 16 * part;
        __m128 const low = part ? _mm256_extractf128_ps(z.re, 1) : _mm256_castps256_ps128(z.re);
        __m128 const high = part ? _mm256_extractf128_ps(z.im, 1) : _mm256_castps256_ps128(z.im);
        _mm_storeu_ps(re, low);
        _mm_storeu_ps(shifted(re, y.im), high);
      }
    };
    for (int p = 0; p < q; p += 2) {
      x.pin();
      y.pin();
      pinToRegister(w);
      auto const at = [&](int m) { return x.load(m * s * q); };
      Outputs2<V8> const even = evenOutputs(at(0), at(1), at(2), at(3));
      store(0, even.first);
      store(2, twiddled(w, 2, even.second, p));
      x.pin();
      y.pin();
      pinToRegister(w);
      Outputs2<V8> const odd = oddOutputs(at(0), at(1), at(2), at(3));
      store(1, twiddled(w, 1, odd.first, p));
      store(3, twiddled(w, 3, odd.second, p));
      x.advance(8);
      y.advance(32);
    }
    return;
  }
  for (int p = 0; p < q; p += 2) {
    int const from = s * p;
    Butterfly4<V8> const b =
        butterfly4(in.load(from), in.load(from + s * q), in.load(from + 2 * s * q), in.load(from + 3 * s * q));
    Complex<V8> const y1 = twiddled(twiddles, 1, b.y1, p);
    Complex<V8> const y2 = twiddled(twiddles, 2, b.y2, p);
    Complex<V8> const y3 = twiddled(twiddles, 3, b.y3, p);
    storeHalves(yr + 16 * p, b.y0.re, y1.re, y2.re, y3.re);
    storeHalves(yi + 16 * p, b.y0.im, y1.im, y2.im, y3.im);
  }
}

bool widePassesAvailable() { return cpu::avx(); }

void wideRadix4(int n, int s, float const *xr, float const *xi, float *yr, float *yi, float const *twiddles) {
  radix4(n, s, SplitIn<V8>{xr, xi}, SplitOut<V8>{yr, yi}, Twiddles4{twiddles, n / 4});
}

void wideLastRadix4(int s, float const *xr, float const *xi, float *signal) {
  radix4(4, s, SplitIn<V8>{xr, xi}, WideSwappedInterleavedOut{signal}, Twiddles4{nullptr, 1});
}

void wideRadix2(int s, float const *xr, float const *xi, float *yr, float *yi) {
  radix2(s, SplitIn<V8>{xr, xi}, SplitOut<V8>{yr, yi});
}

void wideLastRadix2(int s, float const *xr, float const *xi, float *signal) {
  radix2(s, SplitIn<V8>{xr, xi}, WideSwappedInterleavedOut{signal});
}

}  // namespace fft
