// The wavefront of BandWavefront.h for one vector width, instantiated for four
// lanes in BandWavefront.cpp and for eight in WideBandWavefront.cpp (built with
// -mavx). Uses nothing inline from elsewhere (see BandWavefront.h).
//
// Layout: a vector holds `perVector` bands, each as a (left, right) lane pair;
// lane pair j of vector k is band j * vectors + k. Vector k > 0 then takes its
// input from vector k - 1's output of the step before, lane for lane, and
// vector 0 takes the last vector's output moved up one band, with the new input
// frame in its first lane pair: band b is b steps behind band 0. Lanes past the
// last band hold zero taps; nothing reads their output.
//
// Band b filters frame s - b at step s. The first and last `bands - 1` steps
// (fill and drain) have lanes outside the block: those lanes compute, but their
// states keep the old value, and no active lane reads what they produced (its
// input comes from the band before, which is at the same frame, also active).
#pragma once

#include <utility>

#include "BandWavefront.h"

namespace wavefront {

typedef float Floats4 __attribute__((vector_size(16)));
typedef int Ints4 __attribute__((vector_size(16)));
typedef float Floats8 __attribute__((vector_size(32)));
typedef int Ints8 __attribute__((vector_size(32)));

// `y` moved up by one lane pair, `in`'s first pair in the lowest.
inline __attribute__((always_inline)) Floats4 shiftedIn(Floats4 y, Floats4 in) {
  return __builtin_shuffle(y, in, Ints4{4, 5, 0, 1});
}
#if defined(__AVX__)
inline __attribute__((always_inline)) Floats8 shiftedIn(Floats8 y, Floats8 in) {
  return __builtin_shuffle(y, in, Ints8{8, 9, 0, 1, 2, 3, 4, 5});
}
#endif

template <typename V, typename I, int bands>
class Wavefront {
 public:
  static constexpr int width = int(sizeof(V) / sizeof(float));
  static constexpr int perVector = width / 2;
  static constexpr int vectors = (bands + perVector - 1) / perVector;
  static constexpr int lastVector = (bands - 1) % vectors;
  static constexpr int lastLane = 2 * ((bands - 1) / vectors);

  explicit Wavefront(RestingBand const *band) {
    for (int k = 0; k < vectors; ++k) {
      for (int lane = 0; lane < width; ++lane) {
        int const b = lane / 2 * vectors + k;
        int const c = lane % 2;
        index[k][lane] = float(b);
        RestingBand const r = b < bands ? band[b] : RestingBand{0, 0, 0, 0, 0, {0, 0}, {0, 0}};
        b0[k][lane] = r.b0;
        b1[k][lane] = r.b1;
        b2[k][lane] = r.b2;
        a1[k][lane] = r.a1;
        a2[k][lane] = r.a2;
        z1[k][lane] = r.z1[c];
        z2[k][lane] = r.z2[c];
        y[k][lane] = 0.0f;
      }
    }
  }

  void leave(RestingBand *band) const {
    for (int b = 0; b < bands; ++b)
      for (int c = 0; c < 2; ++c) {
        int const k = b % vectors, lane = 2 * (b / vectors) + c;
        band[b].z1[c] = z1[k][lane];
        band[b].z2[c] = z2[k][lane];
      }
  }

  static V frame(float const *samples, int t) {
    V in{};
    in[0] = samples[2 * t];
    in[1] = samples[2 * t + 1];
    return in;
  }

  // The changes the schedule makes at step s, before the step is taken.
  inline __attribute__((always_inline)) void retap(TapSchedule const &schedule, int s) {
    for (int e = schedule.firstAtStep[s], end = schedule.firstAtStep[s + 1]; e < end; ++e) {
      TapChange const &c = schedule.changes[e];
      int const k = c.band % vectors, lane = 2 * (c.band / vectors);
      b0[k][lane] = b0[k][lane + 1] = c.b0;
      b1[k][lane] = b1[k][lane + 1] = c.b1;
      b2[k][lane] = b2[k][lane + 1] = c.b2;
      a1[k][lane] = a1[k][lane + 1] = c.a1;
      a2[k][lane] = a2[k][lane + 1] = c.a2;
    }
  }

