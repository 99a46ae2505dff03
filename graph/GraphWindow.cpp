/*
 * Wraps the Win32 calls that register the graph's window class and create its window, and tests a
 * stored position against the primary screen's size.
 */
#include "GraphWindow.h"

HWND createGraphWindow(char const *className, WNDPROC procedure, char const *title, int x, int y, int width,
                       int height) {
  HINSTANCE const module = GetModuleHandleA(nullptr);
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = module;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  windowClass.lpszClassName = className;
  RegisterClassExA(&windowClass);
  return CreateWindowExA(WS_EX_TOOLWINDOW, className, title, WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, x, y, width,
                         height, nullptr, nullptr, module, nullptr);
}

bool offScreen(int x, int y, int width) {
  // On the left, one remaining pixel column still counts as off screen: x = -405 with width 406
  // gives 1.
  return x >= GetSystemMetrics(SM_CXSCREEN) || y >= GetSystemMetrics(SM_CYSCREEN) || y < 0 || x + width <= 1;
}
