/*
 * Runs one machine instance and answers the callbacks it makes. The constructor loads the library
 * and fills in the tempo record; start() then creates the machine, hands it that record and the
 * callback object, and takes it through attributes, saved data and track count. Later calls change
 * tempo, tracks and attributes between ticks and pass audio through. One lock per library
 * description guards value texts, and one per session guards the window host. The calls that use
 * the machine without a null check need a successful start() first.
 */
#include "MachineSession.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "SavedData.h"

namespace {

// The longest block a machine is given.
constexpr int maxFrames = 256;

// The lock of a loaded library's value texts, known by its description (one
// per library image, however often it is loaded).
std::mutex &textLockOf(CMachineInfo const &info) {
  static std::mutex registry;
  static std::map<CMachineInfo const *, std::mutex> locks;
  // Guards only the lookup or insertion. Map nodes never move and nothing erases one, so a session
  // can keep the returned reference while other libraries add theirs.
  std::lock_guard<std::mutex> const hold(registry);
  return locks[&info];
}

}  // namespace

MachineSession::MachineSession(std::filesystem::path const &library, int samplesPerSec)
    : library_(library, MachineLibrary::Unloading::never),
      slots_(library_.info()),
      aux_(2 * maxFrames * 4, 0.0f),
      textLock_(textLockOf(library_.info())) {
  // Rate and ticks per beat must be in place before setTempo(), which derives the tick length from
  // both.
  master_.SamplesPerSec = samplesPerSec;
  master_.TicksPerBeat = 4;
  setTempo(0, 120);
}

MachineSession::~MachineSession() { destroy(); }

void MachineSession::destroy() {
  if (machine_) machine_->destroy(1);
  machine_ = nullptr;
  // The extended interface belongs to the instance just destroyed; left set, latency() or
  // hideWindows() would still call into it.
  ex_ = nullptr;
}

void MachineSession::start(std::vector<uint8_t> const *saved, std::vector<int> const &attributes, int tracks) {
  destroy();
  inputChannels_ = outputChannels_ = 0;
  machine_ = library_.create();
  if (!machine_) throw HostError(std::string("CreateMachine of '") + info().Name + "' returned null");
  // Both pointers are set before Init, so the machine can already read the tempo and call back
  // from there.
  machine_->pMasterInfo = &master_;
  machine_->pCB = this;
  for (int i = 0; i < info().numAttributes; ++i)
    machine_->AttrVals[i] = i < int(attributes.size()) ? attributes[std::size_t(i)] : info().Attributes[i]->DefValue;
  if (saved) {
    SavedDataReader input(saved->data(), saved->size());
    machine_->Init(&input);
  } else {
    machine_->Init(nullptr);
  }
  if (info().numAttributes > 0) machine_->AttributesChanged();
  if (info().maxTracks > 0) machine_->SetNumTracks(std::clamp(tracks, info().minTracks, info().maxTracks));
}

std::string MachineSession::describe(int param, int value) {
  std::lock_guard<std::mutex> const hold(textLock_);
  char const *text = machine_->DescribeValue(param, value);
  return text ? text : "";
}

std::string MachineSession::channelName(bool input, int index) {
  char const *name = ex_ ? ex_->GetChannelName(input, index) : nullptr;
  return name ? name : "";
}

std::vector<uint8_t> MachineSession::save() {
  SavedDataWriter output;
  machine_->Save(&output);
  return output.data;
}

void MachineSession::setTempo(int samplesPerTick, int beatsPerMin) {
  master_.BeatsPerMin = std::max(1, beatsPerMin);
  // Zero or less means the tick length is derived: at 44100 Hz, 120 beats and 4 ticks per beat,
  // 2646000 / 480 truncates to 5512. TicksPerSec then follows from the truncated length, about
  // 8.0007 rather than 8.
  if (samplesPerTick <= 0)
    samplesPerTick = int((60LL * master_.SamplesPerSec) / (long long)(master_.BeatsPerMin * master_.TicksPerBeat));
  master_.SamplesPerTick = std::max(1, samplesPerTick);
  master_.TicksPerSec = float(double(master_.SamplesPerSec) / master_.SamplesPerTick);
}

void MachineSession::setTracks(int tracks) {
  machine_->SetNumTracks(std::clamp(tracks, info().minTracks, info().maxTracks));
}

void MachineSession::setAttribute(int index, int value) {
  CMachineAttribute const &a = *info().Attributes[index];
  machine_->AttrVals[index] = std::clamp(value, a.MinValue, a.MaxValue);
  machine_->AttributesChanged();
}

void MachineSession::tick() { machine_->Tick(); }

bool MachineSession::work(float *samples, int frames, int mode) { return machine_->Work(samples, frames, mode); }

bool MachineSession::multiWork(float const *input, float const *level, float *output, int frames) {
  if (!ex_) return false;
  // Room for more channels than the machine announced: the rest read null.
  float const *inputs[8] = {input, level};
  float *outputs[8] = {output};
  ex_->MultiWork(inputs, outputs, frames);
  // The machine reports silence by nulling its entry in the array, so the pointer is tested after
  // the call, not the samples.
  return outputs[0] != nullptr;
}

int MachineSession::latency() { return ex_ ? ex_->GetLatency() : 0; }

void MachineSession::setWindowHost(WindowHost *host) {
  // The callbacks below hold this lock while they call the host, so a window host must not call
  // setWindowHost() from inside them: the mutex is not recursive.
  std::lock_guard<std::mutex> const hold(windowLock_);
  windowHost_ = host;
}

int MachineSession::commandIndex(std::string const &name) const {
  std::string_view rest = info().Commands ? info().Commands : "";
  for (int index = 0; !rest.empty(); ++index) {
    // The last name has no newline after it, so the missing position becomes the length. In
    // "One\nTwo", looking for "Two" drops four characters and returns 1; looking for "Six" empties
    // the list and gives -1.
    std::size_t const end = std::min(rest.find('\n'), rest.size());
    if (rest.substr(0, end) == name) return index;
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return -1;
}

void MachineSession::ControlChange(CMachine *machine, int group, int track, int param, int value) {
  if (machine != handle()) return;
  std::lock_guard<std::mutex> const hold(windowLock_);
  if (windowHost_) windowHost_->controlChange(group, track, param, value);
}

char const *MachineSession::GetMachineName(CMachine *) {
  std::lock_guard<std::mutex> const hold(windowLock_);
  char const *name = windowHost_ ? windowHost_->instanceName() : nullptr;
  return name ? name : info().Name;
}

void *MachineSession::GetMainWindow() {
  std::lock_guard<std::mutex> const hold(windowLock_);
  return windowHost_ ? windowHost_->mainWindow() : nullptr;
}
