/*
 * Runs a machine session as an LV2 plug-in: control ports become raw parameter values, and the
 * host's blocks are cut into pieces that cross neither a tick's end nor a line of the block grid.
 * Each run first gathers tempo, structure and parameter changes, then delivers them at tick
 * starts, or at once when a value changes inside a tick. The per-port records of raw value, last
 * float and pending change share one index with the layout's controls. A restart forgets the raw
 * values, so the next run reads them all anew and its first tick sends them all.
 */
#include "MachinePlugin.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Channels.h"
#include "Features.h"

namespace {

constexpr float toMachine = 32768.0f, toHost = 1.0f / 32768.0f;
// The saved data's key in the host's state.
constexpr char const *savedDataKey = "urn:zandrik:lv2:saved-data";

// Clamping before rounding keeps the result within int. NaN would pass through the clamp, so it
// and the infinities give `otherwise`. In a range of 1 to 8, 9.7 gives 8 and 2.5 gives 3.
int wholeValue(float value, int lowest, int highest, int otherwise) {
  if (!std::isfinite(value)) return otherwise;
  return int(std::lround(std::clamp(double(value), double(lowest), double(highest))));
}

}  // namespace

MachinePlugin::MachinePlugin(std::filesystem::path const &library, int samplesPerSec,
                             LV2_Feature const *const *features)
    : session_(library, samplesPerSec) {
  CMachineInfo const &info = session_.info();
  for (int i = 0; i < info.numAttributes; ++i) attributes_.push_back(info.Attributes[i]->DefValue);
  tracks_ = info.minTracks;
  session_.start(nullptr, attributes_, tracks_);
  layout_ = std::make_unique<PluginLayout>(session_);
  audio_.assign(layout_->audio().size(), nullptr);
  controls_.assign(layout_->controls().size(), nullptr);
  // -1 means not read yet: readParameters() then maps the port whatever its float, and falls back
  // to the default if it is unconnected.
  current_.assign(controls_.size(), -1);
  dirty_.assign(controls_.size(), 0);
  seen_.assign(controls_.size(), 0.0f);
  for (std::size_t k = 0; k < controls_.size(); ++k) {
    ControlRole const role = layout_->controls()[k].role;
    if (layout_->controls()[k].scale) parameterPorts_.push_back(k);
    if (role == ControlRole::bandCount || role == ControlRole::attribute) structurePorts_.push_back(k);
    if (role == ControlRole::sideChainSwitch) sideChainSwitch_ = int(k);
    if (role == ControlRole::latency) latencyPort_ = int(k);
  }
  tickLength_ = session_.master().SamplesPerTick;

  map_ = findFeature<LV2_URID_Map>(features, LV2_URID__map);
  // Without the map feature urid_ is never filled in, so readTempo(), save() and restore() test
  // map_ before using it.
  if (map_) {
    auto map = [&](char const *uri) { return map_->map(map_->handle, uri); };
    urid_ = {map(LV2_ATOM__Blank),  map(LV2_ATOM__Object),   map(LV2_ATOM__Float),
             map(LV2_ATOM__Double), map(LV2_ATOM__Int),      map(LV2_ATOM__Long),
             map(LV2_ATOM__Chunk),  map(LV2_TIME__Position), map(LV2_TIME__beatsPerMinute),
             map(savedDataKey)};
  }
}

// The pointer is stored as it comes, null included; the code that reads a port tests it first.
void MachinePlugin::connect(uint32_t port, void *data) {
  std::size_t const audio = layout_->audio().size();
  if (port < audio)
    audio_[port] = static_cast<float *>(data);
  else if (port >= uint32_t(layout_->portCount()))
    return;  // unsigned, so that indexes of 2^31 and more stay out
  else if (int(port) == layout_->timePort())
    time_ = data;
  else
    controls_[std::size_t(int(port) - layout_->firstControl())] = static_cast<float *>(data);
}

