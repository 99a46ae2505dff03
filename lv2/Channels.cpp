/*
 * Converts between two separate channel buffers and one interleaved stereo block, multiplying each
 * sample by the scale on the way. The two general functions take the eight-frame loops where the
 * build has them and the processor can run them, and otherwise the four-frame loops, which finish
 * a remainder frame by frame.
 */
#include "Channels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(ZANDRIK_CHANNELS_WIDE)
// Asked once, at static initialisation; later calls only test the flag.
bool const wide = channelsWideAvailable();
#endif

}  // namespace

void interleave(float const *left, float const *right, float *block, std::ptrdiff_t frames, float scale) {
#if defined(ZANDRIK_CHANNELS_WIDE)
  if (wide) return interleaveEight(left, right, block, frames, scale);
#endif
  interleaveFour(left, right, block, frames, scale);
}

void deinterleave(float const *block, float *left, float *right, std::ptrdiff_t frames, float scale) {
#if defined(ZANDRIK_CHANNELS_WIDE)
  if (wide) return deinterleaveEight(block, left, right, frames, scale);
#endif
  deinterleaveFour(block, left, right, frames, scale);
}

void interleaveFour(float const *left, float const *right, float *block, std::ptrdiff_t frames, float scale) {
  std::ptrdiff_t i = 0;
#if defined(__SSE2__)
  __m128 const k = _mm_set1_ps(scale);
  // With 10 frames, whole is 8: two steps here, then frames 8 and 9 singly below.
  for (std::ptrdiff_t const whole = frames - frames % 4; i < whole; i += 4) {
    __m128 const lk = _mm_mul_ps(_mm_loadu_ps(left + i), k), rk = _mm_mul_ps(_mm_loadu_ps(right + i), k);
    _mm_storeu_ps(block + 2 * i, _mm_unpacklo_ps(lk, rk));
    _mm_storeu_ps(block + 2 * i + 4, _mm_unpackhi_ps(lk, rk));
  }
#endif
  for (; i < frames; ++i) {
    block[2 * i] = left[i] * scale;
    block[2 * i + 1] = right[i] * scale;
  }
}

void deinterleaveFour(float const *block, float *left, float *right, std::ptrdiff_t frames, float scale) {
  std::ptrdiff_t i = 0;
#if defined(__SSE2__)
  __m128 const k = _mm_set1_ps(scale);
  for (std::ptrdiff_t const whole = frames - frames % 4; i < whole; i += 4) {
    __m128 const a = _mm_loadu_ps(block + 2 * i), b = _mm_loadu_ps(block + 2 * i + 4);
    // Even elements are the left channel: L0 R0 L1 R1 and L2 R2 L3 R3 give L0 L1 L2 L3.
    _mm_storeu_ps(left + i, _mm_mul_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), k));
    _mm_storeu_ps(right + i, _mm_mul_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)), k));
  }
#endif
  for (; i < frames; ++i) {
    left[i] = block[2 * i] * scale;
    right[i] = block[2 * i + 1] * scale;
  }
}
