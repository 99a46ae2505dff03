/*
 * Keeps one machine instance and plays the host for it: creation, attributes, Init, ticks, audio
 * and the callbacks the machine makes. Calls to the machine's methods pass through enter, which
 * can hand them to a gate shared by the whole process. Parameter values are not written when set:
 * they are staged, joined at the next tick by changes the machine itself sent through
 * ControlChange, and put into its slots just before Tick. Attributes that Init should find are set
 * before init, and init comes before the first tick.
 */
#include "HostedMachine.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "HostDesktop.h"
#include "SavedData.h"

// A switch is off (0) or on (1) whatever its record's range says.
int lowestValue(CMachineParameter const &p) { return p.Type == pt_switch ? 0 : p.MinValue; }
int highestValue(CMachineParameter const &p) { return p.Type == pt_switch ? 1 : p.MaxValue; }
bool inRange(CMachineParameter const &p, int value) { return value >= lowestValue(p) && value <= highestValue(p); }

// A switch given 2 is refused with "takes 0 to 1, not 2", whatever range its record holds.
void requireValue(CMachineParameter const &p, int value) {
  if (!inRange(p, value))
    throw HostError(std::string("parameter '") + p.Name + "' takes " + std::to_string(lowestValue(p)) + " to " +
                    std::to_string(highestValue(p)) + ", not " + std::to_string(value));
}

void requireAttribute(CMachineAttribute const &a, int value) {
  if (value < a.MinValue || value > a.MaxValue)
    throw HostError(std::string("attribute '") + a.Name + "' takes " + std::to_string(a.MinValue) + " to " +
                    std::to_string(a.MaxValue) + ", not " + std::to_string(value));
}

// A machine without tracks is refused separately, as a range of 0 to 0 would explain little.
void requireTracks(CMachineInfo const &info, int tracks) {
  if (info.maxTracks == 0) throw HostError(std::string(info.Name) + " has no tracks");
  if (tracks < info.minTracks || tracks > info.maxTracks)
    throw HostError(std::string(info.Name) + " takes " + std::to_string(info.minTracks) + " to " +
                    std::to_string(info.maxTracks) + " tracks, not " + std::to_string(tracks));
}

// A length set directly wins over tempo and rate. Otherwise 44100 Hz at 120 beats and 4 ticks
// gives 2646000 / 480 = 5512.5, cut to 5512. 60LL keeps the product from overflowing int at high
// rates. Beats and ticks must not be 0, as they form the divisor.
int MasterSettings::tickLength() const {
  if (samplesPerTick > 0) return samplesPerTick;
  return int((60LL * samplesPerSec) / (long long)(beatsPerMin * ticksPerBeat));
}

namespace {

// One gate for all hosts in the process; null means the machine is called directly.
std::atomic<HostedMachine::EntryGate> entryGate{nullptr};

}  // namespace

void HostedMachine::setEntryGate(EntryGate gate) { entryGate.store(gate); }

// Runs a call into the machine, through the gate if one is set. The gate takes a plain function
// and a context pointer, so the callable is passed by address. It lives in the caller's frame, so
// the gate has to run it before returning.
template <class Call>
auto HostedMachine::enter(Call &&call) {
  EntryGate const gate = entryGate.load(std::memory_order_relaxed);
  if (!gate) return call();
  using Result = decltype(call());
  if constexpr (std::is_void_v<Result>) {
    gate([](void *context) { (*static_cast<std::remove_reference_t<Call> *>(context))(); }, &call);
  } else {
    // The gate passes no result back, so the call stores it here. This needs a result type that
    // can be value-initialised.
    Result result{};
    auto run = [&] { result = call(); };
    gate([](void *context) { (*static_cast<decltype(run) *>(context))(); }, &run);
    return result;
  }
}

HostedMachine::HostedMachine(MachineLibrary const &library, MasterSettings const &settings)
    : HostedMachine(library.info(), library.factory(), settings) {}

HostedMachine::HostedMachine(CMachineInfo const &info, CMachineInterface *(*create)(), MasterSettings const &settings)
    : info_(info), slots_(info), aux_(2 * maxBlockFrames * 4, 0.0f), name_(info.Name) {
  master_.SamplesPerSec = settings.samplesPerSec;
  master_.BeatsPerMin = settings.beatsPerMin;
  master_.TicksPerBeat = settings.ticksPerBeat;
  master_.SamplesPerTick = settings.tickLength();
  master_.PosInTick = 0;
  // Taken from the rounded tick length, so it matches the ticks really played: 44100 / 5512 is
  // about 8.0007, not 8.
  master_.TicksPerSec = float(double(settings.samplesPerSec) / master_.SamplesPerTick);

  // Sized for the most tracks the machine can have, so setNumTracks need not resize it. The
  // entries stay -1 until the first tick.
  trackValues_.assign(std::size_t(info_.maxTracks * info_.numTrackParameters), -1);
  // The machines' windows draw with GDI+, which the host process starts.
  startGdiPlus();
  machine_ = enter([&] { return create(); });
  if (!machine_) throw HostError(std::string("CreateMachine of '") + info_.Name + "' returned null");
  // Both pointers lead into this object and are set before init, so the machine can use them from
  // Init on. The host must therefore stay at its address while the machine lives.
  machine_->pMasterInfo = &master_;
  machine_->pCB = this;
  for (int i = 0; i < info_.numAttributes; ++i) machine_->AttrVals[i] = info_.Attributes[i]->DefValue;
}

