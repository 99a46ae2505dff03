// PackedRealFft: forward and inverse real FFT of one power-of-two length N
// (2 to 65536), with the same bits in every build.
//
// Spectrum layout ("packed", K = N/2): element k for 0 <= k <= K holds the real
// part of bin k (element 0 DC, element K Nyquist), element K + k for
// 1 <= k < K the imaginary part of bin k. The forward transform is
// X_k = sum_n x_n e^(-2 pi i k n / N), unscaled, so a sine of positive
// frequency has a negative imaginary part. The inverse is unscaled too:
// inverse(forward(x)) = N x. For N = 2 the spectrum is [DC, Nyquist].
//
// The constructor builds the twiddles and the scratch space in one allocation;
// forward and inverse allocate nothing and never throw. Their two arrays are
// the caller's, N floats each, distinct, any alignment; the input is left as it
// was. One object is not for two threads at once (the scratch is shared).
//
// The one thing a reader would get wrong: the bits of every result are fixed,
// so nothing in here may use the C library's sin and cos, fused multiply-adds,
// or a different order of operations in one build than in the other.
#pragma once

#include <array>
#include <memory>

class PackedRealFft {
 public:
  static constexpr int minLength = 2;
  static constexpr int maxLength = 65536;

  // n a power of two from minLength to maxLength; anything else throws
  // std::invalid_argument.
  explicit PackedRealFft(int n);
  PackedRealFft(PackedRealFft &&) noexcept = default;
  PackedRealFft &operator=(PackedRealFft &&) noexcept = default;
  PackedRealFft(PackedRealFft const &) = delete;
  PackedRealFft &operator=(PackedRealFft const &) = delete;
  ~PackedRealFft();

  int length() const { return n_; }
  // N samples of signal in, N packed spectrum values out.
  void forward(float *spectrum, float const *signal) noexcept;
  // N packed spectrum values in, N times the time signal out.
  void inverse(float *signal, float const *spectrum) noexcept;

 private:
  // One pass of the complex transform of K points: a radix-4 step over blocks
  // of n points whose elements lie `stride` apart (a radix-2 step when n = 2).
  struct Stage {
    int n = 0;
    int stride = 0;
    float const *twiddles = nullptr;
  };

  static void pass(Stage const &stage, bool wide, float const *xr, float const *xi, float *yr, float *yi);
  static void lastPass(Stage const &stage, bool wide, float const *xr, float const *xi, float *signal);
  void smallForward(float *spectrum, float const *signal);
  void smallInverse(float *signal, float const *spectrum);

  int n_ = 0;
  int half_ = 0;  // K, the length of the complex transform
  std::unique_ptr<float[]> storage_;
  float *work_[2] = {};  // two split complex buffers: real parts, then imaginary parts at + workStride_
  int workStride_ = 0;
  float const *cosines_ = nullptr;  // cos(2 pi k / N), then sin at + tableStride_
  int tableStride_ = 0;
  std::array<Stage, 9> stages_{};
  int stageCount_ = 0;
  bool wide_ = false;  // eight-lane passes (same bits, less time)
};
