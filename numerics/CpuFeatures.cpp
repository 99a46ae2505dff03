#include "CpuFeatures.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace cpu {

namespace {

constexpr uint32_t osxsaveBit = 1u << 27;
constexpr uint32_t avxBit = 1u << 28;
constexpr uint32_t avx2Bit = 1u << 5;
constexpr uint64_t sseAndAvxState = 0x6;

uint64_t readXcr0() {
#if defined(__i386__) || defined(__x86_64__)
  uint32_t low = 0, high = 0;
  // XGETBV with ECX = 0, spelled as bytes: the intrinsic needs -mxsave, which
  // would let the compiler use XSAVE elsewhere in this file.
  __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<uint64_t>(high) << 32) | low;
#else
  return 0;
#endif
}

}  // namespace

Isa choose(Report const &report, char const *cap) {
  Isa offered = Isa::sse2;
  bool const systemSavesAvx = (report.leaf1Ecx & osxsaveBit) != 0 && (report.xcr0 & sseAndAvxState) == sseAndAvxState;
  if (systemSavesAvx && (report.leaf1Ecx & avxBit) != 0) {
    offered = (report.leaf7Ebx & avx2Bit) != 0 ? Isa::avx2 : Isa::avx;
  }
  if (cap != nullptr) {
    for (Isa limit : {Isa::sse2, Isa::avx, Isa::avx2}) {
      if (std::strcmp(cap, name(limit)) == 0 && limit < offered) offered = limit;
    }
  }
  return offered;
}

Report read() {
  Report report;
#if defined(__i386__) || defined(__x86_64__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  unsigned const maxLeaf = __get_cpuid_max(0, nullptr);
  if (maxLeaf >= 1 && __get_cpuid(1, &a, &b, &c, &d)) report.leaf1Ecx = c;
  if (maxLeaf >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    report.leaf7Ebx = b;
  }
  if ((report.leaf1Ecx & osxsaveBit) != 0) report.xcr0 = readXcr0();
#endif
  return report;
}

Isa widest() {
  // Asked while libraries load; a function-local static is initialised once
  // whatever order the static objects of the library are built in.
  static Isa const chosen = choose(read(), std::getenv("ZANDRIK_SIMD"));
  return chosen;
}

char const *name(Isa isa) {
  switch (isa) {
    case Isa::avx2: return "avx2";
    case Isa::avx: return "avx";
    case Isa::sse2: break;
  }
  return "sse2";
}

}  // namespace cpu
