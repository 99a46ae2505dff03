// The real transform of N points runs as a complex transform of K = N/2 points
// over z_n = x_2n + i x_2n+1, followed by the pass that splits Z into the
// spectra of the even and the odd samples and joins them (and the inverse
// steps in reverse order). The complex transform is a self-sorting (Stockham)
// decimation in frequency: radix-4 passes and, for K = 2 * 4^m, one radix-2
// pass, ping-ponging between two scratch buffers, so its result is in natural
// order. The inverse complex transform is the forward one with real and
// imaginary parts exchanged on the way in and out. Lengths below 32 take
// plain scalar code.
#include "PackedRealFft.h"

#include <cstdint>
#include <stdexcept>

#include "FftKernels.h"
#include "UnitCircle.h"
#ifdef ZANDRIK_FFT_WIDE
#include "WidePasses.h"
#endif

using namespace fft;

namespace {

// The vector passes need blocks of at least 16 complex points.
constexpr int smallestVectorHalf = 16;

// Offsets in floats are rounded up to whole cache lines.
int lines(int floats) { return (floats + 15) / 16 * 16; }

// The twiddle arrays of a radix-4 pass over blocks of n points (see Twiddles4).
void fillTwiddles4(float *w, int n, int length) {
  int const quarter = n / 4;
  for (int r = 1; r <= 3; ++r) {
    for (int p = 0; p < quarter; ++p) {
      CosSin const t = unitCircle(static_cast<long long>(r) * p * (length / n), length);
      w[(2 * r - 2) * quarter + p] = static_cast<float>(t.cos);
      w[(2 * r - 1) * quarter + p] = static_cast<float>(-t.sin);
    }
  }
}

// Bins K - 1, K - 2, K - 3 beside bin 0: the first block of mirrored partners.
V4 firstMirrors(float const *x, int half) {
  return __builtin_shuffle(load<V4>(x), load<V4>(x + half - 4), Lanes4{0, 7, 6, 5});
}

// The forward join over all bins: Z in zr, zi (K points), spectrum out. Bins
// 0 .. 3 go as one vector where K >= 8, whose lane 0 (DC and Nyquist) is then
// written as its own case.
void joinAll(float *spectrum, float const *zr, float const *zi, int half, float const *cs, float const *sn,
             [[maybe_unused]] bool wide) {
  int const quarter = half / 2;
  if (quarter >= 4) {
    Joined<V4> const j =
        join(load<V4>(zr), load<V4>(zi), firstMirrors(zr, half), firstMirrors(zi, half), load<V4>(cs), load<V4>(sn));
    store(spectrum, j.re);
    store(spectrum + half, j.im);
    store(spectrum + half - 3, reversed(j.mirrorRe));
    for (int k = 1; k < 4; ++k) spectrum[2 * half - k] = j.mirrorIm[k];
  }
  for (int k = 1; k < 4 && k < quarter && quarter < 4; ++k) {
    Joined<float> const j = join(zr[k], zi[k], zr[half - k], zi[half - k], cs[k], sn[k]);
    spectrum[k] = j.re;
    spectrum[half + k] = j.im;
    spectrum[half - k] = j.mirrorRe;
    spectrum[2 * half - k] = j.mirrorIm;
  }
  int const narrowEnd = wide && quarter >= 16 ? 8 : quarter;
  for (int k = 4; k < narrowEnd; k += 4) {
    int const m = half - k - 3;
    Joined<V4> const j = join(load<V4>(zr + k), load<V4>(zi + k), reversed(load<V4>(zr + m)),
                              reversed(load<V4>(zi + m)), load<V4>(cs + k), load<V4>(sn + k));
    store(spectrum + k, j.re);
    store(spectrum + half + k, j.im);
    store(spectrum + m, reversed(j.mirrorRe));
    store(spectrum + half + m, reversed(j.mirrorIm));
  }
#ifdef ZANDRIK_FFT_WIDE
  if (narrowEnd < quarter) wideJoin(spectrum, zr, zi, half, cs, sn, narrowEnd, quarter);
#endif
  if (quarter > 0) {
    Joined<float> const j = join(zr[quarter], zi[quarter], zr[quarter], zi[quarter], cs[quarter], sn[quarter]);
    spectrum[quarter] = j.re;
    spectrum[half + quarter] = j.im;
  }
  spectrum[0] = zr[0] + zi[0];
  spectrum[half] = zr[0] - zi[0];
}

// The inverse split over all bins: spectrum in, 2 Z with exchanged parts out;
// bins 0 .. 3 as in joinAll.
void splitAll(float *zr, float *zi, float const *spectrum, int half, float const *cs, float const *sn,
              [[maybe_unused]] bool wide) {
  int const quarter = half / 2;
  float const *re = spectrum, *im = spectrum + half;
  if (quarter >= 4) {
    Joined<V4> const j =
        split(load<V4>(re), load<V4>(im), firstMirrors(re, half), firstMirrors(im, half), load<V4>(cs), load<V4>(sn));
    store(zr, j.re);
    store(zi, j.im);
    for (int k = 1; k < 4; ++k) {
      zr[half - k] = j.mirrorRe[k];
      zi[half - k] = j.mirrorIm[k];
    }
  }
  for (int k = 1; k < 4 && k < quarter && quarter < 4; ++k) {
    Joined<float> const j = split(re[k], im[k], re[half - k], im[half - k], cs[k], sn[k]);
    zr[k] = j.re;
    zi[k] = j.im;
    zr[half - k] = j.mirrorRe;
    zi[half - k] = j.mirrorIm;
  }
  int const narrowEnd = wide && quarter >= 16 ? 8 : quarter;
  for (int k = 4; k < narrowEnd; k += 4) {
    int const m = half - k - 3;
    Joined<V4> const j = split(load<V4>(re + k), load<V4>(im + k), reversed(load<V4>(re + m)),
                               reversed(load<V4>(im + m)), load<V4>(cs + k), load<V4>(sn + k));
    store(zr + k, j.re);
    store(zi + k, j.im);
    store(zr + m, reversed(j.mirrorRe));
    store(zi + m, reversed(j.mirrorIm));
  }
#ifdef ZANDRIK_FFT_WIDE
  if (narrowEnd < quarter) wideSplit(zr, zi, spectrum, half, cs, sn, narrowEnd, quarter);
#endif
  if (quarter > 0) {
    Joined<float> const j = split(re[quarter], im[quarter], re[quarter], im[quarter], cs[quarter], sn[quarter]);
    zr[quarter] = j.re;
    zi[quarter] = j.im;
  }
  zr[0] = spectrum[0] - spectrum[half];
  zi[0] = spectrum[0] + spectrum[half];
}

// A plain radix-2 Stockham transform of K < 16 points, forward direction, from
// buffer a (which it may overwrite) to the buffer it returns. W^p of a block
// of n points is e^(-2 pi i p N/n / N), taken from the cosine and sine tables.
float *scalarComplexTransform(float *a, float *b, int stride, int half, float const *cs, float const *sn) {
  int const length = 2 * half;
  for (int n = half, s = 1; n > 1; n /= 2, s *= 2) {
    float const *xr = a, *xi = a + stride;
    float *yr = b, *yi = b + stride;
    int const m = n / 2;
    for (int p = 0; p < m; ++p) {
      float const wr = cs[p * (length / n)], wi = -sn[p * (length / n)];
      for (int q = 0; q < s; ++q) {
        float const ar = xr[q + s * p], ai = xi[q + s * p];
        float const br = xr[q + s * (p + m)], bi = xi[q + s * (p + m)];
        float const dr = ar - br, di = ai - bi;
        yr[q + s * 2 * p] = ar + br;
        yi[q + s * 2 * p] = ai + bi;
        yr[q + s * (2 * p + 1)] = dr * wr - di * wi;
        yi[q + s * (2 * p + 1)] = dr * wi + di * wr;
      }
    }
    float *const t = a;
    a = b;
    b = t;
  }
  return a;
}

}  // namespace

