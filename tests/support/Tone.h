// Sines in, their level out: for tests that measure a machine's response.
//
// The level is one DFT bin of a channel, taken in double. It is exact for a sine
// that completes a whole number of cycles in the window (w = binFrequency(k,
// count)), and it ignores the harmonics a non-linear machine adds.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

inline double const tonePi = 3.14159265358979323846;

// The angular frequency (radians per sample) of bin k of a window of `count` frames.
inline double binFrequency(int k, int count) { return 2.0 * tonePi * k / count; }

// `frames` stereo frames of amplitude·sin(w n); the right channel carries
// `rightScale` times the left one's amplitude.
inline std::vector<float> stereoSine(int frames, double w, double amplitude, double rightScale = 1.0) {
  std::vector<float> s(2 * std::size_t(frames));
  for (int n = 0; n < frames; ++n) {
    double const v = amplitude * std::sin(w * n);
    s[2 * std::size_t(n)] = float(v);
    s[2 * std::size_t(n) + 1] = float(rightScale * v);
  }
  return s;
}

// The amplitude at w of one channel (0 left, 1 right) of stereo interleaved
// `samples`, over `count` frames from frame `from`.
inline double toneAmplitude(std::vector<float> const &samples, int channel, double w, int from, int count) {
  std::complex<double> sum = 0.0;
  for (int n = from; n < from + count; ++n)
    sum += double(samples[2 * std::size_t(n) + std::size_t(channel)]) * std::polar(1.0, -w * n);
  return std::abs(sum) * (2.0 / count);
}
