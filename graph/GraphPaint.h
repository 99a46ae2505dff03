// The graph window's picture and the values its mouse gestures stand for; free
// of any machine type, so both equalisers share one copy.
#pragma once

#include "GraphState.h"
#include "Win32.h"

// One paint's view of a graph state, taken under its lock.
struct GraphPicture {
  int clientWidth = 0, clientHeight = 0;
  CurvePoint const *points = nullptr;
  int curvePoints = 0;  // gridPointCount + extraPointCount
  HandleRect const *handles = nullptr;
  int bands = 0;
  int const *types = nullptr;   // per band, 0..4
  float curvePenPixels = 1.0f;  // the curve pen's width in device pixels
};

// Paints the picture double-buffered onto `dc` (a paint device from BeginPaint).
// Draws everything but the text when there is no sans-serif font family.
void paintGraph(HDC dc, GraphPicture const &picture);

// The process's font family: GDI+'s generic sans-serif one, else the first of a
// few common sans-serif families that exists; made on first success and kept,
// null while GDI+ has none of them.
struct GpFontFamily;
GpFontFamily *graphFontFamily();

// The "Freq" and "Gain" raw values for a handle whose corner is at (x, y) in a
// client area of the given size, limited to the parameters' ranges.
int dragFrequencyValue(int handleX, int clientWidth, int minValue, int maxValue);
int dragGainValue(int handleY, int clientHeight, int minValue, int maxValue);
