// Observes the reports the library makes through combase's
// RoOriginateLanguageException, which Wine implements as a stub that leaves
// nothing to see: the function's own code in the loaded combase is redirected
// to a recorder, before the library's first call, so that the library calls
// it as it would call the real one. As Windows does, the recorder makes its
// report the thread's error information: a plain IErrorInfo of its own, or,
// once `leave_restricted` is set, a report of the runtime's richer kind that
// carries the code, as Windows' own are.
#pragma once

#include <oleauto.h>
#include <windows.h>

#include <string.h>

#include <gtest/gtest.h>

#include "sim_control.h"

namespace originate_recorder {

inline volatile LONG reports = 0;
inline volatile HRESULT last_code = 0;
inline volatile bool leave_restricted = false;

inline constexpr wchar_t description[] = L"originated (test recorder)";

inline BOOL WINAPI record(HRESULT code, void* /*message*/, IUnknown* /*language_exception*/) {
  InterlockedIncrement(&reports);
  last_code = code;
  // The real function's own work may change the thread's last-error value.
  SetLastError(ERROR_NOT_FOUND);
  if (leave_restricted) {
    sim_leave_report(code, description);
    return TRUE;
  }
  ICreateErrorInfo* create = nullptr;
  if (CreateErrorInfo(&create) >= 0) {
    create->SetDescription(const_cast<LPOLESTR>(description));
    IErrorInfo* info = nullptr;
    if (create->QueryInterface(__uuidof(IErrorInfo), reinterpret_cast<void**>(&info)) >= 0) {
      SetErrorInfo(0, info);
      info->Release();
    }
    create->Release();
  }
  return TRUE;
}

// Writes "mov rax, record; jmp rax" over the start of the loaded function.
inline void install() {
  HMODULE combase = LoadLibraryW(L"combase.dll");
  ASSERT_NE(combase, nullptr);
  auto* target = reinterpret_cast<unsigned char*>(
      reinterpret_cast<void*>(GetProcAddress(combase, "RoOriginateLanguageException")));
  ASSERT_NE(target, nullptr);
  unsigned char jump[12] = {0x48, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xE0};
  const void* destination = reinterpret_cast<const void*>(&record);
  memcpy(jump + 2, &destination, sizeof destination);
  DWORD protection = 0;
  ASSERT_TRUE(VirtualProtect(target, sizeof jump, PAGE_EXECUTE_READWRITE, &protection));
  memcpy(target, jump, sizeof jump);
  VirtualProtect(target, sizeof jump, protection, &protection);
  FlushInstructionCache(GetCurrentProcess(), target, sizeof jump);
}

// What the thread holds, taken from it: nullptr when nothing. Whether it is
// one of the recorder's is told by its description.
inline bool is_recorders(IErrorInfo* info) {
  BSTR description = nullptr;
  const bool recorders = info != nullptr && info->GetDescription(&description) >= 0 &&
                         description != nullptr &&
                         wcscmp(description, originate_recorder::description) == 0;
  SysFreeString(description);
  return recorders;
}

}  // namespace originate_recorder
