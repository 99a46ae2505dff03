// Zandrik Compressor and Zandrik Expander: a stereo dynamics processor with a
// side-chain, one template over the gain law (compressorLaw or expanderLaw,
// GainLaw.h); Compressor.cpp and Expander.cpp each instantiate it.
//
// Two inputs, "Input" and "Level" (the key), one output. Each channel has its own
// power detector fed by the key (the Input itself when Level is not connected);
// the detector level over the threshold drives the gain law. Left and right are
// never linked. Everything derived from parameters is computed in Tick. The
// sample loop (GainRun.h) steps both detectors, interleaved, a group of frames
// at a time (their recursion is serial), and between those steps runs the gain
// law over the levels of the group before, whose powers are independent of
// each other and run several lanes at once.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "EnvelopeDetector.h"
#include "GainLaw.h"
#include "GainRun.h"
#include "Machine.h"
#include "Mappings.h"
#include "ValueText.h"

namespace {

CMachineParameter const paraThreshold = {pt_byte, "Threshold", "Threshold", 0, 160, 255, MPF_STATE, 128};
CMachineParameter const paraRatio = {pt_byte, "Ratio", "Ratio", 0, 254, 255, MPF_STATE, 128};
CMachineParameter const paraKnee = {pt_switch, "Knee", "Knee (0 = hard, 1 = soft)", -1, -1, 255, MPF_STATE, 1};
CMachineParameter const paraAttack = {pt_byte, "Attack", "AttackTime", 0, 254, 255, MPF_STATE, 48};
CMachineParameter const paraRelease = {pt_byte, "Release", "ReleaseTime", 0, 254, 255, MPF_STATE, 80};
CMachineParameter const paraOutGain = {pt_byte, "Out Gain", "Out Gain", 0, 160, 255, MPF_STATE, 32};
CMachineParameter const *parameters[] = {&paraThreshold, &paraRatio,   &paraKnee,
                                         &paraAttack,    &paraRelease, &paraOutGain};

template <class Law>
inline CMachineInfo const machineInfo = {
    MT_EFFECT,     38,          MIF_MULTI_IO, 0, 0, 6, 0, parameters, 0, nullptr, Law::name, Law::shortName,
    zandrikAuthor, "&About...", nullptr};

// Attack and Release pass 10 ms and 100 ms at the middle of their raw range:
// (10 - 0.002) / (150 - 0.002), the same as (100 - 0.02) / (1500 - 0.02).
constexpr float timeCurve = std::bit_cast<float>(uint32_t(0x3D888202));  // 0.06665422

// The second attack stage always runs at 0.01 ms; the factor is the single-precision
// 0.00001 widened to double.
constexpr double secondAttackSecondsPerSample = double(0.00001f);

#ifdef ZANDRIK_DYNAMICS_WIDE
bool const wideGainRuns = dynamics::wideAvailable();
#endif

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

template <class Law>
class DynamicsMachine : public CMachineInterface {
 public:
  using mi = DynamicsMachine;
  static constexpr CMachineInfo const &info = machineInfo<Law>;
  // "Input" and "Level" in, "Output" out (channelName).
  static constexpr int inputChannelCount = 2;
  static constexpr int outputChannelCount = 1;

  miexOf<mi> ex;  // answers MultiWork and GetChannelName through the owner
  dynamicsGlobals gval{};

  parameterCurve<float> thresholdMap;
  parameterCurve<float> ratioMap;
  parameterCurve<float> attackMap;
  parameterCurve<float> releaseMap;
  parameterCurve<float> outGainMap;
  float thresholdFactor = 0.0f;                 // k: 1 / threshold power
  float ratioExponent = 0.0f;                   // e of the gain law
  powerdetail::FixedPowerTables powerTables{};  // the power's tables for e
  float outGain = 0.0f;                         // linear
  bool softKnee = false;
  EnvelopeDetector left;
  EnvelopeDetector right;
  // The sample loop for the current knee, chosen when Knee changes.
  void (mi::*process)(float const *, float const *, float *, int) = &mi::run<false>;

  DynamicsMachine() { GlobalVals = &gval; }

  void Init(CMachineDataInput *const) override {
    registerEx(*this);
    pCB->SetInputChannelCount(inputChannelCount);
    pCB->SetOutputChannelCount(outputChannelCount);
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
      powerTables.setExponent(ratioExponent);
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

  // The sample loop (GainRun.h): both detectors in two lanes of one vector (the
  // same operations as one detector alone), written back once at the end.
  template <bool Soft>
  void run(float const *in, float const *key, float *out, int numsamples) {
    using dynamics::F4;
    EnvelopeState<F4> pair = {{left.level, right.level},     {left.stage1, right.stage1},
                              {left.attack, right.attack},   {left.release, right.release},
                              {left.attack2, right.attack2}, {left.release2, right.release2}};
    if (powerTables.degree == powerdetail::smallDegree) {
      runWith<Soft, powerdetail::smallDegree>(pair, in, key, out, numsamples);
    } else {
      runWith<Soft, powerdetail::fixedDegree>(pair, in, key, out, numsamples);
    }
    left.keep(pair.level[0], pair.stage1[0]);
    right.keep(pair.level[1], pair.stage1[1]);
  }

  // The loop of this processor's width and the tables' series degree.
  template <bool Soft, int Degree>
  void runWith(EnvelopeState<dynamics::F4> &pair, float const *in, float const *key, float *out, int numsamples) {
#ifdef ZANDRIK_DYNAMICS_WIDE
    if (wideGainRuns) {
      dynamics::wideDetectAndApply<Law, Soft, Degree>(pair, in, key, out, numsamples, thresholdFactor, powerTables,
                                                      outGain);
      return;
    }
#endif
    dynamics::detectAndApply<Law, Soft, Degree, dynamics::F4>(pair, in, key, out, numsamples, thresholdFactor,
                                                              powerTables, outGain);
  }

  // The output guard's reset (Machine.h): both detectors from silence.
  void resetSignalState() {
    left.clear();
    right.clear();
  }

  void Command(int const k) override {
    if (k == 0) showAbout(info, "v0.1");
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
