#include "HostDesktop.h"

#include <cstdint>

#include "GdiPlusFlat.h"

namespace {

struct GdiPlusSession {
  uintptr_t token = 0;
  bool started = false;
  GdiPlusSession() {
    GdiplusStartupInput const input;
    started = GdiplusStartup(&token, &input, nullptr) == gdipOk;
  }
  // libgdiplus's shutdown also finalises fontconfig, which aborts the process
  // when font data is still referenced, as the sans-serif family the graph
  // windows keep for the whole process is. There the end of the process
  // releases GDI+; Windows' GDI+ is shut down as a host should.
  ~GdiPlusSession() {
#ifdef _WIN32
    if (started) GdiplusShutdown(token);
#endif
  }
};

LRESULT CALLBACK mainWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

bool startGdiPlus() {
  static GdiPlusSession const session;
  return session.started;
}

namespace {
// Destroyed when the process ends, before GDI+ is shut down.
struct MainWindow {
  HWND window = nullptr;
  ~MainWindow() {
    if (window) DestroyWindow(window);
  }
};
}  // namespace

HWND hostMainWindow() {
  startGdiPlus();
  static MainWindow const main{[] {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &mainWindowProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "ZandrikMachineHost";
    RegisterClassExA(&windowClass);
    return CreateWindowExA(0, "ZandrikMachineHost", "machine-host", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                           nullptr, windowClass.hInstance, nullptr);
  }()};
  return main.window;
}
