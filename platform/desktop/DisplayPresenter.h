// The stand-in desktop's windows on a real X11 display (inside the desktop
// library): each shown window gets an X window of its client size, showing the
// window's picture as last painted, and the user's pointer, sizing, moving and
// closing there come back through the desktop's own user calls (desktopMouse,
// desktopUserPlace, desktopUserClose). All of it on the user-interface thread.
#pragma once

#include "Desktop.h"

namespace presenter {

// What the display needs to know of a window to show it.
struct Shape {
  std::string title, className;
  RECT outer{};                       // on the screen, frame included
  POINT smallestOuter, largestOuter;  // the sizes the user may give it
  bool toolWindow = false, doubleClicks = false;
  unsigned long parent = 0;  // the X window it shows inside (0: a window of its own)
};

// Opens the display named by DISPLAY; false if there is none.
bool open();
// Closes the display; its windows go with it.
void close();
bool active();
// The display's size; false when none is open.
bool screenSize(int &width, int &height);

// Shows the window (making its X window on first show).
void show(HWND window, Shape const &shape);
void hide(HWND window);
void forget(HWND window);
// The X window showing the window, or 0.
unsigned long displayWindow(HWND window);
// The program placed the window: the X window follows unless it is there.
void place(HWND window, RECT const &outer);
// Puts the window's picture on the display.
void blit(HWND window, GpBitmap *surface);
// Handles every pending event of the display; returns how many it acted on.
int pump();

}  // namespace presenter
