// FloatEnvironmentScope: for its lifetime, the floating-point environment every
// machine's arithmetic is written for; on exit, the caller's environment again.
//
// The environment: round to nearest, subnormal values neither flushed nor read
// as zero, every exception masked; in the 32-bit build also the x87 unit (which
// the C runtime's mathematical functions use) at 53-bit precision, round to
// nearest. A host may have changed any of these (a Direct3D device left at
// 24-bit precision, flush-to-zero for speed), and every output bit depends on
// them. The scope only writes a control register whose value differs, so in
// the usual case it costs two register reads and two compares.
//
// The one thing a reader would get wrong: restoring the host's x87 control word
// after our arithmetic raised a flag that the host has unmasked would make the
// host's next x87 instruction trap, so the flags are cleared before that. The
// clearing (fnclex) waits for every floating-point operation in flight, dozens
// of cycles at each call, so it runs only when the status word holds something
// for it to clear; where it holds nothing, fnclex would leave it as it is.
#pragma once

#if defined(__i386__) || defined(__x86_64__)
#include <xmmintrin.h>
#define ZANDRIK_X86 1
#endif

class FloatEnvironmentScope {
 public:
#if defined(ZANDRIK_X86)
  // MXCSR: exception masks (bits 7-12) set, rounding (13-14) to nearest,
  // flush-to-zero (15) and denormals-are-zero (6) off; the sticky flags stay.
  static constexpr unsigned mxcsrKeep = 0x003F;
  static constexpr unsigned mxcsrWanted = 0x1F80;
#if defined(__i386__)
  // x87 control word: exceptions masked (bits 0-5), precision 53 bits (8-9 = 10),
  // rounding to nearest (10-11 = 00).
  static constexpr unsigned short x87Mask = 0x0F3F;
  static constexpr unsigned short x87Wanted = 0x023F;
  // x87 status word: what fnclex clears, the exception flags (bits 0-5), the
  // stack fault (6), the error summary (7) and busy (15).
  static constexpr unsigned short x87Clearable = 0x80FF;
#endif

  FloatEnvironmentScope() {
    hostMxcsr_ = _mm_getcsr();
    unsigned const wanted = (hostMxcsr_ & mxcsrKeep) | mxcsrWanted;
    mxcsrChanged_ = wanted != hostMxcsr_;
    if (mxcsrChanged_) _mm_setcsr(wanted);
#if defined(__i386__)
    __asm__ volatile("fnstcw %0" : "=m"(hostX87_));
    unsigned short const x87 = static_cast<unsigned short>((hostX87_ & ~x87Mask) | x87Wanted);
    x87Changed_ = x87 != hostX87_;
    if (x87Changed_) __asm__ volatile("fldcw %0" : : "m"(x87));
#endif
  }

  ~FloatEnvironmentScope() {
    if (mxcsrChanged_) _mm_setcsr(hostMxcsr_);
#if defined(__i386__)
    if (x87Changed_) {
      unsigned short status;
      __asm__ volatile("fnstsw %0" : "=m"(status));
      if (status & x87Clearable) __asm__ volatile("fnclex");
      __asm__ volatile("fldcw %0" : : "m"(hostX87_));
    }
#endif
  }

 private:
  unsigned hostMxcsr_ = 0;
  bool mxcsrChanged_ = false;
#if defined(__i386__)
  unsigned short hostX87_ = 0;
  bool x87Changed_ = false;
#endif
#else
 public:
  // Elsewhere the machines' arithmetic has no environment to set.
  FloatEnvironmentScope() {}
#endif

 public:
  FloatEnvironmentScope(FloatEnvironmentScope const &) = delete;
  FloatEnvironmentScope &operator=(FloatEnvironmentScope const &) = delete;
};
