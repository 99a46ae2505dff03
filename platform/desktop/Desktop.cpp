/*
 * Emulates part of the Win32 window API in memory: window classes, windows with a bitmap each,
 * messages, painting and mouse capture. Most calls turn a handle into a record with find(), change
 * it and send the resulting messages straight to the window procedure, which may call back in here
 * before the first call returns. Changes of geometry meet in place(), which renews the bitmap,
 * sends the messages and tells the presenter. A paint goes from the mark to WM_PAINT, BeginPaint
 * and EndPaint, which passes the finished bitmap to the presenter. The lists, capture and screen
 * size are shared without a lock; the mark is atomic.
 */
#include "Desktop.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>

#include "DisplayPresenter.h"
#include "GdiPlusFlat.h"

namespace {

constexpr int idOk = 1;
// Null means no handler: MessageBoxA then answers idOk without showing anything.
MessageBoxHandler installed = nullptr;

struct WindowClass {
  std::string name;
  WNDPROC procedure = nullptr;
  UINT style = 0;
};

// One window, whose address is its handle. The list never moves or erases an element, so the
// address stays the same for the life of the program. The class's procedure and style are copied
// in at creation, and a later change to the class does not reach an existing window.
struct Window {
  std::string className, title;
  WNDPROC procedure = nullptr;
  UINT classStyle = 0;
  DWORD style = 0, exStyle = 0;
  RECT outer{};
  bool visible = false, alive = true;
  HWND owner = nullptr;
  unsigned long embedOwnedIn = 0;  // the X11 window its owned windows show in
  LONG userData = 0;
  int showCommand = -1, raised = 0;
  // Null while the client area is empty, and again after destruction.
  GpBitmap *surface = nullptr;
  // Set from a successful BeginPaint until EndPaint, and so also the sign that a paint is open.
  GpGraphics *painting = nullptr;
  std::atomic<bool> invalid{false};

