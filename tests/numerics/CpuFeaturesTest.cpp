// The vector path follows CPUID, what the system saves (XCR0) and the cap.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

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

// The names are the caps ZANDRIK_SIMD takes.
TEST(CpuFeatures, EachPathsNameCapsToIt) {
  cpu::Report const full{osxsave | avxBit, avx2Bit, x87State | sseState | avxState};
  for (cpu::Isa isa : {cpu::Isa::sse2, cpu::Isa::avx, cpu::Isa::avx2})
    EXPECT_EQ(cpu::choose(full, cpu::name(isa)), isa) << cpu::name(isa);
}

#if defined(__linux__)
// The flags Linux lists for the first processor: it lists avx and avx2 only
// where the processor has them and the kernel saves their state.
std::set<std::string> cpuinfoFlags() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
  }
  return {};
}

// This processor's path is what the kernel's flags allow, narrowed by the cap
// the test runs under; the system state the kernel keeps is what XCR0 says.
TEST(CpuFeatures, ThisProcessorsPathIsWhatTheKernelReports) {
  std::set<std::string> const flags = cpuinfoFlags();
  ASSERT_TRUE(flags.count("sse2")) << "no flags read from /proc/cpuinfo";
  bool const hasAvx = flags.count("avx") != 0, hasAvx2 = hasAvx && flags.count("avx2") != 0;
  cpu::Isa expected = hasAvx2 ? cpu::Isa::avx2 : hasAvx ? cpu::Isa::avx : cpu::Isa::sse2;
  struct Cap {
    char const *text;
    cpu::Isa limit;
  };
  char const *const cap = std::getenv("ZANDRIK_SIMD");
  for (Cap c : {Cap{"sse2", cpu::Isa::sse2}, Cap{"avx", cpu::Isa::avx}})
    if (cap != nullptr && std::string(cap) == c.text && c.limit < expected) expected = c.limit;
  EXPECT_EQ(cpu::widest(), expected) << "cap " << (cap ? cap : "none");

  cpu::Report const here = cpu::read();
  EXPECT_EQ((here.leaf7Ebx & avx2Bit) != 0, flags.count("avx2") != 0);
  if ((here.leaf1Ecx & osxsave) == 0) {
    EXPECT_EQ(here.xcr0, 0u);  // XGETBV is not run where the system does not enable it
  } else {
    EXPECT_EQ(here.xcr0 & x87State, x87State);  // always set where XCR0 is read
    if (hasAvx) {
      EXPECT_EQ(here.xcr0 & (sseState | avxState), sseState | avxState);
    }
  }
}
#endif

}  // namespace
