// The two-pole filter written out again from its description, step by step and
// without the machine's code: mappings, designs, glides, the work modes, the
// ring-out and the crossfade at a type change. The tests run it next to the
// machine and compare bits.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace reference {

double const pi = 3.14159265358979323846;

// The highest angular frequency: what the top of the Freq range gives at 44100.
inline float limit() { return float(22000.0 * (2.0 * pi) / 44100.0); }

// Maps 0 to 20 Hz and 65534 to 22000 Hz, because the exponent runs from 0 to 1 over the range and
// 1100 * 20 = 22000. The switches between float and double are part of the result: the tests
// compare bits, so merging these steps could change the last digit.
inline float hertz(int v) {
  float const exponent = float(v) * 1.5259254723787308e-05f;
  double const power = std::pow(1100.0, double(exponent));
  float const rounded = float(power);
  return rounded * 20.0f;
}

inline float unlimitedW(int v, int rate) {
  double const radians = double(hertz(v)) * 2.0 * pi / double(rate);
  return float(radians);
}

// Capping at limit(), about 3.1345 and so just below pi, keeps the sine in design() positive. At a
// rate of 22050 the top value would otherwise give about 6.27.
inline double w(int v, int rate) {
  float const value = unlimitedW(v, rate);
  return value > limit() ? limit() : value;
}

// Sixteen steps double the value: 0 gives 0.5, 16 gives 1 and 32 gives 2.
inline double quality(int v) { return std::pow(2.0, (v - 16) / 16.0); }

inline double firstQuality(int v) {
  float const exponent = float(v - 16) / 16.0f;
  return float(std::pow(2.0, double(exponent)));
}

// A normalised section: what the recursion reads.
struct Coefficients {
  // The defaults pass input through unchanged, which is what sounds until a valid type has been
  // chosen.
  float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// Type 0 low-pass, 1 band-pass, 2 high-pass, 3 all-pass.
inline Coefficients design(int type, double w, double Q) {
  double const cw = std::cos(w);
  double const sw = std::sin(w);
  double const alpha = sw * 0.5 / Q;
  double b[3] = {0, 0, 0};
  double const a[3] = {1.0 + alpha, -2.0 * cw, 1.0 - alpha};
  switch (type) {
    case 0: b[0] = (1.0 - cw) * 0.5, b[1] = 1.0 - cw, b[2] = (1.0 - cw) * 0.5; break;
    case 1: b[0] = sw * 0.5, b[1] = 0.0, b[2] = sw * (-0.5); break;
    case 2: b[0] = (1.0 + cw) * 0.5, b[1] = -(1.0 + cw), b[2] = (1.0 + cw) * 0.5; break;
    default: b[0] = 1.0 - alpha, b[1] = -2.0 * cw, b[2] = 1.0 + alpha; break;
  }
  // All six values are rounded to float before the division by a[0], and again after it;
  // normalising in double straight away would give other bits.
  float const storedB[3] = {float(b[0]), float(b[1]), float(b[2])};
  float const storedA[3] = {float(a[0]), float(a[1]), float(a[2])};
  double const r = 1.0 / double(storedA[0]);
  Coefficients c;
  c.a1 = float(double(storedA[1]) * r);
  c.a2 = float(double(storedA[2]) * r);
  c.b0 = float(double(storedB[0]) * r);
  c.b1 = float(double(storedB[1]) * r);
  c.b2 = float(double(storedB[2]) * r);
  return c;
}

// A geometric glide: each step multiplies by the same factor, so 1 to 16 in 4 steps uses factor 2.
// Both ends must be positive. With steps at 0 the exponent is infinite, the factor becomes
// infinity or 0, and the clamp in advance() lands on the target at the next step.
struct Glide {
  double current = 1.0, target = 1.0, factor = 1.0, steps = 1.0;
  void newFactor() { factor = std::pow(target / current, 1.0 / steps); }
  // One step; true when the value moved.
  bool advance() {
    if (current == target) return false;
    double product = current * factor;
    // Clamping makes current exactly equal to target, which is the test that ends the glide.
    // Rounding can leave the product just short, and then one extra step lands it.
    if (current < target && product > target) product = target;
    if (current > target && product < target) product = target;
    current = product;
    return true;
  }
};

// One tick's slot values; the "no value" of each slot means unchanged.
struct Slots {
  int freq = 65535, q = 255, inertia = 65535, type = 255;
};

// Set rate, tickLength and resolution first, then call init() and attributesChanged(), then tick()
// before the first work().
struct Filter {
  int rate = 44100;
  int tickLength = 5512;
  int resolution = 8;

