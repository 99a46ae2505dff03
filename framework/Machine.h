// The skeleton every machine is written on.
//
// A machine is a class `mi` derived from CMachineInterface with an embedded `miex`
// (derived from CMachineInterfaceEx, `owner` pointing back), packed slot records,
// a static description and one ZANDRIK_MACHINE(mi, info) line that exports
// GetInfo and CreateMachine. This header supplies the pieces they share.
#pragma once

#include <cstdint>
#include <new>

#include "MachineInterface.h"

// Packed slot records: declare them between these two lines so that a pt_word
// slot may sit at an odd offset, as the host writes it.
#define ZANDRIK_SLOTS_BEGIN _Pragma("pack(push, 1)")
#define ZANDRIK_SLOTS_END _Pragma("pack(pop)")

// True when the host delivered a value in this slot (anything but NoValue).
inline bool slotChanged(int slot, CMachineParameter const &p) { return slot != p.NoValue; }

// The extension object every machine embeds; machines that implement extended
// operations derive from it and forward to `owner`.
template <class Owner>
class miexOf : public CMachineInterfaceEx {
 public:
  Owner *owner = nullptr;
};

// Registers the embedded extension object with the host, as Init must do first.
template <class Owner>
void registerEx(Owner &machine) {
  machine.pCB->SetMachineInterfaceEx(&machine.ex);
}

// MessageBoxA styles of the About box.
constexpr unsigned aboutStyleSystemModal = 0x1040;  // MB_SYSTEMMODAL | MB_ICONINFORMATION
constexpr unsigned aboutStyleInformation = 0x40;    // MB_ICONINFORMATION

// The About text: name, version, build date, maker and web address.
// Writes at most `size` bytes into `buffer` and returns it.
char const *aboutText(char *buffer, std::size_t size, CMachineInfo const &info, char const *version);

// Shows the About box of the machine with no owner window.
void showAbout(CMachineInfo const &info, char const *version, unsigned style = aboutStyleSystemModal);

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
#define ZANDRIK_MACHINE(MachineClass, info)                         \
  ZANDRIK_EXPORT CMachineInfo const *GetInfo() { return &(info); } \
  ZANDRIK_EXPORT CMachineInterface *CreateMachine() {               \
    MachineClass *const machine = new (std::nothrow) MachineClass;  \
    if (machine) machine->ex.owner = machine;                       \
    return machine;                                                 \
  }