PackedRealFft::PackedRealFft(int n) : n_(n), half_(n / 2) {
  if (n < minLength || n > maxLength || (n & (n - 1)) != 0)
    throw std::invalid_argument("PackedRealFft: length must be a power of two from 2 to 65536");
  int const half = half_;
#ifdef ZANDRIK_FFT_WIDE
  wide_ = widePassesAvailable();
#endif
  workStride_ = lines(half);
  // The scalar transform of short lengths reads twiddles up to k = K - 1.
  int const tableLength = half < smallestVectorHalf ? half : half / 2 + 1;
  tableStride_ = lines(tableLength);

  // The passes of the complex transform and the size of their twiddles.
  int twiddleFloats = 0;
  if (half >= smallestVectorHalf) {
    int m = half, s = 1;
    for (; m >= 4; m /= 4, s *= 4) {
      stages_[stageCount_++] = {m, s, nullptr};
      if (m > 4) twiddleFloats += lines(6 * (m / 4));
    }
    if (m == 2) stages_[stageCount_++] = {2, s, nullptr};
  }

  int const alignment = 16;  // floats, one cache line
  storage_ = std::make_unique<float[]>(alignment + 4 * workStride_ + 2 * tableStride_ + twiddleFloats);
  float *next = storage_.get();
  next += (alignment - (reinterpret_cast<std::uintptr_t>(next) / sizeof(float)) % alignment) % alignment;
  work_[0] = next;
  work_[1] = next + 2 * workStride_;
  next += 4 * workStride_;

  float *const cs = next;
  next += 2 * tableStride_;
  for (int k = 0; k < tableLength; ++k) {
    CosSin const t = unitCircle(k, n);
    cs[k] = static_cast<float>(t.cos);
    cs[tableStride_ + k] = static_cast<float>(t.sin);
  }
  cosines_ = cs;

  for (int i = 0; i < stageCount_; ++i) {
    Stage &stage = stages_[i];
    if (stage.n <= 4) continue;
    fillTwiddles4(next, stage.n, half);
    stage.twiddles = next;
    next += lines(6 * (stage.n / 4));
  }
}

