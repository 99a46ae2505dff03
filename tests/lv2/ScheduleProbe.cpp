// A machine for the tests of the block schedule, built on the machine skeleton:
// its output is the schedule it was played on. Every frame of a Work call
// comes out as the call's length on the left and, on the right, the number of
// Tick calls it has had so far, so a host's output reads back as the Tick and
// Work calls it made, in order, with their lengths.
//
// One global parameter, Mark, does nothing but stand for a change a host
// delivers.
#include "Machine.h"

namespace {

CMachineParameter const paraMark = {pt_byte, "Mark", "Mark", 0, 100, 255, MPF_STATE, 0};
CMachineParameter const *parameters[] = {&paraMark};

CMachineInfo const machineInfo = {
    MT_EFFECT,        1,          MIF_STEREO_EFFECT, 0,  0,      1, 0, parameters, 0, nullptr,
    "Schedule Probe", "Schedule", zandrikAuthor,     "", nullptr};

}  // namespace

ZANDRIK_SLOTS_BEGIN
struct scheduleGlobals {
  uint8_t mark;
};
ZANDRIK_SLOTS_END

class mi : public CMachineInterface {
 public:
  miexOf<mi> ex;
  scheduleGlobals gval{};
  int ticks = 0;

  mi() { GlobalVals = &gval; }

  void Init(CMachineDataInput *const) override { registerEx(*this); }
  void Tick() override { ++ticks; }

  // Lengths and tick counts are whole numbers far below 2^24.
  static constexpr bool finiteForFiniteInput = true;

  bool Work(float *samples, int numsamples, int const) override {
    for (int i = 0; i < numsamples; ++i) {
      samples[2 * i] = float(numsamples);
      samples[2 * i + 1] = float(ticks);
    }
    return true;
  }
};

ZANDRIK_MACHINE(mi, machineInfo)
