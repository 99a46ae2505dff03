// The part of the Win32 user interface (user32, gdi32, kernel32) that the
// machines use: the About box and the graph window.
//
// On Windows these are the system's own functions, declared by the toolchain's
// <windows.h>. Elsewhere the same names are declared here, with the same
// meaning, and the stand-in desktop (platform/desktop) implements them. Pointer
// sized values (LONG, LPARAM) are as wide as a pointer there, so that window user
// data can hold one.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <cstdint>

#define WINAPI
#define CALLBACK
// C linkage keeps the plain Win32 names for the linker, and default visibility exports them even
// if the library is compiled with hidden symbols.
#define ZANDRIK_DESKTOP_API extern "C" __attribute__((visibility("default")))

using BOOL = int;
using UINT = unsigned;
using LONG = long;
using DWORD = uint32_t;
using WORD = uint16_t;
using BYTE = uint8_t;
using ATOM = uint16_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using LPCSTR = char const *;

// A separate incomplete type for each handle lets the compiler reject, say, an HDC passed as an
// HWND.
struct HWND__;
struct HINSTANCE__;
struct HICON__;
struct HCURSOR__;
struct HBRUSH__;
struct HMENU__;
struct HDC__;
using HWND = HWND__ *;
using HINSTANCE = HINSTANCE__ *;
using HMODULE = HINSTANCE;
using HICON = HICON__ *;
using HCURSOR = HCURSOR__ *;
using HBRUSH = HBRUSH__ *;
using HMENU = HMENU__ *;
using HDC = HDC__ *;
using HGDIOBJ = void *;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct POINT {
  LONG x, y;
};
// Right and bottom lie just outside the rectangle, so the width is right - left: 10 to 30 covers
// 20 pixels, the last being 29.
struct RECT {
  LONG left, top, right, bottom;
};
struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};
struct MINMAXINFO {
  POINT ptReserved, ptMaxSize, ptMaxPosition, ptMinTrackSize, ptMaxTrackSize;
};
struct WNDCLASSEXA {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
};

// WM_MOUSEWHEEL carries screen coordinates, unlike the other mouse messages here, which carry
// client coordinates; convert them with ScreenToClient before comparing.
constexpr UINT WM_DESTROY = 0x0002, WM_MOVE = 0x0003, WM_SIZE = 0x0005, WM_PAINT = 0x000F, WM_CLOSE = 0x0010,
               WM_QUIT = 0x0012, WM_ERASEBKGND = 0x0014, WM_GETMINMAXINFO = 0x0024, WM_NCCREATE = 0x0081,
               WM_CREATE = 0x0001, WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202,
               WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205, WM_MOUSEWHEEL = 0x020A;
constexpr WPARAM MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002;
// Without CS_DBLCLKS a window gets a second WM_LBUTTONDOWN for a double click, not
// WM_LBUTTONDBLCLK.
constexpr UINT CS_VREDRAW = 0x0001, CS_HREDRAW = 0x0002, CS_DBLCLKS = 0x0008;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
// WS_OVERLAPPEDWINDOW is the union of the caption, menu, frame and two box bits: 0xC0 + 0x08 +
// 0x04 + 0x02 + 0x01 = 0xCF in the third byte.
constexpr DWORD WS_CAPTION = 0x00C00000, WS_SYSMENU = 0x00080000, WS_THICKFRAME = 0x00040000,
                WS_MINIMIZEBOX = 0x00020000, WS_MAXIMIZEBOX = 0x00010000, WS_VISIBLE = 0x10000000,
                WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr int GWL_USERDATA = -21, GWL_HWNDPARENT = -8;
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWNOACTIVATE = 4, SW_SHOW = 5;
constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1;
constexpr int BLACK_BRUSH = 4;
constexpr int CW_USEDEFAULT = int(0x80000000u);
// A resource number carried in a pointer type; it must not be read as a string.
#define IDC_ARROW (reinterpret_cast<LPCSTR>(uintptr_t(32512)))

// The result is unsigned, so a coordinate needs a cast to a signed 16-bit type: -5 is packed as
// 0xFFFB and read back here as 65531.
constexpr WORD LOWORD(uintptr_t v) { return WORD(v & 0xffff); }
constexpr WORD HIWORD(uintptr_t v) { return WORD((v >> 16) & 0xffff); }
// Each half is cut to 16 bits first, or the sign bits of a negative low would overwrite high: (-5,
// 10) gives 0x000AFFFB.
constexpr LPARAM MAKELPARAM(int low, int high) {
  return LPARAM(uint32_t(uint16_t(low)) | (uint32_t(uint16_t(high)) << 16));
}

ZANDRIK_DESKTOP_API int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
ZANDRIK_DESKTOP_API ATOM RegisterClassExA(WNDCLASSEXA const *windowClass);
// The window procedure already receives messages during this call, before the caller has the
// returned handle, so it must not rely on a handle stored afterwards.
ZANDRIK_DESKTOP_API HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y,
                                         int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                         void *param);
ZANDRIK_DESKTOP_API LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Returns the value held before. A pointer fits in LONG only where LONG is pointer sized, as in
// this branch.
ZANDRIK_DESKTOP_API LONG SetWindowLongA(HWND window, int index, LONG value);
ZANDRIK_DESKTOP_API LONG GetWindowLongA(HWND window, int index);
ZANDRIK_DESKTOP_API BOOL ShowWindow(HWND window, int command);
ZANDRIK_DESKTOP_API BOOL BringWindowToTop(HWND window);
// Position and size are those of the outer window, frame included, so the client area comes out
// smaller when there is a frame.
ZANDRIK_DESKTOP_API BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
ZANDRIK_DESKTOP_API int GetSystemMetrics(int index);
ZANDRIK_DESKTOP_API BOOL GetClientRect(HWND window, RECT *rect);
ZANDRIK_DESKTOP_API BOOL ClientToScreen(HWND window, POINT *point);
ZANDRIK_DESKTOP_API BOOL ScreenToClient(HWND window, POINT *point);
// Call it in answer to WM_PAINT and pair it with EndPaint on the same structure. It marks the area
// as painted; otherwise WM_PAINT would keep coming.
ZANDRIK_DESKTOP_API HDC BeginPaint(HWND window, PAINTSTRUCT *paint);
ZANDRIK_DESKTOP_API BOOL EndPaint(HWND window, PAINTSTRUCT const *paint);
ZANDRIK_DESKTOP_API BOOL InvalidateRect(HWND window, RECT const *rect, BOOL erase);
// Keeps mouse messages coming to the window while the pointer is outside it, as a drag needs,
// until ReleaseCapture.
ZANDRIK_DESKTOP_API HWND SetCapture(HWND window);
ZANDRIK_DESKTOP_API BOOL ReleaseCapture();
ZANDRIK_DESKTOP_API BOOL DestroyWindow(HWND window);
ZANDRIK_DESKTOP_API HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
ZANDRIK_DESKTOP_API HGDIOBJ GetStockObject(int index);
ZANDRIK_DESKTOP_API HMODULE GetModuleHandleA(LPCSTR name);
#endif
