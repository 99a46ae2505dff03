// The linear-phase equaliser's side of its graph: the curve is the magnitude of
// the impulse response the machine actually convolves with, evaluated at 2048
// frequencies from the plot's left edge (20 Hz) to its right one (20 kHz, or
// the Nyquist frequency when that is lower), whatever the filter's length and
// the rate. The points are spaced evenly in log frequency and crowd towards the
// Nyquist frequency, where the bands narrow (PointSpacing). The handles sit at
// each band's target frequency and gain, so they jump at once while the curve
// follows the glide.
//
// Evaluation: the response's transform at an arbitrary frequency comes from one
// zero-padded FFT at least 1.7 times the response's length by Kaiser-Bessel
// gridding: the taps, centred on element 0, are divided by the kernel's Fourier
// transform before the FFT, and each point sums its eight nearest bins weighted
// by the kernel (bins and weights are fixed by the rate and the length, worked
// out once in resizeResponse). That reproduces the response at the point to
// about 1e-6 of the taps' sum of magnitudes (a thousandth of a dB where the
// plot shows it). A response longer than the largest transform is cut into
// pieces, one transform each, added with the phase of each piece's offset.
//
// Threads: the installed display, and the graph's curve, handles and client
// size, are used only under the graph's lock. The audio thread publishes a copy
// of each new response into `response` when it can take the lock (at a tick),
// so a rebuild on the user-interface thread never reads the response the audio
// thread is redesigning. A new length's buffers are made apart (resizeResponse
// on buffers no paint reads) and swapped in under the lock (installResponse)
// when the audio thread can take it, so it never waits for a paint and no
// rebuild reads a buffer that is being replaced. Nothing is allocated after
// resizeResponse.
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

// The bins around a curve point's frequency and their weights.
constexpr int curveKernelWidth = 8;
struct CurvePointPlan {
  float x = 0.0f;    // plot units
  int firstBin = 0;  // of curveKernelWidth consecutive bins, possibly below 0 or above D/2
  float weights[curveKernelWidth] = {};
  double stepRe = 1.0, stepIm = 0.0;  // e^(-j w S): one piece further along
};

struct CurvePointSum {
  double re, im, phaseRe, phaseIm;
};

// What a curve is computed with, for one response length.
struct ResponseBuffers {
  int taps = 0;                            // L, the length of the published response
  int pieceLength = 0;                     // S (odd): the response is transformed in P pieces of S taps
  int pieces = 0;                          // P
  int size = 0;                            // D, the transform length; 0 while there is no display
  int pointCount = 0;                      // curve points, at most linearCurveCapacity - 2
  std::unique_ptr<float[]> response;       // P S: the published response, zeros after tap L-1
  std::unique_ptr<float[]> signal;         // D: one piece, scaled, centred on element 0 (circular)
  std::unique_ptr<float[]> spectrum;       // D
  std::unique_ptr<float[]> scale;          // (S+1)/2: the kernel's inverse transform per distance from the centre
  std::unique_ptr<CurvePointPlan[]> plan;  // pointCount
  std::unique_ptr<CurvePointSum[]> sums;   // pointCount
  std::unique_ptr<PackedRealFft> fft;      // D points
};

struct ResponseDisplay : ResponseBuffers {
  HandleTarget handles[graphMaxBands];
};

// The smallest power of two not below n (n >= 1).
int powerOfTwoAtLeast(int n);

// New buffers, transform and point plan for a response of `taps` taps at
// `samplesPerSec`. Throws std::bad_alloc when out of memory; the buffers are
// then empty (size 0).
void resizeResponse(ResponseBuffers &buffers, int taps, int samplesPerSec);
// Swaps `next` in for the display's buffers (`next` gets the old ones) and
// gives the graph its curve length and closing point (1, 0).
void installResponse(ResponseDisplay &display, ResponseBuffers &next, ParamEQLinGraph &graph);
// Copies the L taps of `response` for the display (L as given to resizeResponse).
void publishResponse(ResponseBuffers &display, float const *response, int taps);
// Points 1 .. gridPointCount from the published response.
void rebuildCurve(ResponseBuffers &display, ParamEQLinGraph &graph);
// Handle `band` from its target, for the graph's current client size.
void placeHandle(ResponseDisplay const &display, ParamEQLinGraph &graph, int band);