// An instance activated again forgets what it played, as LV2 asks: the machine
// starts anew from what it would save now (the equalisers' window record).
void MachinePlugin::activate() {
  // A first activation before any run skips this, since the constructor has already started the
  // machine. The data must be saved before restart() replaces the running state; when there is
  // none, the machine starts without it.
  if (played_) {
    std::vector<uint8_t> const saved = session_.started() ? session_.save() : std::vector<uint8_t>{};
    restart(saved.empty() ? nullptr : &saved);
  }
  posInTick_ = 0;
  played_ = false;
}

// Only notes the tempo as pending; run() applies it at the next tick start, so a tick under way
// keeps its length. Event times are not used, and the last valid position in the sequence wins.
void MachinePlugin::readTempo() {
  if (!time_ || !map_) return;
  auto const *sequence = static_cast<LV2_Atom_Sequence const *>(time_);
  LV2_ATOM_SEQUENCE_FOREACH(sequence, event) {
    LV2_Atom const &atom = event->body;
    if (atom.type != urid_.atomObject && atom.type != urid_.atomBlank) continue;
    auto const *object = reinterpret_cast<LV2_Atom_Object const *>(&atom);
    if (object->body.otype != urid_.timePosition) continue;
    LV2_Atom const *bpm = nullptr;
    lv2_atom_object_get(object, urid_.timeBeatsPerMinute, &bpm, 0);
    if (!bpm) continue;
    // An atom of another type leaves NAN, which fails the negated range test below and is skipped.
    double beats = NAN;
    if (bpm->type == urid_.atomFloat) beats = reinterpret_cast<LV2_Atom_Float const *>(bpm)->body;
    if (bpm->type == urid_.atomDouble) beats = reinterpret_cast<LV2_Atom_Double const *>(bpm)->body;
    if (bpm->type == urid_.atomInt) beats = reinterpret_cast<LV2_Atom_Int const *>(bpm)->body;
    if (bpm->type == urid_.atomLong) beats = double(reinterpret_cast<LV2_Atom_Long const *>(bpm)->body);
    if (!(beats >= 1.0 && beats <= 100000.0)) continue;
    // Whole tempos as Buzz divides them; others to the frame below.
    int const rate = session_.master().SamplesPerSec, perBeat = session_.master().TicksPerBeat;
    // At 44100 Hz, 4 ticks a beat and 120 beats a minute, 2646000 / 480 is cut to 5512 frames; at
    // 120.5, 2646000 / 482 gives 5489.
    double const length = beats == std::floor(beats) ? double((60LL * rate) / ((long long)beats * perBeat))
                                                     : std::floor(60.0 * rate / (beats * perBeat));
    // At least 1, because 0 stands for nothing pending; the upper limit keeps the conversion
    // within int.
    pendingTickLength_ = std::max(1, int(std::min(length, 1e9)));
    pendingBeatsPerMin_ = int(std::lround(beats));
  }
}

void MachinePlugin::applyStructure() {
  for (std::size_t k : structurePorts_) {
    ControlPort const &port = layout_->controls()[k];
    if (!controls_[k]) continue;
    if (port.role == ControlRole::bandCount) {
      int const tracks = wholeValue(*controls_[k], int(port.minimum), int(port.maximum), tracks_);
      if (tracks == tracks_) continue;
      session_.setTracks(tracks);
      // Bands that join hear their ports' values, whatever the machine kept.
      for (std::size_t b : parameterPorts_) {
        ControlPort const &band = layout_->controls()[b];
        if (band.role == ControlRole::band && band.track >= tracks_ && band.track < tracks && current_[b] >= 0)
          dirty_[b] = 1, bandsJoined_ = true;
      }
      // Updated only after the loop, which needs the old count: going from 2 to 4 marks the ports
      // of tracks 2 and 3. Ports still at -1 are left to readParameters().
      tracks_ = tracks;
    } else if (port.role == ControlRole::attribute) {
      int &value = attributes_[std::size_t(port.param)];
      int const wanted = wholeValue(*controls_[k], int(port.minimum), int(port.maximum), value);
      // `value` refers into attributes_, so the assignment also keeps the setting for a later
      // restart().
      if (wanted != value) session_.setAttribute(port.param, value = wanted);
    }
  }
}

