// The pieces of a streamed run that sit between the machines and the output:
// the frames dropped for alignment and the held end of a tail.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "Session.h"

inline double peakOf(float const *samples, long long count) {
  double peak = 0.0;
  for (long long i = 0; i < count; ++i) peak = std::max(peak, double(std::fabs(samples[i])));
  return peak;
}

// Passes frames on once the first `drop` of them have gone by.
class TrimmedSink : public FrameSink {
 public:
  explicit TrimmedSink(FrameSink &output) : output_(output) {}
  void drop(long long frames) { dropping_ = frames; }
  void write(float const *samples, int frames) override {
    int const skipped = int(std::min<long long>(dropping_, frames));
    dropping_ -= skipped;
    if (frames > skipped) output_.write(samples + 2 * std::ptrdiff_t(skipped), frames - skipped);
  }

 private:
  FrameSink &output_;
  long long dropping_ = 0;
};

// The last frames of a tail, held back until the run knows whether the tail
// ends by itself (they go out as they are) or is cut (they are faded out).
class TailEnd {
 public:
  TailEnd(FrameSink &output, long long frames) : output_(output), frames_(frames) {
    held_.reserve(std::size_t(2 * frames));
  }

  // Frames at `tailPosition` (counted from the start of the tail, which is
  // `tailFrames` long at most) go out or are held.
  void write(float const *samples, int n, long long tailPosition, long long tailFrames) {
    long long const passing = std::clamp(tailFrames - frames_ - tailPosition, 0LL, (long long)n);
    if (passing > 0) output_.write(samples, int(passing));
    held_.insert(held_.end(), samples + 2 * passing, samples + 2 * std::ptrdiff_t(n));
  }

  double peak() const { return peakOf(held_.data(), (long long)held_.size()); }

  // A straight line from full level down to silence on the last held frame.
  void finish(bool cut) {
    std::size_t const frames = held_.size() / 2;
    if (cut)
      for (std::size_t i = 0; i < frames; ++i) {
        float const gain = frames > 1 ? float(double(frames - 1 - i) / double(frames - 1)) : 0.0f;
        held_[2 * i] *= gain;
        held_[2 * i + 1] *= gain;
      }
    if (frames > 0) output_.write(held_.data(), int(frames));
    held_.clear();
  }

 private:
  FrameSink &output_;
  long long frames_;
  std::vector<float> held_;
};
