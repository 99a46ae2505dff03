// The graph window of Zandrik ParamEQ in the stand-in desktop: placement and
// its tracking, size limits, bringing back, the saved record, the mouse, and
// the painted picture at points whose colour the drawing fixes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Desktop.h"
#include "EqualiserHost.h"
#include "GdiPlusFlat.h"
#include "HostDesktop.h"

// Printed in the form machine-host --set takes.
void PrintTo(HostedMachine::ControlChangeRecord const &c, std::ostream *out) {
  *out << c.track << "." << c.param << "=" << c.value;
}

namespace {

using Change = HostedMachine::ControlChangeRecord;

struct Window : Equaliser {
  explicit Window(int tracks = 4) : Equaliser(tracks) {
    tick();
    command(1);
  }
  HWND hwnd() { return static_cast<HWND>(graph().window.load()); }
  DesktopWindowInfo info() { return desktopWindowInfo(hwnd()); }
  POINT centre(int band) {
    HandleRect const &h = graph().handles[band];
    return {h.x + 10, h.y + 10};
  }
  // A hand pressing on the band's handle centre, moving it to (x, y), releasing.
  std::vector<Change> drag(int band, int x, int y) {
    clearControlChangeLog();
    POINT const c = centre(band);
    desktopMouse(hwnd(), WM_LBUTTONDOWN, int(c.x), int(c.y), MK_LBUTTON);
    desktopMouse(hwnd(), WM_MOUSEMOVE, x, y, MK_LBUTTON);
    desktopMouse(hwnd(), WM_LBUTTONUP, x, y, 0);
    return controlChangeLog();
  }
  std::vector<Change> wheel(int band, int delta, bool right) {
    clearControlChangeLog();
    POINT const c = centre(band);
    desktopMouse(hwnd(), WM_MOUSEWHEEL, int(c.x), int(c.y), right ? MK_RBUTTON : 0, delta);
    return controlChangeLog();
  }
};

TEST(GraphWindow, FreshWindowPlacement) {
  Window w;
  ASSERT_NE(w.hwnd(), nullptr);
  DesktopWindowInfo const i = w.info();
  EXPECT_EQ(i.className, "ZandrikParamEQWndClassName");
  EXPECT_EQ(i.title, "Zandrik ParamEQ");
  EXPECT_EQ(i.outer.left, 0);
  EXPECT_EQ(i.outer.top, 0);
  EXPECT_EQ(i.outer.right, 406);
  EXPECT_EQ(i.outer.bottom, 232);
  EXPECT_TRUE(i.exStyle & WS_EX_TOOLWINDOW);
  EXPECT_EQ(i.style & (WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_VISIBLE),
            WS_CAPTION | WS_SYSMENU | WS_THICKFRAME);
  EXPECT_EQ(i.showCommand, SW_SHOWNOACTIVATE);
  EXPECT_EQ(i.owner, hostMainWindow());
  EXPECT_EQ(w.graph().clientWidth, 398);
  EXPECT_EQ(w.graph().clientHeight, 208);
  EXPECT_EQ(w.graph().plotWidth(), 360);
  EXPECT_EQ(w.graph().plotHalfHeight(), 89);
  EXPECT_EQ(w.graph().clientX, 4);
  EXPECT_EQ(w.graph().clientY, 20);
}

// The title is the host's name for the machine (Buzz's callback), not the
// machine's own name.
TEST(GraphWindow, TitledAsTheHostNamesTheMachine) {
  Equaliser e;
  e.setName("Bass EQ");
  e.tick();
  e.command(1);
  EXPECT_EQ(desktopWindowInfo(static_cast<HWND>(e.graph().window.load())).title, "Bass EQ");
}

// Band 0 at the defaults (663.4 Hz, 0 dB) sits 0.506914 of the plot's width
// across (log(663.4/20)/log(1000)) and half way down; band 1 (Freq 50000,
// Gain 40: 4.18 kHz, -22.08 dB) 0.773490 across and 0.5 + 22.08/60 = 0.867926
// down. The centres, worked out from those fractions for each client size
// (plot 38 pixels narrower and 30 lower, from (25, 10); truncated), are:
//   client 492 by 276: (255, 133) and (376, 223)
//   client 292 by 176: (153, 83) and (221, 136)
//   client 592 by 376: (305, 183) and (453, 310)
//   client 292 by 376: (153, 183) and (221, 310)
TEST(GraphWindow, ResizeLimitsAndHandlesFollow) {
  struct Case {
    int width, height;  // asked for
    int outerWidth, outerHeight;
    POINT centre0, centre1;
  };
  Case const cases[] = {{500, 300, 500, 300, {255, 133}, {376, 223}},
                        {100, 50, 300, 200, {153, 83}, {221, 136}},
                        {2000, 2000, 600, 400, {305, 183}, {453, 310}},
                        {299, 401, 300, 400, {153, 183}, {221, 310}}};
  Window w;
  w.setTrack(1, pFreq, 50000);
  w.setTrack(1, pGain, 40);
  w.tick();
  for (Case const &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " by " + std::to_string(c.height));
    desktopUserPlace(w.hwnd(), 30, 40, c.width, c.height);
    DesktopWindowInfo const i = w.info();
    EXPECT_EQ(i.outer.right - i.outer.left, c.outerWidth);
    EXPECT_EQ(i.outer.bottom - i.outer.top, c.outerHeight);
    EXPECT_EQ(w.graph().windowX, 30);
    EXPECT_EQ(w.graph().windowY, 40);
    EXPECT_EQ(w.graph().windowWidth, c.outerWidth);
    EXPECT_EQ(w.graph().windowHeight, c.outerHeight);
    int const cw = c.outerWidth - 8, ch = c.outerHeight - 24;
    EXPECT_EQ(w.graph().clientWidth, cw);
    EXPECT_EQ(w.graph().clientHeight, ch);
    EXPECT_EQ(w.centre(0).x, c.centre0.x);
    EXPECT_EQ(w.centre(0).y, c.centre0.y);
    EXPECT_EQ(w.centre(1).x, c.centre1.x);
    EXPECT_EQ(w.centre(1).y, c.centre1.y);
  }
}

