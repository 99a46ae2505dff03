// One machine instance played as Buzz plays it, for a plug-in host: the
// machine's library, its CMasterInfo and the host callbacks, and the calls a
// host makes. Everything but start(), the texts and the window calls is for the
// audio thread and allocates nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "MachineInterface.h"
#include "MachineLibrary.h"
#include "SlotRecords.h"

class MachineSession final : public CMICallbacks {
 public:
  // What the machine's windows reach on the user-interface thread: where the
  // parameter changes they send go, and the window that owns them.
  class WindowHost {
   public:
    // group 1: a global parameter; 2: a track's.
    virtual void controlChange(int group, int track, int param, int value) = 0;
    virtual void *mainWindow() = 0;
    // What the host calls this instance (null: the machine's own name).
    virtual char const *instanceName() = 0;

   protected:
    ~WindowHost() = default;
  };

  // Loads the library; throws HostError when it is not a machine.
  MachineSession(std::filesystem::path const &library, int samplesPerSec);
  ~MachineSession();
  MachineSession(MachineSession const &) = delete;
  MachineSession &operator=(MachineSession const &) = delete;

  CMachineInfo const &info() const { return library_.info(); }
  CMasterInfo const &master() const { return master_; }

  // A new instance (the old one is destroyed) brought to its first tick: the
  // attribute values, Init with the saved data (null: none), AttributesChanged
  // when it has attributes, SetNumTracks for a machine with tracks. Throws
  // HostError when CreateMachine returns null.
  void start(std::vector<uint8_t> const *saved, std::vector<int> const &attributes, int tracks);
  bool started() const { return machine_ != nullptr; }
  void stop() { destroy(); }

  // A value text, copied while no other instance of the library writes its
  // texts: the machines keep one text buffer per library, and instances are
  // made (and their port scales read) on any thread. Every text the adapter
  // asks of a machine comes through here.
  std::string describe(int param, int value);
  std::string channelName(bool input, int index);
  int inputChannels() const { return inputChannels_; }
  int outputChannels() const { return outputChannels_; }
  std::vector<uint8_t> save();

  // The tick length from the next tick on.
  void setTempo(int samplesPerTick, int beatsPerMin);
  void setTracks(int tracks);
  void setAttribute(int index, int value);

  // Slots are written between ticks, then tick() delivers them.
  SlotRecords const &slots() const { return slots_; }
  CMachineInterface &machine() { return *machine_; }
  void tick();
  bool work(float *samples, int frames, int mode);
  // False when the machine left its output silent.
  bool multiWork(float const *input, float const *level, float *output, int frames);
  int latency();

  // The machine's windows, from the user-interface thread. A window host is
  // installed (null: removed) there; once the call returns, no call into the one
  // it replaced is under way. Machines call ControlChange, GetMainWindow and
  // GetMachineName from their windows alone, so the audio thread never takes
  // the lock; the name is the instance's as the window host calls it.
  void setWindowHost(WindowHost *host);
  // The index of the command named `name` in the machine's list; -1 if none.
  int commandIndex(std::string const &name) const;
  void command(int index) {
    if (machine_) machine_->Command(index);
  }
  void hideWindows() {
    if (ex_) ex_->hideWindows(true);
  }

  // CMICallbacks
  float *GetAuxBuffer() override { return aux_.data(); }
  void SetMachineInterfaceEx(CMachineInterfaceEx *ex) override { ex_ = ex; }
  CMachine *GetThisMachine() override { return handle(); }
  void ControlChange(CMachine *machine, int group, int track, int param, int value) override;
  bool SetEventHandler(CMachine *, BEventType, EVENT_HANDLER_PTR, void *) override { return false; }
  char const *GetMachineName(CMachine *) override;
  void SendControlChanges(CMachine *) override {}
  void *GetMainWindow() override;
  void SetInputChannelCount(int count) override { inputChannels_ = count; }
  void SetOutputChannelCount(int count) override { outputChannels_ = count; }

 private:
  CMachine *handle() { return reinterpret_cast<CMachine *>(this); }
  void destroy();

  MachineLibrary library_;
  SlotRecords slots_;
  CMasterInfo master_{};
  CMachineInterface *machine_ = nullptr;
  CMachineInterfaceEx *ex_ = nullptr;
  std::vector<float> aux_;
  int inputChannels_ = 0, outputChannels_ = 0;
  std::mutex &textLock_;   // shared by every instance of the library
  std::mutex windowLock_;  // taken on the user-interface thread only
  WindowHost *windowHost_ = nullptr;
};
