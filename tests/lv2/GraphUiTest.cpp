// The equalisers' graph windows as their plug-ins' user interfaces, loaded as
// an LV2 host loads them (the plug-in's binary from its bundle, the UI handed
// the plug-in instance), in the stand-in desktop: a drag on the window becomes
// writes to the band's ports, and the host shows, hides and idles the window.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Desktop.h"
#include "MachineSession.h"
#include "PluginLayout.h"
#include "WindowDriver.h"

namespace {

// The gestures here are the stand-in desktop's own: its windows stay off
// screen even where a display is open.
int const offscreen = setenv("ZANDRIK_DESKTOP_OFFSCREEN", "1", 1);

namespace fs = std::filesystem;

// The port values of the raws the drags send, as the machine's texts show
// them (machine-host describe): Freq #1 and #65534, Gain #247 and #254.
struct Equaliser {
  char const *slug, *library, *windowClass;
  float freqLow, freqHigh, gainHigh, gainTop;
};
Equaliser const equalisers[] = {
    {"parameq", "Zandrik ParamEQ.so", "ZandrikParamEQWndClassName", 20.0f, 22000.0f, 29.85f, 31.61f},
    {"parameqlin", "Zandrik ParamEQLin.so", "ZandrikParamEQLinWndClassName", 20.002f, 22000.0f, 29.9f, 31.6f}};
void PrintTo(Equaliser const &e, std::ostream *out) { *out << e.slug; }

struct PortWrite {
  uint32_t port;
  float value;
  bool operator==(PortWrite const &) const = default;
};
void PrintTo(PortWrite const &w, std::ostream *out) { *out << "port " << w.port << " = " << w.value; }

// The host's side of the write function: every write, as the host would apply it.
struct Recorder {
  std::vector<PortWrite> writes;
  static void write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, void const *data) {
    auto &recorder = *static_cast<Recorder *>(controller);
    ASSERT_EQ(size, sizeof(float));
    ASSERT_EQ(protocol, 0u) << "a float port value";
    float value;
    std::memcpy(&value, data, sizeof value);
    recorder.writes.push_back({port, value});
  }
};

// The external UI host's side: how often it heard of the window closing.
struct ExternalHost {
  void (*closed)(LV2UI_Controller);
  char const *pluginHumanId;
};
struct ExternalWidget {
  void (*run)(ExternalWidget *);
  void (*show)(ExternalWidget *);
  void (*hide)(ExternalWidget *);
};
int closedCalls = 0;
void *closedController = nullptr;
void noteClosed(LV2UI_Controller controller) {
  ++closedCalls;
  closedController = controller;
}

// One equaliser's plug-in instantiated and run for a block, so that its
// machine has had its first tick, with its UI descriptors at hand.
class PluginUnderUi {
 public:
  explicit PluginUnderUi(Equaliser const &e)
      : bundle_(fs::path(ZANDRIK_LV2_DIR) / ("zandrik-" + std::string(e.slug) + ".lv2")),
        uri_("urn:zandrik:lv2:" + std::string(e.slug)) {
    binary_ = dlopen((bundle_ / ("zandrik_" + std::string(e.slug) + ".so")).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!binary_) throw std::runtime_error(dlerror());
    auto const entry = reinterpret_cast<LV2_Descriptor const *(*)(uint32_t)>(dlsym(binary_, "lv2_descriptor"));
    uiEntry_ = reinterpret_cast<LV2UI_Descriptor const *(*)(uint32_t)>(dlsym(binary_, "lv2ui_descriptor"));
    if (!entry || !uiEntry_) throw std::runtime_error("no LV2 entry points");
    plugin_ = entry(0);
    LV2_Feature const *const none[] = {nullptr};
    instance_ = plugin_->instantiate(plugin_, 44100.0, (bundle_.string() + "/").c_str(), none);
    if (!instance_) throw std::runtime_error("the plug-in did not instantiate");
    for (uint32_t port = 0; port < 4; ++port) plugin_->connect_port(instance_, port, audio_[port].data());
    plugin_->activate(instance_);
    run();
  }
  ~PluginUnderUi() {
    plugin_->deactivate ? plugin_->deactivate(instance_) : void();
    plugin_->cleanup(instance_);
    dlclose(binary_);
  }
  PluginUnderUi(PluginUnderUi const &) = delete;
  PluginUnderUi &operator=(PluginUnderUi const &) = delete;

