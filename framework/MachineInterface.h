// The Buzz host's machine interface, as the machines and the stand-in host see it.
//
// Records are plain 32-bit-field structures; the interfaces are classes of virtual
// operations whose order is the host's binary contract: never reorder a slot.
// Every operation has the host's default behaviour, so a machine overrides only
// what it implements.
#pragma once

#include <cstdint>

// Machine types and flags.
constexpr int MT_EFFECT = 2;
constexpr int MIF_STEREO_EFFECT = 0x2000;
constexpr int MIF_MULTI_IO = 0x4000;

// Parameter types and flags.
enum CMPType : int { pt_note = 0, pt_switch = 1, pt_byte = 2, pt_word = 3 };
constexpr int MPF_STATE = 2;
constexpr int MPF_TICK_ON_EDIT = 4;

constexpr int SWITCH_NO = 255;
constexpr int BYTE_NO = 255;
constexpr int WORD_NO = 65535;

// Work modes.
constexpr int WM_NOIO = 0;
constexpr int WM_READ = 1;
constexpr int WM_WRITE = 2;
constexpr int WM_READWRITE = 3;

// Event types of SetEventHandler.
enum BEventType : int { DoubleClickMachine = 0 };

struct CMachineParameter {
  CMPType Type;
  char const *Name;
  char const *Description;
  int MinValue;
  int MaxValue;
  int NoValue;
  int Flags;
  int DefValue;
};

struct CMachineAttribute {
  char const *Name;
  int MinValue;
  int MaxValue;
  int DefValue;
};

struct CMachineInfo {
  int Type;
  int Version;
  int Flags;
  int minTracks;
  int maxTracks;
  int numGlobalParameters;
  int numTrackParameters;
  CMachineParameter const **Parameters;  // globals first, then track parameters
  int numAttributes;
  CMachineAttribute const **Attributes;
  char const *Name;
  char const *ShortName;
  char const *Author;
  char const *Commands;  // entries joined by "\n"
  void *pLI;             // always null
};

struct CMasterInfo {
  int BeatsPerMin;
  int TicksPerBeat;
  int SamplesPerSec;
  int SamplesPerTick;
  int PosInTick;
  float TicksPerSec;
};

class CMachineDataInput {
 public:
  virtual void Read(void *buffer, int bytes) = 0;
};

class CMachineDataOutput {
 public:
  virtual void Write(void const *buffer, int bytes) = 0;
};

class CMachine;  // the host's opaque handle of one placed machine
class CMachineInterface;
class CMachineInterfaceEx;
class CEnvelopeInfo;

// The handler of a host event (SetEventHandler): one code address, called with
// the machine as `this`. That is what a host compiled with the 32-bit Windows
// platform compiler holds for a pointer to a member function of a singly derived
// class: four bytes, the machine in ECX, the parameter on the stack, popped by the
// callee (thiscall). Both builds use this one representation; natively there is no
// separate convention and `self` is the first argument.
#if defined(_WIN32) && defined(__i386__)
// GCC applies thiscall to a free function too (first argument in ECX, callee
// pops the rest) but warns that it is meant for class methods; declarations
// that use it sit between these two lines.
#define ZANDRIK_THISCALL __attribute__((thiscall))
#define ZANDRIK_THISCALL_BEGIN _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wattributes\"")
#define ZANDRIK_THISCALL_END _Pragma("GCC diagnostic pop")
#else
#define ZANDRIK_THISCALL
#define ZANDRIK_THISCALL_BEGIN
#define ZANDRIK_THISCALL_END
#endif
ZANDRIK_THISCALL_BEGIN
using EVENT_HANDLER_PTR = bool(ZANDRIK_THISCALL *)(CMachineInterface *self, void *param);
ZANDRIK_THISCALL_END
static_assert(sizeof(EVENT_HANDLER_PTR) == sizeof(void *), "an event handler is a single code address");

class CMICallbacks {
 public:
  virtual float *GetAuxBuffer() = 0;
  virtual void SetMachineInterfaceEx(CMachineInterfaceEx *ex) = 0;
  virtual CMachine *GetThisMachine() = 0;
  virtual void ControlChange(CMachine *machine, int group, int track, int param, int value) = 0;
  virtual bool SetEventHandler(CMachine *machine, BEventType type, EVENT_HANDLER_PTR handler, void *param) = 0;
  virtual char const *GetMachineName(CMachine *machine) = 0;
  virtual void SendControlChanges(CMachine *machine) = 0;
  virtual void *GetMainWindow() = 0;
  virtual void SetInputChannelCount(int count) = 0;
  virtual void SetOutputChannelCount(int count) = 0;

 protected:
  ~CMICallbacks() = default;
};

class CMachineInterface {
 public:
  // The host destroys a machine through the first slot, the destructor slot of a
  // Windows host's compiler, which takes deleting flags (bit 0: free the memory).
  // The C++ destructor is declared last, so that this compiler's own destructor
  // entries follow every host slot instead of shifting them.
  virtual void *destroy(unsigned flags) {
    if (flags & 1)
      delete this;
    else
      this->~CMachineInterface();
    return this;
  }
  virtual void Init(CMachineDataInput *const) {}
  virtual void Tick() {}
  virtual bool Work(float *, int, int const) { return false; }
  virtual bool WorkMonoToStereo(float *, float *, int, int const) { return false; }
  virtual void Stop() {}
  virtual void Save(CMachineDataOutput *const) {}
  virtual void AttributesChanged() {}
  virtual void Command(int const) {}
  virtual void SetNumTracks(int const) {}
  virtual void MuteTrack(int const) {}
  virtual bool IsTrackMuted(int const) const { return false; }
  virtual void MidiNote(int const, int const, int const) {}
  virtual void Event(uint32_t const) {}
  virtual char const *DescribeValue(int const, int const) { return nullptr; }
  virtual CEnvelopeInfo const **GetEnvelopeInfos() { return nullptr; }
  virtual bool PlayWave(int const, int const, float const) { return false; }
  virtual void StopWave() {}
  virtual int GetWaveEnvPlayPos(int const) { return -1; }
  virtual ~CMachineInterface() = default;

  void *GlobalVals = nullptr;
  void *TrackVals = nullptr;
  int *AttrVals = nullptr;
  CMasterInfo *pMasterInfo = nullptr;
  CMICallbacks *pCB = nullptr;
};

class CMachineInterfaceEx {
 public:
  virtual void hideWindows(bool) {}
  virtual int GetLatency() { return 0; }
  // inputs and outputs hold one stereo interleaved buffer (or null) per channel.
  virtual void MultiWork(float const *const *, float **, int) {}
  virtual char const *GetChannelName(bool, int) { return nullptr; }
  virtual bool ImplementsFunction(int, int) { return false; }

 protected:
  ~CMachineInterfaceEx() = default;
};
