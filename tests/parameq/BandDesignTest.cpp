// The band filter design: mappings, the section and its recursion, the five
// designs against their formulas and their measured magnitudes, the response
// evaluation, and the frequency limit that keeps designs stable at low rates.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "BandDesign.h"
#include "Bits.h"
#include "ReferenceCookbook.h"
#include "RingOut.h"
#include "SectionResponse.h"

namespace {

double const pi = 3.14159265358979323846;

double decibels(double magnitude) { return 20.0 * std::log10(magnitude); }

// The designs written out from their formulas, rounded to single and
// normalised as a separate step (a0 is 1).
struct Six {
  float b0, b1, b2, a0, a1, a2;
};

Six referenceDesign(int type, double w0, double Q, double G) {
  reference::Coefficients const c = reference::cookbook(type, w0, Q, G);
  return {c.b0, c.b1, c.b2, 1.0f, c.a1, c.a2};
}

void design(NormalizedBiquad &s, int type, double w0, double Q, double G) {
  BandDesign const d = bandDesign(type);
  ASSERT_NE(d, nullptr) << type;
  d(s, w0, Q, G);
}

char const *const typeNames[] = {"PeakEQ", "LowShelf", "HighShelf", "LowPass", "HighPass"};

TEST(BandMapping, FrequencyRoundsAsStored) {
  // The single-precision constant of 1/65534 the exponent is formed with.
  float const step = 1.5259254723787308e-05f;
  for (int rate : {22050, 44100, 48000, 96000}) {
    for (int v = 0; v <= 65534; ++v) {
      float const exponent = float(v) * step;
      float const power = float(std::pow(1100.0, double(exponent)));
      float const hz = 20.0f * power;
      float const w = float(double(hz) * (2.0 * pi) / double(rate));
      ASSERT_EQ(bitsOf(bandFrequencyHz(v)), bitsOf(hz)) << v;
      ASSERT_EQ(bitsOf(bandAngularFrequency(v, rate)), bitsOf(w)) << v << " at " << rate;
    }
  }
  EXPECT_EQ(bandFrequencyHz(0), 20.0f);
  EXPECT_NEAR(bandFrequencyHz(65534), 22000.0f, 0.01f);
  EXPECT_NEAR(bandFrequencyHz(32768), 663.4f, 0.05f);
  EXPECT_NEAR(bandAngularFrequency(65534, 44100), 3.1344f, 1e-4f);
}

TEST(BandMapping, GainAndQuality) {
  for (int v = 0; v <= 254; ++v) {
    float const gainExponent = float(v - 128) * 0.041666668f;
    EXPECT_EQ(bitsOf(bandGain(v)), bitsOf(float(std::pow(2.0, double(gainExponent))))) << v;
    float const qExponent = float(v - 128) / 32.0f;
    EXPECT_EQ(bitsOf(bandQuality(v)), bitsOf(float(std::pow(2.0, double(qExponent))))) << v;
  }
  EXPECT_EQ(bandGain(128), 1.0f);
  EXPECT_NEAR(decibels(bandGain(0)), -32.11, 0.005);
  EXPECT_NEAR(decibels(bandGain(254)), 31.61, 0.005);
  EXPECT_NEAR(decibels(bandGain(129)) - decibels(bandGain(128)), 0.2509, 0.0001);
  struct Case {
    int v;
    float q;
  };
  for (Case c : {Case{0, 0.0625f}, Case{128, 1.0f}, Case{192, 4.0f}}) EXPECT_EQ(bandQuality(c.v), c.q) << c.v;
  EXPECT_NEAR(bandQuality(254), 15.32f, 0.005f);
}

TEST(BiquadSection, FreshSectionsPassTheSignal) {
  NormalizedBiquad s;
  EXPECT_EQ(s.numerator, &s.b);
  EXPECT_EQ(s.denominator, &s.a);
  for (float x : {1.0f, -3.5f, 1e-30f, 32768.0f, 0.0f, 7.25f}) EXPECT_EQ(bitsOf(s.filter(x)), bitsOf(x));
  EXPECT_EQ(s.z1, 0.0f);
  EXPECT_EQ(s.z2, 0.0f);
}

TEST(BiquadSection, OnlyTheNormalizedSectionDividesByA0) {
  BiquadSection plain;
  NormalizedBiquad normalized;
  designLowPass(plain, 0.7, 2.0, 1.0);
  designLowPass(normalized, 0.7, 2.0, 1.0);
  double const a0 = 1.0 + std::sin(0.7) / 4.0;
  EXPECT_EQ(plain.a.a0, float(a0));
  EXPECT_EQ(normalized.a.a0, 1.0f);
  EXPECT_EQ(normalized.b.b1, float(double(plain.b.b1) * (1.0 / double(plain.a.a0))));
  // Same response either way: the plain one just keeps a0.
  EXPECT_NEAR(magnitude(plain, 0.7), magnitude(normalized, 0.7), 1e-5);
}

TEST(BiquadSection, RecursionIsTransposedDirectFormTwo) {
  NormalizedBiquad s;
  designPeakEQ(s, 0.4, 3.0, 4.0);
  BiquadTaps const t = s.taps();
  float z1 = 0, z2 = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;  // direct form I in double
  uint32_t noise = 1;
  for (int i = 0; i < 2000; ++i) {
    noise = noise * 1664525u + 1013904223u;
    float const x = float(int(noise >> 16) - 32768);
    float const y = t.b0 * x + z1;
    z1 = t.b1 * x + z2 - t.a1 * y;
    z2 = t.b2 * x - t.a2 * y;
    float const got = s.filter(x);
    ASSERT_EQ(bitsOf(got), bitsOf(y)) << i;
    double const exact = t.b0 * double(x) + t.b1 * x1 + t.b2 * x2 - t.a1 * y1 - t.a2 * y2;
    x2 = x1, x1 = x, y2 = y1, y1 = exact;
    ASSERT_NEAR(got, exact, 1e-3 * (1.0 + std::fabs(exact))) << i;
  }
  EXPECT_EQ(s.z1, z1);
  EXPECT_EQ(s.z2, z2);
}

TEST(BiquadSection, RightSectionRunsOnTheLeftCoefficients) {
  NormalizedBiquad left, right, alone;
  right.runOn(left);
  designHighShelf(left, 1.1, 0.8, 3.0);
  designHighShelf(alone, 1.1, 0.8, 3.0);
  // The right section's own coefficients stay at the identity.
  EXPECT_EQ(right.b.b0, 1.0f);
  EXPECT_EQ(right.b.b1, 0.0f);
  EXPECT_EQ(right.a.a1, 0.0f);
  EXPECT_EQ(right.a.a2, 0.0f);
  // Its own state, the left one's design.
  for (int i = 0; i < 300; ++i) {
    float const x = float((i * 37) % 101) - 50.0f;
    float const l = left.filter(i % 7 == 0 ? 1000.0f : 0.0f);
    float const r = right.filter(x);
    ASSERT_EQ(bitsOf(r), bitsOf(alone.filter(x))) << i;
    ASSERT_TRUE(std::isfinite(l));
  }
  EXPECT_NE(left.z1, right.z1);
}

TEST(BandDesign, DesignsFollowTheirFormulas) {
  double const frequencies[] = {bandAngularFrequency(0, 44100),    0.01, 0.3, 1.0, 2.2, 3.0,
                                bandAngularFrequency(65534, 44100)};
  int const qs[] = {0, 64, 128, 200, 254};
  int const gains[] = {0, 60, 128, 129, 254};
  for (int type = 0; type < bandTypeCount; ++type) {
    for (double w0 : frequencies) {
      for (int qv : qs) {
        for (int gv : gains) {
          double const Q = bandQuality(qv), G = bandGain(gv);
          NormalizedBiquad s;
          s.z1 = 3.0f, s.z2 = -2.0f;
          design(s, type, w0, Q, G);
          Six const r = referenceDesign(type, w0, Q, G);
          SCOPED_TRACE(::testing::Message() << typeNames[type] << " w0 " << w0 << " Q " << Q << " G " << G);
          EXPECT_EQ(bitsOf(s.b.b0), bitsOf(r.b0));
          EXPECT_EQ(bitsOf(s.b.b1), bitsOf(r.b1));
          EXPECT_EQ(bitsOf(s.b.b2), bitsOf(r.b2));
          EXPECT_EQ(s.a.a0, 1.0f);
          EXPECT_EQ(bitsOf(s.a.a1), bitsOf(r.a1));
          EXPECT_EQ(bitsOf(s.a.a2), bitsOf(r.a2));
          EXPECT_EQ(s.z1, 3.0f);  // designs leave the state alone
          EXPECT_EQ(s.z2, -2.0f);
        }
      }
    }
  }
  EXPECT_EQ(bandDesign(5), nullptr);
  EXPECT_EQ(bandDesign(-1), nullptr);
}

// The copy built for AVX against the SSE2 one, over the Freq range at a common
// rate and a high one (where low bands are moved to ring out), for every type.
TEST(BandDesign, AvxCopyHasTheSse2Bits) {
#ifdef ZANDRIK_BAND_DESIGN_WIDE
  if (!wideBandDesignsAvailable()) GTEST_SKIP() << "no AVX here";
  BandDesign const *const sse2 = sse2BandDesigns();
  BandDesign const *const avx = wideBandDesigns();
  for (int type = 0; type < bandTypeCount; ++type) {
    for (int rate : {44100, 192000}) {
      for (int fv = 0; fv <= 65534; fv += 13) {
        double const w0 = limitAngularFrequency(bandAngularFrequency(fv, rate));
        for (int qv : {0, 128, 254}) {
          for (int gv : {0, 100, 200, 254}) {
            double const Q = bandQuality(qv), G = bandGain(gv);
            NormalizedBiquad a, b;
            sse2[type](a, w0, Q, G);
            avx[type](b, w0, Q, G);
            float const as[] = {a.b.b0, a.b.b1, a.b.b2, a.a.a0, a.a.a1, a.a.a2};
            float const bs[] = {b.b.b0, b.b.b1, b.b.b2, b.a.a0, b.a.a1, b.a.a2};
            for (int c = 0; c < 6; ++c)
              ASSERT_EQ(bitsOf(bs[c]), bitsOf(as[c]))
                  << typeNames[type] << " Freq " << fv << " at " << rate << " Q " << qv << " Gain " << gv << " c " << c;
          }
        }
      }
    }
  }
#else
  GTEST_SKIP() << "built without the AVX copy";
#endif
}

TEST(BandDesign, MagnitudesAtTheirDefiningFrequencies) {
  // |H| at w0, at 0 and at pi as the band types promise them, within float coefficients' accuracy.
  struct Setting {
    double w0, Q, G;
  };
  Setting const settings[] = {{0.05, 0.7, 4.0}, {0.3, 2.0, 0.25}, {1.0, 1.0, 8.0}, {2.5, 4.0, 0.5}, {0.8, 0.3, 2.0}};
  for (Setting const &p : settings) {
    SCOPED_TRACE(::testing::Message() << "w0 " << p.w0 << " Q " << p.Q << " G " << p.G);
    NormalizedBiquad peak, lowShelf, highShelf, lowPass, highPass;
    designPeakEQ(peak, p.w0, p.Q, p.G);
    designLowShelf(lowShelf, p.w0, p.Q, p.G);
    designHighShelf(highShelf, p.w0, p.Q, p.G);
    designLowPass(lowPass, p.w0, p.Q, p.G);
    designHighPass(highPass, p.w0, p.Q, p.G);
    double const tolerance = 0.01;  // dB
    EXPECT_NEAR(decibels(magnitude(peak, p.w0)), decibels(p.G), tolerance);
    EXPECT_NEAR(decibels(magnitude(peak, 0.0)), 0.0, tolerance);
    EXPECT_NEAR(decibels(magnitude(lowShelf, 0.0)), decibels(p.G), tolerance);
    EXPECT_NEAR(decibels(magnitude(lowShelf, pi)), 0.0, tolerance);
    EXPECT_NEAR(decibels(magnitude(lowShelf, p.w0)), decibels(p.G) / 2.0, tolerance);  // half way in dB
    EXPECT_NEAR(decibels(magnitude(highShelf, 0.0)), 0.0, tolerance);
    EXPECT_NEAR(decibels(magnitude(highShelf, pi)), decibels(p.G), tolerance);
    EXPECT_NEAR(decibels(magnitude(highShelf, p.w0)), decibels(p.G) / 2.0, tolerance);
    EXPECT_NEAR(decibels(magnitude(lowPass, 0.0)), 0.0, tolerance);
    EXPECT_NEAR(decibels(magnitude(lowPass, p.w0)), decibels(p.Q), tolerance);
    EXPECT_LT(magnitude(lowPass, pi), 1e-3);
    EXPECT_LT(magnitude(highPass, 0.0), 1e-3);
    EXPECT_NEAR(decibels(magnitude(highPass, p.w0)), decibels(p.Q), tolerance);
    EXPECT_NEAR(decibels(magnitude(highPass, pi)), 0.0, tolerance);
  }
}

TEST(BandDesign, PeakBandwidthIsCorrected) {
  EXPECT_NEAR(bandwidthCorrection(0.5), 0.956, 1e-3);
  EXPECT_NEAR(bandwidthCorrection(2.0), 0.470, 5e-4);
  EXPECT_NEAR(bandwidthCorrection(pi), 0.098, 5e-4);
  // The peak's alpha carries k: with A = 2 the normalised b2 is (1 - 2 alpha) / (1 + alpha / 2).
  NormalizedBiquad s;
  double const w0 = 2.0, Q = 2.0, G = 4.0;
  designPeakEQ(s, w0, Q, G);
  double const k = std::sin(4.0 * std::sin(w0 / 4.0)) / w0;
  double const alpha = std::sin(w0) / (2.0 * Q * k);
  EXPECT_NEAR(s.b.b2, (1.0 - alpha * 2.0) / (1.0 + alpha / 2.0), 1e-6);
  double const uncorrected = std::sin(w0) / (2.0 * Q);
  EXPECT_GT(std::fabs(s.b.b2 - (1.0 - uncorrected * 2.0) / (1.0 + uncorrected / 2.0)), 0.1);
}

TEST(BandDesign, UnityGainBandsAreTransparent) {
  for (int type : {0, 1, 2}) {
    for (double w0 : {0.001, 0.1, 0.9, 2.0, 3.1}) {
      for (int qv : {0, 100, 128, 254}) {
        SCOPED_TRACE(::testing::Message() << typeNames[type] << " w0 " << w0 << " Q raw " << qv);
        NormalizedBiquad s;
        design(s, type, w0, bandQuality(qv), bandGain(128));
        EXPECT_NEAR(s.b.b0, 1.0f, 2e-7f);
        EXPECT_NEAR(s.b.b1, s.a.a1, 4e-7f);
        EXPECT_NEAR(s.b.b2, s.a.a2, 4e-7f);
        for (double w = 0.0; w < pi; w += 0.05) ASSERT_NEAR(magnitude(s, w), 1.0, 1e-5) << w;
      }
    }
  }
}

// The slope of the dB response at w, per octave.
double slopeAt(BiquadSection const &s, double w) {
  double const ratio = 1.001;
  return std::fabs(decibels(magnitude(s, w * ratio)) - decibels(magnitude(s, w / ratio))) / (2.0 * std::log2(ratio));
}

TEST(BandDesign, ShelfSlopeIsLimitedToOne) {
  for (int type : {1, 2}) {
    for (double w0 : {0.05, 0.5, 2.0}) {
      for (int gv : {20, 200}) {
        SCOPED_TRACE(::testing::Message() << typeNames[type] << " w0 " << w0 << " gain raw " << gv);
        NormalizedBiquad one, steep, gentle;
        design(one, type, w0, bandQuality(128), bandGain(gv));
        design(steep, type, w0, bandQuality(254), bandGain(gv));
        design(gentle, type, w0, bandQuality(64), bandGain(gv));
        EXPECT_EQ(std::memcmp(&one.b, &steep.b, sizeof one.b), 0);
        EXPECT_EQ(std::memcmp(&one.a, &steep.a, sizeof one.a), 0);
        EXPECT_LT(slopeAt(gentle, w0), 0.8 * slopeAt(one, w0));
      }
    }
  }
}

TEST(BandDesign, GainShapesOnlyPeakAndShelves) {
  // A peak at the lowest Freq with the highest Gain reaches the full +31.61 dB;
  // single-precision coefficients move its centre a little off w0 there.
  NormalizedBiquad peak;
  double const w0 = bandAngularFrequency(0, 44100);
  designPeakEQ(peak, w0, bandQuality(128), bandGain(254));
  double highest = 0.0;
  for (double w = 0.98 * w0; w < 1.02 * w0; w *= 1.0001) highest = std::max(highest, decibels(magnitude(peak, w)));
  EXPECT_NEAR(highest, 31.61, 0.01);
  EXPECT_NEAR(decibels(magnitude(peak, w0)), 31.61, 0.02);
  for (int type : {3, 4}) {
    NormalizedBiquad quiet, loud;
    design(quiet, type, 0.6, 2.0, bandGain(0));
    design(loud, type, 0.6, 2.0, bandGain(254));
    EXPECT_EQ(std::memcmp(&quiet.b, &loud.b, sizeof quiet.b), 0) << typeNames[type];
    EXPECT_EQ(std::memcmp(&quiet.a, &loud.a, sizeof quiet.a), 0) << typeNames[type];
  }
}

TEST(BandResponse, IsTheConjugateOfTheTransfer) {
  for (int type = 0; type < bandTypeCount; ++type) {
    NormalizedBiquad s;
    design(s, type, 0.37, 1.7, 3.0);
    BiquadTaps const t = s.taps();
    for (float w : {0.0f, 0.01f, 0.2f, 0.37f, 1.0f, 2.0f, 3.0f, 3.14159f}) {
      SCOPED_TRACE(::testing::Message() << typeNames[type] << " w " << w);
      SectionResponse const got = sectionResponse(s, w);
      std::complex<double> const h = transfer(s, w);
      double const scale = std::max(1e-3, std::abs(h));
      EXPECT_NEAR(got.re, h.real(), 2e-5 * scale + 1e-6);
      EXPECT_NEAR(got.im, -h.imag(), 2e-5 * scale + 1e-6);
      // Step by step in single precision, the reciprocal in double.
      float const cw = float(std::cos(double(w))), sw = float(std::sin(double(w)));
      float const nr = t.b1 + (t.b0 + t.b2) * cw, ni = (t.b2 - t.b0) * sw;
      float const dr = t.a1 + (1.0f + t.a2) * cw, di = (t.a2 - 1.0f) * sw;
      float const inverse = float(1.0 / (double(dr) * dr + double(di) * di));
      EXPECT_EQ(bitsOf(got.re), bitsOf((nr * dr + ni * di) * inverse));
      EXPECT_EQ(bitsOf(got.im), bitsOf((ni * dr - nr * di) * inverse));
    }
  }
}

TEST(FrequencyLimit, ChangesNothingAtOrAbove44100) {
  EXPECT_LT(double(maxAngularFrequency), pi);
  EXPECT_NEAR(maxAngularFrequency, 3.1344f, 1e-4f);
  for (int rate : {44100, 48000, 88200, 96000, 192000}) {
    for (int v = 0; v <= 65534; ++v) {
      float const w = bandAngularFrequency(v, rate);
      ASSERT_EQ(bitsOf(limitAngularFrequency(w)), bitsOf(w)) << v << " at " << rate;
    }
  }
  EXPECT_EQ(limitAngularFrequency(bandAngularFrequency(65534, 44000)), maxAngularFrequency);
  EXPECT_EQ(limitAngularFrequency(4.0f), maxAngularFrequency);
}

TEST(FrequencyLimit, KeepsEveryDesignStableAtEveryRate) {
  for (int rate : {8000, 11025, 16000, 22050, 32000, 44000, 44100, 48000, 96000, 192000}) {
    for (int v : {0, 30000, 50000, 60000, 63000, 65534}) {
      double const w0 = limitAngularFrequency(bandAngularFrequency(v, rate));
      for (int type = 0; type < bandTypeCount; ++type) {
        for (int qv : {0, 128, 254}) {
          for (int gv : {0, 128, 254}) {
            NormalizedBiquad s;
            design(s, type, w0, bandQuality(qv), bandGain(gv));
            ASSERT_TRUE(ringsOutInSingle(s.a.a1, s.a.a2))
                << typeNames[type] << " Freq " << v << " at " << rate << " Q " << qv << " G " << gv;
          }
        }
      }
    }
  }
  // Unlimited, the top of the range folds over the Nyquist frequency and the
  // formulas' sections turn unstable; storing pulls them back inside.
  // (The peak stays stable there only because k changes sign along with sin w0.)
  for (int type = 1; type < bandTypeCount; ++type) {
    double const w0 = bandAngularFrequency(65534, 22050);
    Six const formulas = referenceDesign(type, w0, 1.0, 2.0);
    EXPECT_FALSE(std::fabs(double(formulas.a2)) < 1.0 && std::fabs(double(formulas.a1)) < 1.0 + double(formulas.a2))
        << typeNames[type];
    NormalizedBiquad s;
    design(s, type, w0, 1.0, 2.0);
    EXPECT_TRUE(ringsOutInSingle(s.a.a1, s.a.a2)) << typeNames[type];
  }
}

// At every rate the host may run, every stored section rings out in single
// precision (RingOut.h), and where the formulas' own rounded set already does,
// that set is what is stored, bit for bit; a set moved from there keeps the
// band's gain at the edge its poles lie nearest (the peak 1 at both, a low
// shelf G at 0 Hz and 1 at the Nyquist frequency, a high shelf the other way
// round, a low-pass 1 and 0, a high-pass 0 and 1). The sweep takes the lowest
// frequencies one by one, the rest of the range coarsely and its top, every
// type at the extreme Q and gain, both as an equaliser band takes them and as a
// pass of the linear-phase design (half the decibels; the root of a low- or
// high-pass Q). At 44100 samples/s and below no band is moved at all.
TEST(BandDesign, StoredSectionsRingOutAtEveryRate) {
  for (int rate : {1000, 22050, 44100, 96000, 192000, 384000, 768000}) {
    MovedSets moved;
    for (int v : frequencySweep()) {
      double const w0 = limitAngularFrequency(bandAngularFrequency(v, rate));
      for (int type = 0; type < bandTypeCount; ++type) {
        for (int qv : {0, 128, 254}) {
          for (int gv : {0, 128, 254}) {
            for (bool pass : {false, true}) {
              float const Q = bandQuality(qv), G = bandGain(gv);
              double const q = pass && type > bandHighShelf ? double(std::sqrt(Q)) : double(Q);
              double const g = pass && type <= bandHighShelf ? double(std::sqrt(G)) : double(G);
              NormalizedBiquad s;
              design(s, type, w0, q, g);
              Six const r = referenceDesign(type, w0, q, g);
              EdgeGains const edges[bandTypeCount] = {{1.0, 1.0}, {g, 1.0}, {1.0, g}, {1.0, 0.0}, {0.0, 1.0}};
              ASSERT_TRUE(storedAsFormulas(s, {r.b0, r.b1, r.b2, r.a1, r.a2}, edges[type], moved))
                  << typeNames[type] << " Freq " << v << " at " << rate << " Q " << qv << " G " << gv << " pass "
                  << pass;
            }
          }
        }
      }
    }
    if (rate <= 44100) {
      EXPECT_EQ(moved.total(), 0) << rate;
    } else if (rate >= 192000) {
      EXPECT_GT(moved.total(), 0) << rate;
    }
  }
}

}  // namespace
