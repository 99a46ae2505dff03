// The parametric equaliser written out again from its description, without the
// machine's code: the raw-value mappings, the five designs and their
// normalisation, the single-precision glides, idle bands with their hold (idle
// only while the gain is and stays at 0 dB; the hold counts frames and ends
// inside a block), the work modes with the faded ring-out, the band count, and
// the crossfade at a type change. The tests run it next to the machine and
// compare bits.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ReferenceCookbook.h"

namespace reference {

double const pi = 3.14159265358979323846;

// The constant is 1 / 65534, so 0 gives 20 Hz, 65534 gives 22000 and 32768 about 663.4. Each step
// is rounded to float where it stands; merging the expressions could change the last bit and break
// the exact comparison.
inline float hertz(int v) {
  float const exponent = float(v) * 1.5259254723787308e-05f;
  float const power = float(std::pow(1100.0, double(exponent)));
  return 20.0f * power;
}

// Below 44100 samples/s the top of the range stops at 22000 Hz's angle at 44100.
inline float angle(int v, int rate) {
  float const w = float(double(hertz(v)) * 2.0 * pi / double(rate));
  float const top = float(22000.0 * 2.0 * pi / 44100.0);
  return w > top ? top : w;
}

// 24 steps double the gain: 152 gives 2. 128 gives exactly 1, which the idle test in apply()
// compares with ==.
inline float gain(int v) {
  float const exponent = float(v - 128) * 0.041666668f;
  return float(std::pow(2.0, double(exponent)));
}

inline float quality(int v) {
  float const exponent = float(v - 128) * 0.03125f;
  return float(std::pow(2.0, double(exponent)));
}

struct Section {
  float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

inline Section design(int type, double w0, double Q, double G) {
  Coefficients const c = cookbook(type, w0, Q, G);
  return {c.b0, c.b1, c.b2, c.a1, c.a2};
}

// A geometric glide: each step multiplies current by the same factor, so 1 to 4 in 2 steps goes 1,
// 2, 4. Values must be above 0. With steps at 0 the exponent is infinite, so the first step passes
// the target and is cut back to it.
struct Glide {
  float current = 1, target = 1, factor = 1, steps = 1;
  void newFactor() { factor = float(std::pow(double(target / current), 1.0 / double(steps))); }
  void aim(float t) {
    target = t;
    newFactor();
  }
  bool advance() {
    if (current == target) return false;
    float next = current * factor;
    // Rounding could otherwise carry current past the target for good; the cut makes them equal,
    // which ends the glide and lets a gain count as exactly 1.
    if (current < target ? next > target : next < target) next = target;
    current = next;
    return true;
  }
};

// One track's slots; the no-value of each means unchanged.
struct Track {
  int freq = 65535, gain = 255, q = 255, type = 255;
};

struct Band {
  Glide f, g, q;
  int type = 0, designedType = -1;
  Section c;
  float lz1 = 0, lz2 = 0, rz1 = 0, rz2 = 0;
  bool idle = false;
  int hold = 0, counter = 0, length = 0;

  void redesign() {
    c = design(type, f.current, q.current, g.current);
    designedType = type;
  }
  void clear() { lz1 = lz2 = rz1 = rz2 = 0; }
  void land() {
    f.current = f.target;
    g.current = g.target;
    q.current = q.target;
  }
};

// The order matters: y needs the old z1, and z1 the old z2, before each is overwritten.
inline float run(Section const &k, float &z1, float &z2, float x) {
  float const y = k.b0 * x + z1;
  z1 = k.b1 * x + z2 - k.a1 * y;
  z2 = k.b2 * x - k.a2 * y;
  return y;
}

struct Equaliser {
  int rate = 44100, tickLength = 5512, resolution = 8;
  Band band[16];
  int bands = 0;
  float inertia = 1.0f;
  bool first = true;
  int holdLength = 0, tail = 0, tailLength = 0, fadeLength = 0;
  // The type-change crossfade: the bands as they were, run beside for 10 ms
  // (at most 2048 frames), the output moving to the bands as they are along
  // t^2 (3 - 2t).
  struct Frozen {
    Section c;
    float lz1, lz2, rz1, rz2;
  };
  std::vector<Frozen> old;
  int typeFadeLength = 1, typeFadeDone = 1;
  bool fadeTypeChanges = true;  // false: a type change sounds outright

  void init() {
    holdLength = int(rate * 0.2);
    tailLength = int(rate * 0.25);
    fadeLength = int(rate * 0.2);
    typeFadeLength = std::clamp(int(rate * 0.01), 1, 2048);
    typeFadeDone = typeFadeLength;
    for (Band &b : band) b.hold = holdLength;
  }

  void fadeFromBefore(std::vector<Band> const &before) {
    old.clear();
    for (int i = 0; i < bands; ++i) {
      if (band[i].idle && band[i].hold <= 0) continue;
      Band const &b = before[std::size_t(i)];
      old.push_back({b.c, b.lz1, b.lz2, b.rz1, b.rz2});
    }
    typeFadeDone = 0;
  }

