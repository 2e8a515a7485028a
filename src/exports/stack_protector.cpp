// The stack protector's cookie and its failure routine, which MinGW-w64 would
// otherwise take from libssp. The cookie starts at the value the Windows
// loader recognises as unset and replaces with a random one at load, as for
// any image built with /GS; the load configuration points the loader at it.
#include <stdint.h>

extern "C" {

// Modified by the loader after mapping, before any of the library's code runs.
constinit uintptr_t __stack_chk_guard = 0x00002B992DDFA232;

// A corrupted stack frame: end the process at once, as /GS does, without
// unwinding through the corrupted frame or calling into the host.
[[noreturn]] void __stack_chk_fail() {
  constexpr unsigned int fast_fail_stack_cookie_check_failure = 2;
  __asm__ volatile("int $0x29" : : "c"(fast_fail_stack_cookie_check_failure));
  __builtin_unreachable();
}

}  // extern "C"
