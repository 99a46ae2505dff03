// One band of the parametric equaliser: three gliding design inputs, the filter
// type, the raw values last delivered, and one section per channel (the right
// one runs on the left one's coefficients, so one design serves both).
//
// Units: `freq` glides the angular frequency in radians per sample, `gain` the
// linear amplitude gain (1 = 0 dB), `q` the quality. The raw fields hold the
// host's slot values (Freq 0..65534, Gain and Q 0..254).
//
// `type` and `rawQ` are also written by the graph window's mouse wheel on the
// user-interface thread, `rawFreq` and `rawGain` read there to place handles, so
// all four are atomic; the order between them does not matter, hence relaxed.
#pragma once

#include <atomic>

#include "BandDesign.h"
#include "GlideValue.h"

struct EqBand {
  GlideValue<float> freq, gain, q;
  std::atomic<int> type{0};
  std::atomic<int> rawFreq{0}, rawGain{0}, rawQ{0};
  NormalizedBiquad left, right;
  bool idle = false;
  bool designPending = false;  // a new type arrived; designed once the tick's values are all read
  int designedType = -1;       // the type of the last design; -1 before the first
  int idleHold = 0;
  int stepCounter = 0;
  int stepLength = 0;
  bool designed = true;      // a design since BandEngine::gainBound last looked
  double largestGain = 0.0;  // of the designs it found (SectionGain.h)

  EqBand() { right.runOn(left); }

  int filterType() const { return type.load(std::memory_order_relaxed); }

  // Designs the left section from the current (w0, Q, G) and the current type.
  void design() {
    int const t = filterType();
    if (BandDesign const d = bandDesign(t)) d(left, double(freq.current), double(q.current), double(gain.current));
    designedType = t;
    designed = true;
  }

  // A design now would change the band's type.
  bool typeChanges() const { return designedType >= 0 && filterType() != designedType; }

  // Skipped: idle and its hold run out, so it touches no sample.
  bool skipped() const { return idle && idleHold <= 0; }

  // Every glide has reached its target: glide steps change nothing.
  bool settled() const { return freq.current == freq.target && gain.current == gain.target && q.current == q.target; }

  void landGlides() {
    freq.land();
    gain.land();
    q.land();
  }

  void clearStates() {
    left.clear();
    right.clear();
  }
};
