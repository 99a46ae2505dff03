// The hand-over between the audio thread and the user-interface thread: ticks
// with gliding values, Work and changes of the filter length (which replace
// the display buffers) on one thread; on the other the graph window (in the
// stand-in desktop on Linux), rebuilt (Graph), painted, dragged and wheeled. Under ThreadSanitizer
// (the tsan preset) any unsynchronised access fails the test; in every build
// each read must see a whole curve.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "LinearEqualiserHost.h"
#include "WindowDriver.h"

namespace {

using namespace lin;

// A curve as a paint may draw it: one of the lengths the filter lengths give,
// the closing point on the 0 dB line, x finite and rising, no NaN (y = -inf is a
// whole curve's bin that a stack of low- or high-pass bands took to zero).
::testing::AssertionResult wholeCurve(ParamEQLinGraph const &g) {
  int const n = g.gridPointCount;
  if (n != 255 && n != 2047 && n != 2048) return ::testing::AssertionFailure() << "count " << n;
  if (g.points[0].x != 0.0f || g.points[0].y != 0.0f) return ::testing::AssertionFailure() << "point 0";
  if (g.points[n + 1].x != 1.0f || g.points[n + 1].y != 0.0f) return ::testing::AssertionFailure() << "closing point";
  for (int p = 1; p <= n; ++p) {
    if (!std::isfinite(g.points[p].x) || std::isnan(g.points[p].y))
      return ::testing::AssertionFailure() << "point " << p << " is (" << g.points[p].x << ", " << g.points[p].y << ")";
    if (p > 1 && g.points[p].x <= g.points[p - 1].x)
      return ::testing::AssertionFailure() << "point " << p << " goes back";
  }
  return ::testing::AssertionSuccess();
}

TEST(ParamEQLinThreads, PaintsSeeWholeCurvesWhileAudioRuns) {
  LinearEqualiser e(8, 10);
  e.tick();
  e.command(1);
  HWND const window = static_cast<HWND>(e.graph().window.load());
  ASSERT_NE(window, nullptr);

  std::atomic<bool> done{false}, reading{false};
  std::thread audio([&] {
    while (!reading) std::this_thread::yield();
    std::vector<float> block(2 * 256);
    e.setGlobal(pInertia, 8);
    int const lengths[] = {10, 50, 200};
    for (int tick = 0; tick < 120; ++tick) {
      if (tick % 40 == 39) e.setAttribute(0, lengths[(tick / 40) % 3]);
      for (int t = 0; t < 8; ++t) {
        e.setTrack(t, pFreq, (tick * 7919 + t * 6007) % 65535);
        e.setTrack(t, pGain, (tick * 31 + t * 17) % 255);
      }
      e.tick();
      for (int b = 0; b < 4; ++b) {
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = float((i * 37 + std::size_t(tick)) % 2000) - 1000.0f;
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
    userMouse(window, WM_MOUSEMOVE, cx - 2, cy + 3, MK_LBUTTON);
    userMouse(window, WM_LBUTTONUP, cx - 2, cy + 3, 0);
    userMouse(window, WM_MOUSEWHEEL, cx - 2, cy + 3, reads % 2 ? MK_RBUTTON : 0, -120);
    ++reads;
  }
  audio.join();
  EXPECT_GT(reads, 0);
  e.graph().graphDirty = true;
  e.tick();
  EXPECT_FALSE(e.graph().graphDirty) << "a tick with the window open rebuilds the curve";
  EXPECT_TRUE(repaintPending(window)) << "and asks for a paint";
  EXPECT_TRUE(wholeCurve(e.graph()));
}

}  // namespace
