// The two threads of an equaliser's threads test: the host's audio thread
// ticking and working the machine, and a user on the user-interface thread who
// presses, drags and wheels the handles and moves, resizes, paints, closes and
// reopens the graph window meanwhile.
//
// What ThreadSanitizer can see: it reports two accesses that no synchronisation
// orders. An unlocked access to the graph on the user-interface thread is
// unordered with an access of the audio thread only if that one came after the
// user-interface thread's last hold of the lock and before its next. So before
// each gesture the user waits until the audio thread has put two more graph
// updates through (AudioPace), which puts one whole update inside that gap.
// The wait is made of relaxed atomics, which order nothing; the only thing left
// to order the threads' accesses is the machine's own hand-over. Nothing between
// a wait and its gesture may synchronise with the audio thread either: no
// pumping of messages, for one, since the stand-in desktop reads the mark that
// the audio thread's InvalidateRect leaves with acquire ordering. (What the
// audio thread never touches, such as the window's position, needs no
// hand-over, and no test can find one missing.)
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "GraphWindow.h"
#include "WindowDriver.h"

class AudioPace {
 public:
  // Audio thread: a tick's graph update (handles placed, curve handed over) went through.
  void updated() { updates_.fetch_add(1, std::memory_order_relaxed); }
  bool stopped() const { return stop_.load(std::memory_order_relaxed); }
  // User-interface thread: the user is done; join the audio thread next.
  void stop() { stop_.store(true, std::memory_order_relaxed); }
  // User-interface thread: waits for two more updates (one of them wholly
  // after the call); false if they do not come within 20 s.
  bool await() const {
    int const from = updates_.load(std::memory_order_relaxed);
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (updates_.load(std::memory_order_relaxed) < from + 2) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

 private:
  std::atomic<int> updates_{0};
  std::atomic<bool> stop_{false};
};

// Delivers the messages that are due, paints included, without chasing the
// audio thread: on Windows at most a few (every tick asks for a paint again,
// so the queue need not run dry), in the stand-in desktop one pass.
inline void pumpSome() {
#ifdef _WIN32
  MSG message;
  for (int n = 0; n < 16 && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE); ++n) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
#else
  pumpMessages();
#endif
}

// Rounds of the user's gestures: twelve, or under Windows three (one of each
// way of reopening), since there closing a window costs about two seconds
// under Wine and the stand-in desktop's runs are the ones ThreadSanitizer
// watches.
#ifdef _WIN32
constexpr int userRounds = 3;
#else
constexpr int userRounds = 12;
#endif

// The bands whose values the audio thread sends again unchanged at every tick,
// so that their handles stay where a press finds them; the others wander.
constexpr int stillBands = 4;

// The audio thread until the user stops: per tick, `extra(tick)` (the machine's
// own calls between ticks: attributes, track counts), Freq and Gain for every
// band, the tick, and two blocks of Work.
template <class Host, class Extra>
void runAudio(Host &host, AudioPace &pace, Extra extra) {
  std::vector<float> block(2 * 256);
  for (int tick = 0; !pace.stopped(); ++tick) {
    extra(tick);
    for (int t = 0; t < host.numTracks(); ++t) {
      bool const still = t < stillBands;
      host.setTrack(t, freqParameter, still ? 16000 + 12000 * t : (tick * 7919 + t * 6007) % 65535);
      host.setTrack(t, gainParameter, still ? 80 + 30 * t : (tick * 31 + t * 17) % 255);
    }
    host.tick();
    // Every tick moves every handle, so none left waiting means this tick's update went through.
    if (host.eq().handlesToPlace == 0) pace.updated();
    for (int b = 0; b < 2; ++b) {
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = float((i * 37 + std::size_t(tick)) % 2000) - 1000.0f;
      host.work(block.data(), 256, WM_READWRITE);
    }
  }
}

// The user. `whole(graph)` judges a curve as a paint may draw it.
template <class Host, class Whole>
class WindowUser {
 public:
  WindowUser(Host &host, AudioPace &pace, Whole whole) : host_(host), pace_(pace), whole_(whole) {
    POINT const client = clientSize(window());
    {
      std::lock_guard<GraphLock> const hold(host_.graph().lock);
      frameWidth_ = int(host_.graph().windowWidth) - int(client.x);
      frameHeight_ = int(host_.graph().windowHeight) - int(client.y);
    }
    // The still bands' handles where the audio thread's first values put them.
    if (!pace_.await()) ADD_FAILURE() << "the audio thread put no graph update through for 20 s";
  }

  HWND window() const { return static_cast<HWND>(host_.graph().window.load()); }
  int presses() const { return presses_; }
  int drags() const { return drags_; }

