// Compiled with -mavx: the channel conversions eight frames a step, the rest
// of a block through the four-frame loops.
#include <immintrin.h>

#include "Channels.h"
#include "CpuFeatures.h"

bool channelsWideAvailable() { return cpu::avx(); }

void interleaveEight(float const *left, float const *right, float *block, std::ptrdiff_t frames, float scale) {
  __m256 const k = _mm256_set1_ps(scale);
  std::ptrdiff_t i = 0;
  for (std::ptrdiff_t const whole = frames - frames % 8; i < whole; i += 8) {
    __m256 const lk = _mm256_mul_ps(_mm256_loadu_ps(left + i), k), rk = _mm256_mul_ps(_mm256_loadu_ps(right + i), k);
    // Frames 0, 1, 4, 5 and 2, 3, 6, 7, then the halves in order.
    __m256 const low = _mm256_unpacklo_ps(lk, rk), high = _mm256_unpackhi_ps(lk, rk);
    _mm256_storeu_ps(block + 2 * i, _mm256_permute2f128_ps(low, high, 0x20));
    _mm256_storeu_ps(block + 2 * i + 8, _mm256_permute2f128_ps(low, high, 0x31));
  }
  interleaveFour(left + i, right + i, block + 2 * i, frames - i, scale);
}

void deinterleaveEight(float const *block, float *left, float *right, std::ptrdiff_t frames, float scale) {
  __m256 const k = _mm256_set1_ps(scale);
  std::ptrdiff_t i = 0;
  for (std::ptrdiff_t const whole = frames - frames % 8; i < whole; i += 8) {
    __m256 const a = _mm256_loadu_ps(block + 2 * i), b = _mm256_loadu_ps(block + 2 * i + 8);
    // Frames 0, 1, 4, 5 and 2, 3, 6, 7: each half then splits as four frames do.
    __m256 const p = _mm256_permute2f128_ps(a, b, 0x20), q = _mm256_permute2f128_ps(a, b, 0x31);
    _mm256_storeu_ps(left + i, _mm256_mul_ps(_mm256_shuffle_ps(p, q, _MM_SHUFFLE(2, 0, 2, 0)), k));
    _mm256_storeu_ps(right + i, _mm256_mul_ps(_mm256_shuffle_ps(p, q, _MM_SHUFFLE(3, 1, 3, 1)), k));
  }
  deinterleaveFour(block + 2 * i, left + i, right + i, frames - i, scale);
}