  Glide f, q;
  double inertia = 0.0;
  int type = -1;  // none yet
  Coefficients c;
  float lz1 = 0, lz2 = 0, rz1 = 0, rz2 = 0;
  // Kept across work() calls, so the block size does not shift the glide steps.
  int counter = 0;
  bool first = true;
  bool ringing = false;
  int window = 0, tailCount = 0;
  float energy = 0.0f;
  int seenRate = 0;
  // The raw slot value, kept so that a rate change can map it to a new target.
  int lastFreq = -1;
  // A change of type crossfades from the section as it stood, run beside for
  // 10 ms (at most 2048 frames), along t^2 (3 - 2t).
  Coefficients old;
  float oldZ[4] = {};
  int fadeLength = 1, fadeDone = 1;
  bool fadeTypeChanges = true;  // false: a type change sounds outright

  // Must run before redesign() overwrites c. A further type change during a fade restarts it from
  // the newest section and drops the older one.
  void fadeFromNow() {
    old = c;
    float const z[4] = {lz1, lz2, rz1, rz2};
    std::copy(z, z + 4, oldZ);
    fadeDone = 0;
  }
  void setFadeLength() {
    fadeLength = std::clamp(int(rate * 0.01), 1, 2048);
    fadeDone = fadeLength;
  }
  // `in`: the block's input (silence in a ring-out), `s` the section's output.
  void mixOld(float *s, std::vector<float> in, int n) {
    // Zero when no fade is running, since fadeDone then equals fadeLength.
    int const m = std::min(n, fadeLength - fadeDone);
    for (int i = 0; i < m; ++i) {
      float const o[2] = {run(old, oldZ[0], oldZ[1], in[2 * std::size_t(i)]),
                          run(old, oldZ[2], oldZ[3], in[2 * std::size_t(i) + 1])};
      // The first faded frame has t = 0 and is purely the old section's output; halfway, t = 0.5
      // gives a weight of 0.25 * 2 = 0.5.
      float const t = float(fadeDone + i) * (1.0f / float(fadeLength));
      float const w = t * t * (3.0f - 2.0f * t);
      for (int ch = 0; ch < 2; ++ch) s[2 * i + ch] = o[ch] + w * (s[2 * i + ch] - o[ch]);
    }
    fadeDone += std::max(m, 0);
  }

  void init() {
    counter = 0;
    first = true;
    ringing = false;
    tailCount = 0;
    energy = 0.0f;
    seenRate = rate;
    window = int(rate * 0.0125);
    setFadeLength();
  }

  void redesign() {
    if (type >= 0) c = design(type, f.current, q.current);
  }

  // The factors are taken from the current values, so a change in mid-glide spends the full new
  // step count on the remaining distance.
  void setSteps(double n) {
    f.steps = n, q.steps = n;
    f.newFactor(), q.newFactor();
  }

  void attributesChanged() {
    float const divisor = float(resolution) * 16.0f;
    // Inertia counts sixteenths of a tick: 5512 * 16 / (8 * 16) = 689 steps.
    setSteps(double(tickLength) * inertia / double(divisor));
  }

