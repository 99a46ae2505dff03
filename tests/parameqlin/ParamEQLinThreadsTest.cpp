// The hand-over between the audio thread and the user-interface thread: ticks
// with gliding values, Work and changes of the filter length (which replace
// the display buffers) on one thread; on the other what the window side does:
// rebuilding the curve (Graph), reading the curve and handles as a paint does,
// moving a handle as a drag does and turning the wheel. Under ThreadSanitizer
// (the tsan preset) any unsynchronised access fails the test; in every build
// each read must see a whole curve.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "LinearEqualiserHost.h"

namespace {

using namespace lin;

// A curve as a paint may draw it: one of the lengths the filter lengths give,
// the closing point on the 0 dB line, finite points, x rising.
::testing::AssertionResult wholeCurve(ParamEQLinGraph const &g) {
  int const n = g.gridPointCount;
  if (n != 255 && n != 2047 && n != 2048) return ::testing::AssertionFailure() << "count " << n;
  if (g.points[0].x != 0.0f || g.points[0].y != 0.0f) return ::testing::AssertionFailure() << "point 0";
  if (g.points[n + 1].x != 1.0f || g.points[n + 1].y != 0.0f) return ::testing::AssertionFailure() << "closing point";
  for (int p = 1; p <= n; ++p) {
    if (!std::isfinite(g.points[p].x) || !std::isfinite(g.points[p].y))
      return ::testing::AssertionFailure() << "point " << p << " not finite";
    if (p > 1 && g.points[p].x <= g.points[p - 1].x) return ::testing::AssertionFailure() << "point " << p << " goes back";
  }
  return ::testing::AssertionSuccess();
}

TEST(ParamEQLinThreads, PaintsSeeWholeCurvesWhileAudioRuns) {
  LinearEqualiser e(8, 10);
  e.command(1);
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
      e.graph().handles[reads % 8].x += 1;
    }
    e.graph().graphDirty = true;
    int const band = reads % e.eq().numBands.load();
    e.eq().rawQ[band].store((e.eq().rawQ[band].load() + 1) % 255);
    e.eq().type[band].store(reads % 5);
    ++reads;
  }
  audio.join();
  EXPECT_GT(reads, 0);
  e.graph().graphDirty = true;
  e.tick();
  EXPECT_FALSE(e.graph().graphDirty) << "a tick with the window open rebuilds the curve";
  EXPECT_TRUE(wholeCurve(e.graph()));
  e.graph().window = nullptr;
}

}  // namespace
