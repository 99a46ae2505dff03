// Zandrik Freezer: a spectral freeze. Live, the input comes through the frame
// engine delayed by one frame length at the Dry level; Freeze 1 captures the
// next frame's spectrum and keeps resynthesising it, rotated by Drift, blurred
// by Melt, at the Freezed level, with the live input beside it at DryThru.
//
// The machine only adapts the host to the FreezeEngine: slots to the engine's
// state and levels, blocks to Run, the frame length to the latency. Every
// delivered FrameLen rebuilds the engine, the one allocation a Tick makes.
//
// Without input (WM_WRITE) the engine plays out what its delay still holds,
// one frame length at most, and then reports silence; the frozen sound fades
// out with the last frame that had input and waits for the next input.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "FreezeEngine.h"
#include "Machine.h"
#include "Mappings.h"
#include "ValueText.h"

namespace {

CMachineParameter const paraFreeze = {pt_switch, "Freeze", "Freeze", 0, 1, 255, MPF_STATE, 0};
CMachineParameter const paraFrameLen = {pt_byte, "FrameLen", "FrameLen", 0, 254, 255, MPF_STATE, 128};
CMachineParameter const paraDrift = {pt_byte, "Drift", "Drift", 0, 128, 255, MPF_STATE, 128};
CMachineParameter const paraMelt = {pt_byte, "Melt", "Melt", 0, 128, 255, MPF_STATE, 0};
CMachineParameter const paraDry = {pt_byte, "Dry", "Dry", 0, 128, 255, MPF_STATE, 96};
CMachineParameter const paraDryThru = {pt_byte, "DryThru", "DryThru", 0, 128, 255, MPF_STATE, 0};
CMachineParameter const paraFreezed = {pt_byte, "Freezed", "Freezed", 0, 128, 255, MPF_STATE, 96};
CMachineParameter const *parameters[] = {&paraFreeze, &paraFrameLen, &paraDrift,  &paraMelt,
                                         &paraDry,    &paraDryThru,  &paraFreezed};

CMachineInfo const machineInfo = {
    MT_EFFECT,         63,        MIF_STEREO_EFFECT, 0,           0,      7, 0, parameters, 0, nullptr,
    "Zandrik Freezer", "Freezer", zandrikAuthor,     "&About...", nullptr};

char const fftCredit[] = "Real FFT: PackedRealFft, written for the Zandrik machines";

constexpr double levelMax = 3.1622776601683795;  // 10^0.5, +10 dB
constexpr int initialFrameLength = 4096;

// The curve through 1 (0 dB) at raw 96 of 128, t = 0.75.
double levelCurve(double atMax) {
  double const r = 1.0 / std::fabs(atMax);
  if (0.75 * atMax >= 1.0) return ((4.0 / 3.0) * r) * ((4.0 / 3.0) * r) * 0.5;
  return 1.0 - std::pow(4.0 * (1.0 - r), 2.0 / 3.0) * 0.5;
}

// Truncation toward zero of a sample count, limited to what an int holds
// sensibly (a hostile rate or raw value gives no undefined conversion).
int samplesOf(double count) {
  if (!(count > 0.0)) return 0;
  return count < 1.0e9 ? int(count) : 1000000000;
}

// The frame length asked of the engine for `ms` milliseconds at `rate`.
int requestedLength(int rate, double ms) { return samplesOf(double(rate) * (ms * 0.001)); }

// The decimals of a text whose neighbour lies `step` away, limited for steps
// that vanish or are not numbers.
int truncatedPlaces(double places) {
  if (!(places > -100.0)) return -100;
  return places < 16.0 ? int(places) : 16;
}

}  // namespace

ZANDRIK_SLOTS_BEGIN
struct freezerGlobals {
  uint8_t freeze;
  uint8_t frameLen;
  uint8_t drift;
  uint8_t melt;
  uint8_t dry;
  uint8_t dryThru;
  uint8_t freezed;
};
ZANDRIK_SLOTS_END

class mi : public CMachineInterface {
 public:
  miexOf<mi> ex;
  freezerGlobals gval{};
  FreezeEngine engine;
  virtualMapping<parameterLin> driftMap, meltMap;
  virtualMapping<parameterExp> frameLenMap;
  virtualMapping<parameterCurve<double>> dryMap, dryThruMap, freezedMap;

  mi() { GlobalVals = &gval; }

  void Init(CMachineDataInput *const) override {
    registerEx(*this);
    driftMap.setup(&paraDrift, 0.0, 1.0);
    meltMap.setup(&paraMelt, 0.0, 1.0);
    frameLenMap.setup(&paraFrameLen, 5.0, 250.0);
    dryMap.setup(&paraDry, 0.0, levelMax);
    dryThruMap.setup(&paraDryThru, 0.0, levelMax);
    freezedMap.setup(&paraFreezed, 0.0, levelMax);
    double const curve = levelCurve(levelMax);
    for (auto *level : {&dryMap, &dryThruMap, &freezedMap}) level->curve = curve;
    engine.SetFrameLength(initialFrameLength);
  }

