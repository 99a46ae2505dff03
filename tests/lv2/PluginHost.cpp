/*
 * Runs LV2 plug-ins in-process through lilv, so that tests can feed them audio, port values, tempo
 * and saved state. One world shared by the process loads the bundles and numbers URIs; an instance
 * takes its plug-in and its features from it. On construction an instance connects the plug-in's
 * ports to memory it owns, then activates it. Audio goes in and out as interleaved stereo: play()
 * cuts a signal into blocks, applies the port writes due at each block's start, and hands the
 * block to run(), which rescales it, writes the tempo and calls the plug-in.
 */
#include "PluginHost.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace {

// Samples outside the plug-in are on the 16-bit scale: 16384 goes in as 0.5 and 0.5 comes back as
// 16384. Both factors are powers of two, so ordinary sample values scale without rounding, and
// nothing is clipped either way.
constexpr float toPlugin = 1.0f / 32768.0f, fromPlugin = 32768.0f;
// Sizes the atom buffer and also bounds the forge that writes it. The constructors allocate it as
// 128 words of 64 bits, which gives atoms the 8-byte alignment they need.
constexpr std::size_t timeBufferBytes = 1024;

// For nodes the caller owns. Nodes lilv merely lends, such as a port's symbol or a bundle's URI,
// must not be wrapped in it, or they would be freed twice.
struct NodeDeleter {
  void operator()(LilvNode *node) const { lilv_node_free(node); }
};
using Node = std::unique_ptr<LilvNode, NodeDeleter>;

std::string pluginUri(std::string const &slug) { return "urn:zandrik:lv2:" + slug; }

// Packs three bytes at a time into a 24-bit word and takes four 6-bit digits from its top. A last
// group of n bytes yields n + 1 digits, the rest being padding: the single byte 0x4D gives digits
// 19 and 16, so "TQ==". No bytes give an empty text.
std::string base64(std::vector<uint8_t> const &bytes) {
  static char const digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t word = uint32_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) word |= uint32_t(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) word |= bytes[i + 2];
    for (std::size_t k = 0; k < 4; ++k) text += i + k <= bytes.size() ? digits[(word >> (18 - 6 * k)) & 63] : '=';
  }
  return text;
}

}  // namespace

// Built at the first call and then shared, so all instances agree on the same URIDs.
PluginWorld &PluginWorld::get() {
  static PluginWorld world;
  return world;
}

PluginWorld::PluginWorld() {
  // The map, the features and the feature list point into this object, so it must stay at one
  // address while plug-ins use them.
  map_ = {this, &PluginWorld::mapUri};
  unmap_ = {this, &PluginWorld::unmapUrid};
  mapFeature_ = {LV2_URID__map, &map_};
  unmapFeature_ = {LV2_URID__unmap, &unmap_};
  features_[0] = &mapFeature_;
  features_[1] = &unmapFeature_;
  world_ = lilv_world_new();
  for (char const *folder : {ZANDRIK_LV2_DIR, ZANDRIK_TEST_LV2_DIR})
    for (auto const &entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() != ".lv2") continue;
      // The trailing slash matters: lilv takes a bundle's URI as a directory and resolves the
      // manifest against it.
      Node const bundle(lilv_new_file_uri(world_, nullptr, (entry.path().string() + "/").c_str()));
      lilv_world_load_bundle(world_, bundle.get());
    }
}

// The plug-in returned belongs to the world, so callers must not free it.
LilvPlugin const *PluginWorld::plugin(std::string const &slug) const {
  Node const uri(lilv_new_uri(world_, pluginUri(slug).c_str()));
  LilvPlugin const *found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri.get());
  if (!found)
    throw std::runtime_error("no plug-in " + pluginUri(slug) + " in " ZANDRIK_LV2_DIR " or " ZANDRIK_TEST_LV2_DIR);
  return found;
}

// URIDs count up from 1, since LV2 reserves 0 for "no URID"; the URI with number n sits at uris_[n
// - 1]. A URI seen before keeps its number, the one offered here being dropped. The lock keeps the
// table and the list in step when several threads map at once.
LV2_URID PluginWorld::urid(char const *uri) {
  std::lock_guard<std::mutex> const hold(uridLock_);
  auto const [at, added] = urids_.try_emplace(uri, LV2_URID(uris_.size() + 1));
  if (added) uris_.emplace_back(uri);
  return at->second;
}

