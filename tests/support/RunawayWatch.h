// A machine beside its reference (which has no output guard) through settings
// that pump a filter up, block by block, against the ceiling the guard states:
// C = 2^10 G P, with G the largest gain the settings' designs give (multiplied
// over the sections in series) and P the largest input peak since the start or
// the last cut (at least 1).
//
// Until the first cut the machine must give the reference's bits; a block that
// comes out as silence must be one whose samples passed C; no other block may
// pass C, to the guard's steps of 2^-7. And for loud settings that must never
// be cut: the same bits throughout (alikeInBlocks).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "TestHost.h"

struct RunawayWatch {
  double gain;  // G
  double inputPeak = 0.0, allInputPeak = 0.0;
  double machinePeak = 0.0, referencePeak = 0.0;
  int cuts = 0;

  explicit RunawayWatch(double g) : gain(g) {}

  static double peak(std::vector<float> const &s) {
    double p = 0.0;
    for (float v : s) p = std::max(p, double(std::fabs(v)));
    return p;
  }
  double ceiling(double p) const { return 1024.0 * gain * std::max(p, 1.0); }

  // One block of finite, never silent input through both.
  ::testing::AssertionResult block(std::vector<float> const &input, std::vector<float> const &machine,
                                   std::vector<float> const &reference) {
    double const in = peak(input);
    inputPeak = std::max(inputPeak, in);
    allInputPeak = std::max(allInputPeak, in);
    double const limit = ceiling(inputPeak), m = peak(machine), r = peak(reference);
    machinePeak = std::max(machinePeak, m);
    referencePeak = std::max(referencePeak, r);
    if (m == 0.0) {
      if (cuts++ == 0 && !(r > limit * (1.0 - 1e-6)))
        return ::testing::AssertionFailure() << "silence where the output peaked at " << r << ", ceiling " << limit;
      inputPeak = 0.0;
      return ::testing::AssertionSuccess();
    }
    if (cuts == 0 && firstMismatch(machine, reference) >= 0)
      return ::testing::AssertionFailure() << "differs from the reference before any cut";
    if (m > limit * (1.0 + 1.0 / 128.0) * (1.0 + 1.0 / 128.0))
      return ::testing::AssertionFailure() << "peak " << m << " passed the ceiling " << limit;
    return ::testing::AssertionSuccess();
  }

  // All of `source` through both, in blocks of 256 frames.
  template <class Reference>
  ::testing::AssertionResult run(HostedMachine &host, Reference &ref, std::vector<float> const &source) {
    int const length = int(source.size() / 2);
    for (int at = 0; at < length; at += 256) {
      int const frames = std::min(256, length - at);
      std::vector<float> const input(source.begin() + 2 * at, source.begin() + 2 * (at + frames));
      std::vector<float> machine = input, reference = input;
      host.work(machine.data(), frames, WM_READWRITE);
      ref.work(reference.data(), frames, WM_READWRITE);
      if (::testing::AssertionResult r = block(input, machine, reference); !r) return r << " at frame " << at;
    }
    return ::testing::AssertionSuccess();
  }

  // The run was cut, and without the guard it would have passed the ceiling
  // by orders of magnitude.
  ::testing::AssertionResult ranAway() const {
    if (cuts == 0) return ::testing::AssertionFailure() << "never cut";
    if (!(referencePeak > 1e6 * ceiling(allInputPeak)))
      return ::testing::AssertionFailure()
             << "the reference peaked at " << referencePeak << " only, ceiling " << ceiling(allInputPeak);
    return ::testing::AssertionSuccess();
  }
};

// All of `source` through both in blocks of 256 frames, as input (WM_READWRITE)
// or, with `input` false, as the ring-out after it (WM_WRITE on silence): the
// same return values and bits. `peak` takes the largest output magnitude.
template <class Reference>
::testing::AssertionResult alikeInBlocks(HostedMachine &host, Reference &ref, std::vector<float> const &source,
                                         bool input, double &peak) {
  int const length = int(source.size() / 2), mode = input ? WM_READWRITE : WM_WRITE;
  for (int at = 0; at < length; at += 256) {
    int const frames = std::min(256, length - at);
    std::vector<float> out(source.begin() + 2 * at, source.begin() + 2 * (at + frames));
    if (!input) std::fill(out.begin(), out.end(), 0.0f);
    std::vector<float> expected = out;
    if (host.work(out.data(), frames, mode) != ref.work(expected.data(), frames, mode))
      return ::testing::AssertionFailure() << "returns differ at frame " << at;
    if (long long const wrong = firstMismatch(out, expected); wrong >= 0)
      return ::testing::AssertionFailure() << "differs at frame " << at << ", sample " << wrong;
    peak = std::max(peak, RunawayWatch::peak(out));
  }
  return ::testing::AssertionSuccess();
}
