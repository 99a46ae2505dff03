/*
 * Connects the host's calls to the filter engine and the response graph. A tick feeds the
 * delivered slot values to the engine, lets it make the pending designs, then carries its notes of
 * a changed response and moved handles over to the graph. Audio blocks go straight to the engine
 * and leave the graph alone. Curve and handles are updated under graph.lock, and changes that find
 * it taken wait for a later tick.
 */
#include "ParamEQ.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "EqualiserTexts.h"
#include "ValueText.h"
#include "WindowState.h"

namespace {

CMachineParameter const paraInertia = {pt_word, "Inertia", "Inertia", 0, 4096, 65535, MPF_STATE, 1};
CMachineParameter const paraFreq = {pt_word, "Freq", "Frequency", 0, 65534, 65535, MPF_STATE | MPF_TICK_ON_EDIT, 32768};
CMachineParameter const paraGain = {pt_byte, "Gain", "Gain at Freq", 0, 254, 255, MPF_STATE, 128};
CMachineParameter const paraQ = {pt_byte, "Q", "Q/slope", 0, 254, 255, MPF_STATE, 128};
CMachineParameter const paraType = {pt_byte, "Filter Type", "Filter Type", 0, 4, 255, MPF_STATE, 0};
// The order is fixed by two readers: the host takes the first entry as global and the next four as
// per track, and DescribeValue switches on the index in this array.
CMachineParameter const *parameters[] = {&paraInertia, &paraFreq, &paraGain, &paraQ, &paraType};

CMachineAttribute const attrResolution = {"Resolution (samples)", 1, 256, 8};
CMachineAttribute const *attributes[] = {&attrResolution};

char const credits[] = "Response graph drawing: Ilse Marwood";

// The value texts of every instance share this buffer.
char text[32];

TrackValues delivered(eqTrack const &t) {
  return {delivered(t.freq, paraFreq), delivered(t.gain, paraGain), delivered(t.q, paraQ), delivered(t.type, paraType)};
}

}  // namespace

// The track range 4 to 16 is also what SetNumTracks clamps to; its upper end must not exceed
// BandEngine::maxBands, the size of the band array.
CMachineInfo const paramEQInfo = {MT_EFFECT,
                                  66,
                                  MIF_STEREO_EFFECT,
                                  4,
                                  16,
                                  1,
                                  4,
                                  parameters,
                                  1,
                                  attributes,
                                  "Zandrik ParamEQ",
                                  "ParamEQ",
                                  zandrikAuthor,
                                  "&About...\n&Graph...",
                                  nullptr};

GraphWindowStyle const mi::graphStyle = {"ZandrikParamEQWndClassName", 1.0f, &paraFreq, &paraGain, &paraQ, &paraType};

mi::mi() {
  GlobalVals = &gval;
  TrackVals = tvals;
  AttrVals = aval;
}

// The window works on this instance, so it is closed before the members go.
mi::~mi() { closeGraphWindow(); }

void mi::Init(CMachineDataInput *const data) {
  registerEx(*this);
  thisMachine = pCB->GetThisMachine();
  pCB->SetEventHandler(thisMachine, DoubleClickMachine, &eventHandler<&mi::showGraph>, nullptr);
  int const rate = pMasterInfo->SamplesPerSec;
  engine.init(rate);
  graph.setDefaults(curveGridPoints);
  curve.samplesPerSec = rate;
  if (loadWindowState(data, graph)) openGraphWindow();
}

int mi::resolution() const { return std::clamp(aval[0], attrResolution.MinValue, attrResolution.MaxValue); }

// The order matters: a new type only marks its band, so the designs come after all values are read
// and, on the first tick, after the glides have landed on them.
void mi::Tick() {
  int const rate = pMasterInfo->SamplesPerSec;
  for (int i = 0; i < engine.numBands; ++i) engine.applyTrackValues(i, delivered(tvals[i]), rate);
  // Undelivered is negative, so a delivered 0 still counts as a value.
  if (int const v = delivered(gval.inertia, paraInertia); v >= 0) {
    engine.inertia = float(v);
    engine.recomputeGlideSteps(pMasterInfo->SamplesPerTick, resolution());
  }
  if (engine.firstTick) engine.landFirstValues();
  engine.designPendingBands();
  updateGraph();
}

