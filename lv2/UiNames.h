// The names a plug-in's user interface goes by: the machine command that opens
// its graph window, and the interfaces' URIs after the plug-in's own.
#pragma once

constexpr char const *graphCommandName = "&Graph...";
// The graph window as a UI driven by the show and idle interfaces.
#define ZANDRIK_LV2_GRAPH_UI_SUFFIX ":graph"
// The same window as an external UI widget.
#define ZANDRIK_LV2_EXTERNAL_UI_SUFFIX ":graph-external"
// The same window embedded in the host's plug-in window, as an X11 UI.
#define ZANDRIK_LV2_X11_UI_SUFFIX ":graph-x11"
