// The hand-over between the audio thread and the user-interface thread: ticks
// with changing values, Work, changes of the track count and of the attribute
// on one thread; on the other the graph window (in the stand-in desktop on
// Linux) pressed, dragged, wheeled, resized, moved, painted, closed and opened
// again, every gesture many times (GraphWindowUser.h). Under ThreadSanitizer
// (the tsan preset) any unsynchronised access fails the test; in every build
// each read must see a whole curve and the window's placement must be tracked.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "EqualiserHost.h"
#include "GraphWindowUser.h"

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

TEST(ParamEQThreads, UserWorksTheWindowWhileAudioRuns) {
  Equaliser e(8);
  e.setAttribute(0, 4);
  e.setGlobal(pInertia, 8);
  e.tick();
  e.command(1);  // a first curve, and the window
  ASSERT_NE(e.graph().window.load(), nullptr);

  AudioPace pace;
  std::thread audio([&] {
    runAudio(e, pace, [&](int tick) {
      if (tick % 7 == 6) e.setNumTracks(e.numTracks() == 8 ? 6 : 8);
      if (tick % 5 == 4) e.setAttribute(0, tick % 2 ? 4 : 16);
    });
  });
  WindowUser user(e, pace, wholeCurve);
  for (int r = 0; r < userRounds && user.round(r); ++r) {
  }
  pace.stop();
  audio.join();
  EXPECT_EQ(user.drags(), user.presses()) << "every press takes a handle";
  // With the window open a tick rebuilds the curve on the audio thread.
  HWND const window = user.window();
  e.graph().graphDirty = true;
  e.tick();
  EXPECT_FALSE(e.graph().graphDirty);
  EXPECT_TRUE(repaintPending(window)) << "the rebuilt curve asks for a paint";
  EXPECT_TRUE(wholeCurve(e.graph()));
}

}  // namespace
