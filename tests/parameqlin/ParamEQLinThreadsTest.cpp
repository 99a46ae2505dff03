// The hand-over between the audio thread and the user-interface thread: ticks
// with changing values, Work, changes of the track count and of the filter
// length (which replace the display buffers) on one thread; on the other the
// graph window (in the stand-in desktop on Linux) pressed, dragged, wheeled,
// resized, moved, painted, closed and opened again, every gesture many times
// (GraphWindowUser.h). Under ThreadSanitizer (the tsan preset) any
// unsynchronised access fails the test; in every build each read must see a
// whole curve and the window's placement must be tracked.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "GraphWindowUser.h"
#include "LinearEqualiserHost.h"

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

TEST(ParamEQLinThreads, UserWorksTheWindowWhileAudioRuns) {
  LinearEqualiser e(8, 10);
  e.setGlobal(pInertia, 8);
  e.tick();
  e.command(1);
  ASSERT_NE(e.graph().window.load(), nullptr);

  AudioPace pace;
  std::thread audio([&] {
    int const lengths[] = {10, 50, 200};
    runAudio(e, pace, [&](int tick) {
      if (tick % 7 == 6) e.setNumTracks(e.numTracks() == 8 ? 5 : 8);
      if (tick % 16 == 15) e.setAttribute(0, lengths[(tick / 16) % 3]);
    });
  });
  WindowUser user(e, pace, wholeCurve);
  for (int r = 0; r < userRounds && user.round(r); ++r) {
  }
  pace.stop();
  audio.join();
  EXPECT_EQ(user.drags(), user.presses()) << "every press takes a handle";
  HWND const window = user.window();
  e.graph().graphDirty = true;
  e.tick();
  EXPECT_FALSE(e.graph().graphDirty) << "a tick with the window open rebuilds the curve";
  EXPECT_TRUE(repaintPending(window)) << "and asks for a paint";
  EXPECT_TRUE(wholeCurve(e.graph()));
}

// The points a paint draws, from (0, 0) to the closing point, as bits.
std::vector<uint32_t> curveOf(ParamEQLinGraph const &g) {
  std::vector<uint32_t> bits(2 * std::size_t(g.gridPointCount + g.extraPointCount + 2));
  std::memcpy(bits.data(), g.points, bits.size() * sizeof(uint32_t));
  return bits;
}

// A paint holds the graph's lock for its whole drawing: a change of the filter
// length on the audio thread returns meanwhile, the paint's curve untouched,
// and the next tick after the paint hands over the new length's curve, the
// one the same change draws when no paint is in the way.
TEST(ParamEQLinThreads, ALengthChangeDoesNotWaitForAPaint) {
  LinearEqualiser e(4, 10), unhindered(4, 10);
  for (LinearEqualiser *m : {&e, &unhindered}) {
    m->setTrack(0, pFreq, 30000);
    m->setTrack(0, pGain, 250);
    m->setTrack(0, pQ, 254);
    m->tick();
  }
  std::vector<uint32_t> const shortCurve = curveOf(e.graph());
  unhindered.setAttribute(0, 200);
  ASSERT_NE(shortCurve, curveOf(unhindered.graph())) << "the lengths draw different curves";

  e.graph().lock.lock();  // the paint
  std::future<void> changed = std::async(std::launch::async, [&] { e.setAttribute(0, 200); });
  bool const returned = changed.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  EXPECT_TRUE(returned) << "the length change waited for the paint";
  EXPECT_EQ(curveOf(e.graph()), shortCurve) << "the paint's curve changed under it";
  e.graph().lock.unlock();
  changed.get();

  e.tick();
  EXPECT_EQ(curveOf(e.graph()), curveOf(unhindered.graph()));
  EXPECT_TRUE(wholeCurve(e.graph()));
}

}  // namespace
