// A small LV2 host of our own on lilv, for the tests: the build's bundles in one
// world, a URID map, plug-in instances with every port connected, runs in
// blocks of chosen lengths with port writes and tempo between them, and state
// through lilv's state machinery. Audio crosses in the host's scale (full scale
// 32768) and is scaled by 2^-15 and 2^15 at the plug-in's ports, so no bit is lost.
#pragma once

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Session.h"

// The world with the build's bundles and the tests' own, loaded once per program.
class PluginWorld {
 public:
  static PluginWorld &get();
  ~PluginWorld() { lilv_world_free(world_); }
  PluginWorld(PluginWorld const &) = delete;
  PluginWorld &operator=(PluginWorld const &) = delete;

  LilvWorld *world() const { return world_; }
  // The plug-in urn:zandrik:lv2:<slug>; throws std::runtime_error when there is none.
  LilvPlugin const *plugin(std::string const &slug) const;
  // The URID map and unmap, safe on any thread (plug-ins map while they are
  // made, which may be on several at once).
  LV2_URID_Map *map() { return &map_; }
  LV2_URID_Unmap *unmap() { return &unmap_; }
  LV2_URID urid(char const *uri);
  LV2_Feature const *const *features() const { return features_; }

 private:
  PluginWorld();
  static LV2_URID mapUri(LV2_URID_Map_Handle handle, char const *uri);
  static char const *unmapUrid(LV2_URID_Unmap_Handle handle, LV2_URID urid);

  LilvWorld *world_ = nullptr;
  std::mutex uridLock_;
  std::map<std::string, LV2_URID> urids_;
  std::deque<std::string> uris_;  // urid - 1 -> uri, each kept where it is
  LV2_URID_Map map_{};
  LV2_URID_Unmap unmap_{};
  LV2_Feature mapFeature_{}, unmapFeature_{};
  LV2_Feature const *features_[3] = {};
};

// How the host plays a signal through an instance.
struct BlockPlan {
  std::vector<int> lengths{256};  // block lengths, in a cycle
  // Ports written before the block that starts at a frame (a block starts there).
  std::map<int, std::vector<std::pair<std::string, float>>> writes;
  std::optional<double> beatsPerMinute;  // a time:Position in the first block
  StereoSignal const *key = nullptr;     // the side-chain's input (silence without)
};
// Where the plan's blocks start over `frames` frames, and `frames` at the end.
std::vector<int> blockStarts(BlockPlan const &plan, int frames);

class PluginInstance {
 public:
  static constexpr int maxBlock = 8192;

  explicit PluginInstance(std::string const &slug, double rate = 44100.0);
  // An instance the plug-in's `descriptor` made outside lilv (on another
  // thread), taken over: connected and activated as any other, cleaned up by this.
  PluginInstance(std::string const &slug, LV2_Descriptor const *descriptor, LV2_Handle made);
  ~PluginInstance();
  PluginInstance(PluginInstance const &) = delete;
  PluginInstance &operator=(PluginInstance const &) = delete;

  // Deactivates and activates the instance again, as a host does to start over.
  void reactivate();
  void set(std::string const &symbol, float value);
  float get(std::string const &symbol) const;
  bool hasPort(std::string const &symbol) const { return ports_.count(symbol) != 0; }

  // Runs one block of `frames` frames (up to maxBlock) from `input` and `key`
  // (interleaved, host scale; key may be null) into `output`.
  void run(float const *input, float const *key, float *output, int frames,
           std::optional<double> beatsPerMinute = std::nullopt);
  // All of `input` through the plug-in as `plan` says.
  StereoSignal play(StereoSignal const &input, BlockPlan const &plan = {});

  // The instance's state as lilv takes it (no port values), and a state given
  // back to it through lilv_state_restore.
  LilvState *state() const;
  void restore(LilvState const *state);
  // The plug-in's preset `uri` loaded from the bundles and applied, port
  // values included, as a host applies one the user picks.
  void applyPreset(std::string const &uri);
  LilvPlugin const *plugin() const { return plugin_; }
  LV2_Descriptor const *descriptor() const { return lilv_instance_get_descriptor(instance_); }
  LV2_Handle handle() const { return lilv_instance_get_handle(instance_); }
  // The plug-in's bundle folder, as a host hands it to instantiate.
  std::string bundlePath() const;

  // Runs the plug-in with the host's MXCSR at `mxcsr` (flush-to-zero, another
  // rounding), as a host may leave it; true while every run handed it back.
  void runInEnvironment(unsigned mxcsr) { hostEnvironment_ = mxcsr; }
  bool environmentKept() const { return environmentKept_; }

 private:
  struct Port {
    uint32_t index;
    float value;
  };
  void writeTime(std::optional<double> beatsPerMinute);
  void connectAndActivate(std::string const &slug);

  PluginWorld &world_;
  LilvPlugin const *plugin_;
  LilvInstance *instance_ = nullptr;
  LilvInstance adopted_{};  // instance_ points here for an instance taken over
  std::map<std::string, Port> ports_;
  std::vector<std::vector<float>> audio_;  // in_l, in_r, level_l, level_r, out_l, out_r (as present)
  std::vector<int> inputs_, keys_, outputs_;
  std::vector<uint64_t> time_;
  std::optional<unsigned> hostEnvironment_;
  bool environmentKept_ = true;
};

// A state as lilv reads one from Turtle: the plug-in <slug> with its saved
// data (an atom:Chunk under the adapter's key) and no port values.
LilvState *stateWithSavedData(std::string const &slug, std::vector<uint8_t> const &saved);
std::string stateText(LilvState const *state);