LV2_URID PluginWorld::mapUri(LV2_URID_Map_Handle handle, char const *uri) {
  return static_cast<PluginWorld *>(handle)->urid(uri);
}

char const *PluginWorld::unmapUrid(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
  auto &world = *static_cast<PluginWorld *>(handle);
  std::lock_guard<std::mutex> const hold(world.uridLock_);
  auto const &uris = world.uris_;
  return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

PluginInstance::PluginInstance(std::string const &slug, double rate)
    : world_(PluginWorld::get()), plugin_(world_.plugin(slug)), time_(timeBufferBytes / sizeof(uint64_t)) {
  instance_ = lilv_plugin_instantiate(plugin_, rate, world_.features());
  if (!instance_) throw std::runtime_error("cannot instantiate " + pluginUri(slug));
  connectAndActivate(slug);
}

// Takes over a plug-in made without lilv. The lilv_instance_* calls used here need just the
// descriptor and the handle, so a hand-filled LilvInstance serves. The instance owns the handle
// from here on, and the destructor cleans it up.
PluginInstance::PluginInstance(std::string const &slug, LV2_Descriptor const *descriptor, LV2_Handle made)
    : world_(PluginWorld::get()), plugin_(world_.plugin(slug)), time_(timeBufferBytes / sizeof(uint64_t)) {
  adopted_ = {descriptor, made, nullptr};
  instance_ = &adopted_;
  connectAndActivate(slug);
}

void PluginInstance::connectAndActivate(std::string const &slug) {
  LilvWorld *world = world_.world();
  Node const audio(lilv_new_uri(world, LV2_CORE__AudioPort)), control(lilv_new_uri(world, LV2_CORE__ControlPort)),
      atom(lilv_new_uri(world, LV2_ATOM__AtomPort)), input(lilv_new_uri(world, LV2_CORE__InputPort)),
      sideChain(lilv_new_uri(world, LV2_CORE_PREFIX "isSideChain"));
  uint32_t const count = lilv_plugin_get_num_ports(plugin_);
  // lilv fills in NaN for a port that declares no default; such a control port starts at 0 below.
  std::vector<float> defaults(count);
  lilv_plugin_get_port_ranges_float(plugin_, nullptr, nullptr, defaults.data());
  for (uint32_t i = 0; i < count; ++i) {
    LilvPort const *port = lilv_plugin_get_port_by_index(plugin_, i);
    std::string const symbol = lilv_node_as_string(lilv_port_get_symbol(plugin_, port));
    if (lilv_port_is_a(plugin_, port, audio.get())) {
      // Outputs are sorted out first, then side-chain inputs, so that what is left is the main
      // input pair. Ports keep their index order within each list, which makes the first the left
      // channel and the second the right.
      auto &list = !lilv_port_is_a(plugin_, port, input.get())              ? outputs_
                   : lilv_port_has_property(plugin_, port, sideChain.get()) ? keys_
                                                                            : inputs_;
      list.push_back(int(audio_.size()));
      audio_.emplace_back(std::size_t(maxBlock), 0.0f);
      lilv_instance_connect_port(instance_, i, audio_.back().data());
    } else if (lilv_port_is_a(plugin_, port, control.get())) {
      // The plug-in keeps the address of this value, so the entry must not move while the instance
      // lives. That is how set() reaches the plug-in with no further call.
      Port &p = ports_[symbol] = {i, std::isnan(defaults[i]) ? 0.0f : defaults[i]};
      lilv_instance_connect_port(instance_, i, &p.value);
    } else if (lilv_port_is_a(plugin_, port, atom.get())) {
      lilv_instance_connect_port(instance_, i, time_.data());
    } else {
      throw std::runtime_error("port " + symbol + " of an unknown kind");
    }
  }
  // Side-chain inputs are not counted here, so a plug-in with a key input still passes.
  if (inputs_.size() != 2 || outputs_.size() != 2) throw std::runtime_error(pluginUri(slug) + " is not stereo");
  lilv_instance_activate(instance_);
}

PluginInstance::~PluginInstance() {
  lilv_instance_deactivate(instance_);
  // An adopted handle was not allocated by lilv, so its own descriptor's cleanup ends it instead
  // of lilv_instance_free.
  if (instance_ == &adopted_)
    adopted_.lv2_descriptor->cleanup(adopted_.lv2_handle);
  else
    lilv_instance_free(instance_);
}

std::string PluginInstance::bundlePath() const {
  char *path = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_bundle_uri(plugin_)), nullptr);
  std::string const bundle = path ? path : "";
  lilv_free(path);
  return bundle;
}

