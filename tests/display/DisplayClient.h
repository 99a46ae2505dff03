// Another client of the X11 display: what a person's pointer and window
// manager do to a window, as events the server hands to the window's owner.
// (Xlib's macros stay out of the tests that use it.)
#pragma once

struct _XDisplay;

class DisplayClient {
 public:
  DisplayClient();
  ~DisplayClient();
  DisplayClient(DisplayClient const &) = delete;
  DisplayClient &operator=(DisplayClient const &) = delete;
  bool open() const { return display_ != nullptr; }

  // The left button pressed at (x, y) of the window, the pointer moved by
  // (dx, dy) with it held, released there; sent as a pointer's events.
  void drag(unsigned long window, int x, int y, int dx, int dy);
  // The window's client area moved to (x, y) on the screen.
  void move(unsigned long window, int x, int y);

 private:
  void button(unsigned long window, bool press, int x, int y);
  _XDisplay *display_;
  unsigned long time_ = 0;  // the server time the events carry, in ms
};
