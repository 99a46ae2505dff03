// The skeleton every machine is written on.
//
// A machine is a class `mi` derived from CMachineInterface with an embedded `miex`
// (derived from CMachineInterfaceEx, `owner` pointing back), packed slot records,
// a static description and one ZANDRIK_MACHINE(mi, info) line that exports
// GetInfo and CreateMachine. This header supplies the pieces they share.
#pragma once

#include <concepts>
#include <cstdint>
#include <new>

#include "FloatEnvironment.h"
#include "MachineInterface.h"
#include "OutputGuard.h"

// Packed slot records: declare them between these two lines so that a pt_word
// slot may sit at an odd offset, as the host writes it.
#define ZANDRIK_SLOTS_BEGIN _Pragma("pack(push, 1)")
#define ZANDRIK_SLOTS_END _Pragma("pack(pop)")

// True when the host delivered a value in this slot (anything but NoValue).
inline bool slotChanged(int slot, CMachineParameter const &p) { return slot != p.NoValue; }

// The slot's value where the host delivered one within the parameter's range, else -1.
inline int delivered(int slot, CMachineParameter const &p) {
  return slotChanged(slot, p) && slot >= 0 && slot <= p.MaxValue ? slot : -1;
}

// Every entry point the host calls runs inside a FloatEnvironmentScope. The
// machine classes are written without it: ZANDRIK_MACHINE instantiates
// GuardedMachine<mi>, which wraps each host operation, and miexOf<mi> wraps the
// extended operations. Anything else a host can call into (an event handler, a
// window procedure) opens a FloatEnvironmentScope itself.
//
// Recursive state that became NaN or infinite (a detector level, a filter
// section's z1 and z2) is reset to its initial value where a machine writes it
// back after a block, so one bad sample never breaks a machine for good; finite
// state is never touched by that check. Every machine follows this rule.
//
// An infinite or NaN sample that a machine makes from finite input never leaves
// it: GuardedMachine and miexOf pass Work and MultiWork through the output
// guard (OutputGuard.h), which writes such a block as silence and resets the
// machine's signal state through its resetSignalState (filter states, detector
// levels, delay lines and spectra back to silence as after Init; parameters,
// glides and counters kept). Every machine either names that reset or declares
// that it has no signal state and that its output is finite for every finite
// input (`static constexpr bool finiteForFiniteInput = true`), which leaves its
// calls unguarded.
//
// A machine whose recursive filters can pump themselves up under coefficient
// jumps while staying finite also names `double gainBound()`: an upper bound of
// the largest gain (over all frequencies) of the designs it has run, multiplied
// over its sections in series (SectionGain.h), never falling. The guard asks
// for it before and after each Work call that writes (so that a machine can
// note the designs it starts and ends a block with, not every design on the
// way) and holds that Work's output to a ceiling built on it
// (outputguard::Ceiling).
template <class Machine>
concept SignalStateOwner = requires(Machine &m) {
  m.resetSignalState();
};
template <class Machine>
concept FiniteForFiniteInput = Machine::finiteForFiniteInput;
template <class Machine>
concept GainBounded = SignalStateOwner<Machine> && requires(Machine &m) {
  { m.gainBound() } -> std::same_as<double>;
};

// The extension object every machine embeds, linked to its owner by
// CreateMachine. An extended operation forwards to the owner's function of the
// same purpose where the owner has one (hideWindows, latency, multiWork,
// channelName, implementsFunction) and keeps the host default otherwise.
template <class Owner>
class miexOf : public CMachineInterfaceEx {
 public:
  Owner *owner = nullptr;

  void hideWindows(bool hide) override {
    if constexpr (requires(Owner & o) { o.hideWindows(hide); }) {
      FloatEnvironmentScope const environment;
      owner->hideWindows(hide);
    }
  }
  int GetLatency() override {
    if constexpr (requires(Owner & o) { o.latency(); }) {
      FloatEnvironmentScope const environment;
      return owner->latency();
    }
    return 0;
  }
  // Guarded over the owner's channels (inputChannelCount, outputChannelCount).
  void MultiWork(float const *const *inputs, float **outputs, int numsamples) override {
    if constexpr (requires(Owner & o) { o.multiWork(inputs, outputs, numsamples); }) {
      static_assert(!GainBounded<Owner>, "the ceiling holds Work output only");
      FloatEnvironmentScope const environment;
      if constexpr (SignalStateOwner<Owner>) {
        outputguard::multiWork(
            inputs, Owner::inputChannelCount, outputs, Owner::outputChannelCount, numsamples,
            [&] { owner->multiWork(inputs, outputs, numsamples); }, [&] { owner->resetSignalState(); });
      } else {
        owner->multiWork(inputs, outputs, numsamples);
      }
    }
  }
  char const *GetChannelName(bool input, int index) override {
    if constexpr (requires(Owner & o) { o.channelName(input, index); }) {
      FloatEnvironmentScope const environment;
      return owner->channelName(input, index);
    }
    return nullptr;
  }
  bool ImplementsFunction(int function, int argument) override {
    if constexpr (requires(Owner & o) { o.implementsFunction(function, argument); }) {
      FloatEnvironmentScope const environment;
      return owner->implementsFunction(function, argument);
    }
    return false;
  }
};

