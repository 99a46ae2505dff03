// The FFT set against plain references: a DFT in long double for the forward
// transform, the round trip with rescale, complex products written out bin by
// bin, and the linear-convolution property the partitioned convolution needs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "RealFftSet.h"

namespace {

// The fixed seed makes each signal repeatable, and different seeds keep the operands of one
// product unrelated.
std::vector<float> noise(int n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> v(std::size_t(n), 0.0f);
  for (float &x : v) x = d(random);
  return v;
}

// One bank serves all the cases, so each select must replace the length chosen before. Lengths
// double from 32: 33 moves up to 64, and 4096, beyond the largest transform, gets 512.
TEST(FftBank, SelectsTheSmallestLengthThatHolds) {
  struct Case {
    int n, length;
  } const cases[] = {{1, 32},    {32, 32},   {33, 64},   {64, 64},   {65, 128},  {128, 128},
                     {200, 256}, {256, 256}, {257, 512}, {512, 512}, {4096, 512}};
  FftBank bank;
  for (Case const &c : cases) {
    bank.select(c.n);
    EXPECT_EQ(bank.length(), c.length) << c.n;
    EXPECT_EQ(bank.current->length(), c.length) << c.n;
  }
  EXPECT_EQ(RealFft().length(), 0);
}

TEST(FftBank, ForwardMatchesDftAndRoundTripsAtEveryLength) {
  FftBank bank;
  for (int n = 32; n <= 512; n *= 2) {
    SCOPED_TRACE(n);
    bank.select(n);
    int const half = n / 2;
    std::vector<float> const x = noise(n, unsigned(n));
    std::vector<float> const kept = x;
    // The spectrum packs into n floats: real parts of bins 0 to half first, then imaginary parts
    // of bins 1 to half - 1. With n = 32, index 16 is the real part of bin 16, index 17 the
    // imaginary part of bin 1, and index 31 that of bin 15.
    std::vector<float> spectrum(static_cast<std::size_t>(n)), back(static_cast<std::size_t>(n));
    bank.forward(spectrum.data(), x.data());
    EXPECT_EQ(x, kept) << "forward keeps its input";
    long double const pi = 3.141592653589793238462643383279L;
    for (int k = 0; k <= half; ++k) {
      long double re = 0, im = 0;
      for (int j = 0; j < n; ++j) {
        long double const a = 2 * pi * k * j / n;
        re += x[std::size_t(j)] * std::cos(a);
        im -= x[std::size_t(j)] * std::sin(a);
      }
      EXPECT_NEAR(spectrum[std::size_t(k)], double(re), 2e-5) << "re " << k;
      // A real signal has no imaginary part in bins 0 and half, so the layout has no slot for
      // them: half + 0 is the real part of bin half, and half + half would lie past the end.
      if (k > 0 && k < half) {
        EXPECT_NEAR(spectrum[std::size_t(half + k)], double(im), 2e-5) << "im " << k;
      }
    }
    // The inverse is unscaled and returns n times the input, hence a tolerance that grows with n
    // (about 0.01 at 512). Only rescale, applied in place while the same length is selected,
    // brings the samples back to their size.
    bank.inverse(spectrum.data(), back.data());
    for (int j = 0; j < n; ++j) EXPECT_NEAR(back[std::size_t(j)], float(n) * x[std::size_t(j)], 2e-5 * n);
    bank.rescale(back.data());
    for (int j = 0; j < n; ++j) EXPECT_NEAR(back[std::size_t(j)], x[std::size_t(j)], 2e-6) << j;
  }
}

TEST(FftBank, UnitImpulseHasAFlatSpectrum) {
  FftBank bank;
  for (int n = 32; n <= 512; n *= 2) {
    bank.select(n);
    // Filling with -7 exposes any slot that forward fails to write.
    std::vector<float> x(std::size_t(n), 0.0f), spectrum(std::size_t(n), -7.0f);
    x[0] = 1.0f;
    bank.forward(spectrum.data(), x.data());
    // Only sample 0 contributes, with a factor of 1 in every bin, so the results are compared
    // without tolerance.
    for (int k = 0; k <= n / 2; ++k) EXPECT_EQ(spectrum[std::size_t(k)], 1.0f) << n << " re " << k;
    for (int k = n / 2 + 1; k < n; ++k) EXPECT_EQ(spectrum[std::size_t(k)], 0.0f) << n << " im " << k;
  }
}

TEST(SpectrumProducts, EveryBinIsTheComplexProductInFloat) {
  // The products take the length as an argument and need no bank, so 8, shorter than any transform
  // above, is tested too.
  for (int n : {8, 32, 64, 512}) {
    int const half = n / 2;
    std::vector<float> const a = noise(n, 1), b = noise(n, 2), start = noise(n, 3);
    // Starting the sum from noise rather than zero tells adding apart from overwriting.
    std::vector<float> product(static_cast<std::size_t>(n)), sum = start;
    multiplySpectra(product.data(), a.data(), b.data(), n);
    multiplyAddSpectra(sum.data(), a.data(), b.data(), n);
    auto at = [](std::vector<float> const &v, int i) { return v[std::size_t(i)]; };
    // Index half holds a real part, so bins 0 and half are multiplied as plain reals; the complex
    // formula would mix in slots that belong to other bins.
    EXPECT_EQ(at(product, 0), at(a, 0) * at(b, 0));
    EXPECT_EQ(at(product, half), at(a, half) * at(b, half));
    EXPECT_EQ(at(sum, 0), at(start, 0) + at(a, 0) * at(b, 0));
    EXPECT_EQ(at(sum, half), at(start, half) + at(a, half) * at(b, half));
    for (int k = 1; k < half; ++k) {
      float const ar = at(a, k), ai = at(a, half + k), br = at(b, k), bi = at(b, half + k);
      float const re = ar * br - ai * bi, im = ai * br + ar * bi;
      EXPECT_EQ(at(product, k), re) << n << " " << k;
      EXPECT_EQ(at(product, half + k), im) << n << " " << k;
      EXPECT_EQ(at(sum, k), at(start, k) + re) << n << " " << k;
      EXPECT_EQ(at(sum, half + k), at(start, half + k) + im) << n << " " << k;
    }
  }
}

// The one-pass sum of products gives the bits of multiplySpectra followed by
// multiplyAddSpectra for each further pair; so do both sums of the stereo
// version, which shares b between two histories a and c.
TEST(SpectrumProducts, SumInOnePassEqualsTheProductsInTurn) {
  for (int n : {8, 16, 64, 512}) {
    std::size_t const bytes = std::size_t(n) * sizeof(float);
    // With a count of 1 the adding loop below never runs; 9 and 35 are the partition counts of a
    // 50 ms and a 200 ms filter at 44100.
    for (int count : {1, 2, 9, 35}) {
      std::vector<std::vector<float>> a, b, c;
      std::vector<float const *> pa, pb, pc;
      for (int j = 0; j < count; ++j) {
        a.push_back(noise(n, unsigned(100 + j)));
        b.push_back(noise(n, unsigned(900 + j)));
        c.push_back(noise(n, unsigned(500 + j)));
      }
      // Pointers are collected only once the outer vectors have stopped growing.
      for (int j = 0; j < count; ++j) {
        pa.push_back(a[std::size_t(j)].data());
        pb.push_back(b[std::size_t(j)].data());
        pc.push_back(c[std::size_t(j)].data());
      }
      std::size_t const size = std::size_t(n);
      // The one-pass outputs start at 3 because the functions must overwrite them; a leftover
      // would spoil every slot.
      std::vector<float> inTurn(size), onePass(size, 3.0f), inTurnC(size), left(size, 3.0f), right(size, 3.0f);
      multiplySpectra(inTurn.data(), pa[0], pb[0], n);
      multiplySpectra(inTurnC.data(), pc[0], pb[0], n);
      for (int j = 1; j < count; ++j) {
        multiplyAddSpectra(inTurn.data(), pa[std::size_t(j)], pb[std::size_t(j)], n);
        multiplyAddSpectra(inTurnC.data(), pc[std::size_t(j)], pb[std::size_t(j)], n);
      }
      sumOfSpectrumProducts(onePass.data(), pa.data(), pb.data(), count, n);
      stereoSumOfSpectrumProducts(left.data(), right.data(), pa.data(), pc.data(), pb.data(), count, n);
      // Comparing bytes is stricter than EXPECT_EQ: it also separates 0.0 from -0.0.
      EXPECT_EQ(std::memcmp(inTurn.data(), onePass.data(), bytes), 0) << n << " " << count;
      EXPECT_EQ(std::memcmp(inTurn.data(), left.data(), bytes), 0) << n << " " << count;
      EXPECT_EQ(std::memcmp(inTurnC.data(), right.data(), bytes), 0) << n << " " << count;
    }
  }
}

// Two signals of N/2 samples each, multiplied as spectra and inverted, give
// their linear convolution: nothing wraps around.
TEST(SpectrumProducts, ProductOfHalfFilledSpectraIsLinearConvolution) {
  FftBank bank;
  for (int n = 32; n <= 512; n *= 2) {
    bank.select(n);
    int const half = n / 2;
    std::vector<float> x = noise(n, 5), h = noise(n, 6);
    // Two signals of half samples convolve to n - 1 samples, 16 + 16 - 1 = 31 for n = 32, which
    // fits the transform. Without the zeroed halves the end would fold back onto the start.
    std::fill(x.begin() + half, x.end(), 0.0f);
    std::fill(h.begin() + half, h.end(), 0.0f);
    std::vector<float> sx(static_cast<std::size_t>(n)), sh(static_cast<std::size_t>(n)),
        product(static_cast<std::size_t>(n)), y(static_cast<std::size_t>(n));
    bank.forward(sx.data(), x.data());
    bank.forward(sh.data(), h.data());
    multiplySpectra(product.data(), sx.data(), sh.data(), n);
    bank.inverse(product.data(), y.data());
    bank.rescale(y.data());
    for (int i = 0; i < n; ++i) {
      double direct = 0.0;
      // No upper limit on k or i - k is needed: both stay below n, and indices from half on read
      // zeros.
      for (int k = 0; k <= i; ++k) direct += double(x[std::size_t(k)]) * double(h[std::size_t(i - k)]);
      EXPECT_NEAR(y[std::size_t(i)], direct, 2e-5 * std::sqrt(double(n))) << n << " " << i;
    }
  }
}

}  // namespace
