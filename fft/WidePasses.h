// Radix-4 and radix-2 passes of PackedRealFft in eight lanes (AVX), for the
// processors that have it. Each lane computes exactly what the four-lane
// passes compute, so results keep their bits; only the time changes. Built
// into both builds (ZANDRIK_FFT_WIDE); chosen at run time.
#pragma once

namespace fft {

bool widePassesAvailable();

// A radix-4 pass over blocks of n points at stride s >= 8 (see FftKernels.h),
// split arrays in and out; twiddles as Twiddles4 lays them out (unused for n = 4).
void wideRadix4(int n, int s, float const *xr, float const *xi, float *yr, float *yi, float const *twiddles);
// The same for n = 4 as the inverse's last pass: out to the signal, real and
// imaginary parts exchanged and interleaved.
void wideLastRadix4(int s, float const *xr, float const *xi, float *signal);
// The first radix-4 pass (blocks of n >= 32 points, stride 1), from the real
// signal read as complex samples (the forward transform) or from split arrays
// (the inverse).
void wideFirstRadix4(int n, float const *signal, float *yr, float *yi, float const *twiddles);
void wideFirstRadix4(int n, float const *xr, float const *xi, float *yr, float *yi, float const *twiddles);
// A radix-4 pass over blocks of n >= 16 points at stride 4, two block
// positions per vector.
void wideRadix4Stride4(int n, float const *xr, float const *xi, float *yr, float *yi, float const *twiddles);
// The real transform's join of bins from .. to-1 (a multiple of 8 of them,
// to <= K/2) with their mirrors K - k, and the inverse's split of the same.
void wideJoin(float *spectrum, float const *zr, float const *zi, int half, float const *cs, float const *sn, int from,
              int to);
void wideSplit(float *zr, float *zi, float const *spectrum, int half, float const *cs, float const *sn, int from,
               int to);
// The radix-2 pass at stride s >= 8, split out or as the inverse's last pass.
void wideRadix2(int s, float const *xr, float const *xi, float *yr, float *yi);
void wideLastRadix2(int s, float const *xr, float const *xi, float *signal);

}  // namespace fft