void PluginInstance::set(std::string const &symbol, float value) {
  auto const at = ports_.find(symbol);
  if (at == ports_.end()) throw std::runtime_error("no port " + symbol);
  at->second.value = value;
}

float PluginInstance::get(std::string const &symbol) const {
  auto const at = ports_.find(symbol);
  if (at == ports_.end()) throw std::runtime_error("no port " + symbol);
  return at->second.value;
}

// Rewrites the whole sequence for each block. Without a tempo it leaves an empty sequence, so that
// an event from the block before is not read again.
void PluginInstance::writeTime(std::optional<double> beatsPerMinute) {
  LV2_Atom_Forge forge;
  lv2_atom_forge_init(&forge, world_.map());
  lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t *>(time_.data()), timeBufferBytes);
  LV2_Atom_Forge_Frame sequence, object;
  lv2_atom_forge_sequence_head(&forge, &sequence, 0);
  if (beatsPerMinute) {
    lv2_atom_forge_frame_time(&forge, 0);
    lv2_atom_forge_object(&forge, &object, 0, world_.urid(LV2_TIME__Position));
    lv2_atom_forge_key(&forge, world_.urid(LV2_TIME__beatsPerMinute));
    lv2_atom_forge_float(&forge, float(*beatsPerMinute));
    // Frames close from the inside out: the object first, then the sequence around it.
    lv2_atom_forge_pop(&forge, &object);
  }
  lv2_atom_forge_pop(&forge, &sequence);
}

// Frame i of channel c is at 2 * i + c in the caller's buffers. Without a key the side-chain
// inputs get silence, and a plug-in with one key port hears the key's left channel alone.
void PluginInstance::run(float const *input, float const *key, float *output, int frames,
                         std::optional<double> beatsPerMinute) {
  if (frames < 1 || frames > maxBlock) throw std::runtime_error("block length out of range");
  for (std::size_t c = 0; c < 2; ++c) {
    for (int i = 0; i < frames; ++i) audio_[std::size_t(inputs_[c])][std::size_t(i)] = input[2 * i + int(c)] * toPlugin;
    if (c < keys_.size())
      for (int i = 0; i < frames; ++i)
        audio_[std::size_t(keys_[c])][std::size_t(i)] = key ? key[2 * i + int(c)] * toPlugin : 0.0f;
  }
  writeTime(beatsPerMinute);
  if (hostEnvironment_) {
    // The host's own environment around the call alone, so that this host's
    // scaling keeps its bits.
    unsigned const ours = _mm_getcsr();
    _mm_setcsr(*hostEnvironment_);
    lilv_instance_run(instance_, uint32_t(frames));
    unsigned const after = _mm_getcsr();
    _mm_setcsr(ours);
    // Only the sticky exception flags may change.
    if ((after & ~0x3Fu) != (*hostEnvironment_ & ~0x3Fu)) environmentKept_ = false;
  } else {
    lilv_instance_run(instance_, uint32_t(frames));
  }
  for (std::size_t c = 0; c < 2; ++c)
    for (int i = 0; i < frames; ++i)
      output[2 * i + int(c)] = audio_[std::size_t(outputs_[c])][std::size_t(i)] * fromPlugin;
}

// The lengths are used in turn, over and over, and a block is cut short where a write falls due.
// With lengths {100}, a write at 250 and 300 frames, the starts are 0, 100, 200, 250 and the
// closing 300. A cut block still uses up its turn. The lengths must be non-empty and positive, or
// the loop cannot advance.
std::vector<int> blockStarts(BlockPlan const &plan, int frames) {
  std::vector<int> starts;
  for (int position = 0, block = 0; position < frames; ++block) {
    starts.push_back(position);
    int n = std::min(plan.lengths[std::size_t(block) % plan.lengths.size()], frames - position);
    // Strictly after the position: a write due right here is applied at this block's start and
    // must not cut it to nothing.
    if (auto const next = plan.writes.upper_bound(position); next != plan.writes.end())
      n = std::min(n, next->first - position);
    position += n;
  }
  starts.push_back(frames);
  return starts;
}

