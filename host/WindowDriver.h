// Acting on a machine's window as the user and the screen do: the stand-in
// desktop's calls on Linux, the real window system on Windows.
#pragma once

#include <filesystem>
#include <string>

#include "Win32.h"

// The newest window that `owner` owns, or null.
HWND ownedWindow(HWND owner);
// The user sizing the window so that its client area becomes width by height
// (held to the window's own limits).
void setClientSize(HWND window, int width, int height);
POINT clientSize(HWND window);
// The window's size with its frame.
POINT outerSize(HWND window);
// A mouse message as the pointer at client point (x, y) causes it: to the
// window holding the capture, else to `window`; a wheel message carries `wheel`
// (120 a notch) and screen coordinates.
void userMouse(HWND window, UINT message, int x, int y, WPARAM buttons, int wheel = 0);
// Delivers the messages that are due, paints included.
void pumpMessages();
// Pumps messages for `seconds`, calling `every` about every 20 ms.
template <class Every>
void pumpFor(double seconds, Every every);
// The window has been asked to repaint and has not yet.
bool repaintPending(HWND window);
// Repaints the whole window now.
void repaintNow(HWND window);
// The picture files GDI+'s own encoders write.
enum class PictureFormat { png, jpeg, bmp, gif, tiff };
// Writes the client area's picture in `format` through GDI+'s encoder; false if that failed.
bool saveClientPicture(HWND window, std::filesystem::path const &file, PictureFormat format);
// Why no window could be opened when the process cannot make one at all: under
// Wine without a display; empty when windows can be made.
std::string windowSystemProblem();

// Shows the windows on the display for a person to use: empty when they are,
// else why not. Windows' own windows always are; the stand-in desktop's need
// an X11 display.
std::string showOnDisplay();
// The windows leave the display again (the stand-in desktop's; Windows' stay).
void stopShowingOnDisplay();
// The window has not been destroyed.
bool windowOpen(HWND window);

void sleepMilliseconds(int milliseconds);

template <class Every>
void pumpFor(double seconds, Every every) {
  for (double waited = 0.0; waited < seconds; waited += 0.02) {
    pumpMessages();
    every();
    sleepMilliseconds(20);
  }
}
