#include "WindowDriver.h"

#include <chrono>
#include <thread>

#include "GdiPlusFlat.h"

#ifndef _WIN32
#include "Desktop.h"
#endif

void sleepMilliseconds(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

POINT clientSize(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  return {r.right - r.left, r.bottom - r.top};
}

namespace {

bool saveBitmapPng(GpBitmap *bitmap, std::filesystem::path const &file) {
#ifdef _WIN32
  std::wstring const name = file.wstring();
#else
  std::u16string const name = file.u16string();
#endif
  return GdipSaveImageToFile(asImage(bitmap), name.c_str(), &gdipPngEncoder, nullptr) == gdipOk;
}

}  // namespace

#ifdef _WIN32

namespace {
struct OwnedSearch {
  HWND owner, found;
};
BOOL CALLBACK findOwned(HWND window, LPARAM search) {
  auto *s = reinterpret_cast<OwnedSearch *>(search);
  if (GetWindow(window, GW_OWNER) != s->owner) return TRUE;
  s->found = window;
  return FALSE;
}
}  // namespace

HWND ownedWindow(HWND owner) {
  OwnedSearch search{owner, nullptr};
  if (owner) EnumWindows(&findOwned, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void setClientSize(HWND window, int width, int height) {
  RECT outer{};
  GetWindowRect(window, &outer);
  POINT const client = clientSize(window);
  int const frameWidth = int(outer.right - outer.left - client.x),
            frameHeight = int(outer.bottom - outer.top - client.y);
  MoveWindow(window, outer.left, outer.top, width + frameWidth, height + frameHeight, TRUE);
}

void userMouse(HWND window, UINT message, int x, int y, WPARAM buttons, int wheel) {
  POINT point{x, y};
  ClientToScreen(window, &point);
  HWND const captured = GetCapture();
  HWND const target = captured ? captured : window;
  if (message == WM_MOUSEWHEEL) {
    WPARAM const wParam = buttons | (WPARAM(uint16_t(int16_t(wheel))) << 16);
    SendMessageA(target, message, wParam, MAKELPARAM(point.x, point.y));
    return;
  }
  ScreenToClient(target, &point);
  SendMessageA(target, message, buttons, MAKELPARAM(point.x, point.y));
}

void pumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

bool repaintPending(HWND window) { return GetUpdateRect(window, nullptr, FALSE) != 0; }

void repaintNow(HWND window) { RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW); }

bool saveClientPng(HWND window, std::filesystem::path const &file) {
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
      copied = BitBlt(target, 0, 0, int(size.x), int(size.y), source, 0, 0, SRCCOPY) != 0;
      ReleaseDC(window, source);
      GdipReleaseDC(graphics, target);
    }
    GdipDeleteGraphics(graphics);
  }
  bool const saved = copied && saveBitmapPng(bitmap, file);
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

void pumpMessages() { desktopDispatchPaints(); }

bool repaintPending(HWND window) { return desktopInvalidated(window); }

void repaintNow(HWND window) { desktopRepaint(window); }

bool saveClientPng(HWND window, std::filesystem::path const &file) {
  GpBitmap *const surface = desktopSurface(window);
  return surface && saveBitmapPng(surface, file);
}

#endif
