// GraphState: what an equaliser shares with its response window. The owner
// writes the curve and the band handles; the window reads them and writes its
// placement, client size and drag state.
//
// Units: curve points are in plot units, x = log(f / 20 Hz) / log(1000) (0 at
// 20 Hz, 1 at 20 kHz) and y = gain in dB / 30. Point 0 is (0, 0); the curve is
// points 1 .. gridPointCount + extraPointCount and the point after it is (1, 0).
// Handles and the client fields are in client pixels.
//
// `Placement` is the width of the window rectangle and client fields (16-bit in
// the parametric equaliser, 32-bit in the linear-phase one); `PointCapacity` the
// room for curve points.
//
// Threads: the owner rewrites the curve and handles on the audio thread while a
// paint or a drag on the user-interface thread reads or moves them. Both hold
// `lock` for that: the user-interface side waits for it (lock), the audio side
// only tries (try_lock) and, when it is busy, leaves its work for the next tick
// (graphDirty stays set), so audio never waits. `lock` also guards the client
// fields, which the window writes and placing a handle reads. `window` and
// `graphDirty` are atomic and need no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

// A lock that never blocks its try_lock and never allocates or enters the
// kernel: the audio thread may try it, the user-interface thread spins (yielding)
// the few microseconds a curve rebuild takes.
class GraphLock {
 public:
  bool try_lock() { return !held_.load(std::memory_order_relaxed) && !held_.exchange(true, std::memory_order_acquire); }
  void lock() {
    while (!try_lock()) std::this_thread::yield();
  }
  void unlock() { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_{false};
};

struct HandleRect {
  int x, y, width, height;
};

struct CurvePoint {
  float x, y;
};

constexpr int graphMaxBands = 16;
constexpr int handleSize = 20;

// Plot geometry: the plot's top-left corner at client pixel (25, 10), 38 pixels
// narrower and 30 pixels lower than the client area.
constexpr int plotLeft = 25;
constexpr int plotTop = 10;
constexpr int plotWidthMargin = 38;
constexpr int plotHeightMargin = 30;

// The outer window rectangle of a machine that has no saved placement.
constexpr int defaultWindowWidth = 406;
constexpr int defaultWindowHeight = 232;

template <typename Placement, int PointCapacity>
struct GraphState {
  static constexpr int pointCapacity = PointCapacity;

  HandleRect handles[graphMaxBands]{};
  CurvePoint points[PointCapacity]{};
  int gridPointCount = 0;
  int extraPointCount = 0;
  std::atomic<void *> window{nullptr};
  Placement windowX = 0, windowY = 0;
  Placement windowWidth = defaultWindowWidth, windowHeight = defaultWindowHeight;
  Placement clientX = 0, clientY = 0, clientWidth = 0, clientHeight = 0;
  bool reopenOnRestore = false;
  std::atomic<bool> graphDirty{true};
  bool dragging = false;
  int selectedBand = 0;
  GraphLock lock;

  // The state Init starts from (the client fields keep their values).
  void setDefaults(int gridPoints) {
    for (HandleRect &h : handles) h.width = h.height = handleSize;
    points[0] = {0.0f, 0.0f};
    gridPointCount = gridPoints;
    extraPointCount = 0;
    graphDirty = true;
    dragging = false;
    reopenOnRestore = false;
    windowX = windowY = 0;
    windowWidth = defaultWindowWidth;
    windowHeight = defaultWindowHeight;
  }

  int plotWidth() const { return clientWidth - plotWidthMargin; }
  int plotHalfHeight() const { return (clientHeight - plotHeightMargin) / 2; }
  // The closing point (1, 0) after the curve.
  CurvePoint const &closingPoint() const { return points[gridPointCount + extraPointCount + 1]; }
};
