// The stack protector's cookie and its failure routine, which MinGW-w64 would
// otherwise take from libssp and MSVC from its C runtime. The cookie starts at
// the value the Windows loader recognises as unset and replaces with a random
// one at load, as for any image built with /GS; the load configuration points
// the loader at it. The two toolchains' code generators name these
// differently: GCC's scheme compares in the frame and calls the failure
// routine, MSVC's hands the frame's copy to a check routine.
#include <stdint.h>

namespace {

// A corrupted stack frame: end the process at once, as /GS does, without
// unwinding through the corrupted frame or calling into the host.
// The code goes in the first argument register; the instruction is each
// architecture's fast-fail trap.
[[noreturn, gnu::always_inline]] inline void fail_fast() {
  constexpr unsigned int fast_fail_stack_cookie_check_failure = 2;
#if defined(__x86_64__) || defined(_M_X64)
  __asm__ volatile("int $0x29" : : "c"(fast_fail_stack_cookie_check_failure));
#else
  register uint64_t code __asm__("x0") = fast_fail_stack_cookie_check_failure;
  __asm__ volatile("brk #0xf003" : : "r"(code));
#endif
  __builtin_unreachable();
}

}  // namespace

extern "C" {

#if defined(__MINGW32__)

// Modified by the loader after mapping, before any of the library's code runs.
constinit uintptr_t __stack_chk_guard = 0x00002B992DDFA232;

[[noreturn]] void __stack_chk_fail() { fail_fast(); }

#else

// Modified by the loader after mapping, before any of the library's code runs.
constinit uintptr_t __security_cookie = 0x00002B992DDFA232;

void __security_check_cookie(uintptr_t frame_copy) {
  if (frame_copy != __security_cookie) [[unlikely]] {
    fail_fast();
  }
}

#endif

}  // extern "C"
