// The LV2 user-interface entry points of a machine's plug-in, in the plug-in's
// own binary: its graph window, for hosts that give the interface the plug-in
// instance itself (instance access). Three descriptions of the one interface:
// a plain UI driven through the show and idle interfaces (jalv), the same as an
// external UI widget, titled with the host's name for the instance, and the
// window embedded in the host's own plug-in window as an X11 UI (Ardour,
// jalv.gtk3, Carla), sized through the resize interfaces both ways.
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <string>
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
  // An embedded window asks the host for its size whenever it changed.
  void requestSize();

  std::unique_ptr<GraphUi> ui;
  ExternalHost const *host;
  LV2UI_Controller controller;
  LV2UI_Resize const *resize = nullptr;  // the host's, for an embedded window
  int requestedWidth = 0, requestedHeight = 0;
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
  Interface &i = interfaceOf(handle);
  bool const closed = i.ui->idle();
  i.requestSize();
  return closed ? 1 : 0;
}

// The host giving the embedded window a size.
int resizeUi(LV2UI_Feature_Handle handle, int width, int height) {
  FloatEnvironmentScope const environment;
  Interface &i = interfaceOf(handle);
  i.ui->setClientSize(width, height);
  i.requestSize();
  return 0;
}

void Interface::requestSize() {
  int width = 0, height = 0;
  if (!resize || !ui->clientSize(width, height) || (width == requestedWidth && height == requestedHeight)) return;
  requestedWidth = width;
  requestedHeight = height;
  resize->ui_resize(resize->handle, width, height);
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
  bool const embedded = std::strcmp(descriptor->URI, ZANDRIK_LV2_URI ZANDRIK_LV2_X11_UI_SUFFIX) == 0;
  auto const *host = findFeature<ExternalHost const>(features, externalHostUri);
  if (!host) host = findFeature<ExternalHost const>(features, olderExternalHostUri);
  // The parent feature's data is the X11 window itself.
  auto const parent = reinterpret_cast<uintptr_t>(findFeature<void>(features, LV2_UI__parent));
  if (command < 0 || (external && !host) || (embedded && (!parent || !widget))) return nullptr;
  try {
    std::string const name = external && host->pluginHumanId ? host->pluginHumanId : "";
    std::unique_ptr<Interface> i(
        new Interface(std::make_unique<GraphUi>(*plugin, command, write, controller, name), host, controller));
    if (embedded) {
      unsigned long const shown = i->ui->embed(parent);
      if (!shown) return nullptr;
      *widget = reinterpret_cast<LV2UI_Widget>(uintptr_t(shown));
      i->resize = findFeature<LV2UI_Resize const>(features, LV2_UI__resize);
      i->requestSize();
    } else if (widget) {
      *widget = external ? static_cast<LV2UI_Widget>(static_cast<ExternalWidget *>(i.get())) : nullptr;
    }
    return static_cast<LV2UI_Handle>(i.release());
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
// Called with the UI's handle in place of the feature handle.
LV2UI_Resize const resizeInterface = {nullptr, resizeUi};

void const *extensionData(char const *uri) {
  if (std::strcmp(uri, LV2_UI__showInterface) == 0) return &showInterface;
  if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &idleInterface;
  return nullptr;
}

// Shown and hidden with the host's window, so no show interface.
void const *embeddedExtensionData(char const *uri) {
  if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &idleInterface;
  if (std::strcmp(uri, LV2_UI__resize) == 0) return &resizeInterface;
  return nullptr;
}

LV2UI_Descriptor const descriptors[] = {
    {ZANDRIK_LV2_URI ZANDRIK_LV2_GRAPH_UI_SUFFIX, instantiate, cleanup, nullptr, extensionData},
    {ZANDRIK_LV2_URI ZANDRIK_LV2_EXTERNAL_UI_SUFFIX, instantiate, cleanup, nullptr, extensionData},
    {ZANDRIK_LV2_URI ZANDRIK_LV2_X11_UI_SUFFIX, instantiate, cleanup, nullptr, embeddedExtensionData},
};

}  // namespace

LV2_SYMBOL_EXPORT LV2UI_Descriptor const *lv2ui_descriptor(uint32_t index) {
  return index < std::size(descriptors) ? &descriptors[index] : nullptr;
}