TEST(GraphWindow, CloseAndReopenKeepPlacement) {
  Window w;
  desktopUserPlace(w.hwnd(), 50, 60, 500, 300);
  HWND const first = w.hwnd();
  desktopUserClose(first);
  EXPECT_EQ(w.hwnd(), nullptr);
  EXPECT_FALSE(desktopIsWindow(first));
  w.command(1);
  ASSERT_NE(w.hwnd(), nullptr);
  DesktopWindowInfo const i = w.info();
  EXPECT_EQ(i.outer.left, 50);
  EXPECT_EQ(i.outer.top, 60);
  EXPECT_EQ(i.outer.right, 550);
  EXPECT_EQ(i.outer.bottom, 360);
  // Hidden by the host and restored: the same placement again.
  w.extension()->hideWindows(true);
  EXPECT_EQ(w.hwnd(), nullptr);
  w.extension()->hideWindows(false);
  ASSERT_NE(w.hwnd(), nullptr);
  EXPECT_EQ(w.info().outer.left, 50);
  EXPECT_EQ(w.info().outer.right, 550);
}

TEST(GraphWindow, BringingBackResetsAnOffScreenPlacement) {
  struct Case {
    int x, y, width;
    bool reset;
  };
  // A 1024 by 768 screen.
  Case const cases[] = {{1024, 10, 406, true}, {1023, 10, 406, false}, {10, 768, 406, true},  {10, 767, 406, false},
                        {10, -1, 406, true},   {10, 0, 406, false},    {-405, 10, 406, true}, {-404, 10, 406, false}};
  for (Case const &c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    Window w;
    desktopUserPlace(w.hwnd(), c.x, c.y, c.width, 250);
    int const raised = w.info().raised;
    w.command(1);
    DesktopWindowInfo const i = w.info();
    EXPECT_EQ(i.outer.left, c.reset ? 0 : c.x);
    EXPECT_EQ(i.outer.top, c.reset ? 0 : c.y);
    EXPECT_EQ(i.outer.right - i.outer.left, c.reset ? 406 : c.width);
    EXPECT_EQ(i.outer.bottom - i.outer.top, c.reset ? 232 : 250);
    EXPECT_EQ(w.graph().windowX, c.reset ? 0 : c.x);
    EXPECT_EQ(w.graph().windowHeight, c.reset ? 232 : 250);
    EXPECT_EQ(i.showCommand, SW_SHOWNORMAL);
    EXPECT_EQ(i.raised, raised + 1);
  }
}

