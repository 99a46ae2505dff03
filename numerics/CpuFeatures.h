// Which vector instruction set the wide kernels may use, decided once per
// library from what the processor offers and what the operating system saves
// on a thread switch. A processor can report AVX while the system leaves the
// upper halves of the vector registers unsaved (XCR0 without the AVX state),
// and then AVX code would corrupt other threads' registers, so both are asked.
//
// The environment variable ZANDRIK_SIMD (sse2, avx or avx2) caps the choice,
// so that every path can be run and compared on one processor; it can only
// narrow what the processor and the system allow. Every path gives the same
// bits.
#pragma once

#include <cstdint>

namespace cpu {

enum class Isa : int { sse2 = 0, avx = 1, avx2 = 2 };

// What CPUID and XGETBV report that the choice depends on.
struct Report {
  uint32_t leaf1Ecx = 0;  // CPUID leaf 1: OSXSAVE (bit 27), AVX (bit 28)
  uint32_t leaf7Ebx = 0;  // CPUID leaf 7, subleaf 0: AVX2 (bit 5)
  uint64_t xcr0 = 0;      // XGETBV 0 (only read when OSXSAVE is set): SSE state (bit 1), AVX state (bit 2)
};

// The widest set the report allows, capped by the text of ZANDRIK_SIMD when
// it names one (nullptr or anything else: no cap).
Isa choose(Report const &report, char const *cap);

// The report of this processor and system.
Report read();

// The choice for this process: read() and the environment, asked once.
Isa widest();

inline bool avx() { return widest() >= Isa::avx; }
inline bool avx2() { return widest() >= Isa::avx2; }

char const *name(Isa isa);

// 32-bit x86 has eight vector registers (x86-64 sixteen): loops that keep
// more values live than that spill them to the stack, and every step of a
// chain through a spilled value waits for a store and a load. Kernels take
// another order of the same operations there.
constexpr bool fewVectorRegisters = sizeof(void *) == 4;

}  // namespace cpu
