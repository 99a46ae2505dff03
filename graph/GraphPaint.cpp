/*
 * Paints an equaliser's response picture into an off-screen bitmap, copies it to the window in one
 * step, and turns a dragged handle's position back into raw parameter values. paintGraph derives
 * the plot size from the client area, then draws background, grid, curve and handles in that
 * order, so later layers cover earlier ones. The grid needs a world transform that starts at the
 * plot's corner; the curve and handles need plain client pixels. Pens, brushes and the font live
 * for one paint, while the font family is shared by the whole process through an atomic pointer.
 */
#include "GraphPaint.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "GdiPlusFlat.h"

namespace {

// Colours are ARGB with the alpha in the top byte: the curve fill's 0xD2 and the handles' 0x7A let
// what was drawn before them show through.
constexpr GdipArgb curveColour = 0xFF00FF32;
constexpr GdipArgb gridColour = 0xFF1E3C1E;
constexpr GdipArgb labelColour = 0xFF3C783C;
constexpr GdipArgb bandTextColour = 0xC8FFFF3C;
constexpr GdipArgb curveFillColour = 0xD2009600;
constexpr GdipArgb backgroundColour = 0xFF000000;
constexpr GdipArgb handleColour = 0x7AFFFF00;
constexpr float fontPoints = 9.0f;

// Font families asked for by name when GDI+ has no generic sans-serif one
// (Wine's GDI+ without Tahoma in its prefix): the first that exists serves.
constexpr char const *fallbackFamilies[] = {"Tahoma", "Arial", "DejaVu Sans", "Liberation Sans"};

// ASCII to UTF-16, for the few short labels drawn and the family names.
struct Label {
  // Zero-filled and given at most 15 characters, so a terminator remains for the calls that take
  // no length. "Liberation Sans" is exactly 15; a longer family name would be cut and not found.
  GdipChar text[16]{};
  int length = 0;
  explicit Label(char const *ascii) {
    while (ascii[length] && length < 15) text[length] = GdipChar(ascii[length]), ++length;
  }
  // Takes a non-negative number of at most seven digits. Digits come out lowest first and are then
  // reversed: 12 is stored as '2', '1' and written as "12". The do loop runs once even for 0,
  // which gives "0".
  explicit Label(int number) {
    char digits[8];
    int n = 0;
    do digits[n++] = char('0' + number % 10), number /= 10;
    while (number > 0 && n < 7);
    while (n > 0) text[length++] = GdipChar(digits[--n]);
  }
};

// Everything created for one paint, deleted when it ends.
struct PaintObjects {
  GpPen *curvePen = nullptr, *gridPen = nullptr;
  GpSolidFill *labels = nullptr, *bandText = nullptr, *curveFill = nullptr, *background = nullptr, *handles = nullptr;
  GpFont *font = nullptr;
  GpStringFormat *format = nullptr;

  explicit PaintObjects(float curvePenPixels) {
    GdipCreatePen1(curveColour, curvePenPixels, gdipUnitPixel, &curvePen);
    GdipCreatePen1(gridColour, 1.0f, gdipUnitWorld, &gridPen);
    GdipCreateSolidFill(labelColour, &labels);
    GdipCreateSolidFill(bandTextColour, &bandText);
    GdipCreateSolidFill(curveFillColour, &curveFill);
    GdipCreateSolidFill(backgroundColour, &background);
    GdipCreateSolidFill(handleColour, &handles);
    // Without a family the font stays null and text() draws nothing. The family itself is not
    // deleted with these objects, because it is kept for the process.
    if (GpFontFamily *family = graphFontFamily())
      if (GdipCreateFont(family, fontPoints, gdipFontStyleRegular, gdipUnitPoint, &font) != gdipOk) font = nullptr;
    GdipCreateStringFormat(0, 0, &format);
  }
  ~PaintObjects() {
    if (format) GdipDeleteStringFormat(format);
    if (font) GdipDeleteFont(font);
    for (GpSolidFill *b : {labels, bandText, curveFill, background, handles})
      if (b) GdipDeleteBrush(asBrush(b));
    if (curvePen) GdipDeletePen(curvePen);
    if (gridPen) GdipDeletePen(gridPen);
  }
  PaintObjects(PaintObjects const &) = delete;
  PaintObjects &operator=(PaintObjects const &) = delete;

