// Band filter design: the raw-value mappings of a band's Freq, Gain and Q, the
// five band designs, and the response of a normalised section.
//
// Mappings round as the machines store them: the exponent in single precision,
// the power in double, the result in single. Designs take double inputs, work
// in double, store every coefficient rounded to single and then call the
// section's normalize(). They never touch the section's state.
//
// Nothing here limits the angular frequency: at sample rates below 44000 the
// top of the Freq range lies above pi, where the designs have a pole outside
// the unit circle. A caller that must stay stable passes its w through
// limitAngularFrequency first. Whatever the frequency, storeDesign keeps the
// single-precision recursion of every stored section stable.
#pragma once

#include "BiquadSection.h"
#include "SectionStability.h"

enum BandType : int { bandPeakEQ = 0, bandLowShelf = 1, bandHighShelf = 2, bandLowPass = 3, bandHighPass = 4 };
constexpr int bandTypeCount = 5;

// Freq raw 0..65534 -> 20 * 1100^(v/65534) Hz, in single precision as stored.
float bandFrequencyHz(int v);
// The same frequency as angular frequency, f * 2 pi / samplesPerSec, in radians
// per sample; not limited (see limitAngularFrequency).
float bandAngularFrequency(int v, int samplesPerSec);
// Gain raw 0..254 -> 2^((v - 128)/24); exactly 1 at 128.
float bandGain(int v);
// Q raw 0..254 -> 2^((v - 128)/32); exactly 1 at 128.
float bandQuality(int v);

// The highest angular frequency a stable design may take: 2 pi * 22000 / 44100,
// what the top of the Freq range gives at 44100 samples/s (0.9977 of the Nyquist
// frequency). No Freq value reaches it at 44100 samples/s or above, so limiting
// changes nothing there; below, the top of the range stops at this fraction of
// the rate instead of folding over the Nyquist frequency.
constexpr float maxAngularFrequency = float(22000.0 * (2.0 * 3.14159265358979323846) / 44100.0);
inline float limitAngularFrequency(float w) { return w < maxAngularFrequency ? w : maxAngularFrequency; }

// Stores six double-precision coefficients rounded to single, then normalises.
// A normalised set that would not ring out in single precision is moved to one
// that does (SectionStability.h); every other set is stored as it is.
inline void storeDesign(BiquadSection &section, double b0, double b1, double b2, double a0, double a1, double a2) {
  section.b = {float(b0), float(b1), float(b2)};
  section.a = {float(a0), float(a1), float(a2)};
  section.normalize();
  if (section.a.a0 == 1.0f && !sectionStability::ringsOut(section.a)) keepRingingOut(section, b0, b1, b2, a0, a1, a2);
}

// sin(4 sin(w0/4)) / w0: near 1 at low frequencies, 0.098 at pi.
double bandwidthCorrection(double w0);

void designPeakEQ(BiquadSection &section, double w0, double q, double gain);
void designLowShelf(BiquadSection &section, double w0, double q, double gain);
void designHighShelf(BiquadSection &section, double w0, double q, double gain);
void designLowPass(BiquadSection &section, double w0, double q, double gain);
void designHighPass(BiquadSection &section, double w0, double q, double gain);

using BandDesign = void (*)(BiquadSection &, double w0, double q, double gain);
// The design of a band type; null for a number outside 0..4. Where the processor
// has AVX, the copy built for it (the same bits): in a 32-bit process scalar
// SSE2 code was measured to run a fifth slower once any 256-bit code had run (a
// wavefront or the output guard's scan, every block), and the VEX encoding of
// the same code not at all.
BandDesign bandDesign(int type);
// The designs of every type in the order of BandType, built for SSE2, and (where
// the build has them) for AVX, whatever the processor offers.
BandDesign const *sse2BandDesigns();
#ifdef ZANDRIK_BAND_DESIGN_WIDE
BandDesign const *wideBandDesigns();
bool wideBandDesignsAvailable();
#endif

// N * conj(D) / |D|^2 of a normalised section at w, single precision: the
// complex conjugate of H(e^jw), with the magnitude of H.
struct SectionResponse {
  float re, im;
};
SectionResponse sectionResponse(BiquadSection const &section, float w);
// The same from the coefficients alone, at a w given in double (cos and sin are
// taken of it and rounded to single).
SectionResponse sectionResponse(BiquadTaps const &taps, double w);
