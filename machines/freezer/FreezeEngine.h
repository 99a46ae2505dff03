// FreezeEngine: the frame processing of the freezer on top of FrameEngine.
//
// Live, every frame only gets the window pair and the dry level. A capture
// takes the next frame's complex spectrum as the frozen spectrum F and stores,
// per bin, the phase it advanced since the frame one hop earlier (D, not
// wrapped). Every later frame rotates F by drift times D (a rotation array R of
// unit phasors, blurred across neighbouring bins by melt) and resynthesises it
// at the freezed level, with the live input let through beside it at the
// dry-through level when that is not 0.
//
// Spectra use the packed layout of PackedRealFft (K = N/2: real parts of bins
// 0 .. K, then imaginary parts of bins 1 .. K-1); DC and Nyquist are rotated by
// R[0] and R[K], which only the melt sweeps write, so with melt 0 they vanish
// at the first rotation.
//
// The machine writes `state` and the five controls between calls of Run;
// SetFrameLength resets the state to live.
//
// Frames that end in silence after the input stopped (FrameEngine::PlayOut)
// carry the rest of the live signal out but no frozen sound: they neither
// capture, nor rotate, nor resynthesise. A frame that was live stays live (at
// the dry level, a pending capture request included); one on the frozen path
// keeps only the dry-through. The last frozen frame thus fades out through its
// synthesis window, and the next input fades the frozen sound, as it was,
// back in; a pending capture takes a frame of that input.
//
// A frozen spectrum that is no longer finite (a captured frame with an
// infinite sample) is dropped: F, D and R of that channel start again from
// zero, the frozen sound of that channel is silence until the next capture.
#pragma once

#include <memory>

#include "FrameEngine.h"
#include "PackedRealFft.h"

class FreezeEngine : public FrameEngine {
 public:
  enum : int { live = 0, captureRequested = 1, frozen = 2 };

  // Configure plus a transform of the new size and zeroed spectra; the state
  // becomes live. Allocates; false (the engine then outputs silence) when the
  // memory is not there.
  bool SetFrameLength(int len);

  // The frames in flight and the frozen spectra become silence (a frozen
  // sound is then silence until the next capture); the state and the
  // controls are kept.
  void silence();

  int state = live;
  float drift = 0.0f;  // 0 .. 1: share of the stored phase advance applied per hop
  float melt = 0.0f;   // 0 .. 1: strength of the rotation smoothing
  float dryLevel = 0.0f;
  float freezedLevel = 0.0f;
  float dryThroughLevel = 0.0f;

 protected:
  void ProcessFrame(float *left, float *right) override;

 private:
  void capture(int ch, int cur, int prev);
  void rotate(int ch);
  void smooth(float *half, float c, float d) const;
  void forgetIfNotFinite(int ch);
  void forget(int ch);

  std::unique_ptr<PackedRealFft> transform_;
  std::unique_ptr<float[]> S_[4], F_[2], T_[4], D_[2], R_[2];
  int toggle_ = 0;
  bool stale_ = true;
  bool frozenPath_ = false;  // the last frame was output as frozen (resynthesis, dry-through)
};
