// Zandrik 2p Filter: a stereo resonant two-pole filter (low-, band-, high- or
// all-pass) whose angular frequency and Q glide geometrically towards new
// values, redesigning the section every "Resolution (samples)" samples while a
// glide runs; when the input stops it rings out until its tail is silent.
//
// One design serves both channels: `right` runs on `left`'s coefficients. The
// design is chosen when "Filter Type" changes and stored in `kernel`; the
// per-frame loops hold the filter states and the glide counter in locals and
// reload the coefficients only after a glide step redesigned them.
//
// Angular frequencies are limited to maxAngularFrequency when mapped, so below
// 44100 samples/s the top of the Freq range stops just under the Nyquist
// frequency instead of giving an unstable section; glides move between mapped
// values and so never leave that range.
#include <cmath>
#include <cstddef>

#include "BandDesign.h"
#include "Glide.h"
#include "Machine.h"
#include "TwoPoleDesigns.h"
#include "ValueText.h"

namespace {

CMachineParameter const paraFreq = {pt_word, "Freq", "Frequency", 0, 65534, 65535, MPF_STATE, 65534};
CMachineParameter const paraQ = {pt_byte, "Q", "Q (Gain at Freq)", 0, 254, 255, MPF_STATE, 16};
CMachineParameter const paraInertia = {pt_word, "Inertia", "Filter Inertia", 0, 4096, 65535, MPF_STATE, 16};
CMachineParameter const paraType = {pt_byte, "Filter Type", "Filter Type", 0, 3, 255, MPF_STATE, 0};
CMachineParameter const *parameters[] = {&paraFreq, &paraQ, &paraInertia, &paraType};

CMachineAttribute const attrResolution = {"Resolution (samples)", 1, 256, 8};
CMachineAttribute const *attributes[] = {&attrResolution};

CMachineInfo const machineInfo = {MT_EFFECT,  60,         MIF_STEREO_EFFECT,    0,           0,
                                  4,          0,          parameters,           1,           attributes,
                                  "Zandrik 2p Filter", "2p Filter", zandrikAuthor, "&About...", nullptr};

char const *const typeNames[] = {"LowPass", "BandPass", "HighPass", "AllPass"};

// Frequency raw value -> angular frequency at `rate`, limited below pi.
double angularFrequency(int v, int rate) { return double(limitAngularFrequency(bandAngularFrequency(v, rate))); }

// Q raw value -> 2^((v - 16)/16); the first tick forms it in single precision.
double quality(int v) { return std::pow(2.0, double(v - 16) / 16.0); }
double firstQuality(int v) { return double(float(std::pow(2.0, double(float(v - 16) / 16.0f)))); }

// Before the first tick no response is selected; running it leaves the section as it is.
void noDesign(BiquadSection &, double, double) {}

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

  NormalizedBiquad left, right;
  TwoPoleDesign kernel = noDesign;
  GlideValue freq, q;
  double inertia = 0.0;
  int stepCounter = 0;
  bool firstTick = false;
  bool ringing = false;
  int tailWindow = 0;
  int tailCount = 0;
  float tailEnergy = 0.0f;
  int sampleRate = 0;
  int freqRaw = -1;  // the last Freq value delivered, for a change of sample rate

  mi() {
    GlobalVals = &slots.gval;
    AttrVals = slots.aval;
    right.runOn(left);
  }

  void Init(CMachineDataInput *const) override {
    registerEx(*this);
    stepCounter = 0;
    firstTick = true;
    ringing = false;
    tailCount = 0;
    tailEnergy = 0.0f;
    sampleRate = pMasterInfo->SamplesPerSec;
    tailWindow = windowLength(sampleRate);
  }

  static int windowLength(int rate) { return int(double(rate) * 0.0125); }

  // The attribute as the record limits it, whatever the host wrote.
  int resolution() const {
    int const r = slots.aval[0];
    return r < attrResolution.MinValue ? attrResolution.MinValue
                                       : (r > attrResolution.MaxValue ? attrResolution.MaxValue : r);
  }

  double stepCount() const {
    return double(pMasterInfo->SamplesPerTick) * inertia / (double(resolution()) * 16.0);
  }

  void restepGlides(double n) {
    freq.restep(n);
    q.restep(n);
  }

  void design() { kernel(left, freq.current, q.current); }

  void select(int type) {
    if (TwoPoleDesign const chosen = twoPole::byType(type)) kernel = chosen;
  }

