// The host's floating-point environment (MXCSR), kept as the host left it
// across the library's calls into the platform and its own conversion.
#pragma once

#include <stdint.h>

#include "runtime/compiler.h"

namespace uwpinfo::runtime {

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

}  // namespace uwpinfo::runtime