TEST(GraphWindow, SavedOpenReopensOnLoad) {
  std::vector<uint8_t> saved;
  {
    Window w;
    desktopUserPlace(w.hwnd(), 120, 80, 450, 260);
    saved = w.save();
  }
  ASSERT_EQ(saved.size(), 10u);
  EXPECT_EQ(saved[0], 1);
  EXPECT_EQ(saved[9], 1) << "saved while open";
  HostedMachine loaded(paramEQInfo, &createMachine<mi>);
  loaded.init(&saved);
  auto &graph = static_cast<mi &>(loaded.machine()).graph;
  HWND const window = static_cast<HWND>(graph.window.load());
  ASSERT_NE(window, nullptr);
  DesktopWindowInfo const i = desktopWindowInfo(window);
  EXPECT_EQ(i.outer.left, 120);
  EXPECT_EQ(i.outer.top, 80);
  EXPECT_EQ(i.outer.right, 570);
  EXPECT_EQ(i.outer.bottom, 340);
}

// Handle centres dragged to the plot's edges, its middle row and beyond, in the
// smallest, the default and the largest window. The middle row is exactly half
// way down; there only the size term of the gain value is left, -24 * 0.0008 in
// the smallest window (client height 176), which truncates to 127, and +0.0064
// and +0.1408 in the others (128).
TEST(GraphWindow, DragToThePlotEdges) {
  struct Size {
    int width, height;  // outer
    int middleY, middleGain;
  };
  for (Size const s : {Size{300, 200, 83, 127}, Size{406, 232, 99, 128}, Size{600, 400, 183, 128}}) {
    Window w;
    desktopUserPlace(w.hwnd(), 0, 0, s.width, s.height);
    int const cw = s.width - 8, ch = s.height - 24;
    int const left = 25, right = cw - 13, top = 10, bottom = ch - 20;
    struct Case {
      int x, y, freq, gain;
    };
    int const farRight = right + (right - left) * 16 / 1000;  // 1.6 % of the plot further right
    Case const cases[] = {{left, top, 1, 247},
                          {left - 1, bottom, 0, 8},
                          {right - 1, -50, 64643, 254},
                          {farRight, bottom + 50, 65534, 0},
                          {left, s.middleY, 1, s.middleGain}};
    for (Case const &c : cases) {
      SCOPED_TRACE(std::to_string(cw) + " by " + std::to_string(ch) + " to " + std::to_string(c.x) + ", " +
                   std::to_string(c.y));
      w.tick();
      std::vector<Change> const sent = w.drag(3, c.x, c.y);
      EXPECT_EQ(sent, (std::vector<Change>{{3, pFreq, c.freq}, {3, pGain, c.gain}}));
      EXPECT_EQ(w.centre(3).x, c.x) << "the handle moves at once";
      EXPECT_EQ(w.centre(3).y, c.y);
      EXPECT_TRUE(w.graph().graphDirty);
      EXPECT_EQ(desktopCapture(), nullptr) << "released";
      w.tick();  // delivers the values and places the handle from them
    }
  }
}

TEST(GraphWindow, PressTakesTheHighestBandOnTop) {
  Window w(6);  // all bands at the default Freq and Gain: one spot
  int const sentBefore = w.controlChangesSent();
  std::vector<Change> const sent = w.drag(0, 100, 60);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].track, 5);
  EXPECT_EQ(w.controlChangesSent(), sentBefore + 1);
  EXPECT_EQ(w.graph().selectedBand, 5);
}

