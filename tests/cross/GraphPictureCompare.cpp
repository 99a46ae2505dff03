// Compares two pictures of an equaliser's graph window drawn from the same
// settings by different GDI+ implementations (libgdiplus natively, Wine's or
// Windows' GDI+), which anti-alias differently and may draw text in other
// fonts, so the pictures are compared by what they show, not pixel for pixel:
//   - the curve: every pixel the curve pen covers at least half lies within
//     2 pixels of a pixel the other picture's pen touches, and each picture has
//     its curve in most columns of the plot;
//   - the fill: the pixels inside the curve's fill overlap by at least 95 %
//     (intersection over union) when there is a fill to speak of;
//   - text: both have label text left of and below the plot.
//
//   graph-picture-compare A.png B.png    the two pictures agree
//   graph-picture-compare --text A.png   the picture has text
//   graph-picture-compare --no-text A.png   the picture has none
//
// The colours are the window's: curve 0xFF00FF32 (the only colour with more
// blue than red, so blue less red measures how much of a pixel the pen
// covers, over black, the fill or the grid alike), fill 0xD2009600 (green
// without red), labels 0xFF3C783C (grey-green), handles yellow.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "GdiPlusFlat.h"

namespace {

constexpr int plotLeft = 25, plotRightMargin = 13, plotBottomMargin = 20;
constexpr int nearEnough = 2;  // pixels
constexpr double fillOverlapNeeded = 0.95;
constexpr int smallestFill = 500;           // pixels; below it the overlap says little
constexpr double curveColumnsNeeded = 0.6;  // handles may hide the rest
constexpr int textPixelsNeeded = 20;

struct Rgb {
  int r, g, b;
};

struct Picture {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  Rgb at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }

  // How much of the pixel the curve pen covers, 0 .. 1.
  double curve(int x, int y) const {
    Rgb const p = at(x, y);
    return std::clamp(double(p.b - p.r) / 50.0, 0.0, 1.0);
  }
  bool fill(int x, int y) const {
    Rgb const p = at(x, y);
    return p.g >= 90 && p.r <= 20 && curve(x, y) < 0.2;
  }
  bool text(int x, int y) const {
    Rgb const p = at(x, y);
    return p.r >= 15 && p.g >= 40 && std::abs(p.r - p.b) <= 20;
  }
  int plotRight() const { return width - plotRightMargin; }
};

bool load(char const *path, Picture &picture) {
  std::basic_string<GdipChar> name;
  for (char const *c = path; *c; ++c) name += GdipChar(static_cast<unsigned char>(*c));
  GpBitmap *bitmap = nullptr;
  if (GdipCreateBitmapFromFile(name.c_str(), &bitmap) != gdipOk || !bitmap) {
    std::fprintf(stderr, "cannot read the picture '%s'\n", path);
    return false;
  }
  UINT width = 0, height = 0;
  GdipGetImageWidth(asImage(bitmap), &width);
  GdipGetImageHeight(asImage(bitmap), &height);
  picture.width = int(width);
  picture.height = int(height);
  picture.pixels.resize(std::size_t(width) * height);
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      GdipArgb c = 0;
      GdipBitmapGetPixel(bitmap, x, y, &c);
      picture.pixels[std::size_t(y) * width + std::size_t(x)] = {int((c >> 16) & 0xff), int((c >> 8) & 0xff),
                                                                 int(c & 0xff)};
    }
  GdipDisposeImage(asImage(bitmap));
  return true;
}

// Label pixels left of the plot and below it.
struct TextCount {
  int left = 0, below = 0;
  bool present() const { return left >= textPixelsNeeded && below >= textPixelsNeeded; }
};
TextCount countText(Picture const &p) {
  TextCount t;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < plotLeft - 4; ++x) t.left += p.text(x, y);
  for (int y = p.height - plotBottomMargin + 4; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) t.below += p.text(x, y);
  return t;
}

