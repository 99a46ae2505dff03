/*
 * Turns raw band values into physical ones, hands out the shared design bodies as callable
 * functions, and evaluates a finished section's response. A caller maps Freq, Gain and Q first,
 * passes the results to the design that bandDesign picks by type, and can then read the response
 * from the stored taps.
 */
#include "BandDesign.h"

#include <cmath>

#include "BandDesignBodies.h"

namespace {

constexpr double twoPi = 2.0 * 3.14159265358979323846;

}  // namespace

// Raw 32767 gives exponent 0.5, so 20 * sqrt(1100), about 663 Hz.
float bandFrequencyHz(int v) {
  float const exponent = float(v) * (1.0f / 65534.0f);
  float const power = float(std::pow(1100.0, double(exponent)));
  return 20.0f * power;
}

float bandAngularFrequency(int v, int samplesPerSec) {
  return float(double(bandFrequencyHz(v)) * twoPi / double(samplesPerSec));
}

float bandGain(int v) { return float(std::pow(2.0, double(float(v - 128) * 0.041666668f))); }

float bandQuality(int v) { return float(std::pow(2.0, double(float(v - 128) / 32.0f))); }

double bandwidthCorrection(double w0) { return correction(w0); }

void designPeakEQ(BiquadSection &section, double w0, double q, double gain) { peakEQ(section, w0, q, gain); }
void designLowShelf(BiquadSection &section, double w0, double q, double gain) { lowShelf(section, w0, q, gain); }
void designHighShelf(BiquadSection &section, double w0, double q, double gain) { highShelf(section, w0, q, gain); }
void designLowPass(BiquadSection &section, double w0, double q, double gain) { lowPass(section, w0, q, gain); }
void designHighPass(BiquadSection &section, double w0, double q, double gain) { highPass(section, w0, q, gain); }

BandDesign const *sse2BandDesigns() { return designs; }

BandDesign bandDesign(int type) {
#ifdef ZANDRIK_BAND_DESIGN_WIDE
  // Static, so the processor is asked once, at the first call.
  static BandDesign const *const fastest = wideBandDesignsAvailable() ? wideBandDesigns() : designs;
#else
  BandDesign const *const fastest = designs;
#endif
  return type >= 0 && type < bandTypeCount ? fastest[type] : nullptr;
}

SectionResponse sectionResponse(BiquadSection const &section, float w) {
  return sectionResponse(section.taps(), double(w));
}

// Numerator and denominator are both multiplied by e^(jw), which cancels in the quotient and
// leaves one cosine and one sine. The 1.0f stands for a0, so the taps must be normalised. At w = 0
// the result is (b0 + b1 + b2) / (1 + a1 + a2).
SectionResponse sectionResponse(BiquadTaps const &t, double w) {
  float const cw = float(std::cos(w));
  float const sw = float(std::sin(w));
  float const nRe = t.b1 + (t.b0 + t.b2) * cw;
  float const nIm = (t.b2 - t.b0) * sw;
  float const dRe = t.a1 + (1.0f + t.a2) * cw;
  float const dIm = (t.a2 - 1.0f) * sw;
  float const scale = float(1.0 / (double(dRe) * double(dRe) + double(dIm) * double(dIm)));
  return {(nRe * dRe + nIm * dIm) * scale, (nIm * dRe - nRe * dIm) * scale};
}
