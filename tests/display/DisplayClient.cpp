/*
 * Plays left-button drags and window moves into a window named by its id, over an Xlib connection
 * of its own. A drag is a press, one motion and a release stamped from one running clock. Both
 * public operations end in XSync, so the server has processed their requests on return. Callers
 * check open() first, because drag and move use the connection unchecked.
 */
#include "DisplayClient.h"

#include <X11/Xlib.h>

DisplayClient::DisplayClient() : display_(XOpenDisplay(nullptr)) {}

DisplayClient::~DisplayClient() {
  if (display_) XCloseDisplay(display_);
}

void DisplayClient::button(unsigned long window, bool press, int x, int y) {
  time_ += press ? 1000 : 100;  // a second between drags: never a double click
  XEvent e{};
  // The state mask tells which buttons were down just before the event, so a press carries none
  // and a release carries Button1Mask.
  e.xbutton = {press ? ButtonPress : ButtonRelease,
               0,
               True,
               display_,
               window,
               DefaultRootWindow(display_),
               None,
               time_,
               x,
               y,
               0,
               0,
               press ? 0u : unsigned(Button1Mask),
               Button1,
               True};
  XSendEvent(display_, window, False, press ? ButtonPressMask : ButtonReleaseMask, &e);
}

void DisplayClient::drag(unsigned long window, int x, int y, int dx, int dy) {
  button(window, true, x, y);
  XEvent motion{};
  // Stamped between press and release: a first drag runs at 1000, 1050 and 1100 ms.
  motion.xmotion = {MotionNotify,
                    0,
                    True,
                    display_,
                    window,
                    DefaultRootWindow(display_),
                    None,
                    time_ + 50,
                    x + dx,
                    y + dy,
                    0,
                    0,
                    Button1Mask,
                    NotifyNormal,
                    True};
  XSendEvent(display_, window, False, PointerMotionMask, &motion);
  button(window, false, x + dx, y + dy);
  XSync(display_, False);
}

void DisplayClient::move(unsigned long window, int x, int y) {
  XMoveWindow(display_, window, x, y);
  XSync(display_, False);
}
