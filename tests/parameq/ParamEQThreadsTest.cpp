// The hand-over between the audio thread and the user-interface thread: ticks
// with changing values, Work, changes of the track count and of the attribute
// on one thread; on the other the graph window (in the stand-in desktop on
// Linux) pressed, dragged, wheeled, resized, moved, painted, closed and opened
// again, every gesture many times (GraphWindowUser.h). Under ThreadSanitizer
// (the tsan preset) any unsynchronised access fails the test; in every build
// each read must see a whole curve and the window's placement must be tracked.
#include <gtest/gtest.h>

#include <thread>

#include "EqualiserHost.h"
#include "GraphWindowUser.h"
#include "WholeCurve.h"

namespace {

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