  std::string const &uri() const { return uri_; }
  std::string bundle() const { return bundle_.string() + "/"; }
  LV2_Handle instance() const { return instance_; }
  void run() { plugin_->run(instance_, 256); }
  // The host setting a control port, then running a block.
  void setPortAndRun(PortWrite const &w) {
    controls_.push_back(std::make_unique<float>(w.value));
    plugin_->connect_port(instance_, w.port, controls_.back().get());
    run();
  }
  // The UI descriptor of that URI, or null.
  LV2UI_Descriptor const *ui(std::string const &uri) const {
    for (uint32_t i = 0; LV2UI_Descriptor const *d = uiEntry_(i); ++i)
      if (uri == d->URI) return d;
    return nullptr;
  }

 private:
  fs::path bundle_;
  std::string uri_;
  void *binary_ = nullptr;
  LV2_Descriptor const *plugin_ = nullptr;
  LV2UI_Descriptor const *(*uiEntry_)(uint32_t) = nullptr;
  LV2_Handle instance_ = nullptr;
  std::array<std::array<float, 256>, 4> audio_{};
  std::vector<std::unique_ptr<float>> controls_;
};

// The write of `value` to a band parameter's port, its index from the
// machine's port layout: bands numbered from 0 in the symbols, as the window
// numbers them.
PortWrite bandWrite(Equaliser const &e, std::string const &symbol, float value) {
  MachineSession session(fs::path(ZANDRIK_LV2_DIR) / ("zandrik-" + std::string(e.slug) + ".lv2") / e.library, 44100);
  std::vector<int> attributes;
  for (int i = 0; i < session.info().numAttributes; ++i) attributes.push_back(session.info().Attributes[i]->DefValue);
  session.start(nullptr, attributes, session.info().minTracks);
  PluginLayout const layout(session);
  for (std::size_t k = 0; k < layout.controls().size(); ++k)
    if (layout.controls()[k].symbol == symbol) return {uint32_t(layout.firstControl() + int(k)), value};
  ADD_FAILURE() << "no port " << symbol;
  return {};
}

// One of the plug-in's UIs instantiated as a host does: with instance access
// unless `access` is false, the external UI host when given (under
// `externalUri`), and for the plug-in of `pluginUri` (empty: the plug-in's
// own). Cleaned up at its end.
class HostedUi {
 public:
  HostedUi(PluginUnderUi const &plugin, std::string const &suffix, bool access = true, ExternalHost *external = nullptr,
           std::string pluginUri = "", char const *externalUri = "http://kxstudio.sf.net/ns/lv2ext/external-ui#Host")
      : descriptor_(plugin.ui(plugin.uri() + suffix)) {
    if (!descriptor_) throw std::runtime_error("no UI " + plugin.uri() + suffix);
    LV2_Feature const instance = {LV2_INSTANCE_ACCESS_URI, plugin.instance()};
    LV2_Feature const host = {externalUri, external};
    std::vector<LV2_Feature const *> features;
    if (access) features.push_back(&instance);
    if (external) features.push_back(&host);
    features.push_back(nullptr);
    if (pluginUri.empty()) pluginUri = plugin.uri();
    handle_ = descriptor_->instantiate(descriptor_, pluginUri.c_str(), plugin.bundle().c_str(), &Recorder::write,
                                       &recorder, &widget, features.data());
    show = static_cast<LV2UI_Show_Interface const *>(descriptor_->extension_data(LV2_UI__showInterface));
    idle = static_cast<LV2UI_Idle_Interface const *>(descriptor_->extension_data(LV2_UI__idleInterface));
  }
  ~HostedUi() { end(); }
  HostedUi(HostedUi const &) = delete;
  HostedUi &operator=(HostedUi const &) = delete;