  void Tick() override {
    filterGlobals const &g = slots.gval;
    int const rate = pMasterInfo->SamplesPerSec;
    if (rate != sampleRate) {
      sampleRate = rate;
      tailWindow = windowLength(rate);
      // The glide heads for the last Freq at the new rate; from where it is now.
      if (freqRaw >= 0) freq.target = angularFrequency(freqRaw, rate);
      restepGlides(stepCount());
      design();
    }
    if (firstTick) {
      if (slotChanged(g.freq, paraFreq)) freq.jumpTo(angularFrequency(g.freq, rate));
      if (slotChanged(g.q, paraQ)) q.jumpTo(firstQuality(g.q));
      if (slotChanged(g.type, paraType)) select(g.type);
      firstTick = false;
      design();
    }
    if (slotChanged(g.inertia, paraInertia)) {
      inertia = double(g.inertia);
      restepGlides(stepCount());
    }
    if (slotChanged(g.freq, paraFreq)) {
      freqRaw = g.freq;
      freq.retarget(angularFrequency(g.freq, rate));
    }
    if (slotChanged(g.q, paraQ)) q.retarget(quality(g.q));
    if (slotChanged(g.type, paraType)) {
      select(g.type);
      design();
    }
  }

  void AttributesChanged() override {
    float const divisor = float(resolution()) * 16.0f;
    restepGlides(double(pMasterInfo->SamplesPerTick) * inertia / double(divisor));
  }

  // One glide step's worth of counting; true when the coefficients were redesigned.
  bool glideStep(int &counter, int res) {
    if (++counter < res) return false;
    counter = 0;
    bool const freqMoved = freq.step();
    bool const qMoved = q.step();
    if (!freqMoved && !qMoved) return false;
    design();
    return true;
  }

  void glideOnly(int frames) {
    int counter = stepCounter;
    int const res = resolution();
    for (int i = 0; i < frames; ++i) glideStep(counter, res);
    stepCounter = counter;
  }

  // The glide and both sections over `frames` frames, state in locals. The
  // ring-out feeds silence and returns the summed output power of the channels.
  template <bool RingOut>
  float runFrames(float *samples, int frames) {
    int counter = stepCounter;
    int const res = resolution();
    BiquadTaps t = left.taps();
    float lz1 = left.z1, lz2 = left.z2, rz1 = right.z1, rz2 = right.z2;
    float leftSum = 0.0f, rightSum = 0.0f;
    for (int i = 0; i < frames; ++i) {
      if (glideStep(counter, res)) t = left.taps();
      float const l = runBiquad(t, lz1, lz2, RingOut ? 0.0f : samples[2 * i]);
      float const r = runBiquad(t, rz1, rz2, RingOut ? 0.0f : samples[2 * i + 1]);
      samples[2 * i] = l;
      samples[2 * i + 1] = r;
      if constexpr (RingOut) {
        leftSum += l * l;
        rightSum += r * r;
      }
    }
    left.keep(lz1, lz2);
    right.keep(rz1, rz2);
    stepCounter = counter;
    return leftSum + rightSum;
  }

  void ringOut(float *samples, int frames) {
    float const energy = runFrames<true>(samples, frames);
    tailCount += frames;
    // An empty call adds nothing (its mean power would be 0/0).
    if (frames > 0) tailEnergy += energy * 0.5f * (1.0f / float(frames));
    if (tailCount >= tailWindow) {
      tailCount = 0;
      // A tail whose energy is no longer finite ends as silence too.
      if (!std::isfinite(tailEnergy) || std::sqrt(tailEnergy) <= 1.0f) {
        ringing = false;
        left.clear();
        right.clear();
      }
      tailEnergy = 0.0f;
    }
  }

  bool Work(float *samples, int numsamples, int const mode) override {
    switch (mode) {
      case WM_READ:
        glideOnly(numsamples);
        return true;
      case WM_READWRITE:
        ringing = true;
        runFrames<false>(samples, numsamples);
        return true;
      case WM_WRITE:
        if (!ringing) {
          glideOnly(numsamples);
          return false;
        }
        ringOut(samples, numsamples);
        return true;
      default:
        return false;
    }
  }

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
      case 2:
        std::snprintf(text, sizeof text, "%.2f ticks", double(float(value) * 0.0625f));
        return text;
      case 3:
        if (value >= 0 && value < 4) return typeNames[value];
        return rawText(text, value);
      default: return rawText(text, value);
    }
  }
};

ZANDRIK_MACHINE(mi, machineInfo)
