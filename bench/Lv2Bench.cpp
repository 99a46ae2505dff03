// Each machine as an LV2 plug-in (loaded by lilv from the build's bundles, as
// an LV2 host loads it) beside the same machine through the stand-in host, in
// one run: the same second of the test signal, the same settings, a Tick every
// 5512 frames (120 beats per minute, 4 ticks per beat) and 256-frame blocks.
// The plug-in's case includes what an LV2 host pays on top: the split and
// scaled channels and the port reads of every block. SoftClip also plays the
// minute of programme material both ways, as the other plug-ins are timed.
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BenchHost.h"
#include "Channels.h"
#include "MachineSession.h"
#include "PeerSoftClip.h"
#include "PluginLayout.h"

namespace {

struct Setting {
  std::string symbol;
  int value;  // a raw value, or the band count or attribute value
};

struct Case {
  char const *slug, *deliverable;
  std::vector<Setting> settings;
};

std::vector<Setting> sixteenBands(int spacing) {
  std::vector<Setting> settings{{"bands", 16}};
  char const *const parameters[] = {"freq", "gain", "q", "filter_type"};
  for (int t = 0; t < 16; ++t) {
    int const values[] = {4000 + t * spacing, t % 2 ? 90 : 170, 100 + t * 8, t == 0 ? 1 : (t == 15 ? 2 : 0)};
    for (int p = 0; p < 4; ++p) settings.push_back({"b" + std::to_string(t) + "_" + parameters[p], values[p]});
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
    if (s.symbol == "bands") tracks = s.value;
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

// A case's plug-in loaded by lilv from the build's bundle and activated, its
// control ports connected to the case's settings and its time port to an empty
// event sequence (tempo() puts one tempo in it).
class LoadedPlugin {
 public:
  explicit LoadedPlugin(Case const &c) : plan_(planFor(c)), world_(lilv_world_new()) {
    bundle_ =
        (MachineLibrary::programFolder().parent_path() / "lv2" / ("zandrik-" + std::string(c.slug) + ".lv2/")).string();
    bundleUri_ = lilv_new_file_uri(world_, nullptr, bundle_.c_str());
    lilv_world_load_bundle(world_, bundleUri_);
    pluginUri_ = lilv_new_uri(world_, ("urn:zandrik:lv2:" + std::string(c.slug)).c_str());
    LilvPlugin const *plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), pluginUri_);
    LV2_Feature const *features[] = {&mapFeature_, nullptr};
    instance_ = plugin ? lilv_plugin_instantiate(plugin, 44100.0, features) : nullptr;
    if (!instance_) return;
    controls_.resize(plan_.layout->controls().size());
    for (std::size_t k = 0; k < controls_.size(); ++k) {
      ControlPort const &port = plan_.layout->controls()[k];
      auto const set = plan_.portValues.find(port.symbol);
      controls_[k] = set != plan_.portValues.end() ? set->second : port.defaultValue;
      lilv_instance_connect_port(instance_, uint32_t(plan_.layout->firstControl() + int(k)), &controls_[k]);
    }
    tempo(std::nullopt);
    lilv_instance_connect_port(instance_, uint32_t(plan_.layout->timePort()), time_.data());
    lilv_instance_activate(instance_);
  }
  ~LoadedPlugin() {
    if (instance_) {
      lilv_instance_deactivate(instance_);
      lilv_instance_free(instance_);
    }
    lilv_node_free(pluginUri_);
    lilv_node_free(bundleUri_);
    lilv_world_free(world_);
  }
  LoadedPlugin(LoadedPlugin const &) = delete;
  LoadedPlugin &operator=(LoadedPlugin const &) = delete;

  LilvInstance *instance() const { return instance_; }
  std::string const &bundle() const { return bundle_; }
  PluginLayout const &layout() const { return *plan_.layout; }

  // The audio ports on the host's buffers: the main input's channels, the
  // output's, silence for the side-chain.
  void connect(float *inLeft, float *inRight, float *outLeft, float *outRight) {
    uint32_t port = 0;
    for (AudioPort const &a : plan_.layout->audio()) {
      float *buffer = a.sideChain ? silence_.data()
                      : a.input   ? (a.channel ? inRight : inLeft)
                                  : (a.channel ? outRight : outLeft);
      lilv_instance_connect_port(instance_, port++, buffer);
    }
  }

  // The time port's events of the next run: the tempo (none: no event).
  void tempo(std::optional<float> beatsPerMinute) {
    LV2_Atom_Forge &forge = forge_;
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t *>(time_.data()), sizeof(uint64_t) * time_.size());
    LV2_Atom_Forge_Frame sequence, object;
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    if (beatsPerMinute) {
      lv2_atom_forge_frame_time(&forge, 0);
      lv2_atom_forge_object(&forge, &object, 0, position_);
      lv2_atom_forge_key(&forge, beatsPerMinute_);
      lv2_atom_forge_float(&forge, *beatsPerMinute);
      lv2_atom_forge_pop(&forge, &object);
    }
    lv2_atom_forge_pop(&forge, &sequence);
  }

 private:
  Plan plan_;
  LilvWorld *world_;
  std::string bundle_;
  LilvNode *bundleUri_ = nullptr, *pluginUri_ = nullptr;
  std::map<std::string, LV2_URID> uris_;
  LV2_URID_Map map_{&uris_, mapUri};
  LV2_Feature const mapFeature_{LV2_URID__map, &map_};
  LV2_Atom_Forge forge_ = [this] {
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &map_);
    return forge;
  }();
  LV2_URID const position_ = mapUri(&uris_, LV2_TIME__Position);
  LV2_URID const beatsPerMinute_ = mapUri(&uris_, LV2_TIME__beatsPerMinute);
  LilvInstance *instance_ = nullptr;
  std::vector<float> controls_, silence_ = std::vector<float>(maxBlockFrames, 0.0f);
  std::vector<uint64_t> time_ = std::vector<uint64_t>(64);
};