  void tick(Slots const &s) {
    bool const firstTick = first;
    if (rate != seenRate) {
      seenRate = rate;
      window = int(rate * 0.0125);
      setFadeLength();
      // The target has to be set before setSteps(), which derives the factor from it. f.current
      // stays, so the old w sounds until the next glide step.
      if (lastFreq >= 0) f.target = w(lastFreq, rate);
      setSteps(double(tickLength) * inertia / (double(resolution) * 16.0));
      redesign();
    }
    // Current and target are set together, so the first values apply without a glide.
    if (first) {
      if (s.freq != 65535) f.current = f.target = w(s.freq, rate);
      if (s.q != 255) q.current = q.target = firstQuality(s.q);
      if (s.type != 255 && s.type <= 3) type = s.type;
      first = false;
      redesign();
    }
    // Handled before Freq and Q so that their new factors already use this tick's step count.
    if (s.inertia != 65535) {
      inertia = s.inertia;
      setSteps(double(tickLength) * inertia / (double(resolution) * 16.0));
    }
    if (s.freq != 65535) {
      lastFreq = s.freq;
      f.target = w(s.freq, rate);
      f.newFactor();
    }
    if (s.q != 255) {
      q.target = quality(s.q);
      q.newFactor();
    }
    if (s.type != 255) {
      if (s.type <= 3) {
        // Compared before type is overwritten; the first tick has no earlier section to fade from.
        if (!firstTick && s.type != type && fadeTypeChanges) fadeFromNow();
        type = s.type;
      }
      redesign();
    }
  }

  void glide() {
    // Counting comes before filtering: at resolution 8, seven frames keep the old design and the
    // eighth is filtered with the new one.
    ++counter;
    if (counter < resolution) return;
    counter = 0;
    bool const moved = f.advance();
    // Stored separately because a short-circuiting || would skip Q's step whenever f moved.
    bool const movedQ = q.advance();
    if (moved || movedQ) redesign();
  }

  static float run(Coefficients const &k, float &z1, float &z2, float x) {
    // The output uses z1 from the previous frame, and z1 must be updated before z2 because it
    // reads the old z2.
    float const y = k.b0 * x + z1;
    z1 = k.b1 * x + z2 - k.a1 * y;
    z2 = k.b2 * x - k.a2 * y;
    return y;
  }

  bool work(float *samples, int n, int mode) {
    if (mode == 0) return false;
    if (mode == 1) {
      for (int i = 0; i < n; ++i) glide();
      fadeDone = fadeLength;
      return true;
    }
    if (mode == 3) {
      ringing = true;
      // The loop overwrites samples in place, while the old section still needs the unfiltered
      // input.
      std::vector<float> const in(samples, samples + 2 * n);
      for (int i = 0; i < n; ++i) {
        glide();
        samples[2 * i] = run(c, lz1, lz2, samples[2 * i]);
        samples[2 * i + 1] = run(c, rz1, rz2, samples[2 * i + 1]);
      }
      mixOld(samples, in, n);
      return true;
    }
    if (!ringing) {
      for (int i = 0; i < n; ++i) glide();
      fadeDone = fadeLength;
      return false;
    }
    float sumLeft = 0.0f, sumRight = 0.0f;
    for (int i = 0; i < n; ++i) {
      glide();
      samples[2 * i] = run(c, lz1, lz2, 0.0f);
      samples[2 * i + 1] = run(c, rz1, rz2, 0.0f);
      sumLeft += samples[2 * i] * samples[2 * i];
      sumRight += samples[2 * i + 1] * samples[2 * i + 1];
    }
    mixOld(samples, std::vector<float>(2 * std::size_t(n), 0.0f), n);
    tailCount += n;
    // Adds each block's mean power, without dividing by the number of blocks. With 100-frame
    // blocks at 44100 the window of 551 is reached at the sixth call.
    energy += (sumLeft + sumRight) * 0.5f * (1.0f / float(n));
    if (tailCount >= window) {
      tailCount = 0;
      if (std::sqrt(energy) <= 1.0f) {
        // This block still returns true; the next call without input returns false. Clearing the
        // states lets later input start from silence.
        ringing = false;
        lz1 = lz2 = rz1 = rz2 = 0.0f;
      }
      energy = 0.0f;
    }
    return true;
  }
};

}  // namespace reference