void mi::takeEngineChanges() {
  if (engine.responseChanged) graph.graphDirty = true;
  engine.responseChanged = false;
  // Bits are gathered, not overwritten, so handles still waiting from a tick that missed the lock
  // are kept.
  handlesToPlace |= engine.movedHandles;
  engine.movedHandles = 0;
}

void mi::updateGraph() {
  takeEngineChanges();
  // The tick never waits for the lock: on failure graphDirty and handlesToPlace stay set, and the
  // next tick tries again.
  if (!graph.lock.try_lock()) return;
  curve = curveSource(engine, pMasterInfo->SamplesPerSec);
  for (int b = 0; b < BandEngine::maxBands; ++b) {
    if (!(handlesToPlace & (1u << b))) continue;
    placeHandle(b);
  }
  handlesToPlace = 0;
  // The window is tested first, so without one graphDirty is not consumed and the curve is rebuilt
  // once a window exists. The free rebuildCurve is called because the member would take the lock
  // already held here.
  if (void *const window = graph.window.load(); window && graph.graphDirty.exchange(false)) {
    ::rebuildCurve(curve, graph);
    InvalidateRect(static_cast<HWND>(window), nullptr, 0);
  }
  graph.lock.unlock();
}

bool mi::Work(float *samples, int numsamples, int const mode) {
  if (mode < WM_NOIO || mode > WM_READWRITE) return false;
  bool const input = (mode & WM_READ) != 0;
  bool const output = (mode & WM_WRITE) != 0;
  // Only a block with output but no input rings out and needs the scratch room; otherwise the
  // engine gets null.
  float *const scratch = output && !input ? pCB->GetAuxBuffer() : nullptr;
  return engine.work(samples, numsamples, input, output, scratch);
}

void mi::Save(CMachineDataOutput *const out) { saveWindowState(out, graph); }

void mi::AttributesChanged() {
  engine.recomputeGlideSteps(pMasterInfo->SamplesPerTick, resolution());
  graph.graphDirty = true;
}

void mi::SetNumTracks(int const n) {
  engine.setNumBands(std::clamp(n, paramEQInfo.minTracks, paramEQInfo.maxTracks), pMasterInfo->SamplesPerSec);
  takeEngineChanges();
}

// k counts the entries of the command string in paramEQInfo, from 0.
void mi::Command(int const k) {
  if (k == 0) {
    showAbout(paramEQInfo, "v1.9", aboutStyleSystemModal, credits);
  } else if (k == 1) {
    GraphWindow<mi>::show(*this);
  }
}

bool mi::showGraph(void *) {
  GraphWindow<mi>::show(*this);
  return true;
}

void mi::rebuildCurve() {
  std::lock_guard<GraphLock> const hold(graph.lock);
  ::rebuildCurve(curve, graph);
}

void mi::openGraphWindow() { GraphWindow<mi>::open(*this); }

void mi::closeGraphWindow() { GraphWindow<mi>::close(*this); }

// Takes no lock itself; updateGraph calls it with graph.lock held.
void mi::placeHandle(int band) {
  EqBand const &b = engine.bands[band];
  ::placeHandle(graph, band, b.rawFreq.load(std::memory_order_relaxed), b.rawGain.load(std::memory_order_relaxed));
}

void mi::hideWindows(bool hide) { GraphWindow<mi>::hideOrRestore(*this, hide); }

// Except for type names, the result lies in the shared buffer and lasts only until the next text
// is written.
char const *mi::DescribeValue(int const param, int const value) {
  switch (param) {
    case 0: return inertiaText(text, value);
    case 1: std::snprintf(text, sizeof text, "%.1f Hz", double(bandFrequencyHz(value))); return text;
    case 2: {
      // The last factor is 1/24, so 24 raw steps double the amplitude: 128 gives 0 dB, 152 gives
      // 20 * log10(2) = 6.02 dB.
      float const decibels = float(std::log10(2.0)) * float((value - 128) * 20) * 0.041666668f;
      std::snprintf(text, sizeof text, "%.2f dB", double(decibels));
      return text;
    }
    case 3: std::snprintf(text, sizeof text, "%.2f", double(bandQuality(value))); return text;
    case 4:
      if (char const *const name = bandTypeName(value)) return name;
      return rawText(text, value);
    default: return rawText(text, value);
  }
}