// The machine as the host sees it: every host operation of `Machine` inside the
// environment its arithmetic was written for.
template <class Machine>
class GuardedMachine final : public Machine {
  using Scope = FloatEnvironmentScope;
  static_assert(SignalStateOwner<Machine> || FiniteForFiniteInput<Machine>,
                "a machine names its signal state or declares its output finite for finite input");
  outputguard::Ceiling ceiling;  // used where the machine is GainBounded

 public:
  void Init(CMachineDataInput *const data) override {
    Scope const s;
    Machine::Init(data);
  }
  void Tick() override {
    Scope const s;
    Machine::Tick();
  }
  bool Work(float *samples, int numsamples, int const mode) override {
    Scope const s;
    if constexpr (GainBounded<Machine>) {
      return outputguard::work(
          samples, numsamples, mode, [&] { return Machine::Work(samples, numsamples, mode); },
          [&] { Machine::resetSignalState(); }, ceiling, [&] { return Machine::gainBound(); });
    } else if constexpr (SignalStateOwner<Machine>) {
      return outputguard::work(
          samples, numsamples, mode, [&] { return Machine::Work(samples, numsamples, mode); },
          [&] { Machine::resetSignalState(); });
    } else {
      return Machine::Work(samples, numsamples, mode);
    }
  }
  bool WorkMonoToStereo(float *in, float *out, int numsamples, int const mode) override {
    Scope const s;
    return Machine::WorkMonoToStereo(in, out, numsamples, mode);
  }
  void Stop() override {
    Scope const s;
    Machine::Stop();
  }
  void Save(CMachineDataOutput *const out) override {
    Scope const s;
    Machine::Save(out);
  }
  void AttributesChanged() override {
    Scope const s;
    Machine::AttributesChanged();
  }
  void Command(int const k) override {
    Scope const s;
    Machine::Command(k);
  }
  void SetNumTracks(int const n) override {
    Scope const s;
    Machine::SetNumTracks(n);
  }
  void MuteTrack(int const t) override {
    Scope const s;
    Machine::MuteTrack(t);
  }
  bool IsTrackMuted(int const t) const override {
    Scope const s;
    return Machine::IsTrackMuted(t);
  }
  void MidiNote(int const channel, int const value, int const velocity) override {
    Scope const s;
    Machine::MidiNote(channel, value, velocity);
  }
  void Event(uint32_t const data) override {
    Scope const s;
    Machine::Event(data);
  }
  char const *DescribeValue(int const param, int const value) override {
    Scope const s;
    return Machine::DescribeValue(param, value);
  }
  CEnvelopeInfo const **GetEnvelopeInfos() override {
    Scope const s;
    return Machine::GetEnvelopeInfos();
  }
  bool PlayWave(int const wave, int const note, float const volume) override {
    Scope const s;
    return Machine::PlayWave(wave, note, volume);
  }
  void StopWave() override {
    Scope const s;
    Machine::StopWave();
  }
  int GetWaveEnvPlayPos(int const env) override {
    Scope const s;
    return Machine::GetWaveEnvPlayPos(env);
  }
};

// The host's handler of an event, calling `Handler` (a member function
// bool(void *) of the machine, usually virtual) on the machine the host passes as
// `this`. The host calls it directly, so it opens the machines' environment.
template <typename Member>
struct memberClass;
template <typename Class>
struct memberClass<bool (Class::*)(void *)> {
  using type = Class;
};

ZANDRIK_THISCALL_BEGIN
template <auto Handler>
bool ZANDRIK_THISCALL eventHandler(CMachineInterface *self, void *param) {
  using Machine = typename memberClass<decltype(Handler)>::type;
  FloatEnvironmentScope const environment;
  return (static_cast<Machine *>(self)->*Handler)(param);
}
ZANDRIK_THISCALL_END

// Registers the embedded extension object with the host, as Init must do first.
template <class Owner>
void registerEx(Owner &machine) {
  machine.pCB->SetMachineInterfaceEx(&machine.ex);
}

// MessageBoxA styles of the About box.
constexpr unsigned aboutStyleSystemModal = 0x1040;  // MB_SYSTEMMODAL | MB_ICONINFORMATION
constexpr unsigned aboutStyleInformation = 0x40;    // MB_ICONINFORMATION

// The About text: name, version, build date, maker and web address, then, where
// given, an empty line and a credit line. Writes at most `size` bytes into
// `buffer` and returns it.
char const *aboutText(char *buffer, std::size_t size, CMachineInfo const &info, char const *version,
                      char const *credit = nullptr);

// Shows the About box of the machine with no owner window.
void showAbout(CMachineInfo const &info, char const *version, unsigned style = aboutStyleSystemModal,
               char const *credit = nullptr);

// The build date, "Mmm dd yyyy" with the day right-aligned in two characters.
char const *buildDate();

extern char const zandrikAuthor[];

#if defined(_WIN32)
#define ZANDRIK_EXPORT extern "C" __declspec(dllexport)
#else
#define ZANDRIK_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The two exports of a deliverable. CreateMachine reports an exhausted
// allocation by returning null, and links the extension object to its owner.
template <class Machine>
CMachineInterface *createMachine() {
  FloatEnvironmentScope const environment;
  Machine *const machine = new (std::nothrow) GuardedMachine<Machine>;
  if (machine) machine->ex.owner = machine;
  return machine;
}

#define ZANDRIK_MACHINE(MachineClass, info)                        \
  ZANDRIK_EXPORT CMachineInfo const *GetInfo() { return &(info); } \
  ZANDRIK_EXPORT CMachineInterface *CreateMachine() { return createMachine<MachineClass>(); }
