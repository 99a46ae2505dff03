// Zandrik ParamEQ: a stereo parametric equaliser of 4 to 16 bands, one band per
// host track, each a biquad of one of five types whose frequency, gain and Q
// glide to new values; with a response graph of the bands.
//
// `mi` adapts the host to the band engine (slots to TrackValues, work modes to
// input/output) and hands the engine's changes to the graph at every tick: it
// copies what the curve reads into `curve` and places the handles that moved,
// under the graph's lock, and rebuilds the curve there while the window is open.
// When the window holds the lock, all of that waits for the next tick.
#pragma once

#include <cstdint>

#include "BandEngine.h"
#include "GraphWindow.h"
#include "Machine.h"
#include "ResponseCurve.h"

extern CMachineInfo const paramEQInfo;

ZANDRIK_SLOTS_BEGIN
struct eqGlobals {
  uint16_t inertia;
};
struct eqTrack {
  uint16_t freq;
  uint8_t gain;
  uint8_t q;
  uint8_t type;
};
ZANDRIK_SLOTS_END
static_assert(sizeof(eqGlobals) == 2 && sizeof(eqTrack) == 5, "slots as the host writes them");

class mi : public CMachineInterface {
 public:
  miexOf<mi> ex;
  CMachine *thisMachine = nullptr;
  int aval[1] = {8};
  eqGlobals gval{};
  eqTrack tvals[BandEngine::maxBands]{};
  BandEngine engine;
  ParamEQGraph graph;
  CurveSource curve;            // what the curve reads, as of the last tick; under graph.lock
  uint32_t handlesToPlace = 0;  // handles still to place once the lock is free

  mi();
  ~mi() override;

  void Init(CMachineDataInput *const data) override;
  void Tick() override;
  bool Work(float *samples, int numsamples, int const mode) override;
  // The output guard's reset and gain bound (Machine.h): the bands' filter
  // states, and the bands in series.
  void resetSignalState() { engine.clearStates(); }
  double gainBound() { return engine.gainBound(); }
  void Save(CMachineDataOutput *const out) override;
  void AttributesChanged() override;
  void Command(int const k) override;
  void SetNumTracks(int const n) override;
  char const *DescribeValue(int const param, int const value) override;

  // The host's event 0 (double click): rebuilds the curve and opens the window.
  virtual bool showGraph(void *);

  // Extended interface.
  void hideWindows(bool hide);
  bool implementsFunction(int, int) { return true; }

  // Rebuilds the curve from the last tick's copy; on the user-interface thread.
  void rebuildCurve();
  void openGraphWindow();
  void closeGraphWindow();

  // What the graph window reads and steps (GraphWindow.h).
  static GraphWindowStyle const graphStyle;
  int graphBands() const { return curve.bands; }
  std::atomic<int> &bandType(int band) { return engine.bands[band].type; }
  std::atomic<int> &bandRawQ(int band) { return engine.bands[band].rawQ; }
  void placeHandle(int band);

 private:
  int resolution() const;
  void takeEngineChanges();
  void updateGraph();
};