  // Never negative: an outer width of 208 leaves 208 - 4 - 4 = 200, and one of 6 leaves 0, for
  // which resizeSurface makes no bitmap.
  int clientWidth() const { return std::max(0, int(outer.right - outer.left) - desktopFrameLeft - desktopFrameRight); }
  int clientHeight() const { return std::max(0, int(outer.bottom - outer.top) - desktopFrameTop - desktopFrameBottom); }
  POINT clientOrigin() const { return {outer.left + desktopFrameLeft, outer.top + desktopFrameTop}; }
};

std::list<WindowClass> classes;
// Windows are kept (dead) after destruction, so a handle another thread still
// holds never points at freed memory.
std::list<Window> windows;
HWND captured = nullptr;
int screenWidth = 1024, screenHeight = 768;

// Stand-ins for objects the machines only pass back.
char cursorObject, brushObject, moduleObject;

// Compares addresses and does not follow the handle, so any value may be passed, null included.
// Both an unknown handle and a destroyed window give null.
Window *find(HWND handle) {
  auto *w = reinterpret_cast<Window *>(handle);
  for (Window &candidate : windows)
    if (&candidate == w) return candidate.alive ? w : nullptr;
  return nullptr;
}

HWND handleOf(Window &w) { return reinterpret_cast<HWND>(&w); }

LRESULT send(Window &w, UINT message, WPARAM wParam, LPARAM lParam) {
  return w.procedure(handleOf(w), message, wParam, lParam);
}

// The old picture is dropped, not copied: the new bitmap starts without it and the window has to
// paint again. Pointers handed out earlier by desktopSurface end here.
void resizeSurface(Window &w) {
  if (w.surface) GdipDisposeImage(asImage(w.surface));
  w.surface = nullptr;
  if (w.clientWidth() > 0 && w.clientHeight() > 0)
    GdipCreateBitmapFromScan0(w.clientWidth(), w.clientHeight(), 0, gdipPixelFormat32bppArgb, nullptr, &w.surface);
}

// The smallest and largest outer sizes the window procedure gives the user (a
// window with a sizing border only; null for any).
bool sizeLimits(Window &w, POINT &smallest, POINT &largest) {
  if (!(w.style & WS_THICKFRAME)) return false;
  MINMAXINFO limits{};
  // Defaults for a procedure that leaves the structure alone: no minimum, and a maximum a little
  // over the screen, 1036 by 780 for a screen of 1024 by 768.
  limits.ptMaxTrackSize = {screenWidth + 12, screenHeight + 12};
  send(w, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  smallest = limits.ptMinTrackSize;
  // Raises a maximum below the minimum to the minimum, because std::clamp in limitSize requires
  // ordered bounds.
  largest = {std::max(limits.ptMinTrackSize.x, limits.ptMaxTrackSize.x),
             std::max(limits.ptMinTrackSize.y, limits.ptMaxTrackSize.y)};
  return true;
}

// The outer size held to those limits.
void limitSize(Window &w, int &width, int &height) {
  POINT smallest{}, largest{};
  if (!sizeLimits(w, smallest, largest)) return;
  width = std::clamp(width, int(smallest.x), int(largest.x));
  height = std::clamp(height, int(smallest.y), int(largest.y));
}

// Shows the window on the display, if there is one.
void presentWindow(Window &w) {
  presenter::Shape shape{
      w.title, w.className, w.outer, {}, {}, (w.exStyle & WS_EX_TOOLWINDOW) != 0, (w.classStyle & CS_DBLCLKS) != 0};
  POINT const size{w.outer.right - w.outer.left, w.outer.bottom - w.outer.top};
  // Without a sizing border both limits equal the present outer size, so the display window cannot
  // be resized by the user either.
  if (!sizeLimits(w, shape.smallestOuter, shape.largestOuter)) shape.smallestOuter = shape.largestOuter = size;
  // The parent comes from the owner's record, not from the window's own. With no live owner it
  // keeps the shape's default.
  if (Window const *owner = find(w.owner)) shape.parent = owner->embedOwnedIn;
  presenter::show(handleOf(w), shape);
}

// Moves and sizes the window, sending WM_MOVE and WM_SIZE for what changed in
// its client area (always both when `announce` is set, as at creation).
void place(Window &w, int x, int y, int width, int height, bool announce) {
  // The old origin and size must be read before w.outer is overwritten, since both are derived
  // from it and decide which messages are due.
  POINT const oldOrigin = w.clientOrigin();
  int const oldWidth = w.clientWidth(), oldHeight = w.clientHeight();
  w.outer = {x, y, x + width, y + height};
  bool const sized = announce || oldWidth != w.clientWidth() || oldHeight != w.clientHeight();
  // The bitmap is renewed before WM_SIZE goes out, so a procedure that paints while handling the
  // message already draws on one of the new size.
  if (sized) resizeSurface(w);
  if (sized) send(w, WM_SIZE, 0, MAKELPARAM(w.clientWidth(), w.clientHeight()));
  // Read again after WM_SIZE, because the procedure may have moved the window while handling it.
  POINT const origin = w.clientOrigin();
  if (announce || origin.x != oldOrigin.x || origin.y != oldOrigin.y)
    send(w, WM_MOVE, 0, MAKELPARAM(int(origin.x), int(origin.y)));
  // Comes last and passes the outer rectangle as it now stands, including what the procedure
  // changed during the messages.
  presenter::place(handleOf(w), w.outer);
}

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  return installed ? installed(owner, text, caption, style) : idOk;
}

MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler) {
  MessageBoxHandler const previous = installed;
  installed = handler;
  return previous;
}

