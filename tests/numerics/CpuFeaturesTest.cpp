// The vector path follows CPUID, what the system saves (XCR0) and the cap.
#include <gtest/gtest.h>

#include <cstdint>

#include "CpuFeatures.h"

namespace {

constexpr uint32_t osxsave = 1u << 27, avxBit = 1u << 28, avx2Bit = 1u << 5;
constexpr uint64_t sseState = 0x2, avxState = 0x4, x87State = 0x1;

struct Case {
  char const *what;
  cpu::Report report;
  char const *cap;
  cpu::Isa expected;
};

TEST(CpuFeatures, ChoosesWhatTheProcessorHasAndTheSystemSaves) {
  cpu::Report const full{osxsave | avxBit, avx2Bit, x87State | sseState | avxState};
  Case const cases[] = {
      {"nothing reported", {}, nullptr, cpu::Isa::sse2},
      {"AVX2 processor, AVX state saved", full, nullptr, cpu::Isa::avx2},
      {"AVX only", {osxsave | avxBit, 0, x87State | sseState | avxState}, nullptr, cpu::Isa::avx},
      {"AVX2 bit without AVX", {osxsave, avx2Bit, x87State | sseState | avxState}, nullptr, cpu::Isa::sse2},
      {"AVX without OSXSAVE", {avxBit, avx2Bit, x87State | sseState | avxState}, nullptr, cpu::Isa::sse2},
      {"system saves no AVX state", {osxsave | avxBit, avx2Bit, x87State | sseState}, nullptr, cpu::Isa::sse2},
      {"system saves no SSE state", {osxsave | avxBit, avx2Bit, x87State | avxState}, nullptr, cpu::Isa::sse2},
      {"capped to sse2", full, "sse2", cpu::Isa::sse2},
      {"capped to avx", full, "avx", cpu::Isa::avx},
      {"cap above the processor", {osxsave | avxBit, 0, sseState | avxState}, "avx2", cpu::Isa::avx},
      {"cap cannot add what the system lacks", {osxsave | avxBit, avx2Bit, sseState}, "avx2", cpu::Isa::sse2},
      {"unknown cap ignored", full, "avx512", cpu::Isa::avx2},
      {"empty cap ignored", full, "", cpu::Isa::avx2},
      {"caps are exact names", full, "AVX", cpu::Isa::avx2},
  };
  for (Case const &c : cases) EXPECT_EQ(cpu::choose(c.report, c.cap), c.expected) << c.what;
}

TEST(CpuFeatures, ThisProcessorsChoiceIsConsistent) {
  cpu::Report const here = cpu::read();
  // XCR0 is read only where the system enables XGETBV.
  if ((here.leaf1Ecx & osxsave) == 0) {
    EXPECT_EQ(here.xcr0, 0u);
  }
  cpu::Isa const widest = cpu::widest();
  EXPECT_LE(widest, cpu::choose(here, nullptr));
  EXPECT_EQ(cpu::widest(), widest);
  EXPECT_STREQ(cpu::name(cpu::Isa::avx2), "avx2");
  EXPECT_STREQ(cpu::name(cpu::Isa::sse2), "sse2");
}

}  // namespace