bool MachinePlugin::readParameters() {
  // Joined bands can be dirty though no port value moved, so they count as a change too.
  bool changed = bandsJoined_;
  bandsJoined_ = false;
  // Comparing bits rather than floats also skips a repeated NaN, which never equals itself. The
  // test of current_ makes unchanged ports map again after a restart.
  for (std::size_t k : parameterPorts_) {
    // Most blocks change no port: a value read before maps as it did.
    if (controls_[k] && current_[k] >= 0 && std::memcmp(controls_[k], &seen_[k], sizeof(float)) == 0) continue;
    ControlPort const &port = layout_->controls()[k];
    if (controls_[k]) seen_[k] = *controls_[k];
    int raw = controls_[k] ? port.scale->raw(*controls_[k]) : -1;
    // An unconnected port, or a value the scale answers with a negative, keeps the last raw value,
    // or takes the default's if there is none.
    if (raw < 0) raw = current_[k] >= 0 ? current_[k] : port.scale->raw(port.defaultValue);
    if (raw != current_[k]) {
      current_[k] = raw;
      dirty_[k] = 1;
      changed = true;
    }
  }
  return changed;
}

// The port values are written after fill() and before tick(), so that the tick finds them in
// place. With everySlot, clean ports are written as well.
void MachinePlugin::deliver(bool everySlot) {
  SlotRecords const &slots = session_.slots();
  CMachineInterface &machine = session_.machine();
  slots.fill(machine, everySlot);
  auto const &ports = layout_->controls();
  for (std::size_t k = 0; k < ports.size(); ++k) {
    if (!ports[k].scale || !(dirty_[k] || everySlot)) continue;
    dirty_[k] = 0;
    if (ports[k].role == ControlRole::global)
      slots.writeGlobal(machine, ports[k].param, current_[k]);
    else
      slots.writeTrack(machine, ports[k].track, ports[k].param, current_[k]);
  }
  session_.tick();
}

// The inputs are copied into the session's blocks before an output is written, so a host may use
// one buffer for both.
void MachinePlugin::process(uint32_t offset, int frames) {
  // Every block is input, silent ones too, as machine-host feeds them: the
  // machines' detectors release and their filters decay through a host's
  // silence. Only the machine's own report of silence writes zeros.
  interleave(audio_[0] + offset, audio_[1] + offset, block_.data(), frames, toMachine);
  bool audible;
  float const *result = block_.data();
  if (layout_->multiIo()) {
    float const *level = nullptr;
    // The level stays null unless the switch is connected and at least 0.5 and both side-chain
    // channels are connected.
    if (sideChainSwitch_ >= 0 && controls_[std::size_t(sideChainSwitch_)] &&
        *controls_[std::size_t(sideChainSwitch_)] >= 0.5f && audio_[2] && audio_[3]) {
      interleave(audio_[2] + offset, audio_[3] + offset, level_.data(), frames, toMachine);
      level = level_.data();
    }
    audible = session_.multiWork(block_.data(), level, out_.data(), frames);
    result = out_.data();
  } else {
    audible = session_.work(block_.data(), frames, WM_READWRITE);
  }
  // The outputs are the last two audio ports, with or without a side chain before them.
  std::size_t const outputs = layout_->audio().size() - 2;
  float *left = audio_[outputs] + offset, *right = audio_[outputs + 1] + offset;
  if (audible) {
    deinterleave(result, left, right, frames, toHost);
  } else {
    std::fill_n(left, frames, 0.0f);
    std::fill_n(right, frames, 0.0f);
  }
}