TEST(GraphWindow, MoveAfterAMissedPressSendsNothing) {
  Window w;
  desktopMouse(w.hwnd(), WM_LBUTTONDOWN, 3, 3, MK_LBUTTON);
  EXPECT_EQ(desktopCapture(), w.hwnd()) << "every press captures the mouse";
  w.clearControlChangeLog();
  desktopMouse(w.hwnd(), WM_MOUSEMOVE, 150, 90, MK_LBUTTON);
  EXPECT_TRUE(w.controlChangeLog().empty());
  desktopMouse(w.hwnd(), WM_LBUTTONUP, 150, 90, 0);
  EXPECT_EQ(desktopCapture(), nullptr);
  // A move without the button after a real press sends nothing either.
  POINT const c = w.centre(0);
  desktopMouse(w.hwnd(), WM_LBUTTONDOWN, int(c.x), int(c.y), MK_LBUTTON);
  desktopMouse(w.hwnd(), WM_MOUSEMOVE, 150, 90, 0);
  EXPECT_TRUE(w.controlChangeLog().empty());
  desktopMouse(w.hwnd(), WM_LBUTTONUP, 150, 90, 0);
}

TEST(GraphWindow, WheelStepsQAndType) {
  struct Case {
    char const *what;
    int start, delta;
    bool right;
    int sent;
  };
  Case const cases[] = {
      {"one notch up", 128, 120, false, 129},      {"two notches down", 128, -240, false, 126},
      {"less than a notch", 128, 119, false, 128}, {"Q stops at 254", 250, 1200, false, 254},
      {"Q stops at 0", 3, -600, false, 0},         {"type up", 0, 120, true, 1},
      {"type stops at HighPass", 3, 360, true, 4}, {"type stops at PeakEQ", 1, -240, true, 0},
  };
  for (Case const &c : cases) {
    SCOPED_TRACE(c.what);
    Window w(4);
    w.setTrack(2, pFreq, 10000);
    w.setTrack(2, c.right ? pType : pQ, c.start);
    w.tick();
    std::vector<Change> const sent = w.wheel(2, c.delta, c.right);
    EXPECT_EQ(sent, (std::vector<Change>{{2, c.right ? pType : pQ, c.sent}}));
    EXPECT_EQ(c.right ? w.band(2).type.load() : w.band(2).rawQ.load(), c.sent) << "written at once";
  }
  Window w(5);  // over bands on one spot the highest one turns
  EXPECT_EQ(w.wheel(0, 120, false), (std::vector<Change>{{4, pQ, 129}}));
  w.clearControlChangeLog();
  desktopMouse(w.hwnd(), WM_MOUSEWHEEL, 2, 2, 0, 120);
  EXPECT_TRUE(w.controlChangeLog().empty()) << "no handle there";
}

// Colours as GDI+ composes them: straight alpha over an opaque picture.
struct Rgb {
  int r, g, b;
};
Rgb over(uint32_t argb, Rgb below) {
  double const a = double(argb >> 24) / 255.0;
  auto mix = [&](int top, int under) { return int(std::lround(top * a + under * (1.0 - a))); };
  return {mix(int((argb >> 16) & 0xff), below.r), mix(int((argb >> 8) & 0xff), below.g),
          mix(int(argb & 0xff), below.b)};
}

::testing::AssertionResult pixelIs(GpBitmap *picture, int x, int y, Rgb expected, int tolerance = 3) {
  GdipArgb got = 0;
  if (GdipBitmapGetPixel(picture, x, y, &got) != gdipOk) return ::testing::AssertionFailure() << "no pixel";
  Rgb const g{int((got >> 16) & 0xff), int((got >> 8) & 0xff), int(got & 0xff)};
  if (std::abs(g.r - expected.r) <= tolerance && std::abs(g.g - expected.g) <= tolerance &&
      std::abs(g.b - expected.b) <= tolerance && (got >> 24) == 0xff)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is " << g.r << " " << g.g << " " << g.b
                                       << " alpha " << (got >> 24) << ", expected " << expected.r << " " << expected.g
                                       << " " << expected.b;
}