ATOM RegisterClassExA(WNDCLASSEXA const *windowClass) {
  // 0 is the failure value. A class without a name could not be found again, and one without a
  // procedure would make send() call null.
  if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) return 0;
  std::string const name = windowClass->lpszClassName;
  auto existing = std::find_if(classes.begin(), classes.end(), [&](WindowClass const &c) { return c.name == name; });
  if (existing != classes.end()) {
    // As on Windows, a class is registered once. Machine libraries come and go
    // in the stand-in host, so a class no live window uses takes the new
    // procedure (the old one may have been unloaded).
    bool const inUse =
        std::any_of(windows.begin(), windows.end(), [&](Window const &w) { return w.alive && w.className == name; });
    if (!inUse) existing->procedure = windowClass->lpfnWndProc;
    return 0;
  }
  classes.push_back({name, windowClass->lpfnWndProc, windowClass->style});
  // The count after the insertion serves as the atom: 1 for the first class, 2 for the second, so
  // a success is never 0.
  return ATOM(classes.size());
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width, int height,
                     HWND parent, HMENU, HINSTANCE, void *) {
  if (!className) return nullptr;
  auto c = std::find_if(classes.begin(), classes.end(), [&](WindowClass const &k) { return k.name == className; });
  if (c == classes.end()) return nullptr;
  Window &w = windows.emplace_back();
  w.className = className;
  w.title = title ? title : "";
  // Must be set before limitSize, which may already send a message to the window.
  w.procedure = c->procedure;
  w.classStyle = c->style;
  w.style = style;
  w.exStyle = exStyle;
  w.owner = parent;
  w.visible = (style & WS_VISIBLE) != 0;
  // With a sizing border this sends WM_GETMINMAXINFO before WM_NCCREATE, so the procedure must
  // cope with a message that arrives before its own data is attached.
  limitSize(w, width, height);
  // Both messages carry a zero lParam, so no creation data reaches the procedure. A zero from
  // WM_NCCREATE or -1 from WM_CREATE refuses the window; WM_CREATE is not sent after the first
  // refusal.
  if (!send(w, WM_NCCREATE, 0, 0) || send(w, WM_CREATE, 0, 0) == -1) {
    // The record stays in the list as a dead one, so a handle the procedure kept from these
    // messages is simply not found later.
    w.alive = false;
    return nullptr;
  }
  // The outer rectangle is still empty up to here, so the procedure sees a client area of 0 by 0
  // during WM_CREATE. The first bitmap and the real size arrive with the WM_SIZE sent from here.
  place(w, x, y, width, height, true);
  return handleOf(w);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
  switch (message) {
    // Any value but 0 lets the creation go on; the default answer of 0 would make CreateWindowExA
    // fail.
    case WM_NCCREATE: return 1;
    case WM_CLOSE: DestroyWindow(window); return 0;
    // An empty paint still clears the mark in BeginPaint. Without it desktopDispatchPaints would
    // send WM_PAINT to this window again on every call.
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      BeginPaint(window, &ps);
      EndPaint(window, &ps);
      return 0;
    }
    default: return 0;
  }
}

// Returns the value replaced. Other indexes change nothing and give 0, which looks the same as a
// previous value of 0.
LONG SetWindowLongA(HWND window, int index, LONG value) {
  Window *w = find(window);
  if (!w) return 0;
  LONG previous = 0;
  if (index == GWL_USERDATA) {
    previous = w->userData;
    w->userData = value;
  } else if (index == GWL_HWNDPARENT) {
    previous = LONG(reinterpret_cast<intptr_t>(w->owner));
    w->owner = reinterpret_cast<HWND>(intptr_t(value));
  }
  return previous;
}

LONG GetWindowLongA(HWND window, int index) {
  Window const *w = find(window);
  if (!w) return 0;
  if (index == GWL_USERDATA) return w->userData;
  if (index == GWL_HWNDPARENT) return LONG(reinterpret_cast<intptr_t>(w->owner));
  return 0;
}

BOOL ShowWindow(HWND window, int command) {
  Window *w = find(window);
  if (!w) return 0;
  BOOL const wasVisible = w->visible;
  w->visible = command != SW_HIDE;
  w->showCommand = command;
  // Only the change from hidden to visible asks for a paint; showing a visible window again leaves
  // the mark as it was.
  if (w->visible && !wasVisible) w->invalid = true;
  if (w->visible)
    presentWindow(*w);
  else
    presenter::hide(window);
  // As in Win32, the result tells whether the window was visible before, not whether the call
  // succeeded.
  return wasVisible;
}

BOOL BringWindowToTop(HWND window) {
  Window *w = find(window);
  if (!w) return 0;
  ++w->raised;
  return 1;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
  Window *w = find(window);
  if (!w) return 0;
  limitSize(*w, width, height);
  // The limited size is used here, so the result can differ from what the caller asked for. The
  // paint, if wanted, waits for the next dispatch.
  place(*w, x, y, width, height, false);
  if (repaint) w->invalid = true;
  return 1;
}

int GetSystemMetrics(int index) {
  if (index == SM_CXSCREEN) return screenWidth;
  if (index == SM_CYSCREEN) return screenHeight;
  return 0;
}