  LV2UI_Handle handle() const { return handle_; }
  void end() {
    if (handle_) descriptor_->cleanup(handle_);
    handle_ = nullptr;
  }

  Recorder recorder;
  LV2UI_Widget widget = &recorder;  // anything but null: instantiate sets it
  LV2UI_Show_Interface const *show = nullptr;
  LV2UI_Idle_Interface const *idle = nullptr;

 private:
  LV2UI_Descriptor const *descriptor_;
  LV2UI_Handle handle_ = nullptr;
};

// A hand pressing at `from`, moving to `to` and releasing there.
void userDrag(HWND window, POINT from, POINT to) {
  userMouse(window, WM_LBUTTONDOWN, int(from.x), int(from.y), MK_LBUTTON);
  userMouse(window, WM_MOUSEMOVE, int(to.x), int(to.y), MK_LBUTTON);
  userMouse(window, WM_LBUTTONUP, int(to.x), int(to.y), 0);
}

// The window of a UI the host has shown, or null.
HWND shownWindow(HostedUi const &ui, Equaliser const &e) {
  if (!ui.handle() || !ui.show || ui.show->show(ui.handle()) != 0) return nullptr;
  return desktopFindWindow(e.windowClass);
}

// Band `band`'s handle dragged to the plot's top-left corner: Freq #1, Gain #247.
std::vector<PortWrite> toTheCorner(Equaliser const &e, int band) {
  std::string const prefix = "b" + std::to_string(band) + "_";
  return {bandWrite(e, prefix + "freq", e.freqLow), bandWrite(e, prefix + "gain", e.gainHigh)};
}

// Each case's equaliser, its plug-in run for a block, and its graph UI.
class GraphUi : public testing::TestWithParam<Equaliser> {
 protected:
  Equaliser const &e = GetParam();
  PluginUnderUi plugin{e};
  HostedUi ui{plugin, ":graph"};
};

// Band 3 (b3_*) starts at its ports' 7 kHz and 0 dB, at (330, 99) of the
// default window; dragged to the plot's top-left corner it sends Freq 1 and
// Gain 247, and from there far beyond the top right Freq 65534 and Gain 254
// (the graph window's own tests).
TEST_P(GraphUi, ADragWritesTheBandsPorts) {
  ASSERT_NE(ui.handle(), nullptr);
  EXPECT_EQ(ui.widget, nullptr) << "a window of its own, no widget to embed";
  ASSERT_TRUE(ui.show && ui.idle);
  EXPECT_EQ(desktopFindWindow(e.windowClass), nullptr) << "nothing opens before the host shows it";

  ASSERT_EQ(ui.show->show(ui.handle()), 0);
  HWND const window = desktopFindWindow(e.windowClass);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(desktopWindowInfo(window).visible);
  EXPECT_EQ(desktopWindowInfo(window).title, std::string(e.library).substr(0, std::strlen(e.library) - 3));
  EXPECT_EQ(ui.idle->idle(ui.handle()), 0);
  EXPECT_TRUE(ui.recorder.writes.empty()) << "opening sends nothing";

  struct Drag {
    POINT from, to;
    float freq, gain;
  };
  Drag const drags[] = {{{330, 99}, {25, 10}, e.freqLow, e.gainHigh}, {{25, 10}, {1000, -100}, e.freqHigh, e.gainTop}};
  for (Drag const &d : drags) {
    SCOPED_TRACE(std::to_string(d.to.x) + ", " + std::to_string(d.to.y));
    ui.recorder.writes.clear();
    userDrag(window, d.from, d.to);
    EXPECT_EQ(ui.recorder.writes,
              (std::vector<PortWrite>{bandWrite(e, "b3_freq", d.freq), bandWrite(e, "b3_gain", d.gain)}));
    EXPECT_EQ(ui.idle->idle(ui.handle()), 0);
  }
  ui.end();
  EXPECT_FALSE(desktopIsWindow(window)) << "the UI's end closes the window";
}

