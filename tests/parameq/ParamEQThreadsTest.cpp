// The hand-over between the audio thread and the user-interface thread: ticks
// with changing values and Work on one thread; on the other what the window
// side does, rebuilding the curve (Graph), reading the curve and handles as a
// paint does, moving a handle as a drag does and turning the wheel. Under
// ThreadSanitizer (the tsan preset) any unsynchronised access fails the test;
// in every build each read must see a whole curve.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "EqualiserHost.h"

namespace {

// A curve as a paint may draw it: 0 at the left and right ends on the 0 dB line,
// finite points, x never decreasing.
::testing::AssertionResult wholeCurve(ParamEQGraph const &g) {
  if (g.gridPointCount != 150 || g.extraPointCount < 0 || g.extraPointCount > 16)
    return ::testing::AssertionFailure() << "counts " << g.gridPointCount << " " << g.extraPointCount;
  int const last = g.gridPointCount + g.extraPointCount + 1;
  if (g.points[0].x != 0.0f || g.points[0].y != 0.0f) return ::testing::AssertionFailure() << "point 0";
  if (g.points[last].x != 1.0f || g.points[last].y != 0.0f) return ::testing::AssertionFailure() << "closing point";
  for (int p = 1; p < last; ++p) {
    if (!std::isfinite(g.points[p].x) || !std::isfinite(g.points[p].y))
      return ::testing::AssertionFailure() << "point " << p << " not finite";
    if (g.points[p].x < g.points[p - 1].x) return ::testing::AssertionFailure() << "point " << p << " goes back";
  }
  return ::testing::AssertionSuccess();
}

TEST(ParamEQThreads, PaintsSeeWholeCurvesWhileAudioRuns) {
  Equaliser e(8);
  e.setAttribute(0, 4);
  e.command(1);  // a first curve
  // What the window does when it opens: its client size, and the machine sees
  // a window (nothing is ever drawn into it here).
  int stand = 0;
  {
    std::lock_guard<GraphLock> const hold(e.graph().lock);
    e.graph().clientWidth = 398;
    e.graph().clientHeight = 208;
  }
  e.graph().window = &stand;

  std::atomic<bool> done{false}, reading{false};
  std::thread audio([&] {
    while (!reading) std::this_thread::yield();
    std::vector<float> block(2 * 256);
    e.setGlobal(pInertia, 8);
    for (int tick = 0; tick < 200; ++tick) {
      for (int t = 0; t < 8; ++t) {
        e.setTrack(t, pFreq, (tick * 7919 + t * 6007) % 65535);
        e.setTrack(t, pGain, (tick * 31 + t * 17) % 255);
      }
      e.tick();
      for (int b = 0; b < 4; ++b) {
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = float((i * 37 + tick) % 2000) - 1000.0f;
        e.work(block.data(), 256, WM_READWRITE);
      }
    }
    done = true;
  });

  int reads = 0;
  reading = true;
  // A failure stops the reader but not the audio thread, which is joined below.
  bool failed = false;
  while (!done && !failed) {
    e.command(1);
    {
      std::lock_guard<GraphLock> const hold(e.graph().lock);
      if (!wholeCurve(e.graph())) {
        ADD_FAILURE() << "half-written curve at read " << reads;
        failed = true;
      }
      for (HandleRect const &h : e.graph().handles) {
        EXPECT_EQ(h.width, 20) << "read " << reads;
        failed = failed || h.width != 20;
      }
      // A drag moves a handle at once and asks for a repaint.
      e.graph().handles[reads % 8].x += 1;
    }
    e.graph().graphDirty = true;
    // The wheel writes the band's raw Q and type directly.
    EqBand &wheeled = e.band(reads % 8);
    wheeled.rawQ.store((wheeled.rawQ.load() + 1) % 255);
    wheeled.type.store(reads % 3);
    ++reads;
  }
  audio.join();
  EXPECT_GT(reads, 0);
  // With the window open a tick rebuilds the curve on the audio thread.
  e.graph().graphDirty = true;
  e.tick();
  EXPECT_FALSE(e.graph().graphDirty);
  EXPECT_TRUE(wholeCurve(e.graph()));
  e.graph().window = nullptr;
}

}  // namespace
