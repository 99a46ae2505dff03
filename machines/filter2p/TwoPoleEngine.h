// The two-pole filter's processing, free of host types: two sections on one
// design, geometric glides of the angular frequency and Q, the glide step
// counter, and the ring-out that feeds the sections silence until a window of
// the tail is quiet.
//
// Units: `freq` glides w in radians per sample, `q` the gain at w; samples are
// in the host's scale (full scale 32768), where the tail counts as silent at a
// root mean power of 1.0. `right` runs on `left`'s coefficients.
//
// The owner maps parameter values, forms the glide step counts and keeps
// `stepLength` at the attribute's current value; the engine only runs. A glide
// step comes before the frame it belongs to, and only a step where a value
// moved redesigns: the frame loops keep coefficients, states and the counter in
// locals, reload the coefficients after such a step and write the states back
// once, through BiquadSection::keep.
//
// A change of response crossfades from the section as it stood (TypeChangeFade.h);
// the section itself runs on exactly as without the fade.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "BiquadSection.h"
#include "GlideValue.h"
#include "SectionGain.h"
#include "TwoPoleDesigns.h"
#include "TypeChangeFade.h"

class TwoPoleEngine {
 public:
  NormalizedBiquad left, right;
  TwoPoleDesign kernel = twoPole::none;
  GlideValue<double> freq, q;
  int stepLength = 1;    // samples between glide steps, at least 1
  int stepCounter = 0;   // samples since the last glide step
  bool ringing = false;  // the output may still carry a tail
  int tailWindow = 0;    // samples per silence check
  int tailCount = 0;
  float tailEnergy = 0.0f;
  TypeChangeFade typeFade;
  bool designed = true;  // a design since largestGain last looked
  double largest = 0.0;

  TwoPoleEngine() { right.runOn(left); }

  // The silence check's length: 12.5 ms, truncated.
  static int windowLength(int samplesPerSec) { return int(double(samplesPerSec) * 0.0125); }

  // As after Init: no tail, the counters at 0, the window for this rate.
  void restart(int samplesPerSec) {
    stepCounter = 0;
    ringing = false;
    tailCount = 0;
    tailEnergy = 0.0f;
    setRate(samplesPerSec);
  }
  void setRate(int samplesPerSec) {
    tailWindow = windowLength(samplesPerSec);
    typeFade.clock.setLength(typeFadeFrames(samplesPerSec));
  }

  // Both sections back to silence, and no tail: the next ring-out reports
  // silence at once. The design, the glides and their counter are kept.
  void silence() {
    left.clear();
    right.clear();
    ringing = false;
    tailCount = 0;
    tailEnergy = 0.0f;
    typeFade.clock.stop();
  }

  // Both glides get `count` steps from where they are.
  void restep(double count) {
    freq.restep(count);
    q.restep(count);
  }

  // A "Filter Type" number; one above 3 keeps the selection. Does not redesign.
  // `fade`: a change of the selection crossfades from the section as it stands.
  void select(int type, bool fade = false) {
    TwoPoleDesign const chosen = twoPole::byType(type);
    if (!chosen) return;
    if (fade && chosen != kernel) {
      typeFade.chain.clear();
      typeFade.chain.add(left, right);
      typeFade.clock.start();
    }
    kernel = chosen;
  }
  void redesign() {
    kernel(left, freq.current, q.current);
    designed = true;
  }

  // The largest gain of the designs found in force whenever asked (the output
  // guard asks at both ends of every block it writes; SectionGain.h).
  double largestGain() {
    if (designed) {
      designed = false;
      largest = std::max(largest, sectionGain(left.taps()));
    }
    return largest;
  }

  // The glides over `frames` frames; no sample is touched. A design depends
  // only on where the glides are, and none is filtered with here, so the
  // section is designed once, after the last step that moved a value.
  void glide(int frames) {
    int counter = stepCounter;
    int const length = stepLength;
    bool moved = false;
    for (int i = 0; i < frames; ++i) moved |= stepGlides(counter, length);
    stepCounter = counter;
    if (moved) redesign();
    typeFade.clock.stop();
  }