BOOL GetClientRect(HWND window, RECT *rect) {
  Window const *w = find(window);
  if (!w || !rect) return 0;
  *rect = {0, 0, w->clientWidth(), w->clientHeight()};
  return 1;
}

BOOL ClientToScreen(HWND window, POINT *point) {
  Window const *w = find(window);
  if (!w || !point) return 0;
  POINT const origin = w->clientOrigin();
  point->x += origin.x;
  point->y += origin.y;
  return 1;
}

BOOL ScreenToClient(HWND window, POINT *point) {
  Window const *w = find(window);
  if (!w || !point) return 0;
  POINT const origin = w->clientOrigin();
  point->x -= origin.x;
  point->y -= origin.y;
  return 1;
}

HDC BeginPaint(HWND window, PAINTSTRUCT *paint) {
  Window *w = find(window);
  if (!w || !paint) return nullptr;
  std::memset(paint, 0, sizeof *paint);
  // Cleared before any drawing, so an InvalidateRect that comes in during the paint sets the mark
  // again and leads to another WM_PAINT. It is cleared even when null is returned below.
  w->invalid = false;
  paint->rcPaint = {0, 0, w->clientWidth(), w->clientHeight()};
  // With an empty client area there is nothing to draw on, and a second BeginPaint before EndPaint
  // gets no DC of its own.
  if (!w->surface || w->painting) return nullptr;
  if (GdipGetImageGraphicsContext(asImage(w->surface), &w->painting) != gdipOk) {
    w->painting = nullptr;
    return nullptr;
  }
  HDC dc = nullptr;
  GdipGetDC(w->painting, &dc);
  paint->hdc = dc;
  return dc;
}

BOOL EndPaint(HWND window, PAINTSTRUCT const *paint) {
  Window *w = find(window);
  if (!w || !w->painting) return 0;
  // The DC belongs to the Graphics, so it goes back before the Graphics is deleted. The blit
  // follows both, when the drawing is complete.
  if (paint && paint->hdc) GdipReleaseDC(w->painting, paint->hdc);
  GdipDeleteGraphics(w->painting);
  w->painting = nullptr;
  presenter::blit(window, w->surface);
  return 1;
}

BOOL InvalidateRect(HWND window, RECT const *, BOOL) {
  // May come from the audio thread: only the mark is touched, and windows are
  // never freed, so the handle stays safe to follow.
  if (!window) return 0;
  // The release store pairs with the acquire load in desktopDispatchPaints: what the marking
  // thread wrote before this call is visible to the paint that answers it.
  reinterpret_cast<Window *>(window)->invalid.store(true, std::memory_order_release);
  return 1;
}

HWND SetCapture(HWND window) {
  HWND const previous = captured;
  // A handle that is not a live window ends the capture instead of being stored.
  captured = find(window) ? window : nullptr;
  return previous;
}

BOOL ReleaseCapture() {
  captured = nullptr;
  return 1;
}

BOOL DestroyWindow(HWND window) {
  Window *w = find(window);
  if (!w) return 0;
  // Sent while the window is still alive, so the procedure can read its user data and use its
  // handle one last time. After alive becomes false every lookup fails.
  send(*w, WM_DESTROY, 0, 0);
  presenter::forget(window);
  w->alive = false;
  w->visible = false;
  // A destroyed window must not keep the capture, or desktopCapture would go on reporting its
  // handle.
  if (captured == window) captured = nullptr;
  if (w->surface) GdipDisposeImage(asImage(w->surface));
  w->surface = nullptr;
  return 1;
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR) { return reinterpret_cast<HCURSOR>(&cursorObject); }

HGDIOBJ GetStockObject(int index) { return index == BLACK_BRUSH ? &brushObject : nullptr; }

HMODULE GetModuleHandleA(LPCSTR name) { return name ? nullptr : reinterpret_cast<HMODULE>(&moduleObject); }

void desktopSetScreen(int width, int height) {
  screenWidth = width;
  screenHeight = height;
}

HWND desktopFindWindow(char const *className) {
  // Runs from the back, since new windows are appended and the newest one is wanted.
  for (auto w = windows.rbegin(); w != windows.rend(); ++w)
    if (w->alive && w->className == className) return handleOf(*w);
  return nullptr;
}

