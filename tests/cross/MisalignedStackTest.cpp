// The 32-bit Windows convention promises a host's calls only a 4-byte aligned
// stack, while the machines' vector code spills 16- and 32-byte values to it.
// Every machine is run here with each call into it (Init, Tick, Work and the
// rest) made from a stack skewed by a different multiple of 4 bytes from a
// 32-byte boundary, on whatever vector path ZANDRIK_SIMD leaves; the output
// must be the bits of the same run from ordinary calls. A machine that relied
// on an aligned stack would fault (an aligned vector move on a misaligned
// slot) or read a wrong slot.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "CpuFeatures.h"
#include "HostedMachine.h"
#include "Showcase.h"
#include "TestHost.h"

// call(context) with the callee's stack pointer, on entry, `skew` bytes below a
// 32-byte boundary (skew a multiple of 4, below 32).
extern "C" void callWithSkewedStack(void (*call)(void *), void *context, unsigned skew);
// Stores the stack pointer it finds on entry (less its return address) at *where.
extern "C" void recordStack(void *where);

__asm__(
    ".text\n"
    ".globl _callWithSkewedStack\n"
    "_callWithSkewedStack:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  movl 8(%ebp), %eax\n"
    "  movl 12(%ebp), %ecx\n"
    "  movl 16(%ebp), %edx\n"
    "  subl $64, %esp\n"
    "  andl $-32, %esp\n"
    // The argument and the return address take 8 bytes on the way in.
    "  addl $8, %esp\n"
    "  subl %edx, %esp\n"
    "  pushl %ecx\n"
    "  call *%eax\n"
    "  movl %ebp, %esp\n"
    "  popl %ebp\n"
    "  ret\n"
    ".globl _recordStack\n"
    "_recordStack:\n"
    "  movl 4(%esp), %eax\n"
    "  leal 4(%esp), %edx\n"
    "  movl %edx, (%eax)\n"
    "  ret\n");

namespace {

// A fault ends the program with its code and address instead of waiting in
// Wine's crash dialog.
LONG WINAPI reportFault(EXCEPTION_POINTERS *fault) {
  std::fprintf(stderr, "fault 0x%08lx at %p\n", fault->ExceptionRecord->ExceptionCode,
               fault->ExceptionRecord->ExceptionAddress);
  std::fflush(stderr);
  std::_Exit(3);
}
struct FaultReport {
  FaultReport() { SetUnhandledExceptionFilter(reportFault); }
} const faultReport;

unsigned nextSkew = 0;

// Each call into a machine one skew further on, so that a run meets all eight.
void skewedGate(void (*call)(void *), void *context) {
  unsigned const skew = nextSkew;
  nextSkew = (nextSkew + 4) % 32;
  callWithSkewedStack(call, context, skew);
}

struct GateOn {
  GateOn() { HostedMachine::setEntryGate(skewedGate); }
  ~GateOn() { HostedMachine::setEntryGate(nullptr); }
  GateOn(GateOn const &) = delete;
  GateOn &operator=(GateOn const &) = delete;
};

// A machine that records where its stack stands in Work.
CMachineInfo const probeInfo = {MT_EFFECT,     1,       0,  0,  0,      0, 0, nullptr, 0, nullptr,
                                "Stack Probe", "Probe", "", "", nullptr};
std::uintptr_t workStack = 0;

class StackProbe : public CMachineInterface {
 public:
  bool Work(float *, int, int) override {
    recordStack(&workStack);
    return false;
  }
};

CMachineInterface *createProbe() { return new StackProbe; }

TEST(MisalignedStack, TheGateReachesTheMachineAtEverySkew) {
  HostedMachine host(probeInfo, createProbe);
  host.init();
  std::set<std::uintptr_t> seen;
  GateOn const gate;
  float samples[2]{};
  for (int call = 0; call < 8; ++call) {
    host.work(samples, 1, WM_READWRITE);
    seen.insert(workStack % 32);
  }
  // Whatever the host's own frames add, eight skews land on eight positions,
  // so the machine sees every 4-byte misalignment.
  EXPECT_EQ(seen.size(), 8u);
}

StereoSignal testInput(int frames) {
  StereoSignal s;
  s.samples.resize(2 * std::size_t(frames));
  uint32_t noise = 12345;
  for (int n = 0; n < frames; ++n) {
    noise = noise * 1664525u + 1013904223u;
    float const hiss = float(int32_t(noise) >> 16) * 0.1f;
    float const tone = 12000.0f * float((n / 40) % 2 == 0 ? 1 : -1) * (n < frames / 2 ? 1.0f : 0.25f);
    s.samples[2 * std::size_t(n)] = tone + hiss;
    s.samples[2 * std::size_t(n) + 1] = 0.5f * tone - hiss;
  }
  return s;
}

TEST(MisalignedStack, EveryShowcaseGivesTheSameBitsFromSkewedCalls) {
  std::printf("vector path: %s\n", cpu::name(cpu::widest()));
  StereoSignal const input = testInput(22050);
  for (Showcase const &row : showcases()) {
    StereoSignal const aligned = renderShowcase(row, input, 44100);
    StereoSignal skewed;
    {
      GateOn const gate;
      skewed = renderShowcase(row, input, 44100);
    }
    ASSERT_EQ(skewed.samples.size(), aligned.samples.size()) << row.label;
    EXPECT_EQ(firstMismatch(skewed.samples, aligned.samples), -1) << row.label;
  }
}

}  // namespace
