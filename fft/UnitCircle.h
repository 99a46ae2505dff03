// unitCircle(k, n): cosine and sine of 2 pi k / n in double precision, with the
// same bits in every build.
//
// The C libraries' sin and cos differ between builds in the last bit, so the
// FFT's twiddles come from here instead: the angle is reduced exactly (to a
// quadrant and, by reflection about pi/4, to [0, pi/4] as an integer count of
// pi/(4n) steps), the one remaining step that rounds is multiplying that count
// by pi/(4n), and the Taylor polynomials that follow use only +, -, * and / in
// a fixed order. For a power-of-two n the result is within a few units in the
// last place of double precision.
#pragma once

struct CosSin {
  double cos, sin;
};

// k any non-negative integer, n >= 1.
CosSin unitCircle(long long k, long long n);
