#include "ParamEQLin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>

#include "EqualiserTexts.h"
#include "ValueText.h"
#include "WindowState.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

CMachineParameter const paraInertia = {pt_word, "Inertia", "Inertia", 0, 4096, 65535, MPF_STATE, 0};
CMachineParameter const paraFreq = {pt_word, "Freq", "Frequency", 0, 65534, 65535, MPF_STATE, 32768};
CMachineParameter const paraGain = {pt_byte, "Gain", "Gain", 0, 254, 255, MPF_STATE, 128};
CMachineParameter const paraQ = {pt_byte, "Q", "Q", 0, 254, 255, MPF_STATE, 128};
CMachineParameter const paraType = {pt_byte, "Filter Type", "Filter Type", 0, 4, 255, MPF_STATE, 0};
// The order is fixed: the one global parameter first, then the four of a track. DescribeValue's
// cases 0 to 4 are indices into this array.
CMachineParameter const *parameters[] = {&paraInertia, &paraFreq, &paraGain, &paraQ, &paraType};

CMachineAttribute const attrLength = {"Filter Length (ms)", 5, 200, 50};
CMachineAttribute const *attributes[] = {&attrLength};

char const credits[] = "Real FFT: PackedRealFft, written for the Zandrik machines";

// The value texts of every instance share this buffer.
char text[32];

// The top of the Freq range at 44100 samples/s. Below 44000 samples/s the
// range (and below 1327 samples/s the default frequency) would reach past the
// Nyquist frequency, where a section has a pole outside the unit circle and the
// passes of the design diverge; there the range stops here instead. At 44100
// and above no value is changed.
constexpr double highestOmega = 22000.0 * twoPi / 44100.0;

// The filter length in taps for a rate and a length in ms: odd, at least 129.
int tapsFor(int samplesPerSec, int milliseconds) {
  // The product is taken in 64 bits so that a high rate cannot overflow it. Setting the lowest bit
  // makes an even count odd, which gives the response a middle tap: 48000 samples/s at 50 ms gives
  // 2400, then 2401; 44100 gives 2205, already odd.
  int const taps = int((long long)samplesPerSec * milliseconds / 1000) | 1;
  return std::max(taps, FirEngine::shortestFilter);
}

// The transform size: the power of two at or above L/8, within 64 .. 512.
int transformFor(int taps) { return std::clamp(powerOfTwoAtLeast(std::max(taps / 8, 1)), 64, 512); }

}  // namespace

// The counts must match the arrays: 4 to 16 tracks, 1 global and 4 track parameters, 1 attribute.
// The order of the menu texts gives the index k that Command receives.
CMachineInfo const paramEQLinInfo = {MT_EFFECT,
                                     66,
                                     MIF_STEREO_EFFECT,
                                     4,
                                     16,
                                     1,
                                     4,
                                     parameters,
                                     1,
                                     attributes,
                                     "Zandrik ParamEQLin",
                                     "ParamEQLin",
                                     zandrikAuthor,
                                     "&About...\n&Graph...",
                                     nullptr};

GraphWindowStyle const mi::graphStyle = {
    "ZandrikParamEQLinWndClassName", 2.0f, &paraFreq, &paraGain, &paraQ, &paraType};

mi::mi() {
  GlobalVals = &gval;
  TrackVals = tvals;
  AttrVals = aval;
}

// The window works on this object, so it is closed before the members go.
mi::~mi() { closeGraphWindow(); }

void mi::Init(CMachineDataInput *const data) {
  registerEx(*this);
  thisMachine = pCB->GetThisMachine();
  pCB->SetEventHandler(thisMachine, DoubleClickMachine, &eventHandler<&mi::showGraph>, nullptr);
  numBands = 0;
  freqMap.setup(&paraFreq, 20.0, 22000.0);
  // On a straight line from 0 to 254 these ends make one step log10(2) / 1.2, about 0.25 dB, and
  // put 128 at 0 dB. A gain of exactly 1 lets the engine skip a peak or shelf band.
  gainMap.setup(&paraGain, std::log10(2.0) * -106.66666666666666, std::log10(2.0) * 105.0);
  qMap.setup(&paraQ, 0.0625, std::pow(2.0, 3.9375));
  inertia = 0.0f;
  int const rate = pMasterInfo->SamplesPerSec;
  // Limited as every Freq is: below 1327 samples/s the default lies above the
  // Nyquist frequency.
  double const w = std::min(freqMap.map(32768) * twoPi / double(rate), highestOmega);
  double const g = std::pow(10.0, gainMap.map(128) * 0.05);
  double const quality = qMap.map(128);
  for (int i = 0; i < maxBands; ++i) {
    freqGlide[i].jumpTo(w);
    gainGlide[i].jumpTo(g);
    rawQ[i] = 128;
    qGlide[i].jumpTo(quality);
    omega[i] = float(w);
    gain[i] = float(g);
    q[i] = float(quality);
    type[i] = 0;
  }
  tailRemaining = 0;
  blockBuffer.reset();
  // One zeroed allocation holds both blocks, each blockBufferFrames floats long, which must cover
  // 2 * blockLength. If it fails the pointer stays null and Work leaves the input unfiltered.
  blockBuffer.reset(new (std::nothrow) float[2 * blockBufferFrames]());
  outputBlock = blockBuffer.get();
  inputBlock = blockBuffer ? blockBuffer.get() + blockBufferFrames : nullptr;
  partitionsStale = false;
  // Makes the first Tick land every band on its targets, so that the starting values do not glide
  // in.
  snapGlides = true;
  {
    std::lock_guard<GraphLock> const hold(graph.lock);
    graph.setDefaults(0);
    for (HandleTarget &h : display.handles) h = {float(double(rate) * w / twoPi), g};
  }
  if (loadWindowState(data, graph)) openGraphWindow();
}

