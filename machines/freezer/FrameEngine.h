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
  // The frames in flight become silence: the next L samples out are 0 (then
  // the input since this call). The position in the frame is kept.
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

  float const *analysisWindow() const { return wA_.get(); }
  float const *synthesisWindow() const { return wB_.get(); }

  // A zeroed float array of `count` elements in place of `array`'s old one;
  // false when it could not be allocated (the array is then empty).
  static bool reallocate(std::unique_ptr<float[]> &array, int count);
  // Frees every array: Run then outputs silence until the next Configure.
  void release();

 private:
  int length_ = 0;    // L
  int size_ = 0;      // N
  int hop_ = 0;       // H
  int position_ = 0;  // samples of the current half-frame exchanged
  bool phase_ = false;
  std::unique_ptr<float[]> x0_, x1_, y0_, y1_, wA_, wB_;
};
