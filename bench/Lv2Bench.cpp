// Each machine as an LV2 plug-in (loaded by lilv from the build's bundles, as
// an LV2 host loads it) beside the same machine through the stand-in host, in
// one run: the same second of the test signal, the same settings, a Tick every
// 5512 frames (120 beats per minute, 4 ticks per beat) and 256-frame blocks.
// The plug-in's case includes what an LV2 host pays on top: the split and
// scaled channels, the silence test and the port reads of every block.
#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchHost.h"
#include "Channels.h"
#include "MachineSession.h"
#include "PluginLayout.h"

namespace {

struct Setting {
  char const *symbol;
  int value;  // a raw value, or the band count or attribute value
};

struct Case {
  char const *slug, *deliverable;
  std::vector<Setting> settings;
};

std::vector<Setting> sixteenBands(int spacing) {
  std::vector<Setting> settings{{"bands", 16}};
  static std::vector<std::string> symbols;
  for (int t = 0; t < 16; ++t) {
    std::string const band = "b" + std::to_string(t + 1) + "_";
    for (char const *p : {"freq", "gain", "q", "filter_type"}) symbols.push_back(band + p);
  }
  for (int t = 0; t < 16; ++t) {
    int const values[] = {4000 + t * spacing, t % 2 ? 90 : 170, 100 + t * 8, t == 0 ? 1 : (t == 15 ? 2 : 0)};
    for (int p = 0; p < 4; ++p) settings.push_back({symbols[std::size_t(4 * t + p)].c_str(), values[p]});
  }
  return settings;
}

std::vector<Case> const &cases() {
  static std::vector<Case> const all = [] {
    std::vector<Case> list = {
        {"softclip", "Zandrik SoftClip", {{"drive", 128}, {"hardness", 128}}},
        {"compressor",
         "Zandrik Compressor",
         {{"threshold", 88}, {"ratio", 142}, {"knee", 1}, {"attack", 127}, {"release", 127}, {"out_gain", 32}}},
        {"expander", "Zandrik Expander", {}},
        {"filter", "Zandrik Filter", {{"freq", 30000}, {"q", 32}, {"filter_type", 0}}},
        {"parameq", "Zandrik ParamEQ", sixteenBands(3625)},
        {"parameqlin", "Zandrik ParamEQLin", sixteenBands(3600)},
        {"freezer", "Zandrik Freezer", {{"freeze", 1}, {"framelen", 128}, {"melt", 32}}},
    };
    return list;
  }();
  return all;
}

// The control ports of a case's machine, with its settings as raw values and
// as the port values standing for them.
struct Plan {
  std::unique_ptr<MachineSession> session;
  std::unique_ptr<PluginLayout> layout;
  std::map<std::string, float> portValues;
};

Plan planFor(Case const &c) {
  Plan plan;
  plan.session = std::make_unique<MachineSession>(benchDeliverable(c.deliverable).path(), 44100);
  plan.session->start(nullptr, {}, plan.session->info().minTracks);
  plan.layout = std::make_unique<PluginLayout>(*plan.session);
  for (Setting const &s : c.settings)
    for (ControlPort const &port : plan.layout->controls())
      if (port.symbol == s.symbol) plan.portValues[s.symbol] = port.scale ? port.scale->value(s.value) : float(s.value);
  return plan;
}

void throughStandInHost(benchmark::State &state, Case const &c) {
  Plan const plan = planFor(c);
  HostedMachine host(benchDeliverable(c.deliverable));
  int tracks = host.info().minTracks;
  for (Setting const &s : c.settings)
    if (std::string(s.symbol) == "bands") tracks = s.value;
  host.init(nullptr, tracks);
  for (Setting const &s : c.settings)
    for (ControlPort const &port : plan.layout->controls()) {
      if (port.symbol != s.symbol) continue;
      if (port.role == ControlRole::global) host.setGlobal(port.param, s.value);
      if (port.role == ControlRole::band) host.setTrack(port.track, port.param, s.value);
    }
  StereoSignal const input = testSignal(44100, 1.0);
  bool const multi = (host.info().Flags & MIF_MULTI_IO) != 0;
  std::vector<float> block(2 * maxBlockFrames), out(2 * maxBlockFrames);
  int const tickLength = host.master().SamplesPerTick;
  int inTick = 0;
  long long frames = 0;
  for (auto _ : state) {
    for (int start = 0; start + maxBlockFrames <= input.frames(); start += maxBlockFrames) {
      for (int done = 0; done < maxBlockFrames;) {
        if (inTick == 0) host.tick();
        int const n = std::min(maxBlockFrames - done, tickLength - inTick);
        std::copy_n(input.samples.data() + 2 * (start + done), 2 * n, block.data());
        if (multi) {
          float const *inputs[2] = {block.data(), nullptr};
          float *outputs[1] = {out.data()};
          host.multiWork(inputs, outputs, n);
        } else {
          host.work(block.data(), n, WM_READWRITE);
        }
        benchmark::DoNotOptimize(block.data());
        done += n;
        inTick = (inTick + n) % tickLength;
      }
      frames += maxBlockFrames;
    }
  }
  reportFrames(state, frames, 44100);
}

// A second of the test signal as an LV2 host holds it: two channels of ±1.
struct Channels {
  std::vector<float> left, right;
};
Channels testChannels() {
  StereoSignal const input = testSignal(44100, 1.0);
  Channels channels;
  for (int i = 0; i < input.frames(); ++i) {
    channels.left.push_back(input.samples[std::size_t(2 * i)] / 32768.0f);
    channels.right.push_back(input.samples[std::size_t(2 * i + 1)] / 32768.0f);
  }
  return channels;
}

// The URIs the plug-ins ask the host to map.
LV2_URID mapUri(LV2_URID_Map_Handle handle, char const *uri) {
  auto &uris = *static_cast<std::map<std::string, LV2_URID> *>(handle);
  auto const [at, added] = uris.emplace(uri, LV2_URID(uris.size() + 1));
  return at->second;
}

void asLv2Plugin(benchmark::State &state, Case const &c) {
  Plan const plan = planFor(c);
  LilvWorld *world = lilv_world_new();
  std::string const bundle =
      (MachineLibrary::programFolder().parent_path() / "lv2" / ("zandrik-" + std::string(c.slug) + ".lv2/")).string();
  LilvNode *bundleUri = lilv_new_file_uri(world, nullptr, bundle.c_str());
  lilv_world_load_bundle(world, bundleUri);
  LilvNode *pluginUri = lilv_new_uri(world, ("urn:zandrik:lv2:" + std::string(c.slug)).c_str());
  LilvPlugin const *plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), pluginUri);
  std::map<std::string, LV2_URID> uris;
  LV2_URID_Map map{&uris, mapUri};
  LV2_Feature const mapFeature{LV2_URID__map, &map};
  LV2_Feature const *features[] = {&mapFeature, nullptr};
  LilvInstance *instance = plugin ? lilv_plugin_instantiate(plugin, 44100.0, features) : nullptr;
  if (!instance) {
    state.SkipWithError(("cannot load the plug-in from " + bundle).c_str());
  } else {
    // The host's buffers: LV2 connects ports to writable memory.
    Channels channels = testChannels();
    int const frames = int(channels.left.size());
    std::vector<float> &left = channels.left, &right = channels.right;
    std::vector<float> outLeft(maxBlockFrames), outRight(maxBlockFrames), silence(maxBlockFrames, 0.0f);
    std::vector<float> controls(plan.layout->controls().size());
    for (std::size_t k = 0; k < controls.size(); ++k) {
      ControlPort const &port = plan.layout->controls()[k];
      auto const set = plan.portValues.find(port.symbol);
      controls[k] = set != plan.portValues.end() ? set->second : port.defaultValue;
      lilv_instance_connect_port(instance, uint32_t(plan.layout->firstControl() + int(k)), &controls[k]);
    }
    lilv_instance_activate(instance);
    long long done = 0;
    for (auto _ : state) {
      for (int start = 0; start + maxBlockFrames <= frames; start += maxBlockFrames) {
        uint32_t port = 0;
        for (AudioPort const &a : plan.layout->audio()) {
          float *buffer = a.sideChain ? silence.data()
                          : a.input   ? (a.channel ? right.data() : left.data()) + start
                                      : (a.channel ? outRight.data() : outLeft.data());
          lilv_instance_connect_port(instance, port++, buffer);
        }
        lilv_instance_run(instance, maxBlockFrames);
        benchmark::DoNotOptimize(outLeft.data());
        done += maxBlockFrames;
      }
    }
    reportFrames(state, done, 44100);
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
  }
  lilv_node_free(pluginUri);
  lilv_node_free(bundleUri);
  lilv_world_free(world);
}

