// Zandrik SoftClip: drives the signal into a rational saturation curve that
// reaches the clamp at |a| = 3, optionally lifting the knee by a hardness term.
//
// All per-sample arithmetic is single precision and in the exact order of
// ClipKernels.h; the variant (plain or shaped) is chosen in Tick, so the plain
// loop carries no hardness term.
#include <cmath>

#include "ClipKernels.h"
#include "Machine.h"
#include "Mappings.h"
#include "ValueText.h"

namespace {

CMachineParameter const paraDrive = {pt_byte, "Drive", "Drive (dB)", 0, 254, 255, MPF_STATE, 0};
CMachineParameter const paraHardness = {pt_byte, "Hardness", "Hardness", 0, 254, 255, MPF_STATE, 0};
CMachineParameter const *parameters[] = {&paraDrive, &paraHardness};

CMachineInfo const machineInfo = {
    MT_EFFECT,          60,         MIF_STEREO_EFFECT, 0,           0,      2, 0, parameters, 0, nullptr,
    "Zandrik SoftClip", "SoftClip", zandrikAuthor,     "&About...", nullptr};

#if defined(ZANDRIK_CLIP_WIDE)
bool const wide = clip::wideAvailable();
#endif

}  // namespace

ZANDRIK_SLOTS_BEGIN
struct softClipGlobals {
  uint8_t drive;
  uint8_t hardness;
};
ZANDRIK_SLOTS_END

class mi : public CMachineInterface {
 public:
  miexOf<mi> ex;
  softClipGlobals gval{};

  parameterLin driveMap;
  parameterLin hardnessMap;
  float inputGain = 0.0f;
  float hardness = 0.0f;
  void (mi::*shaper)(float *, int) const = &mi::shaped;

  // No signal state, and a bounded curve: any finite sample (even one the drive
  // takes to infinity) comes out within 3 times full scale, so the output guard
  // (Machine.h) has nothing to check.
  static constexpr bool finiteForFiniteInput = true;

  mi() { GlobalVals = &gval; }

  void Init(CMachineDataInput *const) override {
    registerEx(*this);
    driveMap.setup(&paraDrive, 0.0, 60.0);
    hardnessMap.setup(&paraHardness, 0.0, 1.0);
    shaper = &mi::shaped;
  }

  void Tick() override {
    if (slotChanged(gval.drive, paraDrive)) {
      driveMap.current = gval.drive;
      double const decibels = driveMap.map(gval.drive);
      inputGain = float(std::pow(10.0, 0.05 * decibels) * (1.0 / 32768.0));
    }
    if (slotChanged(gval.hardness, paraHardness)) {
      hardnessMap.current = gval.hardness;
      float const h = float(hardnessMap.map(gval.hardness));
      hardness = h != 0.0f ? 2.0f * h : 0.0f;
      shaper = h != 0.0f ? &mi::shaped : &mi::plain;
    }
  }

  bool Work(float *samples, int numsamples, int const mode) override {
    if (mode == WM_READWRITE) {
      (this->*shaper)(samples, 2 * numsamples);
      return true;
    }
    return mode == WM_READ;
  }

  void plain(float *values, int count) const {
    clip::Plain const shape{inputGain};
#if defined(ZANDRIK_CLIP_WIDE)
    if (wide) return clip::widePlain(shape, values, count);
#endif
    clip::apply<clip::V4>(shape, values, count);
  }

  void shaped(float *values, int count) const {
    clip::Shaped const shape{inputGain, hardness};
#if defined(ZANDRIK_CLIP_WIDE)
    if (wide) return clip::wideShaped(shape, values, count);
#endif
    clip::apply<clip::V4>(shape, values, count);
  }

  void Command(int const k) override {
    if (k == 0) showAbout(machineInfo, "v0.5");
  }

  char const *DescribeValue(int const param, int const value) override {
    static char text[32];
    switch (param) {
      case 0: return adaptiveText<TextWidth::FloatStep>(text, driveMap, value, "dB");
      case 1: return adaptiveText<TextWidth::FloatStep>(text, hardnessMap, value, "");
      default: return rawText(text, value);
    }
  }
};

ZANDRIK_MACHINE(mi, machineInfo)
