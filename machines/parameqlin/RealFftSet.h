// The real transforms the linear-phase equaliser runs its blocks and filter
// partitions through: an interface over one fixed length, one class per length
// from 32 to 512 points on PackedRealFft, a bank that owns one of each and
// selects the one for a transform size, and the two spectrum products.
//
// Spectra are in the packed layout of PackedRealFft (K = N/2: element 0 DC,
// element K Nyquist, elements k and K + k the real and imaginary part of bin
// k). `inverse` returns N times the signal; `rescale` scales by exactly 1/N
// (the partitioned convolution takes the same product in its overlap pass
// instead). Arguments run spectrum first in both directions.
//
// Nothing here allocates after construction, and every operation gives the
// same bits in every build.
#pragma once

#include "PackedRealFft.h"

class RealFft {
 public:
  virtual void forward(float *, float const *) {}
  virtual void inverse(float const *, float *) {}
  virtual void rescale(float *) {}
  virtual int length() const { return 0; }
  virtual ~RealFft() = default;
};

template <int N>
class FixedRealFft final : public RealFft {
  static_assert(N >= 32 && N <= 512 && (N & (N - 1)) == 0, "32 to 512 points");

 public:
  // N samples of `signal` in, N packed spectrum values out; `signal` is kept.
  void forward(float *spectrum, float const *signal) override { fft_.forward(spectrum, signal); }
  // N packed spectrum values in, N times the time signal out.
  void inverse(float const *spectrum, float *signal) override { fft_.inverse(signal, spectrum); }
  void rescale(float *signal) override {
    constexpr float scale = 1.0f / float(N);  // a power of two: exact
    for (int i = 0; i < N; ++i) signal[i] *= scale;
  }
  int length() const override { return N; }

 private:
  PackedRealFft fft_{N};
};

class FftBank {
 public:
  RealFft *current = &fft32_;

  // The smallest length that holds n points, 512 for anything longer.
  void select(int n) {
    current = n <= 32    ? static_cast<RealFft *>(&fft32_)
              : n <= 64  ? static_cast<RealFft *>(&fft64_)
              : n <= 128 ? static_cast<RealFft *>(&fft128_)
              : n <= 256 ? static_cast<RealFft *>(&fft256_)
                         : static_cast<RealFft *>(&fft512_);
  }
  void forward(float *spectrum, float const *signal) { current->forward(spectrum, signal); }
  void inverse(float const *spectrum, float *signal) { current->inverse(spectrum, signal); }
  void rescale(float *signal) { current->rescale(signal); }
  int length() const { return current->length(); }

 private:
  FixedRealFft<32> fft32_;
  FixedRealFft<64> fft64_;
  FixedRealFft<128> fft128_;
  FixedRealFft<256> fft256_;
  FixedRealFft<512> fft512_;
};

// destination = a * b bin by bin (DC and Nyquist as real products); N >= 8.
// The destination is neither a nor b.
void multiplySpectra(float *destination, float const *a, float const *b, int n);
// destination += a * b bin by bin, in the same arithmetic.
void multiplyAddSpectra(float *destination, float const *a, float const *b, int n);
// destination = a[0] * b[0] + a[1] * b[1] + ... + a[count-1] * b[count-1] in one
// pass over the bins: every bin gets exactly the arithmetic of multiplySpectra
// followed by multiplyAddSpectra for each further pair, in that order, with the
// sum kept in registers (and eight bins per vector where the processor has
// AVX: the same operations per lane, so the same bits).
void sumOfSpectrumProducts(float *destination, float const *const *a, float const *const *b, int count, int n);
// sumOfSpectrumProducts twice over the same b, for the two channels' histories
// at once: left and right get exactly the bits of the single sums. Tells
// whether every value of the newest spectra, leftHistory[0] and
// rightHistory[0], is finite.
bool stereoSumOfSpectrumProducts(float *left, float *right, float const *const *leftHistory,
                                 float const *const *rightHistory, float const *const *b, int count, int n);
