// The linear-phase equaliser's side of its graph: the curve is the magnitude
// of the D-point transform of the impulse response the machine actually
// convolves with (D the smallest power of two not below L), one point per bin
// up to 2048 bins; the handles sit at each band's target frequency and gain,
// so they jump at once while the curve follows the glide.
//
// Threads: everything here, and the graph's curve, handles and client size, is
// used only under the graph's lock. The audio thread publishes a copy of each
// new response into `taps` when it can take the lock (at a tick), so a rebuild
// on the user-interface thread never reads the response the audio thread is
// redesigning; AttributesChanged replaces the buffers only while it holds the
// lock, so no rebuild reads a buffer that is being replaced.
#pragma once

#include <cstdint>
#include <memory>

#include "GraphState.h"
#include "PackedRealFft.h"

constexpr int linearCurveCapacity = 2050;
using ParamEQLinGraph = GraphState<int32_t, linearCurveCapacity>;

// Where a band's handle goes: its target frequency in Hz and linear gain.
struct HandleTarget {
  float hz = 0.0f;
  double gain = 1.0;
};

struct ResponseDisplay {
  int size = 0;                        // D
  std::unique_ptr<float[]> taps;       // D: the published response, zeros after tap L-1
  std::unique_ptr<float[]> spectrum;   // D
  std::unique_ptr<PackedRealFft> fft;  // D points
  int samplesPerSec = 44100;
  HandleTarget handles[graphMaxBands];
};

// The smallest power of two not below n (n >= 1).
int powerOfTwoAtLeast(int n);

// New zeroed buffers and transform for D points; the curve length
// min(D/2 - 1, 2048) and its closing point (1, 0).
void resizeResponse(ResponseDisplay &display, ParamEQLinGraph &graph, int d);
// Copies the L taps of `response` for the display (L <= D).
void publishResponse(ResponseDisplay &display, float const *response, int taps);
// Points 1 .. gridPointCount from the published response.
void rebuildCurve(ResponseDisplay &display, ParamEQLinGraph &graph);
// Handle `band` from its target, for the graph's current client size.
void placeHandle(ResponseDisplay const &display, ParamEQLinGraph &graph, int band);
