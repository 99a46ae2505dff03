/*
 * Mirrors the desktop's windows as X11 windows and feeds what the user does there back into the
 * desktop. The desktop calls show, place, blit, hide and forget, which do nothing until open() has
 * succeeded; pump() reads the X11 events and turns them into desktopMouse, desktopUserPlace and
 * desktopUserClose. Those calls can come back into place() or forget() before they return, so
 * records are updated before the desktop is called. The list of shown windows links a handle to
 * its X11 id and to the last known client geometry, which keeps the two sides from answering each
 * other endlessly.
 */
#include "DisplayPresenter.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <list>
#include <vector>

#include "GdiPlusFlat.h"

namespace presenter {
namespace {

// Windows' defaults: a second press within 500 ms and 4 by 4 pixels around the
// first is a double click.
constexpr unsigned long doubleClickMilliseconds = 500;
constexpr int doubleClickHalfBox = 2;
constexpr int wheelNotch = 120;

// Made at the first show and kept while the window is hidden, until forget, close or a destruction
// from outside removes it.
struct Shown {
  HWND window = nullptr;
  ::Window id = 0;
  int x = 0, y = 0, width = 0, height = 0;  // the client area on the screen, as last known
  unsigned long pushed = 0;                 // the serial of the last geometry the program pushed
  bool doubleClicks = false;                // the window class asks for double clicks
  bool embedded = false;                    // a child of another program's window, which sizes it
};

// Null while the presenter is closed; the public functions test it before they use the connection.
Display *display = nullptr;
std::list<Shown> shown;
Atom protocols = 0, deleteWindow = 0, windowType = 0, utilityType = 0, netName = 0, utf8 = 0;
XErrorHandler previousHandler = nullptr;

// The left press a second one may complete to a double click. The empty state matches no window,
// since its handle is null.
struct LastPress {
  HWND window = nullptr;
  unsigned int button = 0;
  Time time = 0;
  int x = 0, y = 0;  // on the screen
} lastPress;

// A window the other side already destroyed is no error of ours: requests on
// it fail, the rest goes to the handler that was there before.
int ignoreGoneWindows(Display *on, XErrorEvent *error) {
  // X11 reports errors later than the request that caused them, so no caller can check for them in
  // place. Xlib's default handler would end the program over a window that has just gone.
  if (on == display && (error->error_code == BadWindow || error->error_code == BadDrawable)) return 0;
  return previousHandler ? previousHandler(on, error) : 0;
}

Shown *byWindow(HWND window) {
  for (Shown &s : shown)
    if (s.window == window) return &s;
  return nullptr;
}

Shown *byId(::Window id) {
  for (Shown &s : shown)
    if (s.id == id) return &s;
  return nullptr;
}

// X11 gives the state from before the event: a press does not yet include its own button, and a
// release still does. The callers add or remove that bit. The middle button is left out.
WPARAM buttonsHeld(unsigned int state) {
  return ((state & Button1Mask) ? MK_LBUTTON : 0) | ((state & Button3Mask) ? MK_RBUTTON : 0);
}

// Takes the frame off the outer rectangle: (100, 100) to (308, 224) gives the client area 200 by
// 100 at (104, 120). Sizes are at least 1, because X11 refuses a window with a zero side.
void clientGeometry(RECT const &outer, int &x, int &y, int &width, int &height) {
  x = int(outer.left) + desktopFrameLeft;
  y = int(outer.top) + desktopFrameTop;
  width = std::max(1, int(outer.right - outer.left) - desktopFrameLeft - desktopFrameRight);
  height = std::max(1, int(outer.bottom - outer.top) - desktopFrameTop - desktopFrameBottom);
}

void setSizeHints(::Window id, Shape const &shape, int x, int y, int width, int height) {
  XSizeHints *hints = XAllocSizeHints();
  hints->flags = USPosition | PPosition | PMinSize | PMaxSize | PWinGravity;
  // An embedding host (suil) reads the size the child asks for from here.
  if (shape.parent) hints->flags |= PBaseSize;
  // Takes effect only with PBaseSize, which is set for an embedded window alone.
  hints->base_width = width;
  hints->base_height = height;
  hints->x = x;
  hints->y = y;
  // The limits arrive as outer sizes and the hints want client sizes: a smallest outer size of 208
  // by 124 becomes 200 by 100. The maximum is never let below the minimum.
  hints->min_width = std::max(1, int(shape.smallestOuter.x) - desktopFrameLeft - desktopFrameRight);
  hints->min_height = std::max(1, int(shape.smallestOuter.y) - desktopFrameTop - desktopFrameBottom);
  hints->max_width = std::max(hints->min_width, int(shape.largestOuter.x) - desktopFrameLeft - desktopFrameRight);
  hints->max_height = std::max(hints->min_height, int(shape.largestOuter.y) - desktopFrameTop - desktopFrameBottom);
  hints->win_gravity = StaticGravity;  // the position is the client area's
  XSetWMNormalHints(display, id, hints);
  XFree(hints);
}

void make(HWND window, Shape const &shape) {
  int x = 0, y = 0, width = 0, height = 0;
  clientGeometry(shape.outer, x, y, width, height);
  bool const embedded = shape.parent != 0;
  int const screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  // Without a background the server does not clear exposed parts first, which would flicker before
  // the blit.
  attributes.background_pixmap = None;
  // Keeps the old picture at the top left during a resize until the next blit; the X11 default
  // would discard it.
  attributes.bit_gravity = NorthWestGravity;
  // StructureNotifyMask brings both ConfigureNotify and DestroyNotify, on which the sizing and the
  // closing from outside rest.
  attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask;
  ::Window const id =
      XCreateWindow(display, embedded ? ::Window(shape.parent) : RootWindow(display, screen), embedded ? 0 : x,
                    embedded ? 0 : y, unsigned(width), unsigned(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                    CWBackPixmap | CWBitGravity | CWEventMask, &attributes);
  XStoreName(display, id, shape.title.c_str());
  // The title is set a second time as UTF-8, which current window managers prefer to the older
  // property that XStoreName writes.
  XChangeProperty(display, id, netName, utf8, 8, PropModeReplace,
                  reinterpret_cast<unsigned char const *>(shape.title.data()), int(shape.title.size()));
  XClassHint classHint{const_cast<char *>(shape.className.c_str()), const_cast<char *>(shape.className.c_str())};
  XSetClassHint(display, id, &classHint);
  // Makes the window manager send a message when the close box is clicked, instead of cutting the
  // program's connection.
  XSetWMProtocols(display, id, &deleteWindow, 1);
  // An embedded window is not handled by the window manager, so a window type would have no use.
  if (shape.toolWindow && !embedded)
    XChangeProperty(display, id, windowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char const *>(&utilityType), 1);
  setSizeHints(id, shape, x, y, width, height);
  // Starts with a serial of 0, so configured() accepts events from the beginning.
  shown.push_back({window, id, x, y, width, height, 0, shape.doubleClicks, embedded});
}

// The client area's position on the screen (a window manager's frame may hold it).
bool rootPosition(::Window id, int &x, int &y) {
  ::Window child = 0;
  // The coordinates in a ConfigureNotify may be relative to a window manager's frame, so the
  // server is asked instead. A zero result, as for a window already gone, leaves the caller to
  // drop the event.
  return XTranslateCoordinates(display, id, DefaultRootWindow(display), 0, 0, &x, &y, &child) != 0;
}

// Takes over a size or position given from outside and passes it to the desktop as a user's drag.
void configured(XConfigureEvent const &e) {
  Shown *s = byId(e.window);
  // Events from before the program's last placement describe a place it left.
  if (!s || e.serial < s->pushed) return;
  int x = s->x, y = s->y;
  // An embedded window stays where the desktop placed it: only its size follows.
  if (!s->embedded && !rootPosition(e.window, x, y)) return;
  // Stops the echo of the program's own placement, whose geometry place() has already recorded.
  if (x == s->x && y == s->y && e.width == s->width && e.height == s->height) return;
  // Recorded before the desktop is told, because desktopUserPlace comes back into place(), which
  // then finds nothing changed. If the limits held the size, it does find a difference and pushes
  // the allowed size: a drag to 150 wide with a minimum of 200 is set back to 200.
  s->x = x, s->y = y, s->width = e.width, s->height = e.height;
  // Puts the frame back on: a client area of 200 by 100 at (104, 120) becomes an outer rectangle
  // of 208 by 124 at (100, 100).
  desktopUserPlace(s->window, x - desktopFrameLeft, y - desktopFrameTop, e.width + desktopFrameLeft + desktopFrameRight,
                   e.height + desktopFrameTop + desktopFrameBottom);
}

void pressed(XButtonEvent const &e, HWND window, bool doubleClicks) {
  WPARAM const held = buttonsHeld(e.state);
  // X11 reports the wheel as presses of buttons 4 (up) and 5 (down), one for each notch. Their
  // releases fall through released() without effect.
  if (e.button == Button4 || e.button == Button5) {
    desktopMouse(window, WM_MOUSEWHEEL, e.x, e.y, held, e.button == Button4 ? wheelNotch : -wheelNotch);
    return;
  }
  if (e.button == Button3) {
    desktopMouse(window, WM_RBUTTONDOWN, e.x, e.y, held | MK_RBUTTON);
    return;
  }
  if (e.button != Button1) return;
  // Presses at 1000, 1400 and 1700 ms on one spot give down, double click, down, since the double
  // click empties the record; a fourth at 1900 ms pairs with the third. The record is written
  // before the message goes out, so a procedure that destroys the window still has it cleared by
  // forget().
  bool const twice = doubleClicks && lastPress.window == window && lastPress.button == e.button &&
                     e.time - lastPress.time <= doubleClickMilliseconds &&
                     std::abs(e.x_root - lastPress.x) <= doubleClickHalfBox &&
                     std::abs(e.y_root - lastPress.y) <= doubleClickHalfBox;
  // A third press starts over, as on Windows.
  lastPress = twice ? LastPress{} : LastPress{window, e.button, e.time, e.x_root, e.y_root};
  desktopMouse(window, twice ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, e.x, e.y, held | MK_LBUTTON);
}

void released(XButtonEvent const &e, HWND window) {
  if (e.button == Button1)
    desktopMouse(window, WM_LBUTTONUP, e.x, e.y, buttonsHeld(e.state) & ~MK_LBUTTON);
  else if (e.button == Button3)
    desktopMouse(window, WM_RBUTTONUP, e.x, e.y, buttonsHeld(e.state) & ~MK_RBUTTON);
}

// Acts on one event; false for one that concerned none of the windows.
bool handle(XEvent &e) {
  Shown const *s = byId(e.xany.window);
  if (!s) return false;
  // Copied out of the record, because a procedure called below may destroy its window and with it
  // the record.
  HWND const window = s->window;
  bool const doubleClicks = s->doubleClicks;
  switch (e.type) {
    case Expose:
      // Exposures come in a series that counts down to 0, and one blit of the whole picture after
      // the last is enough. The stored bitmap is used, so the program is not asked to paint.
      if (e.xexpose.count == 0) blit(window, desktopSurface(window));
      return true;
    case ConfigureNotify: configured(e.xconfigure); return true;
    case ButtonPress: pressed(e.xbutton, window, doubleClicks); return true;
    case ButtonRelease: released(e.xbutton, window); return true;
    case MotionNotify:
      desktopMouse(window, WM_MOUSEMOVE, e.xmotion.x, e.xmotion.y, buttonsHeld(e.xmotion.state));
      return true;
    case ClientMessage:
      // Other client messages are left alone and not counted as handled.
      if (e.xclient.message_type != protocols || Atom(e.xclient.data.l[0]) != deleteWindow) return false;
      desktopUserClose(window);
      return true;
    // The record goes first, so the forget() that may follow from closing finds nothing and does
    // not destroy the X11 window again. For a window forget() destroyed itself, the record is
    // already gone and this case is not reached.
    case DestroyNotify:
      // Destroyed from outside: the window closes as by its close box.
      shown.remove_if([&](Shown const &gone) { return gone.id == e.xdestroywindow.window; });
      desktopUserClose(window);
      return true;
    default: return false;
  }
}

// Fits an 8-bit channel to the place and width of the visual's mask. With the mask 0xF800 (5 bits
// from bit 11), 0xFF becomes 31 and then 0xF800; with 10 bits it becomes 1020 before the shift. An
// empty mask gives 0, as it has no position to shift to.
int channelOf(uint32_t argb, int shift, unsigned long mask) {
  if (!mask) return 0;
  int const at = std::countr_zero(mask), bits = std::popcount(mask);
  unsigned long const value = (argb >> shift) & 0xFF;
  return int(bits <= 8 ? (value >> (8 - bits)) << at : (value << (bits - 8)) << at);
}

}  // namespace

bool open() {
  if (display) return true;
  display = XOpenDisplay(nullptr);
  if (!display) return false;
  // Error handlers belong to the whole process, not to one connection, so the previous one is kept
  // for passing on foreign errors and for close().
  previousHandler = XSetErrorHandler(&ignoreGoneWindows);
  protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  windowType = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
  utilityType = XInternAtom(display, "_NET_WM_WINDOW_TYPE_UTILITY", False);
  netName = XInternAtom(display, "_NET_WM_NAME", False);
  utf8 = XInternAtom(display, "UTF8_STRING", False);
  return true;
}

void close() {
  if (!display) return;
  for (Shown const &s : shown) XDestroyWindow(display, s.id);
  shown.clear();
  // Closing sends the outstanding requests and may still bring in errors for windows already gone.
  // The handler and the display pointer it compares with therefore stay in place until afterwards.
  XCloseDisplay(display);
  XSetErrorHandler(previousHandler);
  display = nullptr;
  lastPress = {};
}

bool active() { return display != nullptr; }

// Without a display both arguments keep their values.
bool screenSize(int &width, int &height) {
  if (!display) return false;
  width = DisplayWidth(display, DefaultScreen(display));
  height = DisplayHeight(display, DefaultScreen(display));
  return true;
}

void show(HWND window, Shape const &shape) {
  if (!display) return;
  // The shape is used only when the X11 window is made; one that was merely hidden is mapped again
  // as it is.
  if (!byWindow(window)) make(window, shape);
  XMapWindow(display, byWindow(window)->id);
  // Requests wait in Xlib's buffer, and the flush sends them without depending on the next pump.
  XFlush(display);
}

void hide(HWND window) {
  Shown const *s = display ? byWindow(window) : nullptr;
  if (!s) return;
  XUnmapWindow(display, s->id);
  XFlush(display);
}

// Events still queued for the destroyed window find no record afterwards and are dropped by
// handle().
void forget(HWND window) {
  Shown const *s = display ? byWindow(window) : nullptr;
  if (!s) return;
  XDestroyWindow(display, s->id);
  XFlush(display);
  shown.remove_if([&](Shown const &gone) { return gone.window == window; });
  if (lastPress.window == window) lastPress = {};
}

unsigned long displayWindow(HWND window) {
  Shown const *s = display ? byWindow(window) : nullptr;
  return s ? s->id : 0;
}

void place(HWND window, RECT const &outer) {
  Shown *s = display ? byWindow(window) : nullptr;
  if (!s) return;
  int x = 0, y = 0, width = 0, height = 0;
  clientGeometry(outer, x, y, width, height);
  if (x == s->x && y == s->y && width == s->width && height == s->height) return;
  // Must be read before the request below, whose serial it is. A ConfigureNotify with a lower
  // serial was sent before the server saw this placement, and configured() skips it.
  s->pushed = NextRequest(display);
  s->x = x, s->y = y, s->width = width, s->height = height;
  // The position inside a foreign parent is not the desktop's to choose, so only the size is
  // pushed.
  if (s->embedded)
    XResizeWindow(display, s->id, unsigned(width), unsigned(height));
  else
    XMoveResizeWindow(display, s->id, x, y, unsigned(width), unsigned(height));
  XFlush(display);
}

void blit(HWND window, GpBitmap *surface) {
  Shown const *s = display ? byWindow(window) : nullptr;
  UINT width = 0, height = 0;
  if (!s || !surface || GdipGetImageWidth(asImage(surface), &width) != gdipOk ||
      GdipGetImageHeight(asImage(surface), &height) != gdipOk || width == 0 || height == 0)
    return;
  GdipRect const all{0, 0, int(width), int(height)};
  GdipBitmapData pixels{};
  if (GdipBitmapLockBits(surface, &all, gdipImageLockModeRead, gdipPixelFormat32bppArgb, &pixels) != gdipOk) return;
  int const screen = DefaultScreen(display);
  Visual *const visual = DefaultVisual(display, screen);
  // Made without data at first, because the buffer's size depends on the bytes per line that Xlib
  // works out for this visual.
  XImage *image =
      XCreateImage(display, visual, unsigned(DefaultDepth(display, screen)), ZPixmap, 0, nullptr, width, height, 32, 0);
  if (image) {
    std::vector<char> data(std::size_t(image->bytes_per_line) * height);
    image->data = data.data();
    for (UINT y = 0; y < height; ++y) {
      // The stride counts bytes, so the row is found through a char pointer before it is read as
      // 32-bit pixels.
      auto const *row = reinterpret_cast<uint32_t const *>(static_cast<char const *>(pixels.scan0) +
                                                           std::ptrdiff_t(y) * pixels.stride);
      // Each pixel is converted to the visual's own layout. Alpha is dropped, so a transparent
      // pixel shows its bare colour values.
      for (UINT x = 0; x < width; ++x)
        XPutPixel(image, int(x), int(y),
                  (unsigned long)(channelOf(row[x], 16, visual->red_mask) | channelOf(row[x], 8, visual->green_mask) |
                                  channelOf(row[x], 0, visual->blue_mask)));
    }
    XPutImage(display, s->id, DefaultGC(display, screen), image, 0, 0, 0, 0, width, height);
    image->data = nullptr;  // the vector's
    XDestroyImage(image);
    XFlush(display);
  }
  // Reached without an image too, since every successful lock needs its unlock before the bitmap
  // can be drawn on again.
  GdipBitmapUnlockBits(surface, &pixels);
}

int pump() {
  if (!display) return 0;
  int done = 0;
  // The display is tested on every turn, because a procedure called from handle() may close the
  // presenter. XPending does not block, so the loop ends when the queue is empty.
  while (display && XPending(display) > 0) {
    XEvent e;
    XNextEvent(display, &e);
    if (handle(e)) ++done;
  }
  // Sends requests made while handling the last events, unless the display was closed meanwhile.
  if (display) XFlush(display);
  return done;
}

}  // namespace presenter
