// One LV2 plug-in instance: a machine driven tick by tick from the host's
// blocks. Ticks fall every SamplesPerTick frames from activation (the tick
// length follows the host's tempo from the next tick on); a port change is
// delivered at the start of the next block, with that block's tick when one
// falls there, otherwise by a Tick of its own carrying just the changed slots.
// Every block is the machine's input, silent ones too (Buzz would hand those
// over as none), so a host's silence plays as machine-host plays it.
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MachineSession.h"
#include "PluginLayout.h"

// Where a user interface takes the parameter changes the machine's windows
// send, as the values of the plug-in's control ports, and the window that owns
// the machine's windows.
class PortWriter {
 public:
  virtual void writePort(uint32_t port, float value) = 0;
  virtual void *mainWindow() = 0;
  // The name the host gives the instance, for the windows' titles (null: none).
  virtual char const *instanceName() = 0;

 protected:
  ~PortWriter() = default;
};

class MachinePlugin final : private MachineSession::WindowHost {
 public:
  // Throws HostError when the library is not a machine or cannot be started.
  MachinePlugin(std::filesystem::path const &library, int samplesPerSec, LV2_Feature const *const *features);

  void connect(uint32_t port, void *data);
  void activate();
  void run(uint32_t frames);
  LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle);
  LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

  PluginLayout const &layout() const { return *layout_; }

  // The machine's windows, from the user-interface thread: its command of that
  // name (-1: none), the command itself, the host hiding its windows, and the
  // writer (null: none) its windows' parameter changes go to from now on, which
  // a writer that goes away removes unless another has taken its place.
  int commandIndex(std::string const &name) const { return session_.commandIndex(name); }
  void command(int index) { session_.command(index); }
  void hideWindows() { session_.hideWindows(); }
  void setPortWriter(PortWriter *writer);
  void removePortWriter(PortWriter *writer) {
    if (writer_ == writer) setPortWriter(nullptr);
  }

 private:
  static constexpr int blockFrames = 256;

  float const *control(std::size_t k) const { return controls_[k]; }
  void readTempo();
  void applyStructure();
  bool readParameters();
  void deliver(bool everySlot);
  void process(uint32_t offset, int frames);
  void restart(std::vector<uint8_t> const *saved);
  void controlChange(int group, int track, int param, int value) override;
  void *mainWindow() override { return writer_->mainWindow(); }
  char const *instanceName() override { return writer_->instanceName(); }

  MachineSession session_;
  std::unique_ptr<PluginLayout> layout_;
  LV2_URID_Map *map_ = nullptr;
  struct Urids {
    LV2_URID atomBlank, atomObject, atomFloat, atomDouble, atomInt, atomLong, atomChunk;
    LV2_URID timePosition, timeBeatsPerMinute, savedData;
  } urid_{};

  std::vector<float *> audio_;
  void const *time_ = nullptr;
  std::vector<float *> controls_;
  // Per control port: the raw value (parameters), band count or attribute
  // value last delivered, and whether a parameter's is still to be delivered.
  std::vector<int> current_;
  std::vector<char> dirty_;
  bool bandsJoined_ = false;  // bands joined since the last delivery
  std::vector<float> seen_;   // the port values current_ was read from
  std::vector<std::size_t> parameterPorts_, structurePorts_;
  int sideChainSwitch_ = -1, latencyPort_ = -1;
  std::vector<int> attributes_;
  int tracks_ = 0;
  bool firstTick_ = true;
  bool played_ = false;  // run since the last activation
  int posInTick_ = 0;
  int tickLength_ = 0;
  int pendingTickLength_ = 0, pendingBeatsPerMin_ = 0;
  std::array<float, 2 * blockFrames> block_{}, level_{}, out_{};
  PortWriter *writer_ = nullptr;  // set while the session has no window host
};