// How many pixels of a column the curve pen covers: the curve's colour
// (0, 255, 50) is the only one drawn with more blue than red, by 50 at full
// cover, whether over black, the fill or the grid.
double curveCover(GpBitmap *picture, int x, int fromY, int toY) {
  double cover = 0.0;
  for (int y = fromY; y <= toY; ++y) {
    GdipArgb p = 0;
    GdipBitmapGetPixel(picture, x, y, &p);
    cover += std::clamp(double(int(p & 0xff) - int((p >> 16) & 0xff)) / 50.0, 0.0, 1.0);
  }
  return cover;
}

TEST(GraphWindow, PaintedPicture) {
  // Two PeakEQ bands at 663.4 Hz, +15.8 dB each: +31.6 dB together, above the
  // plot's top line; their handles lie lower, at +15.8 dB.
  Window w(4);
  for (int band : {0, 1}) {
    w.setTrack(band, pFreq, 32768);
    w.setTrack(band, pGain, 191);
  }
  for (int band : {2, 3}) w.setTrack(band, pFreq, 3000);
  w.tick();
  w.run(4000, WM_READ);  // the glides arrive
  w.tick();
  w.command(1);
  ASSERT_GT(desktopDispatchPaints(), 0);
  GpBitmap *picture = desktopSurface(w.hwnd());
  ASSERT_NE(picture, nullptr);
  Rgb const black{0, 0, 0};
  Rgb const fill = over(0xD2009600, black);
  EXPECT_TRUE(pixelIs(picture, 396, 3, black)) << "background";
  EXPECT_TRUE(pixelIs(picture, 120, 150, black)) << "below the 0 dB line, between grid lines";
  int const peakX = 25 + int(std::lround(std::log(663.4 / 20.0) / std::log(1000.0) * 360));
  EXPECT_TRUE(pixelIs(picture, peakX, 30, fill)) << "inside the curve";
  EXPECT_TRUE(pixelIs(picture, peakX, 7, fill)) << "above the top grid line, not clipped";
  POINT const c = w.centre(1);
  EXPECT_TRUE(pixelIs(picture, int(c.x) - 7, int(c.y), over(0x7AFFFF00, over(0x7AFFFF00, fill)))) << "two handles";
  POINT const low = w.centre(3);
  EXPECT_TRUE(pixelIs(picture, int(low.x) - 7, int(low.y) + 2, over(0x7AFFFF00, over(0x7AFFFF00, black))));
  // The grid: the gain lines' rows and the 100 Hz line's column, in grid colour.
  Rgb const grid{0x1E, 0x3C, 0x1E};
  for (int row : {10, 10 + 89 * 4 / 3, 10 + 89 * 2})
    EXPECT_TRUE(pixelIs(picture, 350, row, grid, 40)) << "gain line at row " << row;
  int const column100 = 25 + int(std::lround(360 * std::log(5.0) / std::log(1000.0)));
  EXPECT_TRUE(pixelIs(picture, column100, 150, grid, 40)) << "100 Hz line";
  // Near 10 kHz the curve runs flat along the 0 dB row (99): a pen one pixel wide.
  EXPECT_NEAR(curveCover(picture, 350, 89, 109), 1.0, 0.25);
  // As wide on the peak's steep flanks: between columns 60 and 380 (clear of
  // the handles) the pen covers as many pixels as the curve is long there, on
  // the plot of 360 by 2 * 89 pixels from (25, 10).
  auto const &g = w.graph();
  double length = 0.0, from = 1e9, to = -1e9;
  for (int i = 1; i < g.gridPointCount + g.extraPointCount; ++i) {
    double const x0 = 25.0 + 360.0 * double(g.points[i].x), y0 = 99.0 - 89.0 * double(g.points[i].y);
    double const x1 = 25.0 + 360.0 * double(g.points[i + 1].x), y1 = 99.0 - 89.0 * double(g.points[i + 1].y);
    if (x0 < 60.0 || x1 > 380.0) continue;
    length += std::hypot(x1 - x0, y1 - y0);
    from = std::min(from, x0);
    to = std::max(to, x1);
  }
  double cover = 0.0;
  for (int x = int(std::lround(from)); x < int(std::lround(to)); ++x) cover += curveCover(picture, x, 0, 207);
  EXPECT_GT(length, 380.0) << "the curve climbs and falls";
  EXPECT_NEAR(cover / length, 1.0, 0.15) << cover << " pixels covered along " << length;
}