  // Filters `frames` stereo frames in place; the output now carries a tail.
  void filter(float *samples, int frames) {
    ringing = true;
    int const faded = typeFade.keepInput(samples, frames);
    runFrames<false>(samples, frames);
    typeFade.mixInto(samples, faded);
  }

  // Writes the tail into `samples` while there is one (true), otherwise only
  // glides (false). The check ends a call: a window covers whole calls, and a
  // tail whose energy is no longer finite ends as silence too.
  bool ringOut(float *samples, int frames) {
    if (!ringing) {
      glide(frames);
      return false;
    }
    int const faded = typeFade.keepSilence(frames);
    float const energy = runFrames<true>(samples, frames);
    typeFade.mixInto(samples, faded);
    tailCount += frames;
    // An empty call adds nothing (its mean power would be 0/0).
    if (frames > 0) tailEnergy += energy * 0.5f * (1.0f / float(frames));
    if (tailCount >= tailWindow) {
      tailCount = 0;
      if (!std::isfinite(tailEnergy) || std::sqrt(tailEnergy) <= 1.0f) {
        ringing = false;
        left.clear();
        right.clear();
      }
      tailEnergy = 0.0f;
    }
    return true;
  }

 private:
  // One frame's count; true when a glide step moved a value.
  bool stepGlides(int &counter, int length) {
    if (++counter < length) return false;
    counter = 0;
    bool const freqMoved = freq.step();
    bool const qMoved = q.step();
    return freqMoved || qMoved;
  }

  // The same, redesigning the coefficients after a step that moved a value.
  bool glideStep(int &counter, int length) {
    if (!stepGlides(counter, length)) return false;
    redesign();
    return true;
  }

  // Both channels in the two low lanes of one SSE vector (the upper two filter
  // zeros), each lane taking runBiquad's float operations, so the bits are
  // those of two scalar sections while the 32-bit build keeps the whole
  // recursion in its eight vector registers. A frame is loaded and stored as
  // one 8-byte move; the coefficients are spread across the lanes only when
  // a glide step redesigns.
  typedef float Channels __attribute__((vector_size(16)));
  struct ChannelTaps {
    Channels b0, b1, b2, a1, a2;
    explicit ChannelTaps(BiquadTaps const &t)
        : b0(Channels{} + t.b0),
          b1(Channels{} + t.b1),
          b2(Channels{} + t.b2),
          a1(Channels{} + t.a1),
          a2(Channels{} + t.a2) {}
  };
  static Channels loadFrame(float const *frame) {
    return Channels(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<double const *>(frame))));
  }
  static void storeFrame(float *frame, Channels y) {
    _mm_store_sd(reinterpret_cast<double *>(frame), _mm_castps_pd(__m128(y)));
  }

  // The glide and both sections over `frames` frames. The ring-out feeds
  // silence and returns the summed output power of the two channels.
  template <bool RingOut>
  float runFrames(float *samples, int frames) {
    int counter = stepCounter;
    int const length = stepLength;
    ChannelTaps t(left.taps());
    Channels z1{left.z1, right.z1, 0.0f, 0.0f}, z2{left.z2, right.z2, 0.0f, 0.0f};
    Channels power{};
    for (int i = 0; i < frames; ++i) {
      if (glideStep(counter, length)) t = ChannelTaps(left.taps());
      Channels const x = RingOut ? Channels{} : loadFrame(samples + 2 * i);
      // runBiquad's steps, lane by lane.
      Channels const y = t.b0 * x + z1;
      z1 = t.b1 * x + z2 - t.a1 * y;
      z2 = t.b2 * x - t.a2 * y;
      storeFrame(samples + 2 * i, y);
      if constexpr (RingOut) power += y * y;
    }
    left.keep(z1[0], z2[0]);
    right.keep(z1[1], z2[1]);
    stepCounter = counter;
    return power[0] + power[1];
  }
};
