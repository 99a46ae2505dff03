// The stand-in desktop: what the machines' Win32 calls (Win32.h) reach on a
// platform without Windows, and what the stand-in host and the tests use to act
// as the user and the screen.
//
// Windows live off screen unless a program asks for the display
// (desktopPresentOnDisplay): each has an outer rectangle on a virtual screen
// (1024 by 768 unless set), a frame of 4 pixels left, right and bottom and 20 at
// the top (caption and sizing border, as Wine's default theme draws a tool
// window), and a client area backed by a 32-bit ARGB GDI+ bitmap. BeginPaint
// hands out a GDI+ Graphics on that bitmap as the paint HDC (libgdiplus takes a
// Graphics for an HDC). Messages are sent at once to the window procedure, on
// the calling thread; InvalidateRect only marks a window, and
// desktopDispatchPaints sends WM_PAINT to the marked ones, as a message loop
// would. InvalidateRect may be called from any thread; everything else belongs
// to the one thread that acts as the user-interface thread.
#pragma once

#include <string>

#include "Win32.h"

struct GpBitmap;

#define ZANDRIK_DESKTOP_CXX __attribute__((visibility("default")))

using MessageBoxHandler = int (*)(void *owner, char const *text, char const *caption, unsigned style);
// Installs the handler that receives every message box (none: the box returns
// IDOK at once); returns the previous one.
ZANDRIK_DESKTOP_API MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler);

struct DesktopWindowInfo {
  std::string className, title;
  RECT outer{};  // on the screen
  DWORD style = 0, exStyle = 0;
  bool visible = false;
  HWND owner = nullptr;
  int showCommand = -1;  // the last ShowWindow command
  int raised = 0;        // BringWindowToTop calls
};

// The frame around the client area.
constexpr int desktopFrameLeft = 4, desktopFrameTop = 20, desktopFrameRight = 4, desktopFrameBottom = 4;

ZANDRIK_DESKTOP_CXX void desktopSetScreen(int width, int height);
// The newest live window of that class, or null.
ZANDRIK_DESKTOP_CXX HWND desktopFindWindow(char const *className);
// The newest live window that `owner` owns, or null.
ZANDRIK_DESKTOP_CXX HWND desktopOwnedWindow(HWND owner);
ZANDRIK_DESKTOP_CXX bool desktopIsWindow(HWND window);
ZANDRIK_DESKTOP_CXX DesktopWindowInfo desktopWindowInfo(HWND window);
// The client area's picture as last painted (null for no window).
ZANDRIK_DESKTOP_CXX GpBitmap *desktopSurface(HWND window);
ZANDRIK_DESKTOP_CXX bool desktopInvalidated(HWND window);
// Sends WM_PAINT to every window marked by InvalidateRect; returns how many.
ZANDRIK_DESKTOP_CXX int desktopDispatchPaints();
// The system repainting a window: WM_ERASEBKGND, then WM_PAINT.
ZANDRIK_DESKTOP_CXX void desktopRepaint(HWND window);
// The user dragging the sizing border or caption to this outer rectangle: the
// size is held to the window's WM_GETMINMAXINFO limits, then the window moves
// and sizes as MoveWindow does and is repainted whole.
ZANDRIK_DESKTOP_CXX void desktopUserPlace(HWND window, int x, int y, int width, int height);
// The user clicking the close box: WM_CLOSE.
ZANDRIK_DESKTOP_CXX void desktopUserClose(HWND window);
// A mouse message as the pointer at client point (x, y) of `window` causes it,
// sent to the window that has the capture, else to `window`. `buttons` holds
// MK_LBUTTON and MK_RBUTTON for the buttons held; a wheel message carries
// `wheel` (120 per notch) and screen coordinates, the others client coordinates.
ZANDRIK_DESKTOP_CXX void desktopMouse(HWND window, UINT message, int x, int y, WPARAM buttons, int wheel = 0);
ZANDRIK_DESKTOP_CXX HWND desktopCapture();

// Shows every window on the X11 display that DISPLAY names from now on, as well
// as off screen: a shown window gets a real window of its client size, which
// shows its picture after every paint, and the pointer, the window manager's
// sizing, moving and closing there reach the window as the user calls above
// do. False when no display can be opened, or the environment sets
// ZANDRIK_DESKTOP_OFFSCREEN (other than to 0): then windows stay off screen.
// With `present` false, the windows leave the display (and stay off screen).
ZANDRIK_DESKTOP_CXX bool desktopPresentOnDisplay(bool present = true);
// Shows the windows `owner` owns inside the X11 window `parent` from their next
// showing on (0: as windows of their own again): each becomes a child window
// of its client size at the parent's top-left corner, which the other side
// may resize (within the window's size limits, which it carries as its size
// hints) and never moves.
ZANDRIK_DESKTOP_CXX void desktopEmbedOwnedWindows(HWND owner, unsigned long parent);
// The X11 window that shows `window` on the display, or 0.
ZANDRIK_DESKTOP_CXX unsigned long desktopDisplayWindow(HWND window);
// The message pump of the thread that owns the windows: acts on every pending
// event of the display, then sends the due paints (desktopDispatchPaints);
// never waits. Returns how many things it did. Without a display it only
// sends the paints.
ZANDRIK_DESKTOP_CXX int desktopPumpEvents();
