// The crossfade that hides a change of filter type.
//
// A new type installed outright meets the states the old filter left, and the
// mismatch sounds as a click. So the machine keeps running exactly as without a
// fade (the new path), while beside it, for a short fade, the filters as they
// stood just before the change run on the same input (the old path), and the
// output moves from the old path's samples to the new path's along a smoothstep,
// t^2 (3 - 2t), whose slope is 0 at both ends. Outside a fade nothing is mixed,
// so every sample before the change and after the fade has the bits of the
// machine without it.
//
// FadeClock counts the fade's frames and mixes; FrozenChain is the old path of
// the recursive machines: their sections as they stood at the change, in series,
// coefficients held (a glide does not reach it), states running on.
//
// Units: frames of the host's rate; 10 ms of them, at most maxFadeFrames. Every
// weight is formed in single precision from whole frame counts, the same in
// every build.
#pragma once

#include <algorithm>

#include "BiquadSection.h"

// The fade's length: 10 ms, at least one frame and at most maxFadeFrames (at
// 204800 samples/s and above the fade is shorter).
constexpr int maxFadeFrames = 2048;
inline int typeFadeFrames(int samplesPerSec) { return std::clamp(int(double(samplesPerSec) * 0.01), 1, maxFadeFrames); }

class FadeClock {
 public:
  void setLength(int frames) {
    length = std::clamp(frames, 0, maxFadeFrames);
    stop();
  }
  // The old path alone for `delay` frames, then the fade; a length of 0 makes
  // no fade at all.
  void start(int delay = 0) { position = length > 0 ? -std::max(delay, 0) : length; }
  void stop() { position = length; }
  bool running() const { return position < length; }
  // Frames of the next `frames` that still lie in the fade (or the delay before it).
  int within(int frames) const { return std::clamp(length - position, 0, std::max(frames, 0)); }

  // samples[i] := old[i] + w (samples[i] - old[i]) for the first `frames` frames
  // (interleaved stereo), w the new path's weight at each frame; the fade moves
  // on by `frames`.
  void mix(float *samples, float const *old, int frames) {
    float const perFrame = 1.0f / float(length);
    for (int i = 0; i < frames; ++i) {
      float const t = float(std::max(position + i, 0)) * perFrame;
      float const w = t * t * (3.0f - 2.0f * t);
      for (int c = 0; c < 2; ++c) samples[2 * i + c] = old[2 * i + c] + w * (samples[2 * i + c] - old[2 * i + c]);
    }
    position += frames;
  }

 private:
  int length = 1;
  int position = 1;
};

// One section of the old path: its taps and the state of each channel.
struct FrozenSection {
  BiquadTaps taps;
  float z1[2], z2[2];
};

class FrozenChain {
 public:
  static constexpr int maxSections = 16;

  void clear() { count = 0; }
  // Appends `section` as it stands now (taps and both channels' states).
  void add(BiquadSection const &left, BiquadSection const &right) {
    if (count < maxSections) sections[count++] = {left.taps(), {left.z1, right.z1}, {left.z2, right.z2}};
  }

  // The sections in series over `frames` interleaved stereo frames, in place.
  void run(float *samples, int frames) {
    for (int s = 0; s < count; ++s) {
      FrozenSection &f = sections[s];
      for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) samples[2 * i + c] = runBiquad(f.taps, f.z1[c], f.z2[c], samples[2 * i + c]);
      // A state that is no longer finite starts again from silence.
      for (int c = 0; c < 2; ++c) {
        if (!(std::isfinite(f.z1[c]) && std::isfinite(f.z2[c]))) f.z1[c] = f.z2[c] = 0.0f;
      }
    }
  }

 private:
  FrozenSection sections[maxSections];
  int count = 0;
};

// The old path of a recursive machine and its clock: the fade's part of each
// block's input is kept before the machine filters the block in place.
class TypeChangeFade {
 public:
  FrozenChain chain;
  FadeClock clock;

  // Before the machine filters `frames` frames of `samples` in place: keeps the
  // part of them the fade covers; returns its length.
  int keepInput(float const *samples, int frames) {
    int const n = clock.within(frames);
    std::copy_n(samples, 2 * n, input);
    return n;
  }
  // The same where the machine filters silence (a ring-out).
  int keepSilence(int frames) {
    int const n = clock.within(frames);
    std::fill_n(input, 2 * n, 0.0f);
    return n;
  }
  // After: the old path over the kept input, mixed into the first `n` frames.
  void mixInto(float *samples, int n) {
    if (n <= 0) return;
    chain.run(input, n);
    clock.mix(samples, input, n);
  }

 private:
  float input[2 * maxFadeFrames];
};
