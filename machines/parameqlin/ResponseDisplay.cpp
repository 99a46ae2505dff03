#include "ResponseDisplay.h"

#include <algorithm>
#include <cmath>

int powerOfTwoAtLeast(int n) {
  int p = 1;
  while (p < n) p *= 2;
  return p;
}

void resizeResponse(ResponseDisplay &display, ParamEQLinGraph &graph, int d) {
  display.spectrum.reset();
  display.taps.reset();
  display.fft.reset();
  display.size = 0;
  display.spectrum = std::make_unique<float[]>(std::size_t(d));
  display.taps = std::make_unique<float[]>(std::size_t(d));
  display.fft = std::make_unique<PackedRealFft>(d);
  display.size = d;
  graph.gridPointCount = std::min(d / 2 - 1, 2048);
  graph.extraPointCount = 0;
  graph.points[graph.gridPointCount + 1] = {1.0f, 0.0f};
}

void publishResponse(ResponseDisplay &display, float const *response, int taps) {
  if (display.size < taps) return;
  std::copy_n(response, taps, display.taps.get());
}

void rebuildCurve(ResponseDisplay &display, ParamEQLinGraph &graph) {
  int const d = display.size;
  if (d == 0) return;
  float const *const spectrum = display.spectrum.get();
  display.fft->forward(display.spectrum.get(), display.taps.get());
  float const u = float(double(display.samplesPerSec) * 0.025 / double(d / 2));
  for (int j = 1; j <= graph.gridPointCount; ++j) {
    float const re = spectrum[j], im = spectrum[d / 2 + j];
    float const x = float(double(float(std::log10(double(float(j) * u)))) * (1.0 / 3.0));
    float const power = re * re + im * im;
    float const y = float(std::log10(double(power) + 0.000001) * 10.0 * (1.0 / 30.0));
    graph.points[j] = {x, y};
  }
}

namespace {
// Truncation toward zero, kept within a sane pixel range (a client size of 0
// before the window exists gives far-off positions, never undefined ones).
int pixel(double v) { return std::isfinite(v) ? int(std::clamp(v, -1.0e6, 1.0e6)) : 0; }
}  // namespace

void placeHandle(ResponseDisplay const &display, ParamEQLinGraph &graph, int band) {
  HandleTarget const &target = display.handles[band];
  float const across = float(std::log(double(target.hz * 0.05f))) / float(std::log(1000.0));
  int const cx = pixel(across * float(graph.clientWidth - plotWidthMargin) + float(plotLeft));
  double const down = 0.5 - 20.0 * std::log10(target.gain) * (1.0 / 30.0) * 0.5;
  int const cy = pixel(down * double(float(graph.clientHeight - plotHeightMargin)) + double(plotTop));
  graph.handles[band].x = cx - handleSize / 2;
  graph.handles[band].y = cy - handleSize / 2;
}