  void Tick() override {
    if (slotChanged(gval.frameLen, paraFrameLen)) {
      frameLenMap.current = gval.frameLen;
      engine.SetFrameLength(requestedLength(pMasterInfo->SamplesPerSec, frameLenMap.map(gval.frameLen)));
    }
    if (slotChanged(gval.freeze, paraFreeze))
      engine.state = gval.freeze == 1 ? FreezeEngine::captureRequested : FreezeEngine::live;
    if (slotChanged(gval.drift, paraDrift)) engine.drift = float(take(driftMap, gval.drift));
    if (slotChanged(gval.melt, paraMelt)) engine.melt = float(take(meltMap, gval.melt));
    if (slotChanged(gval.dryThru, paraDryThru)) engine.dryThroughLevel = float(take(dryThruMap, gval.dryThru));
    if (slotChanged(gval.dry, paraDry)) engine.dryLevel = float(take(dryMap, gval.dry));
    if (slotChanged(gval.freezed, paraFreezed)) engine.freezedLevel = float(take(freezedMap, gval.freezed));
  }

  // A delivered value: remembered as the mapping's current one, then mapped.
  template <class Mapping>
  static double take(Mapping &m, int v) {
    m.current = v;
    return m.map(v);
  }

  bool Work(float *samples, int numsamples, int const mode) override {
    if (mode == WM_WRITE) return engine.PlayOut(samples, numsamples) > 0;
    if (mode != WM_READWRITE) return mode == WM_READ;
    if (numsamples <= 0) return true;
    if (float *const input = pCB->GetAuxBuffer()) {
      std::copy_n(samples, 2 * numsamples, input);
      engine.Run(samples, input, numsamples);
      return true;
    }
    // A host without a scratch buffer: the block goes through a copy of our own, piece by piece.
    for (int done = 0; done < numsamples; done += scratchFrames) {
      int const frames = std::min(scratchFrames, numsamples - done);
      std::copy_n(samples + 2 * done, 2 * frames, scratch);
      engine.Run(samples + 2 * done, scratch, frames);
    }
    return true;
  }

  static constexpr int scratchFrames = 256;
  float scratch[2 * scratchFrames] = {};

  int latency() const { return engine.latency(); }
  // The output guard's reset (Machine.h).
  void resetSignalState() { engine.silence(); }
  bool implementsFunction(int, int) const { return true; }

  void Command(int const k) override {
    if (k == 0) showAbout(machineInfo, "v0", aboutStyleInformation, fftCredit);
  }

  char const *DescribeValue(int const param, int const value) override {
    static char text[32];
    switch (param) {
      case 1: return frameLenText(text, value);
      case 2: return adaptiveText<TextWidth::Double>(text, driftMap, value, "");
      case 3: return adaptiveText<TextWidth::Double>(text, meltMap, value, "");
      case 4: return levelText(text, dryMap, value);
      case 5: return levelText(text, dryThruMap, value);
      case 6: return levelText(text, freezedMap, value);
      default: return rawText(text, value);
    }
  }

  // "36 ms (1584)": the milliseconds and the frame length that value gives at
  // the current rate, as the next delivery would make it. Where the engine's
  // longest frame cuts it short, the milliseconds are those of that frame.
  template <std::size_t N>
  char const *frameLenText(char (&text)[N], int v) const {
    int const rate = pMasterInfo->SamplesPerSec;
    double ms = frameLenMap.map(v);
    int const requested = requestedLength(rate, ms);
    int const length = FrameEngine::lengthFor(requested);
    if (requested > FrameEngine::maxLength) ms = 1000.0 * double(length) / double(rate);
    std::snprintf(text, N, "%.0f ms (%d)", ms, length);
    return text;
  }

  // Decibels with as many decimals as the step to the next raw value needs;
  // raw 0 (exactly silent) reads "-Inf. dB".
  template <std::size_t N>
  static char const *levelText(char (&text)[N], virtualMapping<parameterCurve<double>> const &m, int v) {
    double const g = m.map(v);
    if (g == 0.0) return "-Inf. dB";
    float const e = float(20.0 * std::log10(g));
    double const step = 20.0 * std::log10(m.map(v + 1)) - double(e);
    int const k = truncatedPlaces(-std::log10(step));
    std::snprintf(text, N, "%.*f dB", k < -1 ? 0 : k + 1, double(e));
    return text;
  }
};

ZANDRIK_MACHINE(mi, machineInfo)
