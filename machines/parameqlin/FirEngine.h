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
// The passes are deterministic, so a design starts where the last one's inputs
// first differ: the buffer as it stood before that band's passes is kept
// (passesBefore), and a design whose inputs all equal the last one's leaves
// the response as it is. Every result has the bits of a design from scratch.
//
// What a reader would get wrong: `design` only rewrites the response; the
// partitions the convolution uses change when the caller installs it, exactly
// (refreshPartitions) or blended with the previous partitions for one block
// (morphPartitions). A change of a band's type installs exactly and crossfades
// from the partitions it replaced (beginTypeFade), which then run beside on the
// same input history with their own overlap (TypeChangeFade.h).
#pragma once

#include <memory>

#include "BiquadSection.h"
#include "PartitionedConvolver.h"
#include "RealFftSet.h"
#include "SpectrumTable.h"
#include "TypeChangeFade.h"

class FirEngine {
 public:
  static constexpr int maxBands = 16;
  static constexpr int shortestFilter = 129;

  int tapCount = 0;                       // L
  std::unique_ptr<float[]> designBuffer;  // 3L; the response is L .. 2L-1
  std::unique_ptr<float[]> taper;         // L: the Blackman window
  std::unique_ptr<float[]> passesBefore;  // 3L: the buffer before band keptBand's passes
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
  // The next design runs from scratch.
  void forgetDesign() {
    designed = false;
    keptBand = 0;
  }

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
  // Both convolvers' past becomes silence and no fade runs; the filter stays
  // installed.
  void clearPast() {
    left.clearPast();
    right.clearPast();
    typeFade.clock.stop();
  }
  // The installed partitions and overlaps become the old path of a crossfade
  // that starts with the next block; call before installing the new ones.
  void beginTypeFade();
  // The crossfade's length in frames (typeFadeFrames of the rate).
  void setTypeFadeLength(int frames) { typeFade.clock.setLength(frames); }

  // What a design reads of one band; an inactive band is {0, 0, 0, -1}.
  struct BandInputs {
    float omega, q, gain;
    int type;
  };

 private:
  void runBand(BandInputs const &band, bool silentStart);

  // The partitions a type change replaced, run beside while the fade lasts.
  struct ConvolutionFade {
    FadeClock clock;
    SpectrumTable spectra;                // P x N
    std::unique_ptr<float *[]> rows;      // P
    std::unique_ptr<float[]> sum, out;    // N each
    std::unique_ptr<float[]> overlap[2];  // B per channel
    std::unique_ptr<float[]> stereo;      // 2B: the old path's block, interleaved
  };
  ConvolutionFade typeFade;
  void allocateTypeFade();
  void mixTypeFade(float *frames);

  BandInputs inputs[maxBands]{};  // of the last design
  bool designed = false;          // the response is the design of `inputs`
  int keptBand = 0;               // 1..15: passesBefore holds bands 0 .. keptBand-1; 0: nothing kept
  bool keptActive = false;        // an active band is among them
};