// Callers must also see to the installation: they set partitionsStale for an exact one at the next
// block boundary, or call morphPartitions straight after. The types are copied out of their
// atomics first, since the engine takes plain ints.
void mi::design() {
  int kinds[maxBands];
  for (int i = 0; i < maxBands; ++i) kinds[i] = type[i].load(std::memory_order_relaxed);
  engine.design(omega, q, gain, kinds, numBands.load(std::memory_order_relaxed));
  responsePending = true;
}

// Ends the band's glides at their targets and copies the values to the arrays design() reads. It
// does not redesign; the callers do that once after their loop.
void mi::landGlides(int band) {
  freqGlide[band].land();
  gainGlide[band].land();
  qGlide[band].land();
  omega[band] = float(freqGlide[band].current);
  gain[band] = float(gainGlide[band].current);
  q[band] = float(qGlide[band].current);
}

void mi::AttributesChanged() {
  int const rate = pMasterInfo->SamplesPerSec;
  int const taps = tapsFor(rate, std::clamp(aval[0], attrLength.MinValue, attrLength.MaxValue));
  try {
    engine.configure(taps, transformFor(taps));
  } catch (std::exception const &) {
    // Without memory for the filter the machine passes its input unfiltered.
    engine.release();
    blockLength = 0;
    return;
  }
  blockLength = engine.blockLength();
  engine.setTypeFadeLength(typeFadeFrames(rate));
  typeFadePending = false;
  fillPosition = 0;
  recomputeGlideSteps();
  partitionsStale = true;
  design();
  glidePhase = 0;
  graph.graphDirty = true;
  // The display for the new length is made apart from the one a paint may be
  // drawing from, then installed, the new response published and its curve
  // built in one hold of the lock, so that no paint sees a curve of the old
  // length under the new count. A paint holds the lock for its whole drawing:
  // it is not waited for, and the next tick installs what it kept out.
  displayPending = false;
  try {
    resizeResponse(nextDisplay, taps, rate);
  } catch (std::exception const &) {
    return;  // no memory for the display: the graph keeps its last curve
  }
  displayPending = true;
  if (!graph.lock.try_lock()) return;
  installDisplay();
  graph.lock.unlock();
  nextDisplay = ResponseBuffers();  // the replaced buffers
}

// Under the lock: a new length's display with its curve, so that the count and
// the curve change together, and the newest design.
void mi::installDisplay() {
  bool const resized = displayPending;
  if (resized) {
    installResponse(display, nextDisplay, graph);
    displayPending = false;
    responsePending = true;
  }
  if (responsePending) publishResponse(display, engine.impulseResponse(), engine.tapCount);
  responsePending = false;
  if (resized) ::rebuildCurve(display, graph);
}

void mi::recomputeGlideSteps() {
  if (blockLength == 0) return;
  // glideStep advances on every second block, that is every 2 * blockLength samples, so inertia
  // counts sixteenths of a tick. With 5120 samples per tick, inertia 16 and blocks of 256 frames
  // this gives 5120 * 16 / 8192 = 10 steps of 512 samples, exactly one tick.
  float const steps = float(pMasterInfo->SamplesPerTick) * inertia / (float(blockLength) * 16.0f * 2.0f);
  for (int i = 0; i < numBands; ++i) {
    freqGlide[i].restep(steps);
    gainGlide[i].restep(steps);
    qGlide[i].restep(steps);
  }
}

