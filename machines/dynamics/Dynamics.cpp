// Zandrik Compressor and Zandrik Expander: a stereo dynamics processor with a
// side-chain, built twice from this source with ZANDRIK_DYNAMICS_LAW naming the
// gain law (compressorLaw or expanderLaw, GainLaw.h).
//
// Two inputs, "Input" and "Level" (the key), one output. Each channel has its own
// power detector fed by the key (the Input itself when Level is not connected);
// the detector level over the threshold drives the gain law. Left and right are
// never linked. Everything derived from parameters is computed in Tick; the
// sample loop runs the detector step and at most one power per value.
#include <bit>
#include <cmath>
#include <initializer_list>

#include "EnvelopeDetector.h"
#include "GainLaw.h"
#include "Machine.h"
#include "Mappings.h"
#include "ValueText.h"

#ifndef ZANDRIK_DYNAMICS_LAW
#error "define ZANDRIK_DYNAMICS_LAW as compressorLaw or expanderLaw"
#endif

namespace {

using Law = ZANDRIK_DYNAMICS_LAW;

CMachineParameter const paraThreshold = {pt_byte, "Threshold", "Threshold", 0, 160, 255, MPF_STATE, 128};
CMachineParameter const paraRatio = {pt_byte, "Ratio", "Ratio", 0, 254, 255, MPF_STATE, 128};
CMachineParameter const paraKnee = {pt_switch, "Knee", "Knee (0 = hard, 1 = soft)", -1, -1, 255, MPF_STATE, 1};
CMachineParameter const paraAttack = {pt_byte, "Attack", "AttackTime", 0, 254, 255, MPF_STATE, 48};
CMachineParameter const paraRelease = {pt_byte, "Release", "ReleaseTime", 0, 254, 255, MPF_STATE, 80};
CMachineParameter const paraOutGain = {pt_byte, "Out Gain", "Out Gain", 0, 160, 255, MPF_STATE, 32};
CMachineParameter const *parameters[] = {&paraThreshold, &paraRatio,   &paraKnee,
                                         &paraAttack,    &paraRelease, &paraOutGain};

CMachineInfo const machineInfo = {
    MT_EFFECT,     38,          MIF_MULTI_IO, 0, 0, 6, 0, parameters, 0, nullptr, Law::name, Law::shortName,
    zandrikAuthor, "&About...", nullptr};

// Attack and Release pass 10 ms and 100 ms at the middle of their raw range:
// (10 - 0.002) / (150 - 0.002), the same as (100 - 0.02) / (1500 - 0.02).
constexpr float timeCurve = std::bit_cast<float>(uint32_t(0x3D888202));  // 0.06665422

// The second attack stage always runs at 0.01 ms; the factor is the single-precision
// 0.00001 widened to double.
constexpr double secondAttackSecondsPerSample = double(0.00001f);

}  // namespace

ZANDRIK_SLOTS_BEGIN
struct dynamicsGlobals {
  uint8_t threshold;
  uint8_t ratio;
  uint8_t knee;
  uint8_t attack;
  uint8_t release;
  uint8_t outGain;
};
ZANDRIK_SLOTS_END

class mi;
using miex = miexOf<mi>;  // answers MultiWork and GetChannelName through the owner

class mi : public CMachineInterface {
 public:
  miex ex;
  dynamicsGlobals gval{};

  parameterCurve<float> thresholdMap;
  parameterCurve<float> ratioMap;
  parameterCurve<float> attackMap;
  parameterCurve<float> releaseMap;
  parameterCurve<float> outGainMap;
  float thresholdFactor = 0.0f;  // k: 1 / threshold power
  float ratioExponent = 0.0f;    // e of the gain law
  float outGain = 0.0f;          // linear
  bool softKnee = false;
  EnvelopeDetector left;
  EnvelopeDetector right;
  // The sample loop for the current knee, chosen when Knee changes.
  void (mi::*process)(float const *, float const *, float *, int) = &mi::run<false>;

  mi() { GlobalVals = &gval; }

  void Init(CMachineDataInput *const) override {
    registerEx(*this);
    pCB->SetInputChannelCount(2);
    pCB->SetOutputChannelCount(1);
    thresholdMap.setup(&paraThreshold, -64.0, 16.0);
    thresholdMap.curve = 0.5f;
    ratioMap.setup(&paraRatio, Law::ratioAtMin, Law::ratioAtMax);
    ratioMap.curve = Law::ratioCurve;
    attackMap.setup(&paraAttack, 0.002, 150.0);
    attackMap.curve = timeCurve;
    releaseMap.setup(&paraRelease, 0.02, 1500.0);
    releaseMap.curve = timeCurve;
    outGainMap.setup(&paraOutGain, -16.0, 64.0);
    outGainMap.curve = 0.5f;
    softKnee = false;
    process = &mi::run<false>;
  }

