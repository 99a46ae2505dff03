// FrameEngine: turns a stereo stream, in blocks of any length, into
// half-overlapping frames of L samples, hands every completed frame to
// ProcessFrame and plays the processed frames back by overlap-add.
//
// L is the requested length rounded up to an even number, the hop H = L / 2 and
// N the smallest power of two >= L, the length of the frame buffers (elements
// L .. N-1 stay zero as padding for a transform). The analysis window wA is the
// KBD window times 2^-15 and the synthesis window wB the same window times
// 32768, so a ProcessFrame that applies both sees samples scaled to +-1 and
// returns them to the host's scale, and the engine then delays its input by
// exactly L samples.
//
// The one thing a reader would get wrong: each input sample is stored twice,
// at the end of one frame buffer and the start of the other, at exactly the
// position whose overlap-add output goes out in the same call, so all output of
// a stretch is read before its input is written.
//
// When the input stops, the last L samples of it are still in the delay.
// PlayOut runs silence through the engine until they are out, L samples at
// most after the last Run, and then does nothing: the delay then holds only
// silence, so what comes in next starts from a clean line. Frames completed
// during PlayOut are marked (playingOut()) for a ProcessFrame that treats them
// differently.
#pragma once

#include <memory>

class FrameEngine {
 public:
  virtual ~FrameEngine() = default;

  // The KBD window (alpha 2.5) of even length `length` into w[0 .. length-1].
  static void kbdWindow(float *w, int length);

  // A new frame length: everything buffered is discarded, the windows are
  // rebuilt. Allocates; false (and an engine that outputs silence) when the
  // memory is not there. `len` is limited to minLength .. maxLength.
  bool Configure(int len);
  // n stereo frames from `in` (interleaved) to `out`; the two must not overlap.
  void Run(float *out, float const *in, int n);
  // Up to n frames of what the delay still holds of earlier input, on silent
  // input, into `out`; frames after those are written as zeros. Returns the
  // frames run: 0 when nothing is left, and the engine and `out` stay as they
  // were. A tail that is not finite (the input was not) is dropped with the
  // rest of the delay: 0, and `out` silent.
  int PlayOut(float *out, int n);

  // The frame length Configure makes of a requested one.
  static int lengthFor(int requested);
  // The frames in flight become silence: the next L samples out are 0 (then
  // the input since this call), and there is nothing to play out. The position
  // in the frame is kept.
  void clearFrames();

  int frameLength() const { return length_; }
  int transformSize() const { return size_; }
  int hop() const { return hop_; }
  // The delay from input to output, in samples.
  int latency() const { return length_; }

  static constexpr int minLength = 2;
  static constexpr int maxLength = 65536;

 protected:
  // The frame buffer just completed, one array of transformSize() per channel:
  // the last L input samples, oldest first, then zeros. On return the arrays
  // hold the output frame to overlap-add.
  virtual void ProcessFrame(float *left, float *right);
  // True inside a ProcessFrame called by PlayOut: the frame ends in silence
  // after the input stopped.
  bool playingOut() const { return playingOut_; }

  float const *analysisWindow() const { return wA_.get(); }
  float const *synthesisWindow() const { return wB_.get(); }

  // A zeroed float array of `count` elements in place of `array`'s old one;
  // false when it could not be allocated (the array is then empty).
  static bool reallocate(std::unique_ptr<float[]> &array, int count);
  // Frees every array: Run then outputs silence until the next Configure.
  void release();

 private:
  void exchange(float *out, float const *in, int n);

  int length_ = 0;     // L
  int size_ = 0;       // N
  int hop_ = 0;        // H
  int position_ = 0;   // samples of the current half-frame exchanged
  int remaining_ = 0;  // output samples that may still carry earlier input
  bool phase_ = false;
  bool playingOut_ = false;
  std::unique_ptr<float[]> x0_, x1_, y0_, y1_, wA_, wB_;
};
