#include "PartitionedConvolver.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// True when none of the n floats is infinite or NaN (exponent bits all set).
bool allFinite(float const *x, int n) {
  uint32_t seen = 0;
  for (int i = 0; i < n; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &x[i], sizeof bits);
    seen |= (bits & 0x7f800000u) == 0x7f800000u;
  }
  return seen == 0;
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
  int const n = transformSize, p = partitionCount, half = n / 2;
  float **const slots = history.rows();
  float *const acc = accumulator.get();
  bank->forward(slots[0], input.get());
  if (!allFinite(slots[0], n)) std::fill_n(slots[0], n, 0.0f);
  multiplySpectra(acc, slots[0], (*partitionSpectra)[0], n);
  for (int j = 1; j < p; ++j) multiplyAddSpectra(acc, slots[j], (*partitionSpectra)[j], n);
  float *const oldest = slots[p - 1];
  for (int j = p - 1; j > 0; --j) slots[j] = slots[j - 1];
  slots[0] = oldest;
  float *const out = output.get();
  bank->inverse(acc, out);
  bank->rescale(out);
  float *const overlap = tail.get();
  for (int i = 0; i < half; ++i) out[i] = out[i] + overlap[i];
  if (allFinite(out + half, half)) std::copy_n(out + half, half, overlap);
  else std::fill_n(overlap, half, 0.0f);
}
