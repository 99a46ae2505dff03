// The equaliser's side of its graph: the combined magnitude response of the
// active bands sampled on a logarithmic grid from 20 Hz to 20 kHz, with an exact
// point at each band's own frequency so that narrow peaks are not missed, and
// each band's handle placed from its raw Freq and Gain.
//
// The curve is computed from a CurveSource, a copy of what it reads from the
// bands (gliding frequency and left-section coefficients) that the audio thread
// takes at every tick under the graph's lock. So a rebuild on either thread reads
// nothing the audio thread is writing at that moment.
#pragma once

#include <cstdint>

#include "BandDesign.h"
#include "BandEngine.h"
#include "GraphState.h"

constexpr int curveGridPoints = 150;
// Point 0, the grid, one extra point per band and the closing point.
constexpr int curvePointCapacity = 1 + curveGridPoints + BandEngine::maxBands + 1;

using ParamEQGraph = GraphState<int16_t, curvePointCapacity>;

struct CurveSource {
  struct Band {
    float w;  // the gliding angular frequency
    BiquadTaps taps;
  };
  int bands = 0;
  int samplesPerSec = 44100;
  Band band[BandEngine::maxBands]{};
};

CurveSource curveSource(BandEngine const &engine, int samplesPerSec);

// The combined response of the source's bands at angular frequency w, as gain in
// dB / 30.
float response(CurveSource const &source, double w);

// Rewrites the curve points and extraPointCount; the caller holds graph.lock.
void rebuildCurve(CurveSource const &source, ParamEQGraph &graph);

// Places one handle for the graph's current client size; the caller holds graph.lock.
void placeHandle(ParamEQGraph &graph, int band, int rawFreq, int rawGain);