  void Tick() override {
    if (slotChanged(gval.threshold, paraThreshold)) {
      thresholdMap.current = gval.threshold;
      float const decibels = float(thresholdMap.map(gval.threshold));
      thresholdFactor = 1.0f / float(std::pow(10.0, double(decibels * 0.1f)));
    }
    if (slotChanged(gval.ratio, paraRatio)) {
      ratioMap.current = gval.ratio;
      ratioExponent = Law::exponent(ratioMap.map(gval.ratio));
    }
    if (slotChanged(gval.outGain, paraOutGain)) {
      outGainMap.current = gval.outGain;
      outGain = float(std::pow(10.0, outGainMap.map(gval.outGain) * 0.05));
    }
    if (slotChanged(gval.knee, paraKnee)) {
      softKnee = gval.knee != 0;
      process = softKnee ? &mi::run<true> : &mi::run<false>;
    }
    if (slotChanged(gval.attack, paraAttack)) {
      attackMap.current = gval.attack;
      int const rate = pMasterInfo->SamplesPerSec;
      float const first = envelopeCoefficient(samplesIn(attackMap.map(gval.attack), rate));
      float const second = envelopeCoefficient(float(rate * secondAttackSecondsPerSample));
      for (EnvelopeDetector *d : {&left, &right}) {
        d->attack = first;
        d->attack2 = second;
      }
    }
    if (slotChanged(gval.release, paraRelease)) {
      releaseMap.current = gval.release;
      int const rate = pMasterInfo->SamplesPerSec;
      double const milliseconds = releaseMap.map(gval.release);
      float const first = envelopeCoefficient(samplesIn(milliseconds, rate));
      // The second stage releases in half the time.
      float const second = envelopeCoefficient(float(milliseconds * rate * 0.0005));
      for (EnvelopeDetector *d : {&left, &right}) {
        d->release = first;
        d->release2 = second;
      }
    }
  }

  void multiWork(float const *const *inputs, float **outputs, int numsamples) {
    if (!outputs) return;
    float const *in = inputs ? inputs[0] : nullptr;
    if (!in) {
      outputs[0] = nullptr;  // silence; the detectors keep their state
      return;
    }
    float *out = outputs[0];
    if (!out) return;
    float const *key = inputs[1] ? inputs[1] : in;
    (this->*process)(in, key, out, numsamples);
  }

  // The sample loop: detector state in locals, written back once at the end.
  // Every value of key and input is read before its output is written, so the
  // output may share a buffer with either input.
  template <bool Soft>
  void run(float const *in, float const *key, float *out, int numsamples) {
    struct Channel {
      float level, stage1, attack, release, attack2, release2;
    };
    Channel channels[2] = {{left.level, left.stage1, left.attack, left.release, left.attack2, left.release2},
                           {right.level, right.stage1, right.attack, right.release, right.attack2, right.release2}};
    float const k = thresholdFactor;
    double const e = ratioExponent;
    float const gainOut = outGain;
    for (int i = 0; i < 2 * numsamples; i += 2) {
      for (int c = 0; c < 2; ++c) {
        Channel &d = channels[c];
        float const x = key[i + c] * hostToUnit;
        float const s = x * x;
        float const value = in[i + c];
        float const q = s > d.level ? d.attack : d.release;
        d.stage1 = s + q * (s - d.stage1);
        float const q2 = d.stage1 > d.level ? d.attack2 : d.release2;
        d.level = d.stage1 + q2 * (d.stage1 - d.level);
        float const u = k * d.level;
        out[i + c] = Law::gain<Soft>(u, e, gainOut) * value;
      }
    }
    left.keep(channels[0].level, channels[0].stage1);
    right.keep(channels[1].level, channels[1].stage1);
  }

  void Command(int const k) override {
    if (k == 0) showAbout(machineInfo, "v0.1");
  }

  char const *DescribeValue(int const param, int const value) override {
    static char valueText[32];  // adaptive-precision texts
    static char otherText[32];  // ratio and raw texts
    switch (param) {
      case 0: return adaptiveText<TextWidth::FloatValues>(valueText, thresholdMap, value, "dB");
      case 1: return Law::ratioText(otherText, ratioMap.map(value));
      case 2:
        if (value == 1) return "Soft";
        if (value == 0) return "Hard";
        return rawText(otherText, value);
      case 3: return adaptiveText<TextWidth::FloatValues>(valueText, attackMap, value, "ms");
      case 4: return adaptiveText<TextWidth::FloatValues>(valueText, releaseMap, value, "ms");
      case 5: return adaptiveText<TextWidth::FloatValues>(valueText, outGainMap, value, "dB");
      default: return rawText(otherText, value);
    }
  }

  char const *channelName(bool input, int index) const {
    if (input) {
      if (index == 0) return "Input";
      if (index == 1) return "Level";
    } else if (index == 0) {
      return "Output";
    }
    return "<invalid>";
  }
};

ZANDRIK_MACHINE(mi, machineInfo)