  // The empty rectangle serves as an anchor point: the alignment last set on `format` decides on
  // which side of (x, y) the text falls, so callers set it first.
  void text(GpGraphics *g, Label const &label, float x, float y, GpSolidFill *brush) const {
    if (!font) return;
    GdipRectF const at{x, y, 0.0f, 0.0f};
    GdipDrawString(g, label.text, label.length, font, &at, format, asBrush(brush));
  }
};

void drawGrid(GpGraphics *g, PaintObjects const &o, float plotWidth, float plotHalfHeight) {
  static char const *const gains[] = {"+30", "+20", "+10", "0", "-10", "-20", "-30"};
  GdipSetStringFormatAlign(o.format, gdipAlignFar);
  GdipSetStringFormatLineAlign(o.format, gdipAlignCenter);
  for (int i = 0; i < 7; ++i) {
    float const y = float(i) * plotHalfHeight / 3.0f;
    o.text(g, Label(gains[i]), 0.0f, y, o.labels);
    GdipDrawLine(g, o.gridPen, 0.0f, y, plotWidth, y);
  }

  static char const *const frequencies[] = {"20", "100", "1k", "10k", "20k"};
  double const decades3 = std::log(1000.0);
  // The positions are log(f / 20) / log(1000) of the width, so 100 Hz, 1 kHz and 10 kHz use the
  // ratios 5, 50 and 500. 1 kHz lands at 0.566, or pixel 170 of a 300 pixel plot.
  float const across[] = {0.0f, float(plotWidth * std::log(5.0) / decades3),
                          float(plotWidth * std::log(50.0) / decades3), float(plotWidth * std::log(500.0) / decades3),
                          plotWidth};
  float const bottom = 2.0f * plotHalfHeight;
  GdipSetStringFormatLineAlign(o.format, gdipAlignNear);
  for (int i = 0; i < 5; ++i) {
    GdipSetStringFormatAlign(o.format, i == 0 ? gdipAlignNear : gdipAlignCenter);
    o.text(g, Label(frequencies[i]), across[i], bottom, o.labels);
    GdipDrawLine(g, o.gridPen, across[i], 0.0f, across[i], bottom);
  }
}

// The curve closed along the 0 dB line, its points mapped to client pixels here
// rather than by a world transform: each GDI+ strokes a pen under the plot's
// unequal scaling differently (Windows widens it in world space, Wine's smears
// a wide one into a band, libgdiplus ignores its unit), while a pen in pixels
// along points in pixels gives the same line in all of them.
void drawCurve(GpGraphics *g, PaintObjects const &o, GraphPicture const &p, float plotWidth, float plotHalfHeight) {
  // Two more than the curve, for the points at either end that close it on the 0 dB line. The loop
  // therefore reads p.points up to index curvePoints + 1, which must be valid.
  std::vector<GdipPointF> points(std::size_t(p.curvePoints) + 2);
  float const zeroLine = float(plotTop) + plotHalfHeight;
  for (std::size_t i = 0; i < points.size(); ++i)
    points[i] = {float(plotLeft) + p.points[i].x * plotWidth, zeroLine - p.points[i].y * plotHalfHeight};
  GdipFillPolygon(g, asBrush(o.curveFill), points.data(), int(points.size()), gdipFillModeAlternate);
  // Skips the first and last closing points, so the outline has no strokes down to the 0 dB line.
  GdipDrawLines(g, o.curvePen, points.data() + 1, p.curvePoints);
}

void drawHandles(GpGraphics *g, PaintObjects const &o, GraphPicture const &p) {
  static char const *const marks[] = {"", "LS", "HS", "LP", "HP"};
  GdipSetStringFormatAlign(o.format, gdipAlignCenter);
  GdipSetStringFormatLineAlign(o.format, gdipAlignCenter);
  for (int i = 0; i < p.bands; ++i) {
    HandleRect const &h = p.handles[i];
    float const cx = float(h.x + handleSize / 2), cy = float(h.y + handleSize / 2);
    // The number goes down before the translucent ellipse, which tints it. Bands count from 0.
    o.text(g, Label(i), cx, cy, o.bandText);
    int const type = p.types[i];
    // Type 0 has no mark, and the range check keeps other values from indexing outside the table.
    if (type > 0 && type < 5) o.text(g, Label(marks[type]), cx + 1.0f, cy + 14.0f, o.bandText);
    GdipFillEllipseI(g, asBrush(o.handles), h.x, h.y, h.width, h.height);
  }
}

// Truncated toward zero within the limits (a value that is not a number: the minimum).
int limitedValue(float value, int minValue, int maxValue) {
  // The comparison is negated because every ordering test with NaN is false. Both limits are
  // tested before the cast, since converting a float outside int's range is undefined.
  if (!(value > float(minValue))) return minValue;
  if (value > float(maxValue)) return maxValue;
  return int(value);
}

}  // namespace

