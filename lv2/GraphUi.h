// A plug-in's user interface that is the machine's own graph window: opened by
// the machine's Graph command as a top-level window of its own, shown and
// hidden by the host, and driven by the host's idle calls. The parameter
// changes the window sends become writes to the plug-in's control ports
// through the host's write function. Everything here runs on the host's
// user-interface thread.
#pragma once

#include <lv2/ui/ui.h>

#include "MachinePlugin.h"
#include "UiNames.h"
#include "Win32.h"

class GraphUi final : private PortWriter {
 public:
  // `command` is the plug-in's graph command. Throws HostError when the window
  // that owns the machine's windows cannot be made.
  GraphUi(MachinePlugin &plugin, int command, LV2UI_Write_Function write, LV2UI_Controller controller);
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

 private:
  void writePort(uint32_t port, float value) override;
  void *mainWindow() override { return owner_; }

  MachinePlugin &plugin_;
  int command_;
  LV2UI_Write_Function write_;
  LV2UI_Controller controller_;
  HWND owner_ = nullptr;   // hidden; owns the machine's window
  HWND window_ = nullptr;  // the machine's window while shown
};
