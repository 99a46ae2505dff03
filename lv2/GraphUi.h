// A plug-in's user interface that is the machine's own graph window: opened by
// the machine's Graph command as a top-level window of its own (titled with the
// name the host gives the instance) or inside a window of the host's, shown and
// hidden by the host, and driven by the host's idle calls. The parameter
// changes the window sends become writes to the plug-in's control ports
// through the host's write function. Everything here runs on the host's
// user-interface thread.
#pragma once

#include <lv2/ui/ui.h>

#include <string>

#include "MachinePlugin.h"
#include "UiNames.h"
#include "Win32.h"

class GraphUi final : private PortWriter {
 public:
  // `command` is the plug-in's graph command; `instanceName` the window's title
  // (empty: the machine's name). Throws HostError when the window that owns the
  // machine's windows cannot be made.
  GraphUi(MachinePlugin &plugin, int command, LV2UI_Write_Function write, LV2UI_Controller controller,
          std::string instanceName = {});
  ~GraphUi();
  GraphUi(GraphUi const &) = delete;
  GraphUi &operator=(GraphUi const &) = delete;

  // Opens the window (or brings it back); false when the machine made none.
  bool show();
  // Hides the window as a host hides a machine's windows.
  void hide();
  // Handles what the desktop has pending; true once the user closed the shown
  // window (the interface is hidden from then on).
  bool idle();

  // Opens the window inside the host's X11 window `parent`; the X11 window that
  // shows it, or 0 when there is no display or the machine made no window.
  unsigned long embed(unsigned long parent);
  // The shown window's client size; false when none is shown.
  bool clientSize(int &width, int &height) const;
  // The host sizing the shown window's client area (held to the window's limits).
  void setClientSize(int width, int height);

 private:
  void writePort(uint32_t port, float value) override;
  void *mainWindow() override { return owner_; }
  char const *instanceName() override { return instanceName_.empty() ? nullptr : instanceName_.c_str(); }

  MachinePlugin &plugin_;
  int command_;
  LV2UI_Write_Function write_;
  LV2UI_Controller controller_;
  std::string instanceName_;
  HWND owner_ = nullptr;   // hidden; owns the machine's window
  HWND window_ = nullptr;  // the machine's window while shown
};