void asLv2Plugin(benchmark::State &state, Case const &c) {
  LoadedPlugin plugin(c);
  if (!plugin.instance()) return state.SkipWithError(("cannot load the plug-in from " + plugin.bundle()).c_str());
  // The host's buffers: LV2 connects ports to writable memory.
  Channels channels = testChannels();
  int const frames = int(channels.left.size());
  std::vector<float> outLeft(maxBlockFrames), outRight(maxBlockFrames);
  long long done = 0;
  for (auto _ : state) {
    for (int start = 0; start + maxBlockFrames <= frames; start += maxBlockFrames) {
      plugin.connect(channels.left.data() + start, channels.right.data() + start, outLeft.data(), outRight.data());
      lilv_instance_run(plugin.instance(), maxBlockFrames);
      benchmark::DoNotOptimize(outLeft.data());
      done += maxBlockFrames;
    }
  }
  reportFrames(state, done, 44100);
}

// SoftClip as the other plug-ins are timed (Drive 12 dB, hardness raw 0 or
// 127), through the stand-in host and as an LV2 plug-in: the minute of
// programme material, a Tick every 5376 frames, 256-frame blocks. The stand-in
// host copies each block from the minute (softClipAsPeer), or works in place
// on the minute itself (softClipInPlace); the LV2 host keeps the minute as two
// channels and the output as two more, connecting the ports to each block in
// them, as the offline LV2 host of those timings does.
Case peerSoftClipCase(int hardness) {
  return {"softclip", "Zandrik SoftClip", {{"drive", PeerSoftClip::drive}, {"hardness", hardness}}};
}

void peerStandInHost(benchmark::State &state) { playSoftClipAsPeer(state, int(state.range(0))); }
BENCHMARK(peerStandInHost)->Name("peerStandInHost/softclip")->ArgName("hardness")->Arg(0)->Arg(127);
void peerStandInHostInPlace(benchmark::State &state) { playSoftClipInPlace(state, int(state.range(0))); }
BENCHMARK(peerStandInHostInPlace)->Name("peerStandInHostInPlace/softclip")->ArgName("hardness")->Arg(0)->Arg(127);

// The minute as the LV2 host holds it, in whole ticks (so that every round
// starts on a tick, with the blocks): two channels in and two out.
struct PeerChannels {
  static_assert(peerTickFrames % maxBlockFrames == 0);
  int frames = peerSignal().frames() / peerTickFrames * peerTickFrames;
  std::vector<float> left, right, outLeft, outRight;
  PeerChannels() : left(length()), right(length()), outLeft(length()), outRight(length()) {
    StereoSignal const &signal = peerSignal();
    for (std::size_t i = 0; i < length(); ++i) {
      left[i] = signal.samples[2 * i] / 32768.0f;
      right[i] = signal.samples[2 * i + 1] / 32768.0f;
    }
  }
  std::size_t length() const { return std::size_t(frames); }
};

void peerLv2Plugin(benchmark::State &state) {
  LoadedPlugin plugin(peerSoftClipCase(int(state.range(0))));
  if (!plugin.instance()) return state.SkipWithError(("cannot load the plug-in from " + plugin.bundle()).c_str());
  PeerChannels c;
  // 60 * 44100 / (4 * 123.046875) = 5376 frames a tick.
  plugin.tempo(123.046875f);
  long long done = 0;
  for (auto _ : state) {
    for (int start = 0; start < c.frames; start += maxBlockFrames) {
      plugin.connect(c.left.data() + start, c.right.data() + start, c.outLeft.data() + start,
                     c.outRight.data() + start);
      lilv_instance_run(plugin.instance(), maxBlockFrames);
      plugin.tempo(std::nullopt);
    }
    benchmark::DoNotOptimize(c.outLeft.data());
    done += c.frames;
  }
  reportFrames(state, done, peerRate);
}
BENCHMARK(peerLv2Plugin)->Name("peerLv2Plugin/softclip")->ArgName("hardness")->Arg(0)->Arg(127);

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

// The same over the minute, from its channels and into its outputs as the
// plug-in's case above: the floor of that case beside the machine's own.
void peerChannelConversion(benchmark::State &state) {
  PeerChannels c;
  std::vector<float> block(2 * maxBlockFrames);
  long long done = 0;
  for (auto _ : state) {
    for (int start = 0; start < c.frames; start += maxBlockFrames) {
      interleave(c.left.data() + start, c.right.data() + start, block.data(), maxBlockFrames, 32768.0f);
      benchmark::DoNotOptimize(block.data());
      deinterleave(block.data(), c.outLeft.data() + start, c.outRight.data() + start, maxBlockFrames, 1.0f / 32768.0f);
    }
    benchmark::DoNotOptimize(c.outLeft.data());
    done += c.frames;
  }
  reportFrames(state, done, peerRate);
}
BENCHMARK(peerChannelConversion);

int const registered = [] {
  for (Case const &c : cases()) {
    benchmark::RegisterBenchmark((std::string("standInHost/") + c.slug).c_str(), throughStandInHost, c);
    benchmark::RegisterBenchmark((std::string("lv2Plugin/") + c.slug).c_str(), asLv2Plugin, c);
  }
  return 0;
}();

}  // namespace
