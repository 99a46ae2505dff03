// The response graph window of an equaliser: one floating tool window per
// machine that shows the machine's GraphState and edits its bands with the
// mouse. Written once for both equalisers; what differs is in GraphWindowStyle.
//
// An Owner (the machine) provides:
//   graph                           its GraphState
//   pCB, thisMachine                the host and the host's handle for it
//   static GraphWindowStyle const graphStyle
//   int graphBands()                the active band count as of the last tick
//   std::atomic<int> &bandType(i), &bandRawQ(i)   the fields the wheel steps
//   void placeHandle(i)             places band i's handle for the client size
// graphBands and placeHandle are called with graph.lock held.
//
// Threads: everything here runs on the thread that opened the window. Whatever
// the owner's Tick also touches (handles, client fields, the curve) is read and
// written under graph.lock; the owner's Tick only tries that lock, so a paint or
// a drag never makes audio wait. Host calls are made after the lock is released.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "FloatEnvironment.h"
#include "GraphPaint.h"
#include "MachineInterface.h"
#include "Win32.h"

struct GraphWindowStyle {
  char const *className;
  float curvePenPixels;  // the curve pen's width in device pixels
  // The track parameters the window edits; their ranges limit what it sends.
  CMachineParameter const *freq, *gain, *q, *type;
};

// Parameter indices within the track group, as the host numbers them.
constexpr int trackGroup = 2;
constexpr int freqParameter = 0, gainParameter = 1, qParameter = 2, typeParameter = 3;
constexpr int wheelDelta = 120;

// Registers the class (a repeat registration fails harmlessly) and creates the
// hidden tool window; null when it cannot be created.
HWND createGraphWindow(char const *className, WNDPROC procedure, char const *title, int x, int y, int width,
                       int height);
// A placement that puts the window beyond the screen's right or bottom edge, or
// above its top.
bool offScreen(int x, int y, int width);
// The signed client coordinates a mouse message carries.
inline POINT mousePosition(LPARAM lParam) {
  return {int16_t(LOWORD(uintptr_t(lParam))), int16_t(HIWORD(uintptr_t(lParam)))};
}

template <class Owner>
class GraphWindow {
 public:
  static void open(Owner &owner) {
    auto &graph = owner.graph;
    if (HWND const existing = static_cast<HWND>(graph.window.load())) {
      bringBack(graph, existing);
      return;
    }
    HWND const window =
        createGraphWindow(Owner::graphStyle.className, &procedure, owner.pCB->GetMachineName(owner.thisMachine),
                          int(graph.windowX), int(graph.windowY), int(graph.windowWidth), int(graph.windowHeight));
    if (!window) return;
    SetWindowLongA(window, GWL_USERDATA, LONG(reinterpret_cast<intptr_t>(&owner)));
    SetWindowLongA(window, GWL_HWNDPARENT, LONG(reinterpret_cast<intptr_t>(owner.pCB->GetMainWindow())));
    graph.window = window;
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    {
      std::lock_guard<GraphLock> const hold(graph.lock);
      graph.clientWidth = Placement(client.right - client.left);
      graph.clientHeight = Placement(client.bottom - client.top);
      graph.clientX = Placement(origin.x);
      graph.clientY = Placement(origin.y);
      placeHandles(owner);
    }
    ShowWindow(window, SW_SHOWNOACTIVATE);
  }

  static void close(Owner &owner) {
    if (HWND const window = static_cast<HWND>(owner.graph.window.exchange(nullptr))) DestroyWindow(window);
  }

  // The Graph command and the host's double click: a fresh curve, then the window.
  static void show(Owner &owner) {
    owner.rebuildCurve();
    open(owner);
  }

