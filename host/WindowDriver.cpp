#include "WindowDriver.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include "GdiPlusFlat.h"
#include "HostDesktop.h"

#ifndef _WIN32
#include "Desktop.h"
#endif

void sleepMilliseconds(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// The rectangle starts zeroed, so a window that GetClientRect refuses gives 0 by 0.
POINT clientSize(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  return {r.right - r.left, r.bottom - r.top};
}

POINT outerSize(HWND window) {
#ifdef _WIN32
  RECT r{};
  GetWindowRect(window, &r);
#else
  RECT const r = desktopWindowInfo(window).outer;
#endif
  return {r.right - r.left, r.bottom - r.top};
}

namespace {

// The class identifiers of GDI+'s built-in encoders, the same in every GDI+.
GdipClsid const &encoderOf(PictureFormat format) {
  // Static, because the function returns a reference and GDI+ is given the address of the result.
  static constexpr GdipClsid bmp = {0x557CF400, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
                             jpeg = {0x557CF401, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
                             gif = {0x557CF402, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
                             tiff = {0x557CF405, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
  switch (format) {
    case PictureFormat::jpeg: return jpeg;
    case PictureFormat::bmp: return bmp;
    case PictureFormat::gif: return gif;
    case PictureFormat::tiff: return tiff;
    // PNG lands here, and so would a new PictureFormat value that has no case of its own.
    default: return gdipPngEncoder;
  }
}

// The picture in at most 256 colours: its most frequent ones (the more
// frequent, then the lower value first), every pixel as the nearest of them,
// as an 8-bit indexed bitmap over `indices`; null if GDI+ failed. Wine's GDI+
// writes a GIF without image data from any other pixel format.
GpBitmap *reducedTo256Colours(GpBitmap *bitmap, std::vector<BYTE> &indices) {
  UINT width = 0, height = 0;
  if (GdipGetImageWidth(asImage(bitmap), &width) != gdipOk || GdipGetImageHeight(asImage(bitmap), &height) != gdipOk)
    return nullptr;
  // Widened to size_t before multiplying, so the pixel count is not computed in 32 bits.
  std::vector<GdipArgb> pixels(std::size_t(width) * height);
  std::map<GdipArgb, std::size_t> counts;
  for (UINT y = 0; y < height; ++y)
    for (UINT x = 0; x < width; ++x) {
      GdipArgb &pixel = pixels[std::size_t(y) * width + x];
      if (GdipBitmapGetPixel(bitmap, int(x), int(y), &pixel) != gdipOk) return nullptr;
      pixel |= 0xFF000000u;  // the window is opaque
      // Counted after the alpha is forced, so pixels that differ in alpha alone count as one
      // colour.
      ++counts[pixel];
    }
  // The map hands its colours over in ascending order and the stable sort keeps that order among
  // equal counts. This is what puts the lower value first on a tie and makes the palette the same
  // on each run.
  std::vector<std::pair<GdipArgb, std::size_t>> byCount(counts.begin(), counts.end());
  std::stable_sort(byCount.begin(), byCount.end(), [](auto const &a, auto const &b) { return a.second > b.second; });
  GdipColorPalette palette{};
  palette.count = UINT(std::min<std::size_t>(256, byCount.size()));
  for (UINT i = 0; i < palette.count; ++i) palette.entries[i] = byCount[i].first;
  auto channel = [](GdipArgb colour, int shift) { return int((colour >> shift) & 0xFF); };
  std::map<GdipArgb, BYTE> nearest;
  // Searches once per distinct colour instead of once per pixel. A colour that is in the palette
  // finds itself at distance 0.
  for (auto const &[colour, count] : counts) {
    long best = -1;
    for (UINT i = 0; i < palette.count; ++i) {
      long distance = 0;
      for (int shift : {0, 8, 16}) {
        long const d = channel(colour, shift) - channel(palette.entries[i], shift);
        distance += d * d;
      }
      // A best of -1 means no entry has been tried yet. The strict comparison leaves a tie with
      // the earlier, more frequent entry.
      if (best < 0 || distance < best) best = distance, nearest[colour] = BYTE(i);
    }
  }
  // Rows of the bitmap start on 4-byte boundaries: a width of 5 gives a stride of 8, a width of 8
  // stays 8.
  UINT const stride = (width + 3) & ~3u;
  indices.assign(std::size_t(stride) * height, 0);
  for (UINT y = 0; y < height; ++y)
    for (UINT x = 0; x < width; ++x) indices[std::size_t(y) * stride + x] = nearest[pixels[std::size_t(y) * width + x]];
  GpBitmap *indexed = nullptr;
  // GDI+ does not copy the pixels it is given here; the bitmap goes on reading `indices`. The
  // caller therefore owns that vector and must keep it alive and unresized until the bitmap is
  // disposed of.
  if (GdipCreateBitmapFromScan0(int(width), int(height), int(stride), gdipPixelFormat8bppIndexed, indices.data(),
                                &indexed) != gdipOk)
    return nullptr;
  if (GdipSetImagePalette(asImage(indexed), &palette) != gdipOk) {
    GdipDisposeImage(asImage(indexed));
    return nullptr;
  }
  return indexed;
}

// GDI+'s encoder parameters, with one value: the JPEG quality, 0 to 100.
struct JpegQuality {
  // GDI+ reads this memory directly, so the order and width of the fields must stay as they are.
  // `value` points to the number and does not hold it.
  struct Parameter {
    GdipClsid guid = {0x1D5BE4B5, 0xFA4A, 0x452D, {0x9C, 0xDD, 0x5D, 0xB3, 0x51, 0x05, 0xE7, 0xEB}};
    UINT values = 1, type = 4;  // one 32-bit value
    void const *value;
  };
  UINT count = 1;
  Parameter parameter;
};

// Thin lines and small text keep sharp edges at this quality (GDI+'s own
// default, 75, rings around them).
constexpr uint32_t jpegQuality = 95;

// Encodes `bitmap` into `file` and leaves the bitmap to the caller. JPEG passes a quality, GIF
// goes through an indexed copy, and the other formats are saved as they are without parameters.
bool saveBitmap(GpBitmap *bitmap, std::filesystem::path const &file, PictureFormat format) {
#ifdef _WIN32
  std::wstring const name = file.wstring();
#else
  // GDI+ takes names in 16-bit units, while wchar_t has 32 bits on Linux, so wstring would not fit
  // here.
  std::u16string const name = file.u16string();
#endif
  if (format == PictureFormat::jpeg) {
    JpegQuality const parameters{.parameter = {.value = &jpegQuality}};
    return GdipSaveImageToFile(asImage(bitmap), name.c_str(), &encoderOf(format), &parameters) == gdipOk;
  }
  if (format != PictureFormat::gif)
    return GdipSaveImageToFile(asImage(bitmap), name.c_str(), &encoderOf(format), nullptr) == gdipOk;
  // Declared out here because the reduced bitmap reads these bytes while it is being saved.
  std::vector<BYTE> indices;
  GpBitmap *const reduced = reducedTo256Colours(bitmap, indices);
  if (!reduced) return false;
  bool const saved = GdipSaveImageToFile(asImage(reduced), name.c_str(), &encoderOf(format), nullptr) == gdipOk;
  GdipDisposeImage(asImage(reduced));
  return saved;
}

}  // namespace

#ifdef _WIN32

namespace {
// Carries the question and the answer through the single LPARAM that EnumWindows passes to its
// callback.
struct OwnedSearch {
  HWND owner, found;
};
// TRUE asks for the next window; FALSE ends the enumeration at the first match.
BOOL CALLBACK findOwned(HWND window, LPARAM search) {
  auto *s = reinterpret_cast<OwnedSearch *>(search);
  if (GetWindow(window, GW_OWNER) != s->owner) return TRUE;
  s->found = window;
  return FALSE;
}
}  // namespace

HWND ownedWindow(HWND owner) {
  OwnedSearch search{owner, nullptr};
  // A null owner is not searched for: GetWindow gives null for each unowned window, so the first
  // of those would match.
  if (owner) EnumWindows(&findOwned, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void setClientSize(HWND window, int width, int height) {
  RECT outer{};
  GetWindowRect(window, &outer);
  POINT const client = clientSize(window);
  // The frame is whatever the outer size has beyond the client size. With 816 by 639 outside and
  // 800 by 600 inside it is 16 by 39, so a client area of 1000 by 700 needs 1016 by 739. The top
  // left corner stays where it is.
  int const frameWidth = int(outer.right - outer.left - client.x),
            frameHeight = int(outer.bottom - outer.top - client.y);
  MoveWindow(window, outer.left, outer.top, width + frameWidth, height + frameHeight, TRUE);
}

void userMouse(HWND window, UINT message, int x, int y, WPARAM buttons, int wheel) {
  POINT point{x, y};
  // Goes through screen coordinates because the window with the capture may be another one, with
  // its own client origin.
  ClientToScreen(window, &point);
  HWND const captured = GetCapture();
  HWND const target = captured ? captured : window;
  if (message == WM_MOUSEWHEEL) {
    // The wheel distance is the signed high word, above the button bits. -120 becomes 0xFF88; the
    // step through uint16_t keeps its sign bits from spreading past that word.
    WPARAM const wParam = buttons | (WPARAM(uint16_t(int16_t(wheel))) << 16);
    SendMessageA(target, message, wParam, MAKELPARAM(point.x, point.y));
    return;
  }
  ScreenToClient(target, &point);
  SendMessageA(target, message, buttons, MAKELPARAM(point.x, point.y));
}

void pumpMessages() {
  MSG message;
  // Takes messages for all windows of this thread and returns once the queue is empty, without
  // waiting for more.
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// With no rectangle and no erasing this is a mere question; the region stays invalid and the paint
// still comes.
bool repaintPending(HWND window) { return GetUpdateRect(window, nullptr, FALSE) != 0; }

// Wine without a display loads no window driver, and every CreateWindow fails;
// the host's main window is the first one made.
std::string windowSystemProblem() {
  if (hostMainWindow()) return {};
  // Wine's own ntdll exports this function and Windows' does not, which tells the two apart.
  bool const wine = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
  if (wine)
    return "there is no display: Wine opens no window without one (set DISPLAY to a running X server, after "
           "`wineserver -k` if this prefix's Wine started without one, or run it through cmake/wine-display.sh, "
           "which starts a server)";
  return "no window can be created on this desktop";
}

std::string showOnDisplay() { return windowSystemProblem(); }

void stopShowingOnDisplay() {}

bool windowOpen(HWND window) { return IsWindow(window) != 0; }

// RDW_UPDATENOW has the paint done before the call returns, so the new content can be saved right
// after it.
void repaintNow(HWND window) { RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW); }

bool saveClientPicture(HWND window, std::filesystem::path const &file, PictureFormat format) {
  POINT const size = clientSize(window);
  GpBitmap *bitmap = nullptr;
  if (GdipCreateBitmapFromScan0(int(size.x), int(size.y), 0, gdipPixelFormat32bppArgb, nullptr, &bitmap) != gdipOk)
    return false;
  GpGraphics *graphics = nullptr;
  bool copied = false;
  if (GdipGetImageGraphicsContext(asImage(bitmap), &graphics) == gdipOk) {
    HDC target = nullptr;
    if (GdipGetDC(graphics, &target) == gdipOk) {
      HDC const source = GetDC(window);
      // Copies the pixels the window shows at this moment; no paint is asked for.
      copied = BitBlt(target, 0, 0, int(size.x), int(size.y), source, 0, 0, SRCCOPY) != 0;
      ReleaseDC(window, source);
      // The device context goes back before its graphics object is deleted, and both are gone
      // before the bitmap is encoded.
      GdipReleaseDC(graphics, target);
    }
    GdipDeleteGraphics(graphics);
  }
  bool const saved = copied && saveBitmap(bitmap, file, format);
  GdipDisposeImage(asImage(bitmap));
  return saved;
}

#else

HWND ownedWindow(HWND owner) { return desktopOwnedWindow(owner); }

void setClientSize(HWND window, int width, int height) {
  DesktopWindowInfo const info = desktopWindowInfo(window);
  desktopUserPlace(window, int(info.outer.left), int(info.outer.top), width + desktopFrameLeft + desktopFrameRight,
                   height + desktopFrameTop + desktopFrameBottom);
}

void userMouse(HWND window, UINT message, int x, int y, WPARAM buttons, int wheel) {
  desktopMouse(window, message, x, y, buttons, wheel);
}

void pumpMessages() { desktopPumpEvents(); }

bool repaintPending(HWND window) { return desktopInvalidated(window); }

void repaintNow(HWND window) { desktopRepaint(window); }

bool saveClientPicture(HWND window, std::filesystem::path const &file, PictureFormat format) {
  // The surface is not disposed of here, unlike the bitmap the Windows version creates for itself.
  // A null surface makes the call fail.
  GpBitmap *const surface = desktopSurface(window);
  return surface && saveBitmap(surface, file, format);
}

// The stand-in desktop makes windows whatever the machine has.
std::string windowSystemProblem() { return {}; }

std::string showOnDisplay() {
  // Tries to present first; the environment is looked at afterwards, just to explain a failure.
  if (desktopPresentOnDisplay()) return {};
  char const *offScreen = std::getenv("ZANDRIK_DESKTOP_OFFSCREEN");
  // Unset, empty and "0" all count as not asking for off-screen windows.
  if (offScreen && *offScreen && std::string(offScreen) != "0")
    return "ZANDRIK_DESKTOP_OFFSCREEN is set, which keeps every window off screen";
  char const *display = std::getenv("DISPLAY");
  if (!display || !*display) return "there is no display (DISPLAY names none)";
  return std::string("cannot open the display '") + display + "'";
}

void stopShowingOnDisplay() { desktopPresentOnDisplay(false); }

bool windowOpen(HWND window) { return desktopIsWindow(window); }

#endif