  // `s` holds the bands' output, `in` the block's input; n frames.
  void mixOld(float *s, std::vector<float> in, int n) {
    int const m = std::min(n, typeFadeLength - typeFadeDone);
    if (m <= 0) return;
    for (Frozen &f : old)
      for (int i = 0; i < m; ++i) {
        in[2 * std::size_t(i)] = run(f.c, f.lz1, f.lz2, in[2 * std::size_t(i)]);
        in[2 * std::size_t(i) + 1] = run(f.c, f.rz1, f.rz2, in[2 * std::size_t(i) + 1]);
      }
    for (int i = 0; i < m; ++i) {
      float const t = float(typeFadeDone + i) * (1.0f / float(typeFadeLength));
      float const w = t * t * (3.0f - 2.0f * t);
      for (int c = 0; c < 2; ++c) {
        float const o = in[2 * std::size_t(i) + std::size_t(c)];
        s[2 * i + c] = o + w * (s[2 * i + c] - o);
      }
    }
    typeFadeDone += m;
  }

  void apply(Band &b, Track const &t) {
    if (t.freq != 65535) b.f.aim(angle(t.freq, rate));
    if (t.gain != 255) b.g.aim(gain(t.gain));
    if (t.q != 255) b.q.aim(quality(t.q));
    if (t.type != 255) {
      b.land();
      b.type = t.type;
      b.redesign();
    }
    // Low- and high-pass shape the sound at any gain, so only types 0 to 2 can idle. A glide
    // reaching 1 between ticks counts from the next tick.
    b.idle = b.g.current == 1.0f && b.g.target == 1.0f && b.type <= 2;
    if (!b.idle) b.hold = holdLength;
  }

  void steps() {
    // Inertia counts sixteenths of a tick and a step is resolution frames: 5512 * 8 / (8 * 16) =
    // 344.5 steps. The counters start full, so the next frame takes a step at once.
    float const n = float(tickLength) * inertia / (float(resolution) * 16.0f);
    for (Band &b : band) {
      b.length = b.counter = resolution;
      for (Glide *g : {&b.f, &b.g, &b.q}) {
        g->steps = n;
        g->newFactor();
      }
    }
  }

  void numTracks(int n) {
    if (bands == 0)
      for (int i = n; i < 16; ++i) apply(band[i], {32768, 128, 128, 0});
    for (int i = n; i < bands; ++i) {
      band[i].land();
      band[i].redesign();
      band[i].clear();
    }
    bands = n;
  }

  void tick(std::vector<Track> const &tracks, int inertiaSlot) {
    std::vector<Band> const before(band, band + 16);
    bool typeChanges = false;
    for (int i = 0; i < bands; ++i) {
      apply(band[i], tracks[i]);
      typeChanges |= tracks[i].type != 255 && before[std::size_t(i)].designedType >= 0 &&
                     tracks[i].type != before[std::size_t(i)].designedType;
    }
    // The first tick lands every band: no fade.
    if (typeChanges && !first && fadeTypeChanges) fadeFromBefore(before);
    if (inertiaSlot != 65535) {
      inertia = float(inertiaSlot);
      steps();
    }
    if (first) {
      first = false;
      for (int i = 0; i < bands; ++i) {
        band[i].land();
        band[i].redesign();
      }
    }
  }

  static void glide(Band &b) {
    if (++b.counter < b.length) return;
    b.counter = 0;
    // Kept in three variables because a chain of || over the calls would stop at the first true
    // and leave the other glides behind.
    bool const a = b.f.advance();
    bool const q = b.q.advance();
    bool const g = b.g.advance();
    if (a || q || g) b.redesign();
  }

  static void filter(Band &b, float *s, int n) {
    for (int i = 0; i < n; ++i) {
      glide(b);
      s[2 * i] = run(b.c, b.lz1, b.lz2, s[2 * i]);
      s[2 * i + 1] = run(b.c, b.rz1, b.rz2, s[2 * i + 1]);
    }
  }

  static void glideAndClear(Band &b, int n) {
    for (int i = 0; i < n; ++i) glide(b);
    b.clear();
  }

  // An idle band filters for the frames left of its hold, then only glides.
  static void process(Band &b, float *s, int n) {
    if (b.idle && b.hold <= 0) return glideAndClear(b, n);
    if (!b.idle) return filter(b, s, n);
    int const held = std::min(b.hold, n);
    b.hold -= held;
    filter(b, s, held);
    if (held < n) glideAndClear(b, n - held);
  }

  bool work(float *s, int n, int mode) {
    switch (mode) {
      case 1:
        for (int i = 0; i < bands; ++i) glideAndClear(band[i], n);
        typeFadeDone = typeFadeLength;
        return true;
      case 3: {
        tail = tailLength;
        std::vector<float> const in(s, s + 2 * n);
        for (int i = 0; i < bands; ++i) process(band[i], s, n);
        mixOld(s, in, n);
        return true;
      }
      case 2: {
        if (tail <= 0) {
          for (int i = 0; i < bands; ++i) glideAndClear(band[i], n);
          typeFadeDone = typeFadeLength;
          return false;
        }
        std::vector<float> scratch(2 * std::size_t(n), 0.0f);
        for (int i = 0; i < bands; ++i) process(band[i], scratch.data(), n);
        mixOld(scratch.data(), std::vector<float>(scratch.size(), 0.0f), n);
        if (tail < fadeLength) {
          float const f = float(tail) / float(fadeLength);
          for (float &v : scratch) v *= f;
        }
        tail -= n;
        std::copy(scratch.begin(), scratch.end(), s);
        return true;
      }
      default: return false;
    }
  }
};

}  // namespace reference
