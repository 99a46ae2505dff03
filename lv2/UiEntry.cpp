// The LV2 user-interface entry points of a machine's plug-in, in the plug-in's
// own binary: its graph window, for hosts that give the interface the plug-in
// instance itself (instance access). Two descriptions of the one interface: a
// plain UI driven through the show and idle interfaces (jalv), and the same as
// an external UI widget (Ardour).
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <utility>

#include "Features.h"
#include "FloatEnvironment.h"
#include "GraphUi.h"

#if !defined(ZANDRIK_LV2_URI)
#error "the build names the plug-in's URI"
#endif

namespace {

// The external UI extension's widget and host, as that extension lays them out.
struct ExternalWidget {
  void (*run)(ExternalWidget *);
  void (*show)(ExternalWidget *);
  void (*hide)(ExternalWidget *);
};
struct ExternalHost {
  void (*closed)(LV2UI_Controller);
  char const *pluginHumanId;
};
// The host feature under its URI, and under the older one some hosts still give.
constexpr char const *externalHostUri = "http://kxstudio.sf.net/ns/lv2ext/external-ui#Host";
constexpr char const *olderExternalHostUri = "http://lv2plug.in/ns/extensions/ui#external";

// The widget an external UI host drives, and the handle every host holds.
struct Interface : ExternalWidget {
  Interface(std::unique_ptr<GraphUi> graph, ExternalHost const *externalHost, LV2UI_Controller hostController)
      : ExternalWidget{run, showWidget, hideWidget},
        ui(std::move(graph)),
        host(externalHost),
        controller(hostController) {}
  static void run(ExternalWidget *widget);
  static void showWidget(ExternalWidget *widget);
  static void hideWidget(ExternalWidget *widget);

  std::unique_ptr<GraphUi> ui;
  ExternalHost const *host;
  LV2UI_Controller controller;
};

Interface &interfaceOf(LV2UI_Handle handle) { return *static_cast<Interface *>(handle); }

int showUi(LV2UI_Handle handle) {
  FloatEnvironmentScope const environment;
  return interfaceOf(handle).ui->show() ? 0 : 1;
}

int hideUi(LV2UI_Handle handle) {
  FloatEnvironmentScope const environment;
  interfaceOf(handle).ui->hide();
  return 0;
}

int idleUi(LV2UI_Handle handle) {
  FloatEnvironmentScope const environment;
  return interfaceOf(handle).ui->idle() ? 1 : 0;
}

// The external host learns of the user closing the window from the run call.
void Interface::run(ExternalWidget *widget) {
  auto *i = static_cast<Interface *>(widget);
  if (idleUi(i) && i->host->closed) i->host->closed(i->controller);
}
void Interface::showWidget(ExternalWidget *widget) { showUi(static_cast<Interface *>(widget)); }
void Interface::hideWidget(ExternalWidget *widget) { hideUi(static_cast<Interface *>(widget)); }

LV2UI_Handle instantiate(LV2UI_Descriptor const *descriptor, char const *pluginUri, char const *,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget *widget,
                         LV2_Feature const *const *features) {
  FloatEnvironmentScope const environment;
  auto *plugin = findFeature<MachinePlugin>(features, LV2_INSTANCE_ACCESS_URI);
  if (!plugin || !write || !pluginUri || std::strcmp(pluginUri, ZANDRIK_LV2_URI) != 0) return nullptr;
  int const command = plugin->commandIndex(graphCommandName);
  bool const external = std::strcmp(descriptor->URI, ZANDRIK_LV2_URI ZANDRIK_LV2_EXTERNAL_UI_SUFFIX) == 0;
  auto const *host = findFeature<ExternalHost const>(features, externalHostUri);
  if (!host) host = findFeature<ExternalHost const>(features, olderExternalHostUri);
  if (command < 0 || (external && !host)) return nullptr;
  try {
    auto *i = new Interface(std::make_unique<GraphUi>(*plugin, command, write, controller), host, controller);
    if (widget) *widget = external ? static_cast<LV2UI_Widget>(static_cast<ExternalWidget *>(i)) : nullptr;
    return static_cast<LV2UI_Handle>(i);
  } catch (std::exception const &) {
    return nullptr;
  }
}

void cleanup(LV2UI_Handle handle) {
  FloatEnvironmentScope const environment;
  delete &interfaceOf(handle);
}

LV2UI_Show_Interface const showInterface = {showUi, hideUi};
LV2UI_Idle_Interface const idleInterface = {idleUi};

void const *extensionData(char const *uri) {
  if (std::strcmp(uri, LV2_UI__showInterface) == 0) return &showInterface;
  if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &idleInterface;
  return nullptr;
}

LV2UI_Descriptor const descriptors[] = {
    {ZANDRIK_LV2_URI ZANDRIK_LV2_GRAPH_UI_SUFFIX, instantiate, cleanup, nullptr, extensionData},
    {ZANDRIK_LV2_URI ZANDRIK_LV2_EXTERNAL_UI_SUFFIX, instantiate, cleanup, nullptr, extensionData},
};

}  // namespace

LV2_SYMBOL_EXPORT LV2UI_Descriptor const *lv2ui_descriptor(uint32_t index) {
  return index < std::size(descriptors) ? &descriptors[index] : nullptr;
}