// Sixteen bands spread over the plot, every second one with a type: the type
// mark is drawn below the handle in the band-text colour, and only there.
TEST(GraphWindow, TypeMarksBelowTheHandles) {
  Window w(16);
  for (int band = 0; band < 16; ++band) {
    w.setTrack(band, pFreq, 3000 + band * 4000);
    w.setTrack(band, pGain, band % 2 ? 60 : 200);
    w.setTrack(band, pType, band % 2 ? 1 + band % 4 : 0);
  }
  w.tick();
  w.run(4000, WM_READ);
  w.tick();
  w.command(1);
  desktopRepaint(w.hwnd());
  GpBitmap *picture = desktopSurface(w.hwnd());
  ASSERT_NE(picture, nullptr);
  for (int band = 0; band < 16; ++band) {
    POINT const c = w.centre(band);
    // The mark's rows below the handle, between it and the next band's.
    int marked = 0;
    for (int y = int(c.y) + 11; y <= int(c.y) + 19; ++y)
      for (int x = int(c.x) - 6; x <= int(c.x) + 8; ++x) {
        GdipArgb p = 0;
        GdipBitmapGetPixel(picture, x, y, &p);
        int const r = int((p >> 16) & 0xff), g = int((p >> 8) & 0xff), b = int(p & 0xff);
        if (r > 90 && g > 90 && b < 60) ++marked;
      }
    if (band % 2)
      EXPECT_GT(marked, 3) << "band " << band << " has a mark";
    else
      EXPECT_EQ(marked, 0) << "band " << band << " is PeakEQ";
  }
}

}  // namespace

namespace {

// The linear-phase equaliser's copy, loaded as the host loads it: its own
// class, 32-bit placement (saved as its low 16 bits), the same drag values.
TEST(GraphWindow, LinearPhaseCopy) {
  HostedMachine host(deliverable("Zandrik ParamEQLin"));
  host.init();
  host.tick();
  host.command(1);
  HWND const window = desktopOwnedWindow(hostMainWindow());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(desktopWindowInfo(window).className, "ZandrikParamEQLinWndClassName");
  EXPECT_EQ(desktopWindowInfo(window).title, "Zandrik ParamEQLin");
  desktopUserPlace(window, 40000, 10, 406, 232);
  std::vector<uint8_t> const saved = host.save();
  EXPECT_EQ(saved, (std::vector<uint8_t>{1, 0x40, 0x9C, 10, 0, 0x96, 0x01, 0xE8, 0x00, 1}));
  desktopUserPlace(window, 0, 0, 406, 232);
  // Its curve pen is two pixels wide: the flat curve along the 0 dB row (99).
  desktopRepaint(window);
  GpBitmap *picture = desktopSurface(window);
  ASSERT_NE(picture, nullptr);
  EXPECT_NEAR(curveCover(picture, 150, 89, 109), 2.0, 0.25);
  host.clearControlChangeLog();
  POINT const c = {207, 99};  // every band's handle at the defaults, 663.4 Hz and 0 dB
  desktopMouse(window, WM_LBUTTONDOWN, int(c.x), int(c.y), MK_LBUTTON);
  desktopMouse(window, WM_MOUSEMOVE, 25, 10, MK_LBUTTON);
  desktopMouse(window, WM_LBUTTONUP, 25, 10, 0);
  EXPECT_EQ(host.controlChangeLog(), (std::vector<Change>{{3, pFreq, 1}, {3, pGain, 247}}));
}

}  // namespace
