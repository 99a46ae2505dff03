// A machine for the stand-in host's own tests, built on the machine skeleton: it
// shows what the host handed it, so the host's command line can be checked for
// saved data, latency, rates and tracks before a deliverable uses them.
//
// - Init keeps its saved data, read as a count byte and that many bytes; Save
//   writes the same back (nothing when Init had no data).
// - latency() is Scale · 1000 + tracks · 100 + Delay + the active tracks'
//   Offsets + SamplesPerSec / 1000, each term taken where the host delivers it:
//   the attribute in AttributesChanged, the track count in SetNumTracks, the
//   parameter values in Tick, the rate in Init.
// - DescribeValue reads "VALUE at RATE Hz", with the rate Init saw.
// - Work adds the active tracks' Offsets to every sample and has no tail.
#include <cstdio>
#include <vector>

#include "Machine.h"

namespace {

constexpr int maxTracks = 8;

CMachineParameter const paraDelay = {pt_word, "Delay", "Delay", 0, 60000, 65535, MPF_STATE, 0};
CMachineParameter const paraOffset = {pt_byte, "Offset", "Offset", 0, 200, 255, MPF_STATE, 0};
CMachineParameter const *parameters[] = {&paraDelay, &paraOffset};
CMachineAttribute const attrScale = {"Scale", 0, 100, 1};
CMachineAttribute const *attributes[] = {&attrScale};

CMachineInfo const machineInfo = {
    MT_EFFECT, 1,          MIF_STEREO_EFFECT, 2,       maxTracks,     1,  1,      parameters,
    1,         attributes, "Host Probe",      "Probe", zandrikAuthor, "", nullptr};

}  // namespace

ZANDRIK_SLOTS_BEGIN
struct probeGlobals {
  uint16_t delay;
};
ZANDRIK_SLOTS_END

class mi : public CMachineInterface {
 public:
  miexOf<mi> ex;
  probeGlobals gval{};
  uint8_t tval[maxTracks]{};
  int aval[1]{};

  bool hadData = false;
  std::vector<uint8_t> saved;
  int rate = 0, scale = 0, tracks = 0, delay = 0;
  int offsets[maxTracks]{};

  mi() {
    GlobalVals = &gval;
    TrackVals = tval;
    AttrVals = aval;
  }

  void Init(CMachineDataInput *const data) override {
    registerEx(*this);
    rate = pMasterInfo->SamplesPerSec;
    hadData = data != nullptr;
    if (!data) return;
    uint8_t count = 0;
    data->Read(&count, 1);
    saved.resize(count);
    if (count > 0) data->Read(saved.data(), count);
  }

  void Save(CMachineDataOutput *const out) override {
    if (!hadData) return;
    uint8_t const count = uint8_t(saved.size());
    out->Write(&count, 1);
    if (count > 0) out->Write(saved.data(), count);
  }

  void AttributesChanged() override { scale = aval[0]; }
  void SetNumTracks(int const n) override { tracks = n; }

  void Tick() override {
    if (slotChanged(gval.delay, paraDelay)) delay = gval.delay;
    for (int t = 0; t < tracks; ++t)
      if (slotChanged(tval[t], paraOffset)) offsets[t] = tval[t];
  }

  int level() const {
    int sum = 0;
    for (int t = 0; t < tracks; ++t) sum += offsets[t];
    return sum;
  }

  int latency() const { return scale * 1000 + tracks * 100 + delay + level() + rate / 1000; }

  // Adding at most 1600 to a finite float gives a finite float.
  static constexpr bool finiteForFiniteInput = true;

  bool Work(float *samples, int numsamples, int const mode) override {
    if (mode != WM_READWRITE) return false;
    float const offset = float(level());
    for (int i = 0; i < 2 * numsamples; ++i) samples[i] += offset;
    return true;
  }

  char const *DescribeValue(int const, int const value) override {
    static char text[48];
    std::snprintf(text, sizeof text, "%d at %d Hz", value, rate);
    return text;
  }
};

ZANDRIK_MACHINE(mi, machineInfo)
