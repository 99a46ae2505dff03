// The hand-over between the audio thread and the user-interface thread: ticks
// with changing values and Work on one thread; on the other the graph window (in
// the stand-in desktop on Linux), rebuilt (Graph), painted, dragged and wheeled. Under
// ThreadSanitizer (the tsan preset) any unsynchronised access fails the test;
// in every build each read must see a whole curve.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "EqualiserHost.h"
#include "WindowDriver.h"

namespace {

// A curve as a paint may draw it: 0 at the left and right ends on the 0 dB line,
// x finite and never decreasing, no NaN. A torn curve breaks the counts, the ends
// or the order. Two things a whole curve may show: y = -inf where a stack of
// low- or high-pass bands (the wheel steps types) underflows the single-precision
// product, and an extra point one rounding below the grid point before it when a
// band sits on a grid frequency (the two x come from different formulas).
::testing::AssertionResult wholeCurve(ParamEQGraph const &g) {
  if (g.gridPointCount != 150 || g.extraPointCount < 0 || g.extraPointCount > 16)
    return ::testing::AssertionFailure() << "counts " << g.gridPointCount << " " << g.extraPointCount;
  int const last = g.gridPointCount + g.extraPointCount + 1;
  if (g.points[0].x != 0.0f || g.points[0].y != 0.0f) return ::testing::AssertionFailure() << "point 0";
  if (g.points[last].x != 1.0f || g.points[last].y != 0.0f) return ::testing::AssertionFailure() << "closing point";
  for (int p = 1; p < last; ++p) {
    if (!std::isfinite(g.points[p].x) || std::isnan(g.points[p].y))
      return ::testing::AssertionFailure() << "point " << p << " is (" << g.points[p].x << ", " << g.points[p].y << ")";
    if (g.points[p].x < g.points[p - 1].x - 1e-6f)
      return ::testing::AssertionFailure() << "point " << p << " goes back";
  }
  return ::testing::AssertionSuccess();
}

TEST(ParamEQThreads, PaintsSeeWholeCurvesWhileAudioRuns) {
  Equaliser e(8);
  e.setAttribute(0, 4);
  e.tick();
  e.command(1);  // a first curve, and the window
  HWND const window = static_cast<HWND>(e.graph().window.load());
  ASSERT_NE(window, nullptr);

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
    HandleRect h{};
    {
      std::lock_guard<GraphLock> const hold(e.graph().lock);
      if (::testing::AssertionResult const whole = wholeCurve(e.graph()); !whole) {
        ADD_FAILURE() << "half-written curve at read " << reads << ": " << whole.message();
        failed = true;
      }
      for (HandleRect const &r : e.graph().handles) {
        EXPECT_EQ(r.width, 20) << "read " << reads;
        failed = failed || r.width != 20;
      }
      h = e.graph().handles[reads % 8];
    }
    pumpMessages();
    repaintNow(window);
    // A drag from the handle's centre, then the wheel over where it went.
    int const cx = h.x + 10, cy = h.y + 10;
    userMouse(window, WM_LBUTTONDOWN, cx, cy, MK_LBUTTON);
    userMouse(window, WM_MOUSEMOVE, cx + 3, cy - 2, MK_LBUTTON);
    userMouse(window, WM_LBUTTONUP, cx + 3, cy - 2, 0);
    userMouse(window, WM_MOUSEWHEEL, cx + 3, cy - 2, reads % 2 ? MK_RBUTTON : 0, 120);
    ++reads;
  }
  audio.join();
  EXPECT_GT(reads, 0);
  // With the window open a tick rebuilds the curve on the audio thread.
  e.graph().graphDirty = true;
  e.tick();
  EXPECT_FALSE(e.graph().graphDirty);
  EXPECT_TRUE(repaintPending(window)) << "the rebuilt curve asks for a paint";
  EXPECT_TRUE(wholeCurve(e.graph()));
}

}  // namespace
