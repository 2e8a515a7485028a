// The host's floating-point environment, kept as the host left it across the
// library's calls into the platform and its own conversion: MXCSR on x86-64,
// FPCR (trap enables, rounding, flush-to-zero) and FPSR (status flags) on
// AArch64. Each architecture's form does the same: traps off for the
// stretch, the host's rounding and flush-to-zero kept, and everything put
// back whole at its end, status flags included.
#pragma once

#include <stdint.h>

#include "runtime/compiler.h"

namespace uwpinfo::runtime {

#if defined(__x86_64__) || defined(_M_X64)

// While it lives, every floating-point exception is masked, with the host's
// rounding mode, FTZ and DAZ kept; at its end the host's MXCSR is back whole,
// status flags included. For calls into code that may do floating-point work
// the host's unmasked exceptions were never meant for (loading DLLs on the
// first activation does, and sets the inexact flag).
class masked_floating_point {
 public:
  masked_floating_point() noexcept {
    uint32_t masked;
    __asm__ volatile(
        "stmxcsr %[host]\n\t"
        "movl %[host], %[masked]\n\t"
        "orl $0x1f80, %[masked]\n\t"  // all six exception masks
        : [host] "=m"(host_), [masked] "=&r"(masked)
        :
        : "memory");
    masked_ = masked;
    __asm__ volatile("ldmxcsr %[masked]" : : [masked] "m"(masked_) : "memory");
  }
  ~masked_floating_point() { __asm__ volatile("ldmxcsr %[host]" : : [host] "m"(host_) : "memory"); }
  masked_floating_point(const masked_floating_point&) = delete;
  masked_floating_point& operator=(const masked_floating_point&) = delete;

 private:
  uint32_t host_;
  uint32_t masked_;
};

// The ordinary conversion to single precision under the caller's rounding
// mode, FTZ and DAZ, with every floating-point exception masked for that one
// instruction: a host that unmasked some (game engines do in debug builds)
// must not trap in here, and the status flags it reads afterwards are those it
// left. One piece of assembly, so that the compiler cannot move the
// conversion, a register operation, out of the masked stretch.
UWPINFO_INLINE float to_float_masked(double value) noexcept {
  float converted;
  uint32_t host;
  uint32_t masked;
  __asm__ volatile(
      "stmxcsr %[host]\n\t"
      "movl %[host], %%eax\n\t"
      "orl $0x1f80, %%eax\n\t"  // all six exception masks
      "movl %%eax, %[masked]\n\t"
      "ldmxcsr %[masked]\n\t"
      "cvtsd2ss %[value], %[converted]\n\t"
      "ldmxcsr %[host]"
      : [converted] "=x"(converted), [host] "=m"(host), [masked] "=m"(masked)
      : [value] "x"(value)
      : "eax");
  return converted;
}

#elif defined(__aarch64__) || defined(_M_ARM64)

// FPCR's trap enables: IOE, DZE, OFE, UFE, IXE (bits 8 to 12) and IDE (15).
inline constexpr uint64_t fpcr_trap_enables = 0x9F00;

// While it lives, every floating-point trap is disabled, with the host's
// rounding mode and flush-to-zero kept; at its end the host's FPCR and FPSR
// are back whole, status flags included.
class masked_floating_point {
 public:
  masked_floating_point() noexcept {
    __asm__ volatile(
        "mrs %[control], fpcr\n\t"
        "mrs %[status], fpsr"
        : [control] "=r"(control_), [status] "=r"(status_)
        :
        : "memory");
    const uint64_t masked = control_ & ~fpcr_trap_enables;
    __asm__ volatile("msr fpcr, %[masked]" : : [masked] "r"(masked) : "memory");
  }
  ~masked_floating_point() {
    __asm__ volatile(
        "msr fpcr, %[control]\n\t"
        "msr fpsr, %[status]"
        :
        : [control] "r"(control_), [status] "r"(status_)
        : "memory");
  }
  masked_floating_point(const masked_floating_point&) = delete;
  masked_floating_point& operator=(const masked_floating_point&) = delete;

 private:
  uint64_t control_;
  uint64_t status_;
};

// The ordinary conversion to single precision under the caller's rounding
// mode and flush-to-zero, with every trap disabled for that one instruction
// and the status flags put back; one piece of assembly, as on x86-64.
UWPINFO_INLINE float to_float_masked(double value) noexcept {
  float converted;
  uint64_t control;
  uint64_t status;
  uint64_t masked;
  __asm__ volatile(
      "mrs %[control], fpcr\n\t"
      "mrs %[status], fpsr\n\t"
      "and %[masked], %[control], %[keep]\n\t"
      "msr fpcr, %[masked]\n\t"
      "fcvt %s[converted], %d[value]\n\t"
      "msr fpcr, %[control]\n\t"
      "msr fpsr, %[status]"
      : [converted] "=w"(converted), [control] "=&r"(control), [status] "=&r"(status),
        [masked] "=&r"(masked)
      : [value] "w"(value), [keep] "r"(~fpcr_trap_enables));
  return converted;
}

#else
#error "uwpinfo's floating-point guard is written for x86-64 and AArch64"
#endif

}  // namespace uwpinfo::runtime
