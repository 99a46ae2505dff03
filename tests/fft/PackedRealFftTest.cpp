// The real FFT against a plain double-precision DFT at every length, round
// trips, the convolution property, the impulse, the exact-angle twiddles, and
// the contract of its arrays (inputs untouched, any alignment).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "Bits.h"
#include "PackedRealFft.h"
#include "UnitCircle.h"

namespace {

// Each test builds a transform per length, feeds it reproducible noise and compares the result
// with sums worked out directly in double, or with a second run bit by bit. The packed layout ties
// the helpers together: slots 0 to n/2 hold the real parts of those bins, and slot n/2 + k holds
// the imaginary part of bin k for 0 < k < n/2. Neither direction scales, so a round trip returns n
// times the signal. Tolerances grow with the number of halvings and the size of the input.
double const pi = 3.14159265358979323846;
// Half the gap between 1 and the next float, which is the largest relative error of one rounded
// single-precision operation.
double const floatEpsilon = 0x1p-24;

std::vector<int> allLengths() {
  std::vector<int> lengths;
  for (int n = PackedRealFft::minLength; n <= PackedRealFft::maxLength; n *= 2) lengths.push_back(n);
  return lengths;
}

// Uniform in [-1, 1), reproducible.
std::vector<float> noise(int n, uint32_t seed) {
  std::vector<float> x(n);
  uint32_t state = seed * 2654435761u + 1u;
  for (float &v : x) {
    state = state * 1664525u + 1013904223u;
    // The shift keeps the upper 24 bits as a signed integer from -2^23 to 2^23 - 1, which a float
    // holds without rounding. The low bits it drops are the weakly random ones of a generator
    // modulo 2^32.
    v = float(int32_t(state) >> 8) * 0x1p-23f;
  }
  return x;
}

double norm(std::vector<float> const &x) {
  double sum = 0;
  for (float v : x) sum += double(v) * v;
  return std::sqrt(sum);
}

double log2Length(int n) { return std::max(1.0, std::log2(double(n))); }

// cos and sin of 2 pi j / n for j < n, from the C library in double.
struct Circle {
  std::vector<double> c, s;
  explicit Circle(int n) : c(n), s(n) {
    for (int j = 0; j < n; ++j) {
      c[j] = std::cos(2.0 * pi * j / n);
      s[j] = std::sin(2.0 * pi * j / n);
    }
  }
};

// Bin k of sum_n x_n e^(-2 pi i k n / N).
void naiveBin(std::vector<float> const &x, Circle const &circle, int k, double &re, double &im) {
  int const n = int(x.size());
  re = im = 0;
  for (int t = 0; t < n; ++t) {
    // The angle repeats every n steps, so the product is reduced to a table index: n = 8, k = 3, t
    // = 5 gives 15 % 8 = 7. Multiplying in 64 bits rules out overflow before the reduction.
    int const j = int((int64_t(k) * t) % n);
    re += x[t] * circle.c[j];
    im -= x[t] * circle.s[j];
  }
}

// Sample t of sum_k X_k e^(+2 pi i k t / N) over the full spectrum that the
// packed one stands for (X_N-k the conjugate of X_k).
double naiveSample(std::vector<float> const &packed, Circle const &circle, int t) {
  int const n = int(packed.size()), half = n / 2;
  // DC and Nyquist have no mirror bin, so they enter once; the Nyquist factor e^(pi i t) is +1 at
  // even t and -1 at odd t.
  double sum = packed[0] + (t % 2 == 0 ? 1.0 : -1.0) * packed[half];
  for (int k = 1; k < half; ++k) {
    int const j = int((int64_t(k) * t) % n);
    // A bin and its conjugate mirror add up to twice the real part of their term, so the imaginary
    // parts cancel and half the bins suffice.
    sum += 2.0 * (packed[k] * circle.c[j] - packed[half + k] * circle.s[j]);
  }
  return sum;
}

// All bins of short transforms, a spread of bins (DC and Nyquist among them)
// of long ones.
std::vector<int> binsToCheck(int n) {
  std::vector<int> bins;
  int const half = n / 2;
  if (n <= 256) {
    for (int k = 0; k <= half; ++k) bins.push_back(k);
  } else {
    for (int k : {0, 1, 2, 3, half / 2 - 1, half / 2, half - 1, half}) bins.push_back(k);
    // The multiplier 7919 * 13 = 102947 is odd and half is a power of two, so these 24 bins differ
    // from one another. For half = 256 they start 35, 70, 105.
    for (int i = 1; i <= 24; ++i) bins.push_back(int((int64_t(i) * 7919 * 13) % half));
  }
  return bins;
}

TEST(PackedRealFft, ForwardMatchesTheDftAtEveryLength) {
  for (int n : allLengths()) {
    SCOPED_TRACE(n);
    PackedRealFft fft(n);
    ASSERT_EQ(fft.length(), n);
    std::vector<float> const x = noise(n, n);
    std::vector<float> signal = x, spectrum(n);
    fft.forward(spectrum.data(), signal.data());
    // Comparing bits also catches a change between 0 and -0, which == would let through.
    for (int i = 0; i < n; ++i) ASSERT_EQ(bitsOf(signal[i]), bitsOf(x[i])) << "signal changed at " << i;
    Circle const circle(n);
    double const tolerance = 2.0 * floatEpsilon * log2Length(n) * norm(x);
    int const half = n / 2;
    for (int k : binsToCheck(n)) {
      double re, im;
      naiveBin(x, circle, k, re, im);
      EXPECT_NEAR(spectrum[k], re, tolerance) << "bin " << k;
      // Bins 0 and n/2 are purely real and have no imaginary slot: half + 0 is the Nyquist value,
      // and half + half would read past the end.
      if (k != 0 && k != half) {
        EXPECT_NEAR(spectrum[half + k], im, tolerance) << "bin " << k;
      }
    }
  }
}

TEST(PackedRealFft, InverseMatchesTheDftAtEveryLength) {
  for (int n : allLengths()) {
    SCOPED_TRACE(n);
    PackedRealFft fft(n);
    // Any n floats form a valid packed spectrum of a real signal, so noise can serve as input
    // without a forward transform first.
    std::vector<float> const packed = noise(n, n + 1);
    std::vector<float> spectrum = packed, signal(n);
    fft.inverse(signal.data(), spectrum.data());
    for (int i = 0; i < n; ++i) ASSERT_EQ(bitsOf(spectrum[i]), bitsOf(packed[i])) << "spectrum changed at " << i;
    Circle const circle(n);
    // The full spectrum has each packed value but DC and Nyquist twice.
    double const tolerance = 4.0 * floatEpsilon * log2Length(n) * norm(packed);
    for (int t : binsToCheck(n)) EXPECT_NEAR(signal[t], naiveSample(packed, circle, t), tolerance) << "sample " << t;
    if (n > 256) {
      // binsToCheck stops at n/2, so two samples from the upper half are added here.
      for (int t : {n - 1, n / 2 + 1}) EXPECT_NEAR(signal[t], naiveSample(packed, circle, t), tolerance) << t;
    }
  }
}

TEST(PackedRealFft, InverseOfForwardIsLengthTimesTheSignal) {
  for (int n : allLengths()) {
    SCOPED_TRACE(n);
    PackedRealFft fft(n);
    std::vector<float> const x = noise(n, 3 * n);
    std::vector<float> spectrum(n), back(n);
    fft.forward(spectrum.data(), x.data());
    fft.inverse(back.data(), spectrum.data());
    // No norm is needed here: the samples lie in [-1, 1) and the division by n removes the growth.
    // For n = 1024 the bound is 40 * 2^-24, about 2.4e-6.
    double const tolerance = 4.0 * floatEpsilon * log2Length(n);
    double worst = 0;
    for (int i = 0; i < n; ++i) worst = std::max(worst, std::fabs(back[i] / double(n) - x[i]));
    EXPECT_LE(worst, tolerance);
  }
}

// Signals of at most N/2 non-zero samples each: the inverse of the product of
// their spectra, divided by N, is their linear convolution (no wrap-around).
TEST(PackedRealFft, ProductOfSpectraIsTheLinearConvolution) {
  // The direct sum takes n^2 / 4 products per length, about 4.2 million at 4096, and four times as
  // many with each doubling.
  for (int n = PackedRealFft::minLength; n <= 4096; n *= 2) {
    SCOPED_TRACE(n);
    int const half = n / 2;
    std::vector<float> x = noise(n, 5 * n), h = noise(n, 7 * n);
    std::fill(x.begin() + half, x.end(), 0.0f);
    std::fill(h.begin() + half, h.end(), 0.0f);
    PackedRealFft fft(n);
    std::vector<float> a(n), b(n), product(n), y(n);
    fft.forward(a.data(), x.data());
    fft.forward(b.data(), h.data());
    // The two real bins multiply as plain numbers; run through the complex formula below, they
    // would be mixed with each other.
    product[0] = a[0] * b[0];
    product[half] = a[half] * b[half];
    for (int k = 1; k < half; ++k) {
      product[k] = a[k] * b[k] - a[half + k] * b[half + k];
      product[half + k] = a[half + k] * b[k] + a[k] * b[half + k];
    }
    fft.inverse(y.data(), product.data());
    double const tolerance = 8.0 * floatEpsilon * log2Length(n) * norm(x) * norm(h);
    for (int t = 0; t < n; ++t) {
      double direct = 0;
      // The bounds keep both i and t - i within 0 to half - 1. With n = 8 and t = 5, i runs from 2
      // to 3; at t = 7 the range is empty and the expected sample is 0.
      for (int i = std::max(0, t - half + 1); i <= std::min(t, half - 1); ++i) direct += double(x[i]) * h[t - i];
      ASSERT_NEAR(y[t] / double(n), direct, tolerance) << "sample " << t;
    }
  }
}

TEST(PackedRealFft, ImpulseGivesOneInEveryRealSlotAndZeroInEveryImaginarySlot) {
  for (int n : allLengths()) {
    SCOPED_TRACE(n);
    // The spectrum starts at 7 so that a slot the transform fails to write shows up.
    std::vector<float> impulse(n, 0.0f), spectrum(n, 7.0f);
    impulse[0] = 1.0f;
    PackedRealFft fft(n);
    fft.forward(spectrum.data(), impulse.data());
    for (int k = 0; k <= n / 2; ++k) ASSERT_EQ(spectrum[k], 1.0f) << "real slot " << k;
    for (int k = n / 2 + 1; k < n; ++k) ASSERT_EQ(spectrum[k], 0.0f) << "imaginary slot " << k;
  }
}

// The caller's arrays need no alignment: results from arrays one float off a
// vector boundary are the same bits.
TEST(PackedRealFft, AnyAlignmentGivesTheSameBits) {
  for (int n : {2, 16, 32, 64, 2048, 8192}) {
    SCOPED_TRACE(n);
    PackedRealFft fft(n);
    std::vector<float> const x = noise(n, 11 * n);
    // The extra element leaves room to start at index 1, four bytes past data().
    std::vector<float> spectrum(n), signal(n), shiftedIn(n + 1), shiftedOut(n + 1);
    fft.forward(spectrum.data(), x.data());
    std::copy(x.begin(), x.end(), shiftedIn.begin() + 1);
    fft.forward(shiftedOut.data() + 1, shiftedIn.data() + 1);
    for (int i = 0; i < n; ++i) ASSERT_EQ(bitsOf(shiftedOut[i + 1]), bitsOf(spectrum[i])) << "forward " << i;
    fft.inverse(signal.data(), spectrum.data());
    std::copy(spectrum.begin(), spectrum.end(), shiftedIn.begin() + 1);
    fft.inverse(shiftedOut.data() + 1, shiftedIn.data() + 1);
    for (int i = 0; i < n; ++i) ASSERT_EQ(bitsOf(shiftedOut[i + 1]), bitsOf(signal[i])) << "inverse " << i;
  }
}

TEST(PackedRealFft, MovedTransformKeepsWorking) {
  std::vector<float> const x = noise(64, 13);
  std::vector<float> expected(64), spectrum(64);
  PackedRealFft original(64);
  original.forward(expected.data(), x.data());
  PackedRealFft moved(std::move(original));
  moved.forward(spectrum.data(), x.data());
  EXPECT_EQ(moved.length(), 64);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(bitsOf(spectrum[i]), bitsOf(expected[i]));
  // Starting from length 2 means the assignment has to replace the length and whatever depends on
  // it, not just keep a matching state.
  PackedRealFft assigned(2);
  assigned = std::move(moved);
  EXPECT_EQ(assigned.length(), 64);
  assigned.forward(spectrum.data(), x.data());
  for (int i = 0; i < 64; ++i) ASSERT_EQ(bitsOf(spectrum[i]), bitsOf(expected[i]));
}

TEST(PackedRealFft, RejectsLengthsItDoesNotOffer) {
  // 1 and 131072 are powers of two outside the offered range; the others are not powers of two.
  // The braces matter: PackedRealFft(n) as a statement would declare a variable named n instead of
  // constructing from it.
  for (int n : {-4, 0, 1, 3, 6, 96, 131072}) EXPECT_THROW(PackedRealFft{n}, std::invalid_argument) << n;
}

TEST(UnitCircle, MatchesTheLibraryInDoubleAndHitsTheAxesExactly) {
  for (long long n : {1LL, 2LL, 4LL, 8LL, 64LL, 1000LL, 65536LL}) {
    // Two full turns, so that k >= n has to give the same values as k - n.
    for (long long k = 0; k < 2 * n; ++k) {
      CosSin const t = unitCircle(k, n);
      double const angle = 2.0 * pi * double(k % n) / double(n);
      ASSERT_NEAR(t.cos, std::cos(angle), 1e-15) << k << "/" << n;
      ASSERT_NEAR(t.sin, std::sin(angle), 1e-15) << k << "/" << n;
    }
  }
  struct Axis {
    long long k;
    double cos, sin;
  };
  // The library's cos(pi / 2) in double is about 6e-17 because pi is rounded, so equality here
  // needs the quarter turns to come out without that residue.
  for (Axis a : {Axis{0, 1.0, 0.0}, Axis{16, 0.0, 1.0}, Axis{32, -1.0, 0.0}, Axis{48, 0.0, -1.0}}) {
    CosSin const t = unitCircle(a.k, 64);
    EXPECT_EQ(t.cos, a.cos) << a.k;
    EXPECT_EQ(t.sin, a.sin) << a.k;
  }
}

}  // namespace
