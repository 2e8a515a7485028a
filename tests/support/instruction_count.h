// The instructions one call runs, counted by single-stepping the calling
// thread from the function's first instruction to its return: deterministic
// where a time is not, and blind to nothing the call does on its thread
// (the runtime's work, the system's, a lookup made again at every call).
#pragma once

#include <windows.h>

#include <stdint.h>

struct instruction_count {
  uint64_t all = 0;  // on the thread, from the entry to the return
  uint64_t own = 0;  // of those, the ones inside the image `own` names
};

namespace instruction_stepping {

struct state {
  DWORD thread = 0;
  uintptr_t entry = 0;
  uintptr_t own_begin = 0;
  uintptr_t own_end = 0;
  uintptr_t return_to = 0;  // once entered
  uintptr_t return_rsp = 0;
  uintptr_t previous = 0;  // the instruction that has just run
  bool done = false;
  instruction_count counted;
};
inline state* stepping = nullptr;

inline LONG CALLBACK step(EXCEPTION_POINTERS* exception) {
  state* s = stepping;
  if (exception->ExceptionRecord->ExceptionCode != EXCEPTION_SINGLE_STEP || s == nullptr ||
      GetCurrentThreadId() != s->thread) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  CONTEXT* context = exception->ContextRecord;
  const uintptr_t at = context->Rip;
  if (s->done) {
    context->EFlags &= ~0x100u;
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  if (s->return_to == 0) {
    if (at == s->entry) {
      s->return_to = *reinterpret_cast<const uintptr_t*>(context->Rsp);
      s->return_rsp = context->Rsp + 8;
    }
  } else {
    ++s->counted.all;
    if (s->previous >= s->own_begin && s->previous < s->own_end) {
      ++s->counted.own;
    }
    if (at == s->return_to && context->Rsp == s->return_rsp) {
      s->done = true;
      context->EFlags &= ~0x100u;
      return EXCEPTION_CONTINUE_EXECUTION;
    }
  }
  s->previous = at;
  context->EFlags |= 0x100u;
  return EXCEPTION_CONTINUE_EXECUTION;
}

[[gnu::noinline]] inline void trap_from_here() {
  __asm__ volatile("pushfq\n\torq $0x100, (%%rsp)\n\tpopfq" ::: "memory", "cc");
}

}  // namespace instruction_stepping

// The instructions of one call of `function` that `call` makes (it calls
// `function` once, as its caller would), single-stepped; those inside the
// image `own` counted apart. Zero when the call never reached `function`.
template <typename Call>
instruction_count count_instructions(const void* function, HMODULE own, const Call& call) {
  using namespace instruction_stepping;
  state s;
  s.thread = GetCurrentThreadId();
  s.entry = reinterpret_cast<uintptr_t>(function);
  const auto* image = reinterpret_cast<const unsigned char*>(own);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      image + reinterpret_cast<const IMAGE_DOS_HEADER*>(image)->e_lfanew);
  s.own_begin = reinterpret_cast<uintptr_t>(image);
  s.own_end = s.own_begin + nt->OptionalHeader.SizeOfImage;
  PVOID handler = AddVectoredExceptionHandler(1, step);
  stepping = &s;
  trap_from_here();
  call();
  s.done = true;
  // A last instruction, for the handler to clear the flag on, should the
  // call not have returned where it was expected to.
  __asm__ volatile("nop" ::: "memory");
  stepping = nullptr;
  RemoveVectoredExceptionHandler(handler);
  return s.return_to != 0 ? s.counted : instruction_count{};
}