HWND desktopOwnedWindow(HWND owner) {
  // The check for a null owner keeps a null argument from matching every window that has no owner.
  for (auto w = windows.rbegin(); w != windows.rend(); ++w)
    if (w->alive && owner && w->owner == owner) return handleOf(*w);
  return nullptr;
}

bool desktopIsWindow(HWND window) { return find(window) != nullptr; }

DesktopWindowInfo desktopWindowInfo(HWND window) {
  Window const *w = find(window);
  if (!w) return {};
  // A copy taken now; later changes to the window do not show in it.
  return {w->className, w->title, w->outer, w->style, w->exStyle, w->visible, w->owner, w->showCommand, w->raised};
}

// The pointer stays owned by the window and lasts only until its next change of client size or its
// destruction.
GpBitmap *desktopSurface(HWND window) {
  Window const *w = find(window);
  return w ? w->surface : nullptr;
}

bool desktopInvalidated(HWND window) {
  Window const *w = find(window);
  return w && w->invalid.load(std::memory_order_acquire);
}

int desktopDispatchPaints() {
  int sent = 0;
  // Visibility is not checked, so a marked hidden window is painted too. Windows created by a
  // procedure during the loop are appended, and the same pass reaches them if they are marked.
  for (Window &w : windows)
    if (w.alive && w.invalid.load(std::memory_order_acquire)) {
      send(w, WM_PAINT, 0, 0);
      ++sent;
    }
  return sent;
}

void desktopRepaint(HWND window) {
  Window *w = find(window);
  if (!w) return;
  send(*w, WM_ERASEBKGND, 0, 0);
  send(*w, WM_PAINT, 0, 0);
}

void desktopUserPlace(HWND window, int x, int y, int width, int height) {
  Window *w = find(window);
  if (!w) return;
  limitSize(*w, width, height);
  place(*w, x, y, width, height, false);
  desktopRepaint(window);
}

void desktopUserClose(HWND window) {
  if (Window *w = find(window)) send(*w, WM_CLOSE, 0, 0);
}

void desktopMouse(HWND window, UINT message, int x, int y, WPARAM buttons, int wheel) {
  Window *at = find(window);
  if (!at) return;
  // A capture outranks the window under the pointer; find() gives null both for no capture and for
  // a dead one.
  Window *target = find(captured);
  if (!target) target = at;
  POINT point{x, y};
  // Goes through screen coordinates because the target may be another window. With client origins
  // at (104, 120) and (54, 70), the point (10, 10) becomes (114, 130) on the screen and (60, 60)
  // in the target.
  ClientToScreen(window, &point);
  if (message == WM_MOUSEWHEEL) {
    // The signed wheel distance sits in the high word: -120 becomes 0xFF88 there, and the held
    // buttons keep the low word. The casts stop the sign from spreading into the bits above.
    WPARAM const wParam = buttons | (WPARAM(uint16_t(int16_t(wheel))) << 16);
    send(*target, message, wParam, MAKELPARAM(int(point.x), int(point.y)));
    return;
  }
  ScreenToClient(handleOf(*target), &point);
  send(*target, message, buttons, MAKELPARAM(int(point.x), int(point.y)));
}

HWND desktopCapture() { return captured; }

bool desktopPresentOnDisplay(bool present) {
  if (!present) {
    presenter::close();
    return false;
  }
  char const *offScreen = std::getenv("ZANDRIK_DESKTOP_OFFSCREEN");
  // An empty value counts as not set, the same as "0".
  if (offScreen && *offScreen && std::strcmp(offScreen, "0") != 0) return false;
  if (presenter::active()) return true;
  if (!presenter::open()) return false;
  // The virtual screen takes the size of the real one, which GetSystemMetrics and the default size
  // limits then follow.
  presenter::screenSize(screenWidth, screenHeight);
  // Windows shown before the display was opened catch up here, and the mark makes the next
  // dispatch paint them.
  for (Window &w : windows)
    if (w.alive && w.visible) {
      presentWindow(w);
      w.invalid = true;
    }
  return true;
}

void desktopEmbedOwnedWindows(HWND owner, unsigned long parent) {
  if (Window *w = find(owner)) w->embedOwnedIn = parent;
}

unsigned long desktopDisplayWindow(HWND window) { return presenter::displayWindow(window); }

int desktopPumpEvents() { return presenter::pump() + desktopDispatchPaints(); }