TEST_P(GraphUi, ShowHideAndTheUserClosing) {
  ASSERT_NE(ui.handle(), nullptr);
  ASSERT_TRUE(ui.show && ui.idle);
  LV2UI_Handle const handle = ui.handle();

  ASSERT_EQ(ui.show->show(handle), 0);
  HWND const first = desktopFindWindow(e.windowClass);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ui.show->show(handle), 0);
  EXPECT_EQ(desktopFindWindow(e.windowClass), first) << "shown again: the same window";
  EXPECT_EQ(ui.show->hide(handle), 0);
  EXPECT_FALSE(desktopIsWindow(first));
  EXPECT_EQ(desktopFindWindow(e.windowClass), nullptr);
  EXPECT_EQ(ui.idle->idle(handle), 0) << "hidden by the host, not closed by the user";

  ASSERT_EQ(ui.show->show(handle), 0);
  HWND const second = desktopFindWindow(e.windowClass);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(desktopWindowInfo(second).visible);
  EXPECT_EQ(ui.idle->idle(handle), 0);
  desktopUserClose(second);
  EXPECT_FALSE(desktopIsWindow(second));
  EXPECT_NE(ui.idle->idle(handle), 0) << "the user closed it";
  EXPECT_EQ(ui.idle->idle(handle), 0) << "told once";
  EXPECT_EQ(ui.show->hide(handle), 0);

  // Shown again after the user's close: a window again.
  ASSERT_EQ(ui.show->show(handle), 0);
  EXPECT_NE(desktopFindWindow(e.windowClass), nullptr);
  ui.end();
  EXPECT_EQ(desktopFindWindow(e.windowClass), nullptr);
  EXPECT_TRUE(ui.recorder.writes.empty());
}

// A second UI of the same plug-in takes the window's changes from the first;
// the first one's end leaves them with the second.
TEST_P(GraphUi, ASecondUiTakesOver) {
  HostedUi &first = ui, second(plugin, ":graph");
  ASSERT_TRUE(first.handle() && second.handle());
  first.end();
  HWND const window = shownWindow(second, e);
  ASSERT_NE(window, nullptr);
  userDrag(window, {330, 99}, {25, 10});  // band 3, where its ports start it
  EXPECT_EQ(second.recorder.writes, toTheCorner(e, 3));
  EXPECT_TRUE(first.recorder.writes.empty());
}

// The host moving band 3 to Freq 1 and Gain 247 through its ports moves its
// handle to the plot's top-left corner at the next block, where a press takes
// it; before, the press there finds nothing.
TEST_P(GraphUi, PortChangesMoveTheHandle) {
  HWND const window = shownWindow(ui, e);
  ASSERT_NE(window, nullptr);
  auto const dragFromTheCorner = [&] {
    ui.recorder.writes.clear();
    userDrag(window, {25, 10}, {1000, -100});
    return ui.recorder.writes;
  };
  EXPECT_TRUE(dragFromTheCorner().empty());
  for (PortWrite const &w : toTheCorner(e, 3)) plugin.setPortAndRun(w);
  EXPECT_EQ(ui.idle->idle(ui.handle()), 0);
  EXPECT_EQ(dragFromTheCorner(),
            (std::vector<PortWrite>{bandWrite(e, "b3_freq", e.freqHigh), bandWrite(e, "b3_gain", e.gainTop)}));
}

// The same window as an external UI widget (Ardour's kind): titled with the
// host's name for the instance, the widget's calls show, hide and run it, and
// the host hears of the user closing it.
TEST_P(GraphUi, AsAnExternalWidget) {
  ui.end();
  ExternalHost host = {noteClosed, "Audio 1: equaliser"};
  HostedUi external(plugin, ":graph-external", true, &host);
  ASSERT_NE(external.handle(), nullptr);
  ASSERT_NE(external.widget, nullptr);
  auto *w = static_cast<ExternalWidget *>(external.widget);
  closedCalls = 0;
  w->show(w);
  HWND const window = desktopFindWindow(e.windowClass);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(desktopWindowInfo(window).title, "Audio 1: equaliser");
  w->run(w);
  EXPECT_EQ(closedCalls, 0);
  w->hide(w);
  EXPECT_FALSE(desktopIsWindow(window));
  w->run(w);
  EXPECT_EQ(closedCalls, 0) << "hidden by the host";
  w->show(w);
  desktopUserClose(desktopFindWindow(e.windowClass));
  w->run(w);
  EXPECT_EQ(closedCalls, 1);
  EXPECT_EQ(closedController, &external.recorder);
}

