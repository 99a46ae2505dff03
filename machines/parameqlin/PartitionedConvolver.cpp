#include "PartitionedConvolver.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "FiniteSamples.h"

namespace {

typedef float V4 __attribute__((vector_size(16)));
typedef int I4 __attribute__((vector_size(16)));

V4 load(float const *p) {
  V4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void store(float *p, V4 v) { std::memcpy(p, &v, sizeof v); }

// All bits set in the lanes of v that are infinite or NaN (all exponent bits
// set).
I4 nonFinite(V4 v) {
  I4 const exponent = {0x7f800000, 0x7f800000, 0x7f800000, 0x7f800000};
  I4 bits;
  std::memcpy(&bits, &v, sizeof bits);
  return (bits & exponent) == exponent;
}
bool none(I4 seen) { return (seen[0] | seen[1] | seen[2] | seen[3]) == 0; }

// The inverse transform gives n times the block: out[i] = out[i] / n +
// overlap[i] for the first half, and the second half over n becomes the next
// overlap (silence where it is not finite). n / 2 is a multiple of 4; the
// scaling is the product FixedRealFft::rescale takes.
void scaleAndOverlap(float *out, float *overlap, int n) {
  int const half = n / 2;
  float const s = 1.0f / float(n);
  V4 const scale = {s, s, s, s};
  for (int i = 0; i < half; i += 4) store(out + i, load(out + i) * scale + load(overlap + i));
  I4 seen = {0, 0, 0, 0};
  for (int i = 0; i < half; i += 4) {
    V4 const next = load(out + half + i) * scale;
    seen |= nonFinite(next);
    store(overlap + i, next);
  }
  if (!none(seen)) std::fill_n(overlap, half, 0.0f);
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

void PartitionedConvolver::clearPast() {
  if (!tail) return;
  for (int k = 0; k < partitionCount; ++k) std::fill_n(history[k], transformSize, 0.0f);
  std::fill_n(tail.get(), transformSize / 2, 0.0f);
}

void PartitionedConvolver::transformInput() { bank->forward(history[0], input.get()); }

void PartitionedConvolver::silenceNewestIfNotFinite() {
  float *const newest = history[0];
  if (!allFinite(newest, std::size_t(transformSize))) std::fill_n(newest, transformSize, 0.0f);
}

void PartitionedConvolver::finishBlock() {
  int const p = partitionCount;
  float **const slots = history.rows();
  float *const oldest = slots[p - 1];
  for (int j = p - 1; j > 0; --j) slots[j] = slots[j - 1];
  slots[0] = oldest;
  float *const out = output.get();
  bank->inverse(accumulator.get(), out);
  scaleAndOverlap(out, tail.get(), transformSize);
}

void PartitionedConvolver::process() {
  transformInput();
  silenceNewestIfNotFinite();
  // multiplySpectra for slot 0, then multiplyAddSpectra for each older slot,
  // in one pass over the bins.
  sumOfSpectrumProducts(accumulator.get(), history.rows(), partitionSpectra->rows(), partitionCount, transformSize);
  finishBlock();
}

void PartitionedConvolver::processPair(PartitionedConvolver &left, PartitionedConvolver &right) {
  left.transformInput();
  right.transformInput();
  auto const sum = [&] {
    return stereoSumOfSpectrumProducts(left.accumulator.get(), right.accumulator.get(), left.history.rows(),
                                       right.history.rows(), left.partitionSpectra->rows(), left.partitionCount,
                                       left.transformSize);
  };
  // The sum checks the new spectra on its way; in the rare block where one is
  // not finite, it enters as silence and the sum is taken again.
  if (!sum()) {
    left.silenceNewestIfNotFinite();
    right.silenceNewestIfNotFinite();
    sum();
  }
  left.finishBlock();
  right.finishBlock();
}

void PartitionedConvolver::processBeside(SpectrumTable const &spectra, float *overlap, float **rows, float *sum,
                                         float *out) const {
  // The block has aged the history by one: the spectrum it summed as slot k
  // now sits in slot k + 1, the oldest in slot 0.
  int const p = partitionCount;
  float *const *const slots = history.rows();
  for (int k = 0; k < p; ++k) rows[k] = slots[(k + 1) % p];
  sumOfSpectrumProducts(sum, rows, spectra.rows(), p, transformSize);
  bank->inverse(sum, out);
  scaleAndOverlap(out, overlap, transformSize);
}
