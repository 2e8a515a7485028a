// The host's floating-point environment (MXCSR), kept as the host left it
// across the library's calls into the platform.
#pragma once

#include <stdint.h>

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

}  // namespace uwpinfo::runtime
