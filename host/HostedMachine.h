// One placed machine, driven as the host drives it.
//
// Owns the instance, its CMasterInfo and the host callbacks. Parameter values set
// between ticks are staged and written into the machine's slot records by the
// next tick(); every other slot then reads NoValue, except on the first tick,
// which delivers every parameter's default (or the staged value).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MachineInterface.h"
#include "MachineLibrary.h"
#include "SlotRecords.h"

struct MasterSettings {
  int samplesPerSec = 44100;
  int beatsPerMin = 120;
  int ticksPerBeat = 4;
  int samplesPerTick = 0;  // 0: derived from the other three

  // floor(60 * rate / (bpm * ticks per beat)) unless set directly.
  int tickLength() const;
};

constexpr int maxBlockFrames = 256;

// The raw values a parameter takes (a switch: 0 and 1, whatever its record says).
int lowestValue(CMachineParameter const &p);
int highestValue(CMachineParameter const &p);
bool inRange(CMachineParameter const &p, int value);
// Throws HostError naming the parameter and its range when `value` is outside it.
void requireValue(CMachineParameter const &p, int value);
// Throws HostError naming the attribute and its range when `value` is outside it.
void requireAttribute(CMachineAttribute const &a, int value);
// Throws HostError when the machine takes no tracks or not `tracks` of them.
void requireTracks(CMachineInfo const &info, int tracks);

class HostedMachine : public CMICallbacks {
 public:
  // Creates an instance; throws HostError if CreateMachine returns null.
  HostedMachine(MachineLibrary const &library, MasterSettings const &settings = {});
  // Hosts an instance made by `create` (a machine's factory linked into the
  // program), described by `info`; throws HostError if `create` returns null.
  HostedMachine(CMachineInfo const &info, CMachineInterface *(*create)(), MasterSettings const &settings = {});
  virtual ~HostedMachine();
  HostedMachine(HostedMachine const &) = delete;
  HostedMachine &operator=(HostedMachine const &) = delete;

  CMachineInfo const &info() const { return info_; }
  CMachineInterface &machine() { return *machine_; }
  CMasterInfo &master() { return master_; }
  CMachineInterfaceEx *extension() const { return ex_; }

  // Attribute values are written before init() (they start at their defaults);
  // after init() a change is followed by AttributesChanged.
  void setAttribute(int index, int value);
  int attribute(int index) const { return machine_->AttrVals[index]; }

  // Init with or without saved data, then AttributesChanged when the machine has
  // attributes, then SetNumTracks for a machine with tracks: `tracks`, or its
  // minTracks when 0. A track count it does not take is refused before Init.
  void init(std::vector<uint8_t> const *saved = nullptr, int tracks = 0);
  // The bytes the machine asked for from its saved data in Init.
  int savedBytesRequested() const { return savedBytesRequested_; }
  void setNumTracks(int tracks);
  int numTracks() const { return tracks_; }

  // Stages a value for the next tick. Throws HostError for an unknown parameter
  // or track, or a value outside MinValue..MaxValue (NoValue is accepted).
  void setGlobal(int param, int value);
  void setTrack(int track, int param, int value);
  void tick();
  int ticksDone() const { return ticks_; }
  // The last value delivered to a track parameter (its default from the first
  // tick on; -1 before it).
  int trackValue(int track, int param) const;

  bool work(float *samples, int numsamples, int mode);
  void multiWork(float const *const *inputs, float **outputs, int numsamples);
  int inputChannels() const { return inputChannels_; }
  int outputChannels() const { return outputChannels_; }
  std::string channelName(bool input, int index);
  // The extended interface's GetLatency; 0 when the machine registered none.
  int latency();

  char const *describe(int param, int value);
  void command(int k);
  std::vector<uint8_t> save();

  // Fires the double-click event as a host does: the registered handler, called
  // through its single code address with the machine as `this`; false when no
  // handler is set or it wants the default.
  bool doubleClick();
  bool hasEventHandler() const { return handler_ != nullptr; }
  void setName(std::string name) { name_ = std::move(name); }

  // Every call into a machine goes through the gate while one is set: gate
  // runs call(context) once, from whatever stack it likes (the tests call the
  // machines from misaligned stacks with it). Null, the default: called directly.
  using EntryGate = void (*)(void (*call)(void *), void *context);
  static void setEntryGate(EntryGate gate);

  // CMICallbacks
  float *GetAuxBuffer() override { return aux_.data(); }
  void SetMachineInterfaceEx(CMachineInterfaceEx *ex) override { ex_ = ex; }
  CMachine *GetThisMachine() override { return handle(); }
  void ControlChange(CMachine *machine, int group, int track, int param, int value) override;
  bool SetEventHandler(CMachine *machine, BEventType type, EVENT_HANDLER_PTR handler, void *param) override;
  char const *GetMachineName(CMachine *machine) override;
  void SendControlChanges(CMachine *machine) override;
  void *GetMainWindow() override;
  void SetInputChannelCount(int count) override { inputChannels_ = count; }
  void SetOutputChannelCount(int count) override { outputChannels_ = count; }

  int controlChangesSent() const { return controlChangesSent_; }
  // Every ControlChange the machine made, in order, as it will be delivered
  // (track -1 for a global parameter); kept until cleared.
  struct ControlChangeRecord {
    int track, param, value;
    bool operator==(ControlChangeRecord const &) const = default;
  };
  std::vector<ControlChangeRecord> controlChangeLog() const;
  void clearControlChangeLog();

 private:
  template <class Call>
  auto enter(Call &&call);
  struct Staged {
    int track;  // -1 for a global parameter
    int param;
    int value;
  };

  CMachine *handle() { return reinterpret_cast<CMachine *>(this); }
  CMachineParameter const &parameter(int index) const { return *info_.Parameters[index]; }
  void stage(int track, int param, int value);

  CMachineInfo const &info_;
  SlotRecords slots_;
  CMachineInterface *machine_ = nullptr;
  CMachineInterfaceEx *ex_ = nullptr;
  CMasterInfo master_{};
  std::vector<float> aux_;
  std::vector<Staged> staged_, controlChanges_;
  std::vector<ControlChangeRecord> controlLog_;
  std::vector<int> trackValues_;
  // A machine's window sends control changes from the user-interface thread
  // while the audio thread ticks.
  mutable std::mutex controlLock_;
  int tracks_ = 0;
  int ticks_ = 0;
  bool initialised_ = false;
  int inputChannels_ = 0, outputChannels_ = 0;
  std::atomic<int> controlChangesSent_{0};
  int savedBytesRequested_ = 0;
  EVENT_HANDLER_PTR handler_ = nullptr;
  void *handlerParam_ = nullptr;
  std::string name_;
};