void mi::Tick() {
  if (int const v = delivered(gval.inertia, paraInertia); v >= 0) {
    inertia = float(v);
    recomputeGlideSteps();
  }
  int const rate = pMasterInfo->SamplesPerSec;
  int const bands = numBands;
  // A design depends only on the bands' current values and types, and each one
  // rebuilds the whole response: however many bands change type in this tick,
  // the filter is designed once, after every band has been read.
  bool redesign = false;
  for (int i = 0; i < bands; ++i) {
    linTrack const &t = tvals[i];
    bool moved = false;
    if (int const v = delivered(t.freq, paraFreq); v >= 0) {
      freqMap.current = v;
      double const w = std::min(freqMap.map(v) * twoPi / double(rate), highestOmega);
      if (w > 0.0) freqGlide[i].retarget(w);
      glidePhase = 0;
      moved = true;
    }
    if (int const v = delivered(t.gain, paraGain); v >= 0) {
      gainMap.current = v;
      double const g = std::pow(10.0, gainMap.map(v) * 0.05);
      if (g != 0.0) gainGlide[i].retarget(g);
      glidePhase = 0;
      moved = true;
    }
    if (int const v = delivered(t.q, paraQ); v >= 0) {
      qMap.current = v;
      rawQ[i].store(v, std::memory_order_relaxed);
      double const quality = qMap.map(v);
      if (quality != 0.0) qGlide[i].retarget(quality);
      glidePhase = 0;
    }
    if (int const v = delivered(t.type, paraType); v >= 0) {
      // The first tick's snap installs the filter outright, as there was none.
      if (v != type[i].load(std::memory_order_relaxed) && !snapGlides) typeFadePending = true;
      type[i].store(v, std::memory_order_relaxed);
      redesign = true;
    }
    if (moved) handlesToPlace |= 1u << i;
  }
  if (snapGlides) {
    snapGlides = false;
    for (int i = 0; i < bands; ++i) landGlides(i);
    redesign = true;
  }
  if (redesign) {
    partitionsStale = true;
    design();
    graph.graphDirty = true;
  }
  updateGraph();
}

// What the graph gets from this tick, if the window side does not hold the
// lock; otherwise it all waits for the next tick.
void mi::updateGraph() {
  if (!graph.lock.try_lock()) return;
  installDisplay();
  int const rate = pMasterInfo->SamplesPerSec;
  for (int b = 0; b < maxBands; ++b) {
    if (!(handlesToPlace & (1u << b))) continue;
    display.handles[b] = {float(double(rate) * freqGlide[b].target / twoPi), gainGlide[b].target};
    placeHandle(b);
  }
  handlesToPlace = 0;
  if (void *const window = graph.window.load(); window && graph.graphDirty.exchange(false)) {
    ::rebuildCurve(display, graph);
    InvalidateRect(static_cast<HWND>(window), nullptr, 0);
  }
  graph.lock.unlock();
}

// Moves every glide one step on each second call and returns whether one changed. On the calls
// between it returns false, which leaves blockBoundary a block in which to install exactly what
// the morph before it only blended.
bool mi::glideStep() {
  bool changed = false;
  if (glidePhase == 0) {
    for (int i = 0; i < numBands; ++i) {
      // The compound assignment does not short-circuit, so all three glides advance even when the
      // first has already reported a change.
      changed |= freqGlide[i].step();
      changed |= qGlide[i].step();
      changed |= gainGlide[i].step();
      omega[i] = float(freqGlide[i].current);
      gain[i] = float(gainGlide[i].current);
      q[i] = float(qGlide[i].current);
    }
  }
  glidePhase = 1 - glidePhase;
  if (changed) graph.graphDirty = true;
  return changed;
}

void mi::blockBoundary() {
  if (partitionsStale) {
    if (typeFadePending) engine.beginTypeFade();
    typeFadePending = false;
    engine.refreshPartitions();
    partitionsStale = false;
  }
  if (glideStep()) {
    partitionsStale = true;
    design();
    engine.morphPartitions();
  }
  std::swap(inputBlock, outputBlock);
  engine.processFrames(outputBlock);
  fillPosition = 0;
}

// Needs blockLength above 0, which Work ensures; at 0 the loop would make no progress. The count
// is in stereo frames and may be of any size: with blocks of 256, fillPosition 200 and count 100
// it moves 56 frames, runs the boundary, then moves 44.
void mi::streamBlock(float *samples, int count) {
  int const frames = blockLength;
  while (count > 0) {
    int const m = std::min(frames - fillPosition, count);
    // The input is saved before the output is written, because both use the same samples.
    std::copy_n(samples, 2 * m, inputBlock + 2 * fillPosition);
    std::copy_n(outputBlock + 2 * fillPosition, 2 * m, samples);
    fillPosition += m;
    count -= m;
    samples += 2 * m;
    if (fillPosition >= frames) blockBoundary();
  }
}

