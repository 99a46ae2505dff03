#include "PartitionedConvolver.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

typedef float V4 __attribute__((vector_size(16)));
typedef int I4 __attribute__((vector_size(16)));

V4 load(float const *p) {
  V4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void store(float *p, V4 v) { std::memcpy(p, &v, sizeof v); }

// True when none of the n floats (a multiple of 4) is infinite or NaN: none
// has all exponent bits set.
bool allFinite(float const *x, int n) {
  I4 const exponent = {0x7f800000, 0x7f800000, 0x7f800000, 0x7f800000};
  I4 seen = {0, 0, 0, 0};
  for (int i = 0; i < n; i += 4) {
    I4 bits;
    std::memcpy(&bits, x + i, sizeof bits);
    seen |= (bits & exponent) == exponent;
  }
  return (seen[0] | seen[1] | seen[2] | seen[3]) == 0;
}

// out[i] += overlap[i] for the first half, then the second half becomes the
// next overlap; n / 2 is a multiple of 4.
void overlapAdd(float *out, float *overlap, int half) {
  for (int i = 0; i < half; i += 4) store(out + i, load(out + i) + load(overlap + i));
  if (allFinite(out + half, half)) std::memcpy(overlap, out + half, std::size_t(half) * sizeof(float));
  else std::fill_n(overlap, half, 0.0f);
}

}  // namespace

void PartitionedConvolver::configure(SpectrumTable const *spectra, int n, int p, FftBank *fft) {
  partitionSpectra = spectra;
  transformSize = n;
  partitionCount = p;
  bank = fft;
  input = std::make_unique<float[]>(std::size_t(n));
  history.make(p, n);
  accumulator = std::make_unique<float[]>(std::size_t(n));
  output = std::make_unique<float[]>(std::size_t(n));
  tail = std::make_unique<float[]>(std::size_t(n / 2));
}

void PartitionedConvolver::process() {
  int const n = transformSize, p = partitionCount;
  float **const slots = history.rows();
  float *const acc = accumulator.get();
  bank->forward(slots[0], input.get());
  if (!allFinite(slots[0], n)) std::fill_n(slots[0], n, 0.0f);
  // multiplySpectra for slot 0, then multiplyAddSpectra for each older slot,
  // in one pass over the bins.
  sumOfSpectrumProducts(acc, slots, partitionSpectra->rows(), p, n);
  float *const oldest = slots[p - 1];
  for (int j = p - 1; j > 0; --j) slots[j] = slots[j - 1];
  slots[0] = oldest;
  float *const out = output.get();
  bank->inverse(acc, out);
  bank->rescale(out);
  overlapAdd(out, tail.get(), n / 2);
}
