// Zandrik ParamEQLin: a stereo linear-phase equaliser of 4 to 16 bands, one
// band per host track, with the band types and ranges of Zandrik ParamEQ,
// realised as one symmetric FIR filter (FirEngine) run by partitioned FFT
// convolution, at a fixed delay of (L-1)/2 + B frames that it reports to the
// host.
//
// `mi` holds the bands' glides and design inputs and streams host blocks of
// any length through blocks of exactly B frames. Band values glide
// geometrically over the "Inertia" time, stepped at every second block
// boundary; a step that moved something redesigns the filter, which is blended
// in for one block and installed exactly at the next boundary. Every other
// design (a type change, a track-count change, the attribute, the snap) is
// installed at the next boundary without a blend; a type change crossfades
// from the filter it replaced (FirEngine::beginTypeFade).
//
// Threads: the graph window (user-interface thread) reads the graph and writes
// single entries of `type` and `rawQ` (atomics); the curve and handles are
// handed over under the graph's lock, which the audio thread only tries.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "FirEngine.h"
#include "GlideValue.h"
#include "GraphWindow.h"
#include "Machine.h"
#include "Mappings.h"
#include "ResponseDisplay.h"

extern CMachineInfo const paramEQLinInfo;

ZANDRIK_SLOTS_BEGIN
struct linGlobals {
  uint16_t inertia;
};
struct linTrack {
  uint16_t freq;
  uint8_t gain;
  uint8_t q;
  uint8_t type;
};
ZANDRIK_SLOTS_END
static_assert(sizeof(linGlobals) == 2 && sizeof(linTrack) == 5, "slots as the host writes them");

// The mappings of this machine: setup also forgets the last raw value.
template <typename Mapping>
struct linMapping final : virtualMapping<Mapping> {
  void setup(CMachineParameter const *p, double lo, double hi) override {
    virtualMapping<Mapping>::setup(p, lo, hi);
    this->current = p->NoValue;
  }
};

class mi : public CMachineInterface {
 public:
  static constexpr int maxBands = FirEngine::maxBands;
  static constexpr int blockBufferFrames = 1024;

  miexOf<mi> ex;
  CMachine *thisMachine = nullptr;
  int aval[1] = {50};
  linGlobals gval{};
  linTrack tvals[maxBands]{};
  std::atomic<int> numBands{0};
  linMapping<parameterExp> freqMap;
  linMapping<parameterExp> qMap;
  linMapping<parameterLin> gainMap;
  FirEngine engine;
  int tailRemaining = 0;
  GlideValue<double> freqGlide[maxBands], gainGlide[maxBands], qGlide[maxBands];
  float inertia = 0.0f;
  float omega[maxBands]{}, q[maxBands]{}, gain[maxBands]{};
  std::atomic<int> type[maxBands]{};
  std::atomic<int> rawQ[maxBands]{};
  int blockLength = 0;
  int fillPosition = 0;
  std::unique_ptr<float[]> blockBuffer;  // two halves of 512 stereo frames
  float *inputBlock = nullptr;
  float *outputBlock = nullptr;
  bool partitionsStale = false;
  bool typeFadePending = false;  // the next install replaces a filter of other band types
  int glidePhase = 0;
  bool snapGlides = false;
  ParamEQLinGraph graph;
  ResponseDisplay display;       // under graph.lock
  ResponseBuffers nextDisplay;   // audio thread only: a new length's display, or the one it replaced
  bool displayPending = false;   // nextDisplay waits to be installed
  bool responsePending = false;  // a design not yet published to the display
  uint32_t handlesToPlace = 0;   // bands whose handle waits for the lock

  mi();
  ~mi() override;

  void Init(CMachineDataInput *const data) override;
  void Tick() override;
  bool Work(float *samples, int numsamples, int const mode) override;
  void Save(CMachineDataOutput *const out) override;
  void AttributesChanged() override;
  void Command(int const k) override;
  void SetNumTracks(int const n) override;
  char const *DescribeValue(int const param, int const value) override;

  // The host's event 0 (double click): rebuilds the curve and opens the window.
  virtual bool showGraph(void *);

  // Extended interface.
  void hideWindows(bool hide);
  int latency() const { return (engine.tapCount - 1) / 2 + blockLength; }
  bool implementsFunction(int, int) { return true; }

  // The curve from the last published response; on the user-interface thread.
  void rebuildCurve();
  void openGraphWindow();
  void closeGraphWindow();

  // What the graph window reads and steps (GraphWindow.h).
  static GraphWindowStyle const graphStyle;
  int graphBands() const { return numBands.load(std::memory_order_relaxed); }
  std::atomic<int> &bandType(int band) { return type[band]; }
  std::atomic<int> &bandRawQ(int band) { return rawQ[band]; }
  void placeHandle(int band) { ::placeHandle(display, graph, band); }

  // One block boundary's glide step; true when a band value moved.
  bool glideStep();
  void recomputeGlideSteps();
  // Host frames in place, each coming out B frames later, filtered.
  void streamBlock(float *samples, int count);
  // The output guard's reset (Machine.h): the blocks in flight and the
  // convolution's past become silence; the position in the block is kept, so
  // the delay stays the same.
  void resetSignalState();

 private:
  void design();
  void landGlides(int band);
  void blockBoundary();
  void updateGraph();
  void installDisplay();
};