PackedRealFft::~PackedRealFft() = default;

void PackedRealFft::forward(float *spectrum, float const *signal) noexcept {
  if (half_ < smallestVectorHalf) return smallForward(spectrum, signal);
  int const w = workStride_;
  Stage const &first = stages_[0];
#ifdef ZANDRIK_FFT_WIDE
  if (wide_ && first.n >= 32)
    wideFirstRadix4(first.n, signal, work_[0], work_[0] + w, first.twiddles);
  else
#endif
    firstRadix4(first.n, InterleavedIn{signal}, SplitOut<V4>{work_[0], work_[0] + w},
                Twiddles4{first.twiddles, first.n / 4});
  int current = 0;
  for (int i = 1; i < stageCount_; ++i) {
    float *const x = work_[current], *const y = work_[1 - current];
    pass(stages_[i], wide_, x, x + w, y, y + w);
    current = 1 - current;
  }
  joinAll(spectrum, work_[current], work_[current] + w, half_, cosines_, cosines_ + tableStride_, wide_);
}

void PackedRealFft::inverse(float *signal, float const *spectrum) noexcept {
  if (half_ < smallestVectorHalf) return smallInverse(signal, spectrum);
  int const w = workStride_;
  splitAll(work_[0], work_[0] + w, spectrum, half_, cosines_, cosines_ + tableStride_, wide_);
  Stage const &first = stages_[0];
#ifdef ZANDRIK_FFT_WIDE
  if (wide_ && first.n >= 32)
    wideFirstRadix4(first.n, work_[0], work_[0] + w, work_[1], work_[1] + w, first.twiddles);
  else
#endif
    firstRadix4(first.n, SplitIn<V4>{work_[0], work_[0] + w}, SplitOut<V4>{work_[1], work_[1] + w},
                Twiddles4{first.twiddles, first.n / 4});
  int current = 1;
  for (int i = 1; i + 1 < stageCount_; ++i) {
    float *const x = work_[current], *const y = work_[1 - current];
    pass(stages_[i], wide_, x, x + w, y, y + w);
    current = 1 - current;
  }
  lastPass(stages_[stageCount_ - 1], wide_, work_[current], work_[current] + w, signal);
}

void PackedRealFft::pass(Stage const &stage, bool wide, float const *xr, float const *xi, float *yr, float *yi) {
#ifdef ZANDRIK_FFT_WIDE
  if (wide && stage.stride >= 8) {
    if (stage.n == 2)
      wideRadix2(stage.stride, xr, xi, yr, yi);
    else
      wideRadix4(stage.n, stage.stride, xr, xi, yr, yi, stage.twiddles);
    return;
  }
  if (wide && stage.stride == 4 && stage.n >= 16) return wideRadix4Stride4(stage.n, xr, xi, yr, yi, stage.twiddles);
#else
  (void)wide;
#endif
  SplitIn<V4> const in{xr, xi};
  SplitOut<V4> const out{yr, yi};
  if (stage.n == 2)
    radix2(stage.stride, in, out);
  else
    radix4(stage.n, stage.stride, in, out, Twiddles4{stage.twiddles, stage.n / 4});
}

void PackedRealFft::lastPass(Stage const &stage, bool wide, float const *xr, float const *xi, float *signal) {
#ifdef ZANDRIK_FFT_WIDE
  if (wide && stage.stride >= 8) {
    if (stage.n == 2)
      wideLastRadix2(stage.stride, xr, xi, signal);
    else
      wideLastRadix4(stage.stride, xr, xi, signal);
    return;
  }
#else
  (void)wide;
#endif
  SplitIn<V4> const in{xr, xi};
  SwappedInterleavedOut const out{signal};
  if (stage.n == 2)
    radix2(stage.stride, in, out);
  else
    radix4(4, stage.stride, in, out, Twiddles4{nullptr, 1});
}

void PackedRealFft::smallForward(float *spectrum, float const *signal) {
  int const w = workStride_;
  float *const a = work_[0];
  for (int i = 0; i < half_; ++i) {
    a[i] = signal[2 * i];
    a[w + i] = signal[2 * i + 1];
  }
  float const *z = scalarComplexTransform(a, work_[1], w, half_, cosines_, cosines_ + tableStride_);
  joinAll(spectrum, z, z + w, half_, cosines_, cosines_ + tableStride_, false);
}

void PackedRealFft::smallInverse(float *signal, float const *spectrum) {
  int const w = workStride_;
  float *const a = work_[0];
  splitAll(a, a + w, spectrum, half_, cosines_, cosines_ + tableStride_, false);
  float const *z = scalarComplexTransform(a, work_[1], w, half_, cosines_, cosines_ + tableStride_);
  for (int i = 0; i < half_; ++i) {
    signal[2 * i] = z[w + i];
    signal[2 * i + 1] = z[i];
  }
}
