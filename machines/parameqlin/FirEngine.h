// FirEngine: the linear-phase equaliser's filter. It designs one symmetric
// impulse response of L taps (odd) from the bands and runs it over a stereo
// signal by partitioned convolution, in P partitions of B = N/2 taps.
//
// Design: a unit impulse in the middle of the middle third of a silent buffer
// of 3L samples goes through every active band's section once forwards and
// once backwards (the backward pass starting from the state the forward pass
// ended with), which cancels the phase and squares the magnitude: a section is
// therefore designed for half the band's gain in dB (G = sqrt(gain)), and
// LowPass/HighPass for sqrt(q). The middle third is the response, tapered by a
// Blackman window when a band was active; the last third is zeroed after every
// design, since the last partition and the display read past tap L-1.
//
// A PeakEQ or shelf band whose gain is exactly 1 is inactive and skipped; with
// no active band the response is the bare centred impulse, untapered.
//
// What a reader would get wrong: `design` only rewrites the response; the
// partitions the convolution uses change when the caller installs it, exactly
// (refreshPartitions) or blended with the previous partitions for one block
// (morphPartitions).
#pragma once

#include <memory>

#include "BiquadSection.h"
#include "PartitionedConvolver.h"
#include "RealFftSet.h"
#include "SpectrumTable.h"

class FirEngine {
 public:
  static constexpr int maxBands = 16;
  static constexpr int shortestFilter = 129;

  int tapCount = 0;                       // L
  std::unique_ptr<float[]> designBuffer;  // 3L; the response is L .. 2L-1
  std::unique_ptr<float[]> taper;         // L: the Blackman window
  NormalizedBiquad section;
  SpectrumTable partitionSpectra;  // P x N, the transformed partitions
  SpectrumTable partitionTaps;     // P x N, taps 0 .. B-1 of each, zeros after
  int transformSize = 0;           // N
  int partitionCount = 0;          // P
  PartitionedConvolver left, right;
  FftBank bank;

  virtual ~FirEngine() = default;
  // Sizes the design data for L taps (a zero buffer) and computes the taper.
  virtual void allocate(int taps);
  // Sizes everything for L taps and transform size N (a power of two, 64 to
  // 512); the convolvers' past becomes silence and the partitions zero.
  virtual void configure(int taps, int n);

  // Frees everything and forgets the sizes, as before the first configure.
  void release();

  bool configured() const { return transformSize > 0; }
  int blockLength() const { return transformSize / 2; }
  float *impulseResponse() const { return designBuffer.get() + tapCount; }

  // Rebuilds the response from the first n bands' inputs: angular frequency
  // (radians per sample), Q, linear gain and type 0..4.
  void design(float const *omega, float const *q, float const *gain, int const *type, int n);
  // Installs the current response exactly.
  void refreshPartitions();
  // Installs a blend of the installed partitions and the current response: in
  // each partition the first tap keeps its old value and later taps move
  // linearly towards the new ones.
  void morphPartitions();
  // B stereo frames (interleaved, in place) through both convolvers.
  void processFrames(float *frames);
  // Both convolvers' past becomes silence; the filter stays installed.
  void clearPast() {
    left.clearPast();
    right.clearPast();
  }

 private:
  void runBand(float const *omega, float const *q, float const *gain, int type, int band, bool silentStart);
};
