// One channel of uniformly partitioned overlap-add convolution: each block of
// B = N/2 samples is transformed once, kept in a history of the last P block
// spectra, and the output block is the inverse of the summed products of that
// history with the P filter partition spectra, plus the second half of the
// previous result.
//
// The one thing a reader would get wrong: the history ages by moving its P
// pointers; the spectra themselves never move. Its past is silence after
// configure. A block whose spectrum is not finite (an infinite or NaN input
// sample, or one so large that the transform overflows) enters the history as
// silence, and an overlap that overflowed is dropped, so one bad sample costs
// at most its own block, never the next P blocks; finite input keeps its bits.
#pragma once

#include <memory>

#include "RealFftSet.h"
#include "SpectrumTable.h"

class PartitionedConvolver {
 public:
  std::unique_ptr<float[]> accumulator;  // N: the summed spectrum
  std::unique_ptr<float[]> output;       // N: the last block's result, first B samples valid
  std::unique_ptr<float[]> input;        // N: the block in 0 .. B-1, zeros after
  std::unique_ptr<float[]> tail;         // B: the overlap into the next block
  SpectrumTable history;                 // P spectra, slot 0 the newest
  int transformSize = 0;
  int partitionCount = 0;
  SpectrumTable const *partitionSpectra = nullptr;
  FftBank *bank = nullptr;

  // Sizes everything for (N, P) and silences the past; `spectra` and `fft` are
  // the engine's and stay its own.
  virtual void configure(SpectrumTable const *spectra, int n, int p, FftBank *fft);
  virtual ~PartitionedConvolver() = default;

  // Convolves the B samples in `input`; the result is output[0 .. B-1].
  void process();
  // The past becomes silence, as after configure; nothing is allocated.
  void clearPast();
  // process() for both convolvers of one engine (the same partitions, bank
  // and sizes), their spectrum products in one pass: the same bits.
  static void processPair(PartitionedConvolver &left, PartitionedConvolver &right);

  // After process(): what the block just done gives through other partition
  // spectra (P x N) with an overlap of their own (B floats, carried on), in
  // out[0 .. B-1]. `rows` (P pointers), `sum` and `out` (N floats) are scratch.
  void processBeside(SpectrumTable const &spectra, float *overlap, float **rows, float *sum, float *out) const;

 private:
  // The input's spectrum into the newest history slot.
  void transformInput();
  // The newest slot becomes silence if a value in it is not finite.
  void silenceNewestIfNotFinite();
  // Ages the history, inverts the summed spectrum and adds the overlap.
  void finishBlock();
};