// Not reached when the constructor threw, so machine_ is not null here.
HostedMachine::~HostedMachine() {
  enter([&] { machine_->destroy(1); });
}

// Before init the value is only stored, and init announces the attributes once; afterwards the
// machine is told of the change at once.
void HostedMachine::setAttribute(int index, int value) {
  if (index < 0 || index >= info_.numAttributes) throw HostError("no attribute " + std::to_string(index));
  requireAttribute(*info_.Attributes[index], value);
  machine_->AttrVals[index] = value;
  if (initialised_) enter([&] { machine_->AttributesChanged(); });
}

void HostedMachine::init(std::vector<uint8_t> const *saved, int tracks) {
  if (tracks == 0) tracks = info_.minTracks;
  // A machine without tracks passes with 0, while asking it for tracks is refused.
  if (tracks > 0 || info_.maxTracks > 0) requireTracks(info_, tracks);
  if (saved) {
    SavedDataReader input(saved->data(), saved->size());
    enter([&] { machine_->Init(&input); });
    savedBytesRequested_ += input.requested();
  } else {
    enter([&] { machine_->Init(nullptr); });
  }
  // Set after Init, so that setAttribute does not call AttributesChanged on a machine that has not
  // been through Init.
  initialised_ = true;
  if (info_.numAttributes > 0) enter([&] { machine_->AttributesChanged(); });
  if (info_.maxTracks > 0) setNumTracks(tracks);
}

void HostedMachine::setNumTracks(int tracks) {
  requireTracks(info_, tracks);
  tracks_ = tracks;
  enter([&] { machine_->SetNumTracks(tracks); });
}

// Queues the value for the next tick. NoValue is let through even outside the parameter's range,
// since it means "unchanged". Values keep their order, so the later of two for one slot wins.
void HostedMachine::stage(int track, int param, int value) {
  int const index = track < 0 ? param : info_.numGlobalParameters + param;
  CMachineParameter const &p = parameter(index);
  if (value != p.NoValue) requireValue(p, value);
  staged_.push_back({track, param, value});
}

void HostedMachine::setGlobal(int param, int value) {
  if (param < 0 || param >= info_.numGlobalParameters) throw HostError("no global parameter " + std::to_string(param));
  stage(-1, param, value);
}

void HostedMachine::setTrack(int track, int param, int value) {
  if (param < 0 || param >= info_.numTrackParameters) throw HostError("no track parameter " + std::to_string(param));
  // A negative track must stop here, because stage would take it for a global parameter. The bound
  // is the machine's maximum, not the number of tracks now running.
  if (track < 0 || track >= info_.maxTracks) throw HostError("no track " + std::to_string(track));
  stage(track, param, value);
}

void HostedMachine::tick() {
  bool const first = ticks_ == 0;
  // Comes before the writes below, which replace what it put into the slots.
  slots_.fill(*machine_, first);

  // Control changes the machine sent since the last tick arrive like user edits.
  {
    // Appended after the staged values, so for the same slot the machine's own change wins. The
    // lock is given up before Tick: the mutex is not recursive, and a machine calling
    // ControlChange from Tick would otherwise block on it.
    std::lock_guard<std::mutex> const hold(controlLock_);
    staged_.insert(staged_.end(), controlChanges_.begin(), controlChanges_.end());
    controlChanges_.clear();
  }
  for (Staged const &v : staged_) {
    // The first tick carries a value in every slot: "unchanged" keeps the default.
    CMachineParameter const &p = v.track < 0 ? slots_.global(v.param) : slots_.track(v.param);
    if (first && v.value == p.NoValue) continue;
    if (v.track < 0)
      slots_.writeGlobal(*machine_, v.param, v.value);
    else
      slots_.writeTrack(*machine_, v.track, v.param, v.value);
  }
  // The defaults go in before the staged values are recorded, or they would wipe out what the
  // first tick set.
  if (first) {
    for (int t = 0; t < info_.maxTracks; ++t)
      for (int p = 0; p < info_.numTrackParameters; ++p)
        trackValues_[std::size_t(t * info_.numTrackParameters + p)] = slots_.track(p).DefValue;
  }
  // With two parameters a track, parameter 1 of track 1 is entry 1 * 2 + 1 = 3. NoValue leaves the
  // last real value in place.
  for (Staged const &v : staged_)
    if (v.track >= 0 && v.value != slots_.track(v.param).NoValue)
      trackValues_[std::size_t(v.track * info_.numTrackParameters + v.param)] = v.value;
  staged_.clear();
  enter([&] { machine_->Tick(); });
  ++ticks_;
}

