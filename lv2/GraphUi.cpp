#include "GraphUi.h"

#include <utility>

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

GraphUi::GraphUi(MachinePlugin &plugin, int command, LV2UI_Write_Function write, LV2UI_Controller controller,
                 std::string instanceName)
    : plugin_(plugin),
      command_(command),
      write_(write),
      controller_(controller),
      instanceName_(std::move(instanceName)),
      owner_(createOwner()) {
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

unsigned long GraphUi::embed(unsigned long parent) {
  desktopEmbedOwnedWindows(owner_, parent);
  if (!show()) return 0;
  return desktopDisplayWindow(window_);
}

bool GraphUi::clientSize(int &width, int &height) const {
  RECT client{};
  if (!window_ || !GetClientRect(window_, &client)) return false;
  width = int(client.right);
  height = int(client.bottom);
  return true;
}

void GraphUi::setClientSize(int width, int height) {
  if (!window_) return;
  RECT const outer = desktopWindowInfo(window_).outer;
  desktopUserPlace(window_, int(outer.left), int(outer.top), width + desktopFrameLeft + desktopFrameRight,
                   height + desktopFrameTop + desktopFrameBottom);
}

void GraphUi::writePort(uint32_t port, float value) { write_(controller_, port, sizeof value, 0, &value); }