INSTANTIATE_TEST_SUITE_P(Equalisers, GraphUi, testing::ValuesIn(equalisers),
                         [](testing::TestParamInfo<Equaliser> const &p) { return std::string(p.param.slug); });

// The host's audio thread runs the plug-in all along while the user-interface
// thread opens the window, drags handles, idles, hides, shows and ends the UI.
// Each drag of a band's handle to the plot's top-left corner writes Freq 1 and
// Gain 247 to that band's ports. The first tick has placed bands 0 to 3 where
// their ports start them (70 Hz, 380 Hz, 2 kHz, 7 kHz at 0 dB: x = 25 + 360 *
// log(f / 20 Hz) / log(1000)), and each tick puts them back there.
TEST(GraphUiThreads, TheWindowWorksWhileTheAudioRuns) {
  Equaliser const &e = equalisers[0];
  PluginUnderUi plugin(e);
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    while (!stop.load(std::memory_order_relaxed)) plugin.run();
  });
  {
    HostedUi ui(plugin, ":graph");
    ASSERT_NE(ui.handle(), nullptr);
    struct Handle {
      POINT spot;
      int band;
    };
    Handle const handles[] = {{{90, 99}, 0}, {{178, 99}, 1}, {{265, 99}, 2}, {{330, 99}, 3}};
    for (int round = 0; round < 3; ++round) {
      HWND const window = shownWindow(ui, e);
      ASSERT_NE(window, nullptr);
      for (Handle const &h : handles) {
        ui.recorder.writes.clear();
        userDrag(window, h.spot, {25, 10});
        EXPECT_EQ(ui.recorder.writes, toTheCorner(e, h.band));
        EXPECT_EQ(ui.idle->idle(ui.handle()), 0);
      }
      EXPECT_EQ(ui.show->hide(ui.handle()), 0);
    }
    ASSERT_EQ(ui.show->show(ui.handle()), 0);
  }
  stop = true;
  audio.join();
}

// What a UI does not instantiate for: a host without instance access, another
// plug-in, an external host missing (given under either of its URIs, it does),
// the embeddable one without the host's parent window, a machine without a
// graph window (whose bundle declares no UI: validate.sh).
TEST(GraphUiRefusal, WithoutWhatItNeeds) {
  PluginUnderUi equaliser(equalisers[0]);
  EXPECT_NE(HostedUi(equaliser, ":graph").handle(), nullptr);
  EXPECT_EQ(HostedUi(equaliser, ":graph", false).handle(), nullptr);
  EXPECT_EQ(HostedUi(equaliser, ":graph", true, nullptr, "urn:zandrik:lv2:parameqlin").handle(), nullptr);
  EXPECT_EQ(HostedUi(equaliser, ":graph-external").handle(), nullptr) << "no external UI host";
  ExternalHost host = {noteClosed, "equaliser"};
  EXPECT_NE(HostedUi(equaliser, ":graph-external", true, &host).handle(), nullptr);
  EXPECT_NE(
      HostedUi(equaliser, ":graph-external", true, &host, "", "http://lv2plug.in/ns/extensions/ui#external").handle(),
      nullptr);
  EXPECT_EQ(HostedUi(equaliser, ":graph-x11").handle(), nullptr) << "no parent window to embed in";
  PluginUnderUi clipper({"softclip", "Zandrik SoftClip.so", nullptr, 0, 0, 0, 0});
  EXPECT_EQ(HostedUi(clipper, ":graph").handle(), nullptr) << "no graph command";
}

}  // namespace