GpFontFamily *graphFontFamily() {
  static std::atomic<GpFontFamily *> kept{nullptr};
  GpFontFamily *family = kept.load(std::memory_order_acquire);
  if (family) return family;
  if (GdipGetGenericFontFamilySansSerif(&family) != gdipOk) family = nullptr;
  // The generic family, if found, ends this loop at once. A complete failure is not remembered, so
  // the next call tries again.
  for (char const *name : fallbackFamilies) {
    if (family) break;
    if (GdipCreateFontFamilyFromName(Label(name).text, nullptr, &family) != gdipOk) family = nullptr;
  }
  if (!family) return nullptr;
  GpFontFamily *expected = nullptr;
  // Two threads may both get here with a family of their own. The loser's exchange fails and loads
  // the winner's pointer into `expected`; it deletes its own and returns that one.
  if (!kept.compare_exchange_strong(expected, family, std::memory_order_acq_rel)) {
    GdipDeleteFontFamily(family);
    return expected;
  }
  return family;
}

void paintGraph(HDC dc, GraphPicture const &p) {
  int const width = p.clientWidth, height = p.clientHeight;
  if (width <= 0 || height <= 0) return;
  GpBitmap *bitmap = nullptr;
  // With no pixel memory passed in, GDI+ allocates the bitmap's own.
  if (GdipCreateBitmapFromScan0(width, height, 0, gdipPixelFormat32bppArgb, nullptr, &bitmap) != gdipOk) return;
  GpGraphics *g = nullptr, *window = nullptr;
  GdipGetImageGraphicsContext(asImage(bitmap), &g);
  GdipCreateFromHDC(dc, &window);
  if (g) {
    int const plotWidth = width - plotWidthMargin;
    float const plotHalfHeight = float((height - plotHeightMargin) / 2);
    PaintObjects const o(p.curvePenPixels);
    GdipSetSmoothingMode(g, gdipSmoothingAntiAlias);
    GdipFillRectangleI(g, asBrush(o.background), 0, 0, width, height);
    GdipTranslateWorldTransform(g, float(plotLeft), float(plotTop), gdipMatrixOrderPrepend);
    drawGrid(g, o, float(plotWidth), plotHalfHeight);
    GdipResetWorldTransform(g);
    drawCurve(g, o, p, float(plotWidth), plotHalfHeight);
    drawHandles(g, o, p);
    if (window) GdipDrawImageRectI(window, asImage(bitmap), 0, 0, width, height);
  }
  // Both graphics objects go before the bitmap, since `g` draws on it.
  if (window) GdipDeleteGraphics(window);
  if (g) GdipDeleteGraphics(g);
  GdipDisposeImage(asImage(bitmap));
}

// The plot covers a factor of 1000 in frequency against 1100 in the scaling, hence span = 0.986.
// For a range of 0 to 1000 and a client width of 339, handleX = 165 has its centre at 175, half
// way along 300 pixels: 986.4 * 0.5 + 1 = 494.2, giving 494.
int dragFrequencyValue(int handleX, int clientWidth, int minValue, int maxValue) {
  float const span = float(std::log(1000.0)) / float(std::log(1100.0));
  float const fraction = float(handleX + handleSize / 2 - plotLeft) / float(clientWidth - 14 - plotLeft);
  float const value = (span * float(maxValue) - float(minValue)) * fraction + float(minValue) + 1.0f;
  return limitedValue(value, minValue, maxValue);
}

// perPlot is about -239, negative because y grows downward. At client height 230, handleY = 100 is
// the middle and gives 128; handleY = 50 gives 59.8 + 0.024 + 128, so 187 if the limits allow it.
int dragGainValue(int handleY, int clientHeight, int minValue, int maxValue) {
  double const perPlot = 72.0 / std::log10(0.5);
  float const fraction = float(handleY + handleSize / 2 - plotTop) / float(clientHeight - plotHeightMargin);
  float const value = float(perPlot * (double(fraction) - 0.5) + double(clientHeight - 200) * 0.0008 + 128.0);
  return limitedValue(value, minValue, maxValue);
}