bool HostedMachine::work(float *samples, int numsamples, int mode) {
  return enter([&] { return machine_->Work(samples, numsamples, mode); });
}

// `outputs` needs room for at least one pointer, even when no channels are counted.
void HostedMachine::multiWork(float const *const *inputs, float **outputs, int numsamples) {
  if (ex_) {
    enter([&] { ex_->MultiWork(inputs, outputs, numsamples); });
  } else {
    // A machine that registered no extension produces nothing.
    for (int i = 0; i < std::max(1, outputChannels_); ++i) outputs[i] = nullptr;
  }
}

std::string HostedMachine::channelName(bool input, int index) {
  char const *name = ex_ ? enter([&] { return ex_->GetChannelName(input, index); }) : nullptr;
  return name ? name : "";
}

int HostedMachine::latency() {
  return ex_ ? enter([&] { return ex_->GetLatency(); }) : 0;
}

// `param` counts the globals first, then the track parameters. Callers should be ready for a null
// text, as changeText is.
char const *HostedMachine::describe(int param, int value) {
  return enter([&] { return machine_->DescribeValue(param, value); });
}

// -1 stands both for a position that does not exist and for a value before the first tick. The
// check of `param` keeps a too large one from reading the next track's entry.
int HostedMachine::trackValue(int track, int param) const {
  std::size_t const at = std::size_t(track * info_.numTrackParameters + param);
  if (track < 0 || param < 0 || param >= info_.numTrackParameters || at >= trackValues_.size()) return -1;
  return trackValues_[at];
}

void HostedMachine::command(int k) {
  enter([&] { machine_->Command(k); });
}

std::vector<uint8_t> HostedMachine::save() {
  SavedDataWriter output;
  enter([&] { machine_->Save(&output); });
  return output.data;
}

// False without a handler, otherwise the handler's own answer.
bool HostedMachine::doubleClick() {
  return handler_ && enter([&] { return handler_(machine_, handlerParam_); });
}

// Takes a change from the machine, as when its window is used. Calls with a foreign machine,
// group, parameter, track or value are dropped silently. Accepted ones go into two lists under one
// lock: the pending list, which the next tick empties, and the log, which stays until
// clearControlChangeLog.
void HostedMachine::ControlChange(CMachine *machine, int group, int track, int param, int value) {
  // Groups as the host numbers them: 1 global, 2 track. Anything else is not ours.
  if (machine != handle()) return;
  bool const global = group == 1;
  int const count = global ? info_.numGlobalParameters : info_.numTrackParameters;
  if ((group != 1 && group != 2) || param < 0 || param >= count) return;
  if (!global && (track < 0 || track >= info_.maxTracks)) return;
  CMachineParameter const &p = parameter(global ? param : info_.numGlobalParameters + param);
  if (!inRange(p, value)) return;
  std::lock_guard<std::mutex> const hold(controlLock_);
  controlChanges_.push_back({global ? -1 : track, param, value});
  controlLog_.push_back({global ? -1 : track, param, value});
}

// Returns a copy made under the lock, so the caller can go through it while the machine adds more.
std::vector<HostedMachine::ControlChangeRecord> HostedMachine::controlChangeLog() const {
  std::lock_guard<std::mutex> const hold(controlLock_);
  return controlLog_;
}

// Leaves the pending changes alone; they still reach the machine at the next tick.
void HostedMachine::clearControlChangeLog() {
  std::lock_guard<std::mutex> const hold(controlLock_);
  controlLog_.clear();
}

void *HostedMachine::GetMainWindow() { return hostMainWindow(); }

// Keeps a single handler for double clicks, a later one replacing the earlier. False tells the
// machine that nothing was registered.
bool HostedMachine::SetEventHandler(CMachine *machine, BEventType type, EVENT_HANDLER_PTR handler, void *param) {
  if (machine != handle() || type != DoubleClickMachine) return false;
  handler_ = handler;
  handlerParam_ = param;
  return true;
}

// The pointer leads into name_, so it must not outlive this host.
char const *HostedMachine::GetMachineName(CMachine *machine) { return machine == handle() ? name_.c_str() : ""; }

// Only counts the call; the changes themselves were queued by ControlChange and wait for the next
// tick.
void HostedMachine::SendControlChanges(CMachine *machine) {
  if (machine == handle()) ++controlChangesSent_;
}
