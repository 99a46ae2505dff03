// Zandrik 2p Filter: a stereo resonant two-pole filter (low-, band-, high- or
// all-pass) whose angular frequency and Q glide geometrically towards new
// values, redesigning the section every "Resolution (samples)" samples while a
// glide runs; when the input stops it rings out until its tail is silent.
//
// The processing is TwoPoleEngine; this class adapts the host to it: slot
// values become angular frequencies, qualities, glide step counts and design
// selections, work modes become engine calls.
//
// Angular frequencies are limited to maxAngularFrequency when mapped, so below
// 44100 samples/s the top of the Freq range stops just under the Nyquist
// frequency instead of giving an unstable section; glides move between mapped
// values and so never leave that range.
#include <cmath>
#include <cstddef>

#include "BandDesign.h"
#include "Machine.h"
#include "TwoPoleEngine.h"
#include "ValueText.h"

namespace {

CMachineParameter const paraFreq = {pt_word, "Freq", "Frequency", 0, 65534, 65535, MPF_STATE, 65534};
CMachineParameter const paraQ = {pt_byte, "Q", "Q (Gain at Freq)", 0, 254, 255, MPF_STATE, 16};
CMachineParameter const paraInertia = {pt_word, "Inertia", "Filter Inertia", 0, 4096, 65535, MPF_STATE, 16};
CMachineParameter const paraType = {pt_byte, "Filter Type", "Filter Type", 0, 3, 255, MPF_STATE, 0};
CMachineParameter const *parameters[] = {&paraFreq, &paraQ, &paraInertia, &paraType};

CMachineAttribute const attrResolution = {"Resolution (samples)", 1, 256, 8};
CMachineAttribute const *attributes[] = {&attrResolution};

CMachineInfo const machineInfo = {
    MT_EFFECT,           60,          MIF_STEREO_EFFECT, 0,           0,      4, 0, parameters, 1, attributes,
    "Zandrik 2p Filter", "2p Filter", zandrikAuthor,     "&About...", nullptr};

char const *const typeNames[] = {"LowPass", "BandPass", "HighPass", "AllPass"};

// Frequency raw value -> angular frequency at `rate`, limited below pi.
double angularFrequency(int v, int rate) { return double(limitAngularFrequency(bandAngularFrequency(v, rate))); }

// Q raw value -> 2^((v - 16)/16); the first tick forms it in single precision.
double quality(int v) { return std::pow(2.0, double(v - 16) / 16.0); }
double firstQuality(int v) { return double(float(std::pow(2.0, double(float(v - 16) / 16.0f)))); }

}  // namespace

ZANDRIK_SLOTS_BEGIN
struct filterGlobals {
  uint16_t freq;
  uint8_t q;
  uint16_t inertia;
  uint8_t type;
};
ZANDRIK_SLOTS_END

// The six packed global bytes followed directly by the attribute; placed so that
// the attribute int sits on its natural boundary.
struct filterSlots {
  uint8_t alignment[2];
  filterGlobals gval;
  int aval[1];
};
static_assert(offsetof(filterSlots, aval) == offsetof(filterSlots, gval) + sizeof(filterGlobals));

class mi : public CMachineInterface {
 public:
  miexOf<mi> ex;
  filterSlots slots{};

  TwoPoleEngine engine;
  double inertia = 0.0;
  bool firstTick = false;
  int sampleRate = 0;
  int freqRaw = -1;  // the last Freq value delivered, for a change of sample rate

  mi() {
    GlobalVals = &slots.gval;
    AttrVals = slots.aval;
  }

  void Init(CMachineDataInput *const) override {
    registerEx(*this);
    firstTick = true;
    sampleRate = pMasterInfo->SamplesPerSec;
    engine.restart(sampleRate);
  }

  // The attribute as the record limits it, whatever the host wrote.
  int resolution() const {
    int const r = slots.aval[0];
    return r < attrResolution.MinValue ? attrResolution.MinValue
                                       : (r > attrResolution.MaxValue ? attrResolution.MaxValue : r);
  }

  double stepCount() const { return double(pMasterInfo->SamplesPerTick) * inertia / (double(resolution()) * 16.0); }

  void Tick() override {
    filterGlobals const &g = slots.gval;
    int const rate = pMasterInfo->SamplesPerSec;
    // A design depends only on the selection and where the glides are: the
    // section is designed once, after everything this tick changes.
    bool redesign = false;
    bool const first = firstTick;
    if (rate != sampleRate) {
      sampleRate = rate;
      engine.setRate(rate);
      // The glide heads for the last Freq at the new rate; from where it is now.
      if (freqRaw >= 0) engine.freq.target = angularFrequency(freqRaw, rate);
      engine.restep(stepCount());
      redesign = true;
    }
    if (firstTick) {
      if (slotChanged(g.freq, paraFreq)) engine.freq.jumpTo(angularFrequency(g.freq, rate));
      if (slotChanged(g.q, paraQ)) engine.q.jumpTo(firstQuality(g.q));
      if (slotChanged(g.type, paraType)) engine.select(g.type);
      firstTick = false;
      redesign = true;
    }
    if (slotChanged(g.inertia, paraInertia)) {
      inertia = double(g.inertia);
      engine.restep(stepCount());
    }
    if (slotChanged(g.freq, paraFreq)) {
      freqRaw = g.freq;
      engine.freq.retarget(angularFrequency(g.freq, rate));
    }
    if (slotChanged(g.q, paraQ)) engine.q.retarget(quality(g.q));
    if (slotChanged(g.type, paraType)) {
      engine.select(g.type, !first);
      redesign = true;
    }
    if (redesign) engine.redesign();
  }

  void AttributesChanged() override {
    float const divisor = float(resolution()) * 16.0f;
    engine.restep(double(pMasterInfo->SamplesPerTick) * inertia / double(divisor));
  }

  bool Work(float *samples, int numsamples, int const mode) override {
    // The counter compares with the attribute as it stands at this call.
    engine.stepLength = resolution();
    switch (mode) {
      case WM_READ: engine.glide(numsamples); return true;
      case WM_READWRITE: engine.filter(samples, numsamples); return true;
      case WM_WRITE: return engine.ringOut(samples, numsamples);
      default: return false;
    }
  }

  // The output guard's reset and gain bound (Machine.h): both channels run on
  // one design.
  void resetSignalState() { engine.silence(); }
  double gainBound() { return engine.largestGain(); }

  void Command(int const k) override {
    if (k == 0) showAbout(machineInfo, "v1.3");
  }

  char const *DescribeValue(int const param, int const value) override {
    static char text[32];
    switch (param) {
      case 0: {
        float const f = bandFrequencyHz(value);
        if (f < 1000.0f) {
          int const decimals = f < 93.55f ? 3 : (f < 935.5f ? 2 : 1);
          std::snprintf(text, sizeof text, "%.*f Hz", decimals, double(f));
        } else {
          std::snprintf(text, sizeof text, "%.*f kHz", f < 9355.0f ? 4 : 3, double(f) * 0.001);
        }
        return text;
      }
      case 1: {
        float const decibels = float(std::log10(2.0)) * float((value - 16) * 20) * 0.0625f;
        std::snprintf(text, sizeof text, "%.2f dB", double(decibels));
        return text;
      }
      case 2: std::snprintf(text, sizeof text, "%.2f ticks", double(float(value) * 0.0625f)); return text;
      case 3:
        if (value >= 0 && value < 4) return typeNames[value];
        return rawText(text, value);
      default: return rawText(text, value);
    }
  }
};

ZANDRIK_MACHINE(mi, machineInfo)