void MachinePlugin::run(uint32_t frames) {
  std::size_t const outputs = layout_->audio().size() - 2;
  if (!audio_[0] || !audio_[1] || !audio_[outputs] || !audio_[outputs + 1]) return;
  if (!session_.started()) {
    // A restore whose machine could not be created: silence.
    std::fill_n(audio_[outputs], frames, 0.0f);
    std::fill_n(audio_[outputs + 1], frames, 0.0f);
    return;
  }
  played_ = true;
  readTempo();
  // Must precede readParameters(), which takes up and clears the joined-bands mark set here.
  applyStructure();
  bool const changed = readParameters();
  // A change inside a tick is heard from this block on.
  if (changed && !firstTick_ && posInTick_ != 0) deliver(false);
  for (uint32_t done = 0; done < frames;) {
    if (posInTick_ == 0) {
      // The new tempo is set before the delivery, so the tick that begins here already runs at the
      // new length.
      if (pendingTickLength_ > 0) {
        session_.setTempo(pendingTickLength_, pendingBeatsPerMin_);
        pendingTickLength_ = 0;
      }
      tickLength_ = session_.master().SamplesPerTick;
      deliver(firstTick_);
      firstTick_ = false;
    }
    // Blocks keep to a 256-frame grid from each tick's start, as the host's.
    int const n = int(std::min<uint32_t>(
        frames - done, uint32_t(std::min(tickLength_ - posInTick_, blockFrames - posInTick_ % blockFrames))));
    // A tick of 5512 frames makes 21 pieces of 256 and one of 136. A run that begins at position
    // 200 starts with 56 frames, to get back on the grid.
    process(done, n);
    done += uint32_t(n);
    posInTick_ += n;
    if (posInTick_ >= tickLength_) posInTick_ = 0;
  }
  // Read after processing, so a latency that changed during this run is reported at once; a
  // negative one becomes 0.
  if (latencyPort_ >= 0 && controls_[std::size_t(latencyPort_)])
    *controls_[std::size_t(latencyPort_)] = float(std::max(0, session_.latency()));
}

LV2_State_Status MachinePlugin::save(LV2_State_Store_Function store, LV2_State_Handle handle) {
  if (!map_) return LV2_STATE_ERR_NO_FEATURE;
  std::vector<uint8_t> const data = session_.save();
  // A machine with nothing to save stores nothing and still succeeds; restore() likewise takes a
  // missing value as success and leaves the machine running.
  if (data.empty()) return LV2_STATE_SUCCESS;
  return store(handle, urid_.savedData, data.data(), data.size(), urid_.atomChunk,
               LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status MachinePlugin::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
  if (!map_) return LV2_STATE_ERR_NO_FEATURE;
  std::size_t size = 0;
  uint32_t type = 0, flags = 0;
  void const *data = retrieve(handle, urid_.savedData, &size, &type, &flags);
  if (!data) return LV2_STATE_SUCCESS;
  if (type != urid_.atomChunk) return LV2_STATE_ERR_BAD_TYPE;
  auto const *bytes = static_cast<uint8_t const *>(data);
  std::vector<uint8_t> const saved(bytes, bytes + size);
  restart(&saved);
  return LV2_STATE_SUCCESS;
}

void MachinePlugin::setPortWriter(PortWriter *writer) {
  // Detached first, so that no change arrives while the writer is swapped. Attached again only
  // with a writer, since controlChange() calls it without a null test.
  session_.setWindowHost(nullptr);
  writer_ = writer;
  if (writer) session_.setWindowHost(this);
}

// A window's change becomes the port value of its raw value, on the port of
// that global parameter or band parameter.
void MachinePlugin::controlChange(int group, int track, int param, int value) {
  auto const &ports = layout_->controls();
  for (std::size_t k = 0; k < ports.size(); ++k) {
    ControlPort const &port = ports[k];
    // Group 1 holds the global parameters and group 2 the bands; other groups match no port.
    bool const global = group == 1 && port.role == ControlRole::global;
    bool const band = group == 2 && port.role == ControlRole::band && port.track == track;
    if (!port.scale || !(global || band) || port.param != param) continue;
    // A value outside the scale is dropped, not clamped.
    if (value >= port.scale->lowest() && value <= port.scale->highest())
      writer_->writePort(uint32_t(layout_->firstControl() + int(k)), port.scale->value(value));
    return;
  }
}

// A restored plug-in starts as a loaded song: Init with the saved data, then a
// first tick that carries every port's value.
void MachinePlugin::restart(std::vector<uint8_t> const *saved) {
  try {
    session_.start(saved, attributes_, tracks_);
  } catch (HostError const &) {
    // The failure goes no further: the session stays stopped, and run() writes silence until a
    // later start succeeds.
    session_.stop();
  }
  firstTick_ = true;
  posInTick_ = 0;
  // Forces every port to be mapped again, even where its float is unchanged.
  std::fill(current_.begin(), current_.end(), -1);
}