  // One round of every gesture; `r` picks the handle, the sizes, places and
  // directions, and how the window is reopened. False once a check failed.
  bool round(int r) {
    int const band = r % stillBands;
    POINT at{};
    if (!look(band, at)) return false;
    if (!pace_.await()) return stalled();
    userMouse(window(), WM_LBUTTONDOWN, int(at.x), int(at.y), MK_LBUTTON);
    ++presses_;
    drags_ += host_.graph().dragging ? 1 : 0;  // only this thread writes it
    for (int k = 0; k < 3; ++k) {
      if (!pace_.await()) return stalled();
      at.x += k == 1 ? -4 : 2;
      at.y += k == 1 ? 3 : -1;
      userMouse(window(), WM_MOUSEMOVE, int(at.x), int(at.y), MK_LBUTTON);
    }
    userMouse(window(), WM_LBUTTONUP, int(at.x), int(at.y), 0);
    if (!pace_.await()) return stalled();
    // Q up and down, or the type with the right button held.
    userMouse(window(), WM_MOUSEWHEEL, int(at.x), int(at.y), r % 3 == 2 ? MK_RBUTTON : 0, r % 4 < 2 ? 120 : -120);
    if (!pace_.await()) return stalled();
    static constexpr POINT sizes[] = {{450, 260}, {592, 376}, {292, 176}, {398, 208}};
    setClientSize(window(), int(sizes[r % 4].x), int(sizes[r % 4].y));
    if (!placementTracked("resize")) return false;
    if (!pace_.await()) return stalled();
    static constexpr POINT places[] = {{30, 40}, {400, 300}, {0, 0}, {210, 120}};
    {
      int width = 0, height = 0;
      {
        std::lock_guard<GraphLock> const hold(host_.graph().lock);
        width = int(host_.graph().windowWidth);
        height = int(host_.graph().windowHeight);
      }
      MoveWindow(window(), int(places[r % 4].x), int(places[r % 4].y), width, height, 1);
    }
    if (!placementTracked("move")) return false;
    repaintNow(window());
    pumpSome();
    if (!pace_.await()) return stalled();
    if (!reopen(r)) return stalled();
    if (!placementTracked("reopen")) return false;
    pumpSome();
    return true;
  }

 private:
  bool stalled() {
    ADD_FAILURE() << "the audio thread put no graph update through for 20 s";
    return false;
  }

  // The curve and handles as a paint would read them, and where band's handle is.
  bool look(int band, POINT &centre) {
    std::lock_guard<GraphLock> const hold(host_.graph().lock);
    auto const &g = host_.graph();
    if (::testing::AssertionResult const whole = whole_(g); !whole) {
      ADD_FAILURE() << "half-written curve at press " << presses_ << ": " << whole.message();
      return false;
    }
    for (HandleRect const &h : g.handles)
      if (h.width != handleSize || h.height != handleSize) {
        ADD_FAILURE() << "a handle of " << h.width << " by " << h.height << " at press " << presses_;
        return false;
      }
    centre = {g.handles[band].x + handleSize / 2, g.handles[band].y + handleSize / 2};
    return true;
  }

  // Close and open again, three ways: hidden and restored by the host,
  // hidden and opened by the Graph command, or brought back while open.
  // False if the audio thread stalled meanwhile.
  bool reopen(int r) {
    if (r % 3 == 2) {
      host_.command(1);
      return true;
    }
    host_.extension()->hideWindows(true);
    bool const awaited = pace_.await();
    if (r % 3 == 0)
      host_.extension()->hideWindows(false);
    else
      host_.command(1);
    return awaited;
  }

  // The placement the machine tracks agrees with the window's: the client size
  // and origin, and the outer size around it by an unchanged frame.
  bool placementTracked(char const *after) {
    HWND const w = window();
    if (!w) {
      ADD_FAILURE() << "no window after the " << after << " of press " << presses_;
      return false;
    }
    POINT const client = clientSize(w);
    POINT origin{0, 0};
    ClientToScreen(w, &origin);
    std::lock_guard<GraphLock> const hold(host_.graph().lock);
    auto const &g = host_.graph();
    if (int(g.clientWidth) == client.x && int(g.clientHeight) == client.y && int(g.clientX) == origin.x &&
        int(g.clientY) == origin.y && int(g.windowWidth) - client.x == frameWidth_ &&
        int(g.windowHeight) - client.y == frameHeight_)
      return true;
    ADD_FAILURE() << "after the " << after << " of press " << presses_ << " the window's client area is " << client.x
                  << " by " << client.y << " at (" << origin.x << ", " << origin.y << "), the machine's "
                  << g.clientWidth << " by " << g.clientHeight << " at (" << g.clientX << ", " << g.clientY << ") in "
                  << g.windowWidth << " by " << g.windowHeight;
    return false;
  }

  Host &host_;
  AudioPace &pace_;
  Whole whole_;
  int frameWidth_ = 0, frameHeight_ = 0;
  int presses_ = 0, drags_ = 0;
};