// Silences both blocks and the convolvers' past. The installed filter, the glides and fillPosition
// stay as they are.
void mi::resetSignalState() {
  if (blockBuffer) std::fill_n(blockBuffer.get(), 2 * blockBufferFrames, 0.0f);
  engine.clearPast();
}

bool mi::Work(float *samples, int numsamples, int const mode) {
  if (mode < WM_NOIO || mode > WM_READWRITE || mode == WM_NOIO) return false;
  if (mode == WM_READ) return true;
  int const count = std::max(numsamples, 0);
  // Without a sized filter (no AttributesChanged yet, or no memory for it) the
  // input passes as it is.
  if (blockLength == 0 || !blockBuffer) return mode == WM_READWRITE;
  if (mode == WM_READWRITE) {
    // In frames, and twice the length of all partitions, so it covers the response and the block
    // of delay. 2205 taps give N = 512 and 9 partitions: 4608 frames.
    tailRemaining = engine.partitionCount * engine.transformSize;
    streamBlock(samples, count);
    return true;
  }
  // Once the tail has run out nothing is sounding, so the next Tick may jump to its targets
  // instead of gliding.
  if (tailRemaining <= 0) {
    snapGlides = true;
    return false;
  }
  std::fill_n(samples, 2 * count, 0.0f);
  streamBlock(samples, count);
  tailRemaining -= count;
  return true;
}

void mi::SetNumTracks(int const tracks) {
  int const n = std::clamp(tracks, paramEQLinInfo.minTracks, paramEQLinInfo.maxTracks);
  int const before = numBands;
  if (n < before) {
    // A removed band is landed while it still counts, so that it does not resume an old glide if
    // the track returns.
    for (int i = n; i < before; ++i) landGlides(i);
    numBands = n;
  } else if (n > before) {
    numBands = n;
    // Follows the new count, because only the first numBands glides get their steps: the added
    // bands may have missed an inertia change.
    recomputeGlideSteps();
  }
  partitionsStale = true;
  design();
  graph.graphDirty = true;
}

void mi::Save(CMachineDataOutput *const out) { saveWindowState(out, graph); }

void mi::Command(int const k) {
  if (k == 0) {
    showAbout(paramEQLinInfo, "v1.4", aboutStyleInformation, credits);
  } else if (k == 1) {
    GraphWindow<mi>::show(*this);
  }
}

bool mi::showGraph(void *) {
  GraphWindow<mi>::show(*this);
  return true;
}

// Waits for the lock, unlike updateGraph. Code that already holds it calls the global rebuildCurve
// instead.
void mi::rebuildCurve() {
  std::lock_guard<GraphLock> const hold(graph.lock);
  ::rebuildCurve(display, graph);
}

void mi::openGraphWindow() { GraphWindow<mi>::open(*this); }

void mi::closeGraphWindow() { GraphWindow<mi>::close(*this); }

void mi::hideWindows(bool hide) { GraphWindow<mi>::hideOrRestore(*this, hide); }

namespace {

// "Freq": Hz below 1 kHz, kHz above, with decimals that follow one step.
char const *frequencyText(parameterMapping const &, double a, double b) {
  // Here a is the value's frequency and b that of the next value. A step of 0.07 Hz at 663 Hz
  // gives places 1.15, k = 1 and two decimals; a step of 0.5 Hz at 5000 Hz gives k = 0 and four
  // decimals in kHz. Equal frequencies make places infinite, and k is then 0.
  double const places = -std::log10(b - a);
  int const k = std::isfinite(places) ? int(std::clamp(places, -20.0, 20.0)) : 0;
  if (a > 1000.0)
    std::snprintf(text, sizeof text, "%.*f kHz", std::max(k + 4, 0), a * 0.001);
  else
    std::snprintf(text, sizeof text, "%.*f Hz", std::max(k + 1, 0), a);
  return text;
}

}  // namespace

char const *mi::DescribeValue(int const param, int const value) {
  switch (param) {
    case 0: return inertiaText(text, value);
    case 1: return frequencyText(freqMap, freqMap.map(value), freqMap.map(value + 1));
    case 2: return adaptiveText<TextWidth::Double>(text, gainMap, value, "dB");
    case 3: return adaptiveText<TextWidth::Double>(text, qMap, value, "");
    case 4:
      // A value without a type name falls through to the plain number.
      if (char const *const name = bandTypeName(value)) return name;
      return rawText(text, value);
    default: return rawText(text, value);
  }
}