  // The extended interface's hideWindows: hiding closes an open window and
  // remembers that it was open; restoring reopens a remembered one.
  static void hideOrRestore(Owner &owner, bool hide) {
    auto &graph = owner.graph;
    if (hide) {
      if (graph.window.load()) {
        graph.reopenOnRestore = true;
        close(owner);
      }
    } else if (graph.reopenOnRestore) {
      graph.reopenOnRestore = false;
      open(owner);
    }
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    FloatEnvironmentScope const environment;
    if (message == WM_GETMINMAXINFO) {
      auto *limits = reinterpret_cast<MINMAXINFO *>(lParam);
      limits->ptMinTrackSize = {300, 200};
      limits->ptMaxTrackSize = {600, 400};
      return DefWindowProcA(window, message, wParam, lParam);
    }
    auto *owner = reinterpret_cast<Owner *>(intptr_t(GetWindowLongA(window, GWL_USERDATA)));
    if (!owner) return DefWindowProcA(window, message, wParam, lParam);
    auto &graph = owner->graph;
    switch (message) {
      case WM_CLOSE:
      case WM_DESTROY:
      case WM_QUIT: graph.window = nullptr; break;
      case WM_MOVE: {
        POINT const origin = mousePosition(lParam);
        std::lock_guard<GraphLock> const hold(graph.lock);
        graph.windowX = Placement(graph.windowX + origin.x - graph.clientX);
        graph.windowY = Placement(graph.windowY + origin.y - graph.clientY);
        graph.clientX = Placement(origin.x);
        graph.clientY = Placement(origin.y);
        break;
      }
      case WM_SIZE: {
        int const width = LOWORD(uintptr_t(lParam)), height = HIWORD(uintptr_t(lParam));
        std::lock_guard<GraphLock> const hold(graph.lock);
        graph.windowWidth = Placement(graph.windowWidth + width - graph.clientWidth);
        graph.windowHeight = Placement(graph.windowHeight + height - graph.clientHeight);
        graph.clientWidth = Placement(width);
        graph.clientHeight = Placement(height);
        placeHandles(*owner);
        break;
      }
      case WM_ERASEBKGND: return 1;
      case WM_PAINT: paint(*owner, window); return 0;
      case WM_LBUTTONDOWN: press(*owner, window, mousePosition(lParam)); break;
      case WM_MOUSEMOVE:
        if ((wParam & MK_LBUTTON) != 0) drag(*owner, mousePosition(lParam));
        break;
      case WM_LBUTTONUP:
        graph.dragging = false;
        ReleaseCapture();
        break;
      case WM_MOUSEWHEEL: wheel(*owner, window, wParam, lParam); break;
      default: break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
  }

 private:
  using Placement = decltype(Owner::graph.windowX);

  // The grab offset and last mouse position of the one drag there can be at a
  // time (the mouse is captured during it), shared by all windows of a machine.
  static inline int16_t grabX = 0, grabY = 0, lastX = 0, lastY = 0;

  static void bringBack(decltype(Owner::graph) &graph, HWND window) {
    if (offScreen(int(graph.windowX), int(graph.windowY), int(graph.windowWidth)))
      MoveWindow(window, 0, 0, defaultWindowWidth, defaultWindowHeight, 1);
    ShowWindow(window, SW_SHOWNORMAL);
    BringWindowToTop(window);
  }

  static void placeHandles(Owner &owner) {
    for (int i = 0; i < owner.graphBands(); ++i) owner.placeHandle(i);
  }

  static bool hits(HandleRect const &h, POINT p) {
    return h.x <= p.x && p.x < h.x + h.width && h.y <= p.y && p.y < h.y + h.height;
  }

  static void paint(Owner &owner, HWND window) {
    auto &graph = owner.graph;
    PAINTSTRUCT ps{};
    HDC const dc = BeginPaint(window, &ps);
    {
      std::lock_guard<GraphLock> const hold(graph.lock);
      int types[graphMaxBands];
      int const bands = std::min(owner.graphBands(), graphMaxBands);
      for (int i = 0; i < bands; ++i) types[i] = owner.bandType(i).load(std::memory_order_relaxed);
      GraphPicture const picture{int(graph.clientWidth),
                                 int(graph.clientHeight),
                                 graph.points,
                                 graph.gridPointCount + graph.extraPointCount,
                                 graph.handles,
                                 bands,
                                 types,
                                 Owner::graphStyle.curvePenPixels};
      if (dc) paintGraph(dc, picture);
    }
    EndPaint(window, &ps);
  }

  static void press(Owner &owner, HWND window, POINT p) {
    SetCapture(window);
    auto &graph = owner.graph;
    std::lock_guard<GraphLock> const hold(graph.lock);
    for (int i = 0; i < owner.graphBands(); ++i) {
      HandleRect const &h = graph.handles[i];
      if (!hits(h, p)) continue;
      graph.dragging = true;
      graph.selectedBand = i;
      grabX = int16_t(h.x - p.x);
      grabY = int16_t(h.y - p.y);
    }
    lastX = int16_t(p.x);
    lastY = int16_t(p.y);
  }

  static void drag(Owner &owner, POINT p) {
    auto &graph = owner.graph;
    if (!graph.dragging) return;
    GraphWindowStyle const &style = Owner::graphStyle;
    int const band = graph.selectedBand;
    int freq = 0, gain = 0;
    {
      std::lock_guard<GraphLock> const hold(graph.lock);
      HandleRect &h = graph.handles[band];
      h.x = int(p.x) + grabX;
      h.y = int(p.y) + grabY;
      lastX = int16_t(p.x);
      lastY = int16_t(p.y);
      freq = dragFrequencyValue(h.x, int(graph.clientWidth), style.freq->MinValue, style.freq->MaxValue);
      gain = dragGainValue(h.y, int(graph.clientHeight), style.gain->MinValue, style.gain->MaxValue);
    }
    owner.pCB->ControlChange(owner.thisMachine, trackGroup, band, freqParameter, freq);
    owner.pCB->ControlChange(owner.thisMachine, trackGroup, band, gainParameter, gain);
    owner.pCB->SendControlChanges(owner.thisMachine);
    graph.graphDirty = true;
  }

  static void wheel(Owner &owner, HWND window, WPARAM wParam, LPARAM lParam) {
    POINT p = mousePosition(lParam);
    ScreenToClient(window, &p);
    auto &graph = owner.graph;
    int band = -1;
    {
      std::lock_guard<GraphLock> const hold(graph.lock);
      lastX = int16_t(p.x);
      lastY = int16_t(p.y);
      for (int i = owner.graphBands() - 1; i >= 0 && band < 0; --i)
        if (hits(graph.handles[i], p)) band = i;
    }
    if (band < 0) return;
    int const notches = int16_t(HIWORD(wParam)) / wheelDelta;
    GraphWindowStyle const &style = Owner::graphStyle;
    bool const typeStep = (wParam & MK_RBUTTON) != 0;
    CMachineParameter const &record = typeStep ? *style.type : *style.q;
    std::atomic<int> &field = typeStep ? owner.bandType(band) : owner.bandRawQ(band);
    int const value = std::clamp(field.load(std::memory_order_relaxed) + notches, record.MinValue, record.MaxValue);
    field.store(value, std::memory_order_relaxed);
    owner.pCB->ControlChange(owner.thisMachine, trackGroup, band, typeStep ? typeParameter : qParameter, value);
    owner.pCB->SendControlChanges(owner.thisMachine);
  }
};
