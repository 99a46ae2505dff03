/*
 * Turns each stereo frame into live or frozen sound in place. SetFrameLength has to succeed first,
 * because it builds the transform and the arrays that everything else works on. ProcessFrame then
 * rotates a spectrum that is already frozen or captures a new one, and writes one of three
 * results: the inverse transform, silence or the windowed input. Two history slots per channel,
 * swapped by toggle_, let a capture measure phase against the frame before it.
 */
#include "FreezeEngine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>

#include "FiniteSamples.h"
#include "SinCos.h"

bool FreezeEngine::SetFrameLength(int len) {
  state = live;
  toggle_ = 0;
  stale_ = true;
  frozenPath_ = false;
  // Dropped before anything can fail: a null transform_ tells silence() that the arrays may be
  // missing or of another size.
  transform_.reset();
  if (!Configure(len)) return false;
  int const n = transformSize();
  try {
    transform_ = std::make_unique<PackedRealFft>(n);
  } catch (std::exception const &) {
    release();
    return false;
  }
  bool allocated = true;
  for (int ch = 0; ch < 2; ++ch) {
    allocated = allocated && reallocate(T_[ch], n) && reallocate(T_[ch + 2], n) && reallocate(S_[ch], n) &&
                reallocate(S_[ch + 2], n) && reallocate(F_[ch], n) && reallocate(D_[ch], n / 2) &&
                reallocate(R_[ch], n);
  }
  if (!allocated) {
    transform_.reset();
    release();
  }
  return allocated;
}

void FreezeEngine::ProcessFrame(float *left, float *right) {
  int const n = transformSize();
  toggle_ = 1 - toggle_;
  int const cur = toggle_, prev = 1 - toggle_;
  float *const frame[2] = {left, right};
  float const *const wA = analysisWindow();
  float const *const wB = synthesisWindow();

  for (int ch = 0; ch < 2; ++ch) {
    float *const f = frame[ch];
    for (int i = 0; i < n; ++i) f[i] *= wA[i];
    // Kept because the inverse transform below overwrites f while the dry-through still needs the
    // input. The first frame after SetFrameLength has cur 1 and goes to slots 2 and 3.
    std::copy_n(f, n, T_[ch + 2 * cur].get());
  }

  bool const withInput = !playingOut();
  // Comes before the capture, so a fresh capture is heard once unrotated and turns from the next
  // frame on.
  if (withInput && state == frozen)
    for (int ch = 0; ch < 2; ++ch) rotate(ch);

  if (withInput && state == captureRequested) {
    for (int ch = 0; ch < 2; ++ch) capture(ch, cur, prev);
    state = frozen;
    stale_ = false;
  } else {
    // This frame's spectrum was not computed, so a capture on the next frame has to transform it
    // first; back-to-back captures reuse S_.
    stale_ = true;
  }

  bool const resynthesis = withInput && state != live;
  // Reads its own old value, since captureRequested alone does not tell whether live or frozen
  // sound was playing.
  frozenPath_ = resynthesis || (!withInput && (state == frozen || (state == captureRequested && frozenPath_)));
  float const scale = float(1.0 / double(n));
  float const level = resynthesis ? freezedLevel : dryLevel;
  float const through = dryThroughLevel;
  for (int ch = 0; ch < 2; ++ch) {
    float *const f = frame[ch];
    if (resynthesis) {
      transform_->inverse(f, F_[ch].get());
      for (int i = 0; i < n; ++i) f[i] = ((f[i] * scale) * wB[i]) * level;
    } else if (frozenPath_) {
      std::fill_n(f, n, 0.0f);  // on silence: no frozen sound, only the dry-through below
    } else {
      for (int i = 0; i < n; ++i) f[i] = (f[i] * wB[i]) * level;
    }
    if (frozenPath_ && through != 0.0f) {
      float *const t = T_[ch + 2 * cur].get();
      for (int i = 0; i < n; ++i) {
        t[i] *= wB[i];
        f[i] += t[i] * through;
      }
    }
  }
}

void FreezeEngine::capture(int ch, int cur, int prev) {
  int const n = transformSize(), k = n / 2;
  float *const now = S_[ch + 2 * cur].get();
  float *const before = S_[ch + 2 * prev].get();
  if (stale_) transform_->forward(before, T_[ch + 2 * prev].get());
  transform_->forward(now, T_[ch + 2 * cur].get());
  float *const d = D_[ch].get();
  for (int j = 1; j < k; ++j) {
    float const phaseNow = float(std::atan2(double(now[k + j]), double(now[j])));
    float const phaseBefore = float(std::atan2(double(before[k + j]), double(before[j])));
    // Left unwrapped, which matters once drift scales it: phases -3 and 3 give -6, and drift 0.5
    // turns by -3, where the wrapped 0.283 would turn by 0.14.
    d[j] = phaseNow - phaseBefore;
  }
  std::copy_n(now, n, F_[ch].get());
  forgetIfNotFinite(ch);
}

void FreezeEngine::rotate(int ch) {
  int const n = transformSize(), k = n / 2;
  float *const r = R_[ch].get();
  float const *const d = D_[ch].get();
  // The angles go where their sines will be, then sines and cosines in place.
  float const amount = drift;
  for (int j = 1; j < k; ++j) r[k + j] = amount * d[j];
  sinCosArray(r + k + 1, r + k + 1, r + 1, k - 1);

  // The weights sum to 1; melt 1 gives 0.5 each. Phasors that point apart average to less than
  // unit length, so F can lose level with each rotation.
  float const c = melt * 0.5f;
  float const dd = 1.0f - c;
  smooth(r, c, dd);
  smooth(r + k, c, dd);

  float *const f = F_[ch].get();
  f[0] = f[0] * r[0];
  f[k] = r[k] * f[k];
  for (int j = 1; j < k; ++j) {
    float const a = f[j], b = f[k + j], p = r[j], q = r[k + j];
    f[j] = p * a - q * b;
    f[k + j] = p * b + q * a;
  }
  forgetIfNotFinite(ch);
}

// One half of a rotation array (K elements): a two-tap average with the right
// neighbour from the left end, then with the (already averaged) left neighbour
// from the right end. The last element is never changed, the first only by the
// forward sweep.
void FreezeEngine::smooth(float *h, float c, float d) const {
  int const k = transformSize() / 2;
  if (k < 3) return;
  // With k = 4 and c = 0.5, {0, 1, 0, 0} becomes {0.5, 0.5, 0, 0} here and {0.5, 0.5, 0.25, 0}
  // after the second sweep.
  for (int i = 0; i <= k - 3; ++i) h[i] = d * h[i] + c * h[i + 1];
  for (int i = k - 2; i >= 1; --i) h[i] = d * h[i] + c * h[i - 1];
}

void FreezeEngine::silence() {
  clearFrames();
  if (!transform_) return;
  for (int ch = 0; ch < 2; ++ch) forget(ch);
}

// Checking F is enough: a NaN in D reaches F at the next rotation and is caught there.
void FreezeEngine::forgetIfNotFinite(int ch) {
  if (!allFinite(F_[ch].get(), std::size_t(transformSize()))) forget(ch);
}

void FreezeEngine::forget(int ch) {
  int const n = transformSize();
  std::fill_n(F_[ch].get(), n, 0.0f);
  std::fill_n(D_[ch].get(), n / 2, 0.0f);
  // R has to go too, as its elements 0 and K carry over from one rotation to the next.
  std::fill_n(R_[ch].get(), n, 0.0f);
}
