/*
 * Samples the equaliser's magnitude response into graph points and turns raw band values into
 * handle positions. curveSource copies the active bands, rebuildCurve chooses the frequencies, and
 * response multiplies the bands' complex responses at each. Handles bypass that copy but share the
 * curve's decibel scale.
 */
#include "ResponseCurve.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double pi = 3.14159265358979323846;
}

CurveSource curveSource(BandEngine const &engine, int samplesPerSec) {
  CurveSource s;
  s.bands = engine.numBands;
  s.samplesPerSec = samplesPerSec;
  for (int i = 0; i < engine.numBands; ++i) s.band[i] = {engine.bands[i].freq.current, engine.bands[i].left.taps()};
  return s;
}

float response(CurveSource const &source, double w) {
  float re = 1.0f, im = 0.0f;
  for (int i = 0; i < source.bands; ++i) {
    SectionResponse const r = sectionResponse(source.band[i].taps, w);
    float const nextRe = re * r.re - im * r.im;
    float const nextIm = re * r.im + im * r.re;
    re = nextRe;
    im = nextIm;
  }
  // m is the squared magnitude, so `decibels` is twice the true figure and dividing by 60 yields
  // dB / 30: a gain of 2 gives m = 4, then 12.04, then 0.2007.
  float const m = re * re + im * im;
  float const decibels = float(std::log10(double(m))) * 20.0f;
  return float(double(decibels) * (1.0 / 60.0));
}

void rebuildCurve(CurveSource const &source, ParamEQGraph &graph) {
  // The bands' frequencies, each once, ascending.
  double frequencies[BandEngine::maxBands];
  int count = 0;
  for (int i = 0; i < source.bands; ++i) {
    double const w = source.band[i].w;
    if (std::find(frequencies, frequencies + count, w) == frequencies + count) frequencies[count++] = w;
  }
  std::sort(frequencies, frequencies + count);

  int const n = graph.gridPointCount;
  float const step = float(1.0 / double(n - 1));
  double const ratio = std::pow(1000.0, 1.0 / double(n - 1));
  double const w20 = 2.0 * pi * 20.0 / double(source.samplesPerSec);
  double const decade3 = std::log(1000.0);
  double w = w20;
  int out = 1, j = 0;
  for (int i = 0; i < n; ++i) {
    // Band frequencies below the grid point go in first, keeping the points ascending; one at or
    // above the last grid frequency is left out, and j counts those inserted.
    for (; j < count && frequencies[j] < w; ++j)
      graph.points[out++] = {float(std::log(frequencies[j] / w20) / decade3), response(source, frequencies[j])};
    graph.points[out++] = {float(i) * step, response(source, w)};
    w *= ratio;
  }
  graph.extraPointCount = j;
  graph.points[out] = {1.0f, 0.0f};
}

void placeHandle(ParamEQGraph &graph, int band, int rawFreq, int rawGain) {
  double const width = double(float(graph.clientWidth));
  double const height = double(float(graph.clientHeight));
  double const across = std::log10(1100.0) / 3.0 * (double(rawFreq) * (1.0 / 65534.0));
  // The plot height spans 60 dB with 0 dB in the middle: raw 152, 6.02 dB, gives 0.3997.
  double const down = 0.5 - std::log10(2.0) * (double(rawGain - 128) / 24.0) * (2.0 / 3.0) * 0.5;
  int const cx = int(across * (width - plotWidthMargin) + plotLeft);
  int const cy = int(down * (height - plotHeightMargin) + plotTop);
  graph.handles[band].x = cx - handleSize / 2;
  graph.handles[band].y = cy - handleSize / 2;
}