// The farthest any well-covered curve pixel of `a` in the plot's columns lies
// from a touched pixel of `b` (Chebyshev distance, capped), and how many lie
// farther than nearEnough.
struct Distance {
  int largest = 0, far = 0, pixels = 0, columns = 0;
};
Distance curveDistance(Picture const &a, Picture const &b) {
  constexpr int cap = 8;
  Distance d;
  for (int x = plotLeft; x <= a.plotRight(); ++x) {
    bool column = false;
    for (int y = 0; y < a.height; ++y) {
      if (a.curve(x, y) < 0.5) continue;
      column = true;
      ++d.pixels;
      int best = cap;
      for (int dy = -cap; dy <= cap; ++dy)
        for (int dx = -cap; dx <= cap; ++dx) {
          int const bx = x + dx, by = y + dy;
          if (bx < 0 || by < 0 || bx >= b.width || by >= b.height || b.curve(bx, by) < 0.2) continue;
          best = std::min(best, std::max(std::abs(dx), std::abs(dy)));
        }
      d.largest = std::max(d.largest, best);
      d.far += best > nearEnough;
    }
    d.columns += column;
  }
  return d;
}

// Beside the curve the pen's anti-aliasing decides what is fill.
bool nearCurve(Picture const &p, int x, int y) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      int const nx = x + dx, ny = y + dy;
      if (nx >= 0 && ny >= 0 && nx < p.width && ny < p.height && p.curve(nx, ny) >= 0.2) return true;
    }
  return false;
}

int textOnly(char const *path, bool wanted) {
  Picture p;
  if (!load(path, p)) return 2;
  TextCount const t = countText(p);
  std::printf("%s: text pixels %d left of the plot, %d below it\n", path, t.left, t.below);
  if (t.present() == wanted) return 0;
  std::fprintf(stderr, "%s: %s\n", path, wanted ? "no text" : "text where no font was expected");
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  GdiplusStartupInput const input;
  uintptr_t token = 0;
  if (GdiplusStartup(&token, &input, nullptr) != gdipOk) {
    std::fprintf(stderr, "GDI+ did not start\n");
    return 2;
  }
  // libgdiplus is not shut down: its shutdown finalises fontconfig, which the
  // process may still hold, and the end of the process releases it anyway.
  if (argc == 3 && std::string(argv[1]) == "--text") return textOnly(argv[2], true);
  if (argc == 3 && std::string(argv[1]) == "--no-text") return textOnly(argv[2], false);
  if (argc != 3) {
    std::fprintf(stderr, "usage: graph-picture-compare A.png B.png | --text A.png | --no-text A.png\n");
    return 2;
  }
  Picture a, b;
  if (!load(argv[1], a) || !load(argv[2], b)) return 2;
  if (a.width != b.width || a.height != b.height) {
    std::fprintf(stderr, "sizes differ: %d by %d and %d by %d\n", a.width, a.height, b.width, b.height);
    return 1;
  }
  bool agree = true;

  int const plotColumns = a.plotRight() - plotLeft + 1;
  Distance const ab = curveDistance(a, b), ba = curveDistance(b, a);
  std::printf("curve: in %d and %d of %d plot columns; %d and %d pixels, farthest %d and %d px from the other's\n",
              ab.columns, ba.columns, plotColumns, ab.pixels, ba.pixels, ab.largest, ba.largest);
  for (Distance const &d : {ab, ba}) {
    if (d.columns < curveColumnsNeeded * plotColumns) agree = false;
    if (d.far > 0) agree = false;
  }
  if (!agree) std::fprintf(stderr, "the curves differ (%d and %d pixels too far)\n", ab.far, ba.far);

  int inA = 0, inB = 0, inBoth = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (nearCurve(a, x, y) || nearCurve(b, x, y)) continue;
      bool const fa = a.fill(x, y), fb = b.fill(x, y);
      inA += fa;
      inB += fb;
      inBoth += fa && fb;
    }
  int const inEither = inA + inB - inBoth;
  double const overlap = inEither > 0 ? double(inBoth) / double(inEither) : 1.0;
  std::printf("fill: %d and %d pixels, overlap %.1f %%%s\n", inA, inB, 100.0 * overlap,
              inEither < smallestFill ? " (too small to judge)" : "");
  if (inEither >= smallestFill && overlap < fillOverlapNeeded) {
    std::fprintf(stderr, "the fills overlap by less than %.0f %%\n", 100.0 * fillOverlapNeeded);
    agree = false;
  }

  TextCount const ta = countText(a), tb = countText(b);
  std::printf("text: %d and %d pixels left of the plot, %d and %d below it\n", ta.left, tb.left, ta.below, tb.below);
  if (!ta.present() || !tb.present()) {
    std::fprintf(stderr, "text missing\n");
    agree = false;
  }
  return agree ? 0 : 1;
}
