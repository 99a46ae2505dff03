/*
 * Input goes into two pairs of frame buffers half a frame apart, and the overlap-added output is
 * read from the same positions just before they are overwritten. Configure must succeed before any
 * audio passes, because the x0_ pointer doubles as the "ready" flag. Run and PlayOut both go
 * through exchange, which calls ProcessFrame at every hop boundary, alternating between the x and
 * y buffers. The count in remaining_ links the two: Run refills it and PlayOut uses it up.
 */
#include "FrameEngine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

#include "FiniteSamples.h"

namespace {

// I0, the zeroth-order modified Bessel function of the first kind, summed from
// its series sum_k ((x/2)^k / k!)^2 until a term no longer changes the sum.
double besselI0(double x) {
  double const q = 0.25 * x * x;
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1;; ++k) {
    term *= q / (double(k) * double(k));
    double const next = sum + term;
    if (next == sum) return sum;
    sum = next;
  }
}

constexpr double piAlpha = 7.853981633974483;  // pi * 2.5

}  // namespace

// Running sums of a symmetric Kaiser window, normalised and rooted, make w[j]^2 + w[j + half]^2
// equal 1 up to rounding, so applying the window twice overlap-adds to unity gain.
void FrameEngine::kbdWindow(float *w, int length) {
  int const half = length / 2;
  double s = 0.0;
  for (int j = 0; j < half; ++j) {
    double const c = 4.0 * double(j) / double(length) - 1.0;
    s += besselI0(piAlpha * std::sqrt(1.0 - c * c));
    w[j] = float(s);
  }
  double const total = s + 1.0;  // the Kaiser term for j = half is I0(0) = 1
  for (int j = 0; j < half; ++j) {
    w[j] = float(std::sqrt(double(w[j]) * (1.0 / total)));
    w[length - 1 - j] = w[j];
  }
}

bool FrameEngine::reallocate(std::unique_ptr<float[]> &array, int count) {
  array.reset();
  array.reset(new (std::nothrow) float[std::size_t(count)]());
  return array != nullptr;
}

int FrameEngine::lengthFor(int requested) {
  int const len = std::clamp(requested, minLength, maxLength);
  // The clamp comes first; as maxLength is even, rounding up cannot exceed it: 65535 gives 65536,
  // 7 gives 8.
  return len + (len & 1);
}

bool FrameEngine::Configure(int len) {
  length_ = lengthFor(len);
  hop_ = length_ / 2;
  size_ = 1;
  while (size_ < length_) size_ *= 2;
  position_ = 0;
  remaining_ = 0;
  phase_ = false;
  bool const allocated = reallocate(wA_, size_) && reallocate(wB_, size_) && reallocate(x0_, size_) &&
                         reallocate(x1_, size_) && reallocate(y0_, size_) && reallocate(y1_, size_);
  if (!allocated) {
    release();
    return false;
  }
  kbdWindow(wA_.get(), length_);
  for (int i = 0; i < length_; ++i) {
    // wB_ must be taken before the next line scales wA_ down in place.
    wB_[i] = wA_[i] * 32768.0f;
    wA_[i] *= 0.000030517578125f;  // 2^-15
  }
  return true;
}

void FrameEngine::release() {
  for (auto *array : {&wA_, &wB_, &x0_, &x1_, &y0_, &y1_}) array->reset();
  remaining_ = 0;
}

void FrameEngine::clearFrames() {
  remaining_ = 0;
  if (!x0_) return;
  for (auto *array : {&x0_, &x1_, &y0_, &y1_}) std::fill_n(array->get(), size_, 0.0f);
}

// Left unchanged, the two stored copies of each sample add up, so the output is twice the input, L
// samples late.
void FrameEngine::ProcessFrame(float *, float *) {}

void FrameEngine::Run(float *out, float const *in, int n) {
  if (!x0_) {
    // Not configured, or out of memory: silence.
    std::fill(out, out + 2 * std::max(n, 0), 0.0f);
    return;
  }
  if (n > 0) remaining_ = length_;
  exchange(out, in, n);
}

int FrameEngine::PlayOut(float *out, int n) {
  static constexpr int chunk = 256;
  static float const silence[2 * chunk] = {};
  int const frames = std::clamp(n, 0, remaining_);
  if (frames == 0) return 0;
  playingOut_ = true;
  for (int done = 0; done < frames; done += chunk) exchange(out + 2 * done, silence, std::min(chunk, frames - done));
  playingOut_ = false;
  remaining_ -= frames;
  if (!allFinite(out, 2 * std::size_t(frames))) {
    // What went in was not finite: the tail is dropped, the delay cleared.
    clearFrames();
    std::fill_n(out, 2 * n, 0.0f);
    return 0;
  }
  std::fill(out + 2 * frames, out + 2 * n, 0.0f);
  return frames;
}

void FrameEngine::exchange(float *out, float const *in, int n) {
  while (n > 0) {
    // A pass stops at the hop boundary, so a frame is processed before its output is read.
    int const m = std::min(n, hop_ - position_);
    // With L = 8, phase_ false and position_ 1, x is accessed from index 5 and y from index 1.
    int const oX = (phase_ ? 0 : hop_) + position_;
    int const oY = (phase_ ? hop_ : 0) + position_;
    float *const x0 = x0_.get() + oX, *const x1 = x1_.get() + oX;
    float *const y0 = y0_.get() + oY, *const y1 = y1_.get() + oY;
    for (int k = 0; k < m; ++k) {
      out[2 * k] = x0[k] + y0[k];
      out[2 * k + 1] = x1[k] + y1[k];
    }
    for (int k = 0; k < m; ++k) {
      x0[k] = y0[k] = in[2 * k];
      x1[k] = y1[k] = in[2 * k + 1];
    }
    in += 2 * m;
    out += 2 * m;
    position_ += m;
    n -= m;
    if (position_ == hop_) {
      if (phase_)
        ProcessFrame(y0_.get(), y1_.get());
      else
        ProcessFrame(x0_.get(), x1_.get());
      position_ = 0;
      phase_ = !phase_;
    }
  }
}
