// What a host process provides the machines' windows: GDI+ started once for the
// whole process (and shut down at its end), and the host's own main window,
// which owns the machines' floating windows.
#pragma once

#include "Win32.h"

// Starts GDI+ on first use; false if it could not be started.
bool startGdiPlus();
// The host's main window, made on first use (hidden); null if it cannot be made.
HWND hostMainWindow();