// The floor of what the plug-in pays on top of the machine: a second of
// channels to blocks and back, alone.
void channelConversion(benchmark::State &state) {
  Channels const channels = testChannels();
  int const frames = int(channels.left.size());
  std::vector<float> const &left = channels.left, &right = channels.right;
  std::vector<float> block(2 * maxBlockFrames), outLeft(maxBlockFrames), outRight(maxBlockFrames);
  long long done = 0;
  for (auto _ : state) {
    for (int start = 0; start + maxBlockFrames <= frames; start += maxBlockFrames) {
      interleave(left.data() + start, right.data() + start, block.data(), maxBlockFrames, 32768.0f);
      benchmark::DoNotOptimize(block.data());
      deinterleave(block.data(), outLeft.data(), outRight.data(), maxBlockFrames, 1.0f / 32768.0f);
      benchmark::DoNotOptimize(outLeft.data());
      done += maxBlockFrames;
    }
  }
  reportFrames(state, done, 44100);
}
BENCHMARK(channelConversion);

int const registered = [] {
  for (Case const &c : cases()) {
    benchmark::RegisterBenchmark((std::string("standInHost/") + c.slug).c_str(), throughStandInHost, c);
    benchmark::RegisterBenchmark((std::string("lv2Plugin/") + c.slug).c_str(), asLv2Plugin, c);
  }
  return 0;
}();

}  // namespace
