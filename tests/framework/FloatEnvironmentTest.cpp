// The x87 side of FloatEnvironmentScope in the 32-bit build: the host's control
// word comes back on exit, and the exception flags are clear whenever the scope
// changed the control word (raised inside it or left by the host before it),
// so that a host with an unmasked exception meets no pending one.
#include <gtest/gtest.h>

#include "FloatEnvironment.h"

#if defined(__i386__)

namespace {

unsigned short controlWord() {
  unsigned short cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}
void setControlWord(unsigned short cw) { __asm__ volatile("fldcw %0" : : "m"(cw)); }
unsigned short statusFlags() {
  unsigned short sw;
  __asm__ volatile("fnstsw %0" : "=m"(sw));
  return sw & 0x3F;
}
void clearFlags() { __asm__ volatile("fnclex"); }
// 1 / 0 on the x87 unit: the zero-divide flag (bit 2), masked.
void raiseZeroDivide() { __asm__ volatile("fld1\n\tfldz\n\tfdivrp\n\tfstp %%st(0)" : : : "st", "st(1)"); }

struct Case {
  char const *name;
  unsigned short host;  // control word the scope is entered with
  bool hostFlag;        // a flag already raised before the scope
  bool raiseInside;     // a flag raised inside the scope
  unsigned short flagsAfter;
};

// 0x027F is the scope's own environment (nothing to change), 0x037F 64-bit
// precision (the control word changes).
Case const cases[] = {
    {"unchanged, flag raised inside", 0x027F, false, true, 0x04},
    {"unchanged, host flag", 0x027F, true, false, 0x04},
    {"changed, flag raised inside", 0x037F, false, true, 0x00},
    {"changed, host flag", 0x037F, true, false, 0x00},
    {"changed, no flag", 0x037F, false, false, 0x00},
};

TEST(FloatEnvironment, X87ControlWordAndFlags) {
  unsigned short const original = controlWord();
  for (Case const &c : cases) {
    SCOPED_TRACE(c.name);
    setControlWord(c.host);
    clearFlags();
    if (c.hostFlag) raiseZeroDivide();
    {
      FloatEnvironmentScope const environment;
      EXPECT_EQ(controlWord() & 0x0F3F, 0x023F);
      if (c.raiseInside) raiseZeroDivide();
    }
    EXPECT_EQ(controlWord(), c.host);
    EXPECT_EQ(statusFlags(), c.flagsAfter);
  }
  clearFlags();
  setControlWord(original);
}

}  // namespace

#endif
