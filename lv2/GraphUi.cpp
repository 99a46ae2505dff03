#include "GraphUi.h"

#include "Desktop.h"
#include "HostDesktop.h"

namespace {

constexpr char const *ownerClass = "ZandrikLv2GraphHost";

// Hands the desktop's pending work to the windows: the display's events and
// their paints.
void pumpDesktop() { desktopPumpEvents(); }

HWND createOwner() {
  if (!startGdiPlus()) throw HostError("GDI+ could not be started");
  // On the display where there is one (else the windows stay off screen).
  desktopPresentOnDisplay();
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  // The desktop's own procedure: nothing of this library stays registered.
  windowClass.lpfnWndProc = &DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = ownerClass;
  RegisterClassExA(&windowClass);  // a repeat registration fails harmlessly
  HWND const owner = CreateWindowExA(0, ownerClass, "LV2 host", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                                     windowClass.hInstance, nullptr);
  if (!owner) throw HostError("no window could be made");
  return owner;
}

}  // namespace

GraphUi::GraphUi(MachinePlugin &plugin, int command, LV2UI_Write_Function write, LV2UI_Controller controller)
    : plugin_(plugin), command_(command), write_(write), controller_(controller), owner_(createOwner()) {
  plugin_.setPortWriter(this);
}

GraphUi::~GraphUi() {
  hide();
  plugin_.removePortWriter(this);
  DestroyWindow(owner_);
}

bool GraphUi::show() {
  plugin_.command(command_);  // opens the window, or brings back the open one
  window_ = desktopOwnedWindow(owner_);
  pumpDesktop();
  return window_ != nullptr;
}

void GraphUi::hide() {
  if (window_) plugin_.hideWindows();
  window_ = nullptr;
}

bool GraphUi::idle() {
  pumpDesktop();
  if (!window_ || desktopIsWindow(window_)) return false;
  window_ = nullptr;
  return true;
}

void GraphUi::writePort(uint32_t port, float value) { write_(controller_, port, sizeof value, 0, &value); }