  // The last band's output of the step just taken.
  void emit(float *samples, int t) const {
    samples[2 * t] = y[lastVector][lastLane];
    samples[2 * t + 1] = y[lastVector][lastLane + 1];
  }

  // One step of runBiquad in every lane; `edge` steps keep the state of lanes
  // whose frame s - b lies outside 0..count-1.
  template <bool edge>
  inline __attribute__((always_inline)) void step(V in, int s, int count) {
    // The vectors are stepped from the last down: each one's input (the output
    // of the one before) is last read as its own output is made, so old and new
    // outputs are not live together (the 32-bit build has eight registers).
    V x[vectors];
    x[0] = shiftedIn(y[vectors - 1], in);
#pragma GCC unroll 16
    for (int k = 1; k < vectors; ++k) x[k] = y[k - 1];
#pragma GCC unroll 16
    for (int k = vectors - 1; k >= 0; --k) {
      V const out = b0[k] * x[k] + z1[k];
      V const nextZ1 = b1[k] * x[k] + z2[k] - a1[k] * out;
      V const nextZ2 = b2[k] * x[k] - a2[k] * out;
      if constexpr (edge) {
        V const t = float(s) - index[k];
        I const inside = (t >= 0.0f) & (t < float(count));
        z1[k] = inside ? nextZ1 : z1[k];
        z2[k] = inside ? nextZ2 : z2[k];
      } else {
        z1[k] = nextZ1;
        z2[k] = nextZ2;
      }
      y[k] = out;
    }
  }

 private:
  V b0[vectors], b1[vectors], b2[vectors], a1[vectors], a2[vectors];
  V z1[vectors], z2[vectors], y[vectors];
  V index[vectors];  // the band of each lane (compared as floats: AVX has no 8-lane integer compare)
};

template <typename V, typename I, int bands, bool scheduled>
inline __attribute__((always_inline)) void run(RestingBand *band, float *samples, int count,
                                               TapSchedule const *schedule) {
  Wavefront<V, I, bands> w(band);
  int const lag = bands - 1;  // the last band's frame is s - lag
  int s = 0;
  for (; s < lag; ++s) {
    if constexpr (scheduled) w.retap(*schedule, s);
    w.template step<true>(s < count ? w.frame(samples, s) : V{}, s, count);
  }
  for (; s < count; ++s) {
    if constexpr (scheduled) w.retap(*schedule, s);
    w.template step<false>(w.frame(samples, s), s, count);
    w.emit(samples, s - lag);
  }
  for (; s < count + lag; ++s) {
    if constexpr (scheduled) w.retap(*schedule, s);
    w.template step<true>(V{}, s, count);
    w.emit(samples, s - lag);
  }
  w.leave(band);
}

template <typename V, typename I, int bands>
void run(RestingBand *band, float *samples, int count, TapSchedule const *schedule) {
  if (count <= 0) return;
  if (schedule)
    run<V, I, bands, true>(band, samples, count, schedule);
  else
    run<V, I, bands, false>(band, samples, count, nullptr);
}

using GroupKernel = void (*)(RestingBand *band, float *samples, int count, TapSchedule const *schedule);

// run<V, I, n> at index n, for 2 <= n <= wavefrontMaxBands.
struct KernelTable {
  GroupKernel forBands[wavefrontMaxBands + 1];
};

template <typename V, typename I, int... n>
constexpr KernelTable kernelTable(std::integer_sequence<int, n...>) {
  return {{nullptr, nullptr, &run<V, I, n + 2>...}};
}

template <typename V, typename I>
constexpr KernelTable kernels = kernelTable<V, I>(std::make_integer_sequence<int, wavefrontMaxBands - 1>{});

}  // namespace wavefront
