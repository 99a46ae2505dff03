// The hand-over between the audio thread and the user-interface thread with the
// stand-in desktop's windows on an X11 display: the user of the threads test
// (GraphWindowUser.h), whose windows now follow on the display, and between its
// rounds a drag and a move made on the display itself (events sent to the
// window by another client), which reach the window only through the pump
// (desktopPumpEvents). Run on a virtual X server (cmake/with-display.sh);
// under ThreadSanitizer (the tsan preset) any unsynchronised access fails it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Desktop.h"
#include "DisplayClient.h"
#include "EqualiserHost.h"
#include "GraphWindowUser.h"
#include "WholeCurve.h"

namespace {

// Pumps until `done()` holds; false if it does not within 10 s.
template <class Done>
bool pumpUntil(Done done) {
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    desktopPumpEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(ParamEQThreads, WindowOnTheDisplayWhileAudioRuns) {
  ASSERT_TRUE(desktopPresentOnDisplay()) << "no X11 display (run it through cmake/with-display.sh)";
  DisplayClient other;
  ASSERT_TRUE(other.open());
  Equaliser e(8);
  e.setAttribute(0, 4);
  e.setGlobal(pInertia, 8);
  e.tick();
  e.command(1);
  ASSERT_NE(e.graph().window.load(), nullptr);

  AudioPace pace;
  std::thread audio([&] {
    runAudio(e, pace, [&](int tick) {
      if (tick % 5 == 4) e.setAttribute(0, tick % 2 ? 4 : 16);
    });
  });
  WindowUser user(e, pace, wholeCurve);
  int displayDrags = 0;
  for (int r = 0; r < userRounds && user.round(r); ++r) {
    unsigned long const shown = desktopDisplayWindow(user.window());
    ASSERT_NE(shown, 0u) << "round " << r << ": the window is not on the display";
    // Band r % 4 (values the audio thread sends unchanged) dragged on the display.
    int const band = r % stillBands;
    POINT centre{};
    {
      std::lock_guard<GraphLock> const hold(e.graph().lock);
      centre = {e.graph().handles[band].x + handleSize / 2, e.graph().handles[band].y + handleSize / 2};
    }
    std::size_t const logged = e.controlChangeLog().size();
    ASSERT_TRUE(pace.await());
    other.drag(shown, int(centre.x), int(centre.y), 3, -2);
    bool const dragged = pumpUntil([&] { return e.controlChangeLog().size() >= logged + 2; });
    EXPECT_TRUE(dragged) << "round " << r << ": the drag on the display sent nothing";
    if (dragged) {
      std::vector<HostedMachine::ControlChangeRecord> const log = e.controlChangeLog();
      // The band, or a wandering one that lay on top of it just then.
      EXPECT_TRUE(log[logged].track == band || log[logged].track >= stillBands) << log[logged].track;
      EXPECT_EQ(log[logged].param, freqParameter);
      EXPECT_EQ(log[logged + 1].track, log[logged].track);
      EXPECT_EQ(log[logged + 1].param, gainParameter);
      ++displayDrags;
    }
    EXPECT_EQ(desktopCapture(), nullptr) << "the release on the display ends the capture";
    // Moved on the display: the machine tracks where its client area went.
    int const x = 40 + 30 * r, y = 60 + 10 * r;
    ASSERT_TRUE(pace.await());
    other.move(shown, x, y);
    EXPECT_TRUE(pumpUntil([&] {
      std::lock_guard<GraphLock> const hold(e.graph().lock);
      return int(e.graph().clientX) == x && int(e.graph().clientY) == y;
    })) << "round "
        << r << ": the move on the display did not reach the machine";
  }
  pace.stop();
  audio.join();
  EXPECT_EQ(displayDrags, userRounds);
  EXPECT_EQ(user.drags(), user.presses()) << "every press takes a handle";
  desktopPresentOnDisplay(false);
  EXPECT_EQ(desktopDisplayWindow(user.window()), 0u);
}

}  // namespace