StereoSignal PluginInstance::play(StereoSignal const &input, BlockPlan const &plan) {
  StereoSignal output;
  output.samples.resize(input.samples.size());
  std::vector<float> key;
  std::vector<int> const starts = blockStarts(plan, input.frames());
  for (std::size_t b = 0; b + 1 < starts.size(); ++b) {
    int const position = starts[b], n = starts[b + 1] - position;
    if (auto const at = plan.writes.find(position); at != plan.writes.end())
      for (auto const &[symbol, value] : at->second) set(symbol, value);
    if (plan.key) {
      // Refilled with zeros each time, so a key that ends early continues as silence. With a key
      // of 1000 frames, a block of 256 at 900 copies 100 frames; one at 1100 copies none.
      key.assign(2 * std::size_t(n), 0.0f);
      int const have = std::clamp(plan.key->frames() - position, 0, n);
      if (have > 0) std::copy_n(plan.key->samples.data() + 2 * std::ptrdiff_t(position), 2 * have, key.data());
    }
    // The tempo is sent with the first block alone; later blocks carry an empty sequence, and the
    // plug-in has to remember it.
    run(input.samples.data() + 2 * std::ptrdiff_t(position), plan.key ? key.data() : nullptr,
        output.samples.data() + 2 * std::ptrdiff_t(position), n, position == 0 ? plan.beatsPerMinute : std::nullopt);
  }
  return output;
}

// Holds what the plug-in itself saves, without port values, as no getter for them is passed. The
// caller frees it with lilv_state_free.
LilvState *PluginInstance::state() const {
  return lilv_state_new_from_instance(plugin_, instance_, world_.map(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, world_.features());
}

// No port setter is passed, so the control ports keep their values.
void PluginInstance::restore(LilvState const *state) {
  lilv_state_restore(state, instance_, nullptr, nullptr, 0, world_.features());
}

void PluginInstance::applyPreset(std::string const &uri) {
  Node const preset(lilv_new_uri(world_.world(), uri.c_str()));
  // The preset's own file, as hosts load it once the user picks it (the
  // manifest only names it).
  lilv_world_load_resource(world_.world(), preset.get());
  LilvState *const state = lilv_state_new_from_world(world_.world(), world_.map(), preset.get());
  if (!state) throw std::runtime_error("no preset " + uri);
  // lilv calls this for each port value in the preset; values of another type than float are
  // skipped.
  auto const setPort = [](char const *symbol, void *data, void const *value, uint32_t size, uint32_t type) {
    auto &self = *static_cast<PluginInstance *>(data);
    if (size == sizeof(float) && type == self.world_.urid(LV2_ATOM__Float))
      self.set(symbol, *static_cast<float const *>(value));
  };
  lilv_state_restore(state, instance_, setPort, this, 0, world_.features());
  lilv_state_free(state);
}

// Builds the state as Turtle text, as if read from a preset file. Base64 has no quotes or
// backslashes, so the data needs no escaping. The caller owns the result.
LilvState *stateWithSavedData(std::string const &slug, std::vector<uint8_t> const &saved) {
  std::string const text =
      "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
      "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
      "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
      "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n"
      "<urn:zandrik:test:state> a pset:Preset ;\n"
      "  lv2:appliesTo <" +
      pluginUri(slug) +
      "> ;\n"
      "  state:state [ <urn:zandrik:lv2:saved-data> \"" +
      base64(saved) + "\"^^xsd:base64Binary ] .\n";
  PluginWorld &world = PluginWorld::get();
  return lilv_state_new_from_string(world.world(), world.map(), text.c_str());
}

std::string stateText(LilvState const *state) {
  PluginWorld &world = PluginWorld::get();
  char *text =
      lilv_state_to_string(world.world(), world.map(), world.unmap(), state, "urn:zandrik:test:shown", nullptr);
  std::string const result = text ? text : "(none)";
  lilv_free(text);
  return result;
}

// The ports stay connected and keep their values across the restart.
void PluginInstance::reactivate() {
  lilv_instance_deactivate(instance_);
  lilv_instance_activate(instance_);
}
