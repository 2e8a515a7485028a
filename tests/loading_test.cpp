// What loading the library does to the host's process: nothing of the
// library's own runs at thread start or exit, and the loader sets up the
// image's hardening.
#include <windows.h>

#include <stdint.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "support/library.h"
#include "support/path_buffer.h"
#include "support/scenario.h"
#include "support/threads.h"

namespace {

const std::string install_path = default_install_path;

// The loader's record of a module: whether it calls the module's entry point
// at thread start and exit (the LDR_NO_DLL_CALLS flag, set by
// DisableThreadLibraryCalls). The layout is the x64 LDR_DATA_TABLE_ENTRY's.
bool thread_notifications_off(HMODULE module) {
  // The thread's TEB holds the PEB at gs:0x60; the PEB its loader data at 0x18.
  const auto* peb = reinterpret_cast<const unsigned char*>(__readgsqword(0x60));
  const auto* loader = *reinterpret_cast<const unsigned char* const*>(peb + 0x18);
  const auto* head = reinterpret_cast<const LIST_ENTRY*>(loader + 0x20);  // in memory order
  for (const LIST_ENTRY* link = head->Flink; link != head; link = link->Flink) {
    const auto* entry = reinterpret_cast<const unsigned char*>(link) - 0x10;
    if (*reinterpret_cast<void* const*>(entry + 0x30) == module) {
      constexpr ULONG no_dll_calls = 0x00040000;
      return (*reinterpret_cast<const ULONG*>(entry + 0x68) & no_dll_calls) != 0;
    }
  }
  ADD_FAILURE() << "module not in the loader's list";
  return false;
}

// The loader refuses DisableThreadLibraryCalls for an image with static TLS,
// which would then be called at every thread start and exit. The library
// turned the notifications off itself; the host's own call on its handle must
// succeed too.
TEST(Loading, ThreadNotificationsCanBeTurnedOff) {
  library lib;
  ASSERT_NE(lib.module(), nullptr);
  EXPECT_TRUE(thread_notifications_off(lib.module()));
  EXPECT_TRUE(DisableThreadLibraryCalls(lib.module())) << "error " << GetLastError();
  // The check tells the two kinds apart: the simulated runtime is built with
  // MinGW's start-up code and its TLS callbacks.
  HMODULE with_tls = LoadLibraryW(L"uwpsim.dll");
  ASSERT_NE(with_tls, nullptr);
  EXPECT_FALSE(thread_notifications_off(with_tls));
  EXPECT_FALSE(DisableThreadLibraryCalls(with_tls));
  FreeLibrary(with_tls);
}

TEST(Loading, ThreadsStartedAndEndedAroundTheFirstCallsChangeNothing) {
  auto churn = [] { run_on_threads(8, [](int) {}); };
  churn();
  library lib;
  churn();
  for (int round = 0; round < 2; ++round) {
    path_buffer path;
    lib.bundle_path(path.data());
    EXPECT_EQ(path.text(), install_path);
    uint32_t width = 0;
    uint32_t height = 0;
    lib.screen_size(&width, &height);
    EXPECT_EQ(width, 3840u);
    EXPECT_EQ(height, 2160u);
    EXPECT_EQ(lib.refresh_rate(), 59.940059661865234f);
    // Threads that call the library and end, on a thread of their own each.
    run_on_threads(8, [&](int) {
      path_buffer own;
      lib.bundle_file_path(own.data(), "f");
      EXPECT_EQ(own.text(), install_path + "\\f");
    });
    churn();
  }
}

// The stack protector's cookie, where the load configuration points the
// loader at it.
uint64_t* cookie_of(HMODULE module) {
  auto* base = reinterpret_cast<unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG];
  EXPECT_GE(directory.Size, 0x60u);
  uint64_t cookie_address = 0;
  memcpy(&cookie_address, base + directory.VirtualAddress + 0x58, sizeof cookie_address);
  EXPECT_GT(cookie_address, reinterpret_cast<uintptr_t>(base));
  EXPECT_LT(cookie_address, reinterpret_cast<uintptr_t>(base) + nt->OptionalHeader.SizeOfImage);
  return reinterpret_cast<uint64_t*>(cookie_address);
}

// Runs this test program again with only `test` and `variable` set; returns
// its exit code.
DWORD run_child(const wchar_t* test, const wchar_t* variable) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line =
      L"\"" + std::wstring(self) + L"\" --gtest_catch_exceptions=0 --gtest_filter=" + test;
  SetEnvironmentVariableW(variable, L"1");
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child = {};
  DWORD code = 0xFFFFFFFF;
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &child)) {
    WaitForSingleObject(child.hProcess, 60000);
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
  }
  SetEnvironmentVariableW(variable, nullptr);
  return code;
}

// The loader replaces the cookie by a random value before any code of the
// image runs: neither the value it starts at nor zero, and another in every
// process (each child reports its own).
TEST(Loading, CookieChild) {
  if (GetEnvironmentVariableW(L"UWPINFO_COOKIE_CHILD", nullptr, 0) == 0) {
    GTEST_SKIP() << "runs as a child of LoaderRandomisesTheStackCookie";
  }
  library lib;
  const uint64_t cookie = *cookie_of(lib.module());
  // Reported as the exit code: the cookie's two halves folded into one.
  ExitProcess(static_cast<UINT>(cookie ^ (cookie >> 32)) | 1u);
}

TEST(Loading, LoaderRandomisesTheStackCookie) {
  library lib;
  ASSERT_NE(lib.module(), nullptr);
  const uint64_t cookie = *cookie_of(lib.module());
  EXPECT_NE(cookie, 0x00002B992DDFA232u);
  EXPECT_NE(cookie, 0u);
  const DWORD first = run_child(L"Loading.CookieChild", L"UWPINFO_COOKIE_CHILD");
  const DWORD second = run_child(L"Loading.CookieChild", L"UWPINFO_COOKIE_CHILD");
  const DWORD unset = static_cast<DWORD>(0x00002B992DDFA232u ^ (0x00002B992DDFA232u >> 32)) | 1u;
  EXPECT_NE(first, unset);
  EXPECT_NE(first, second) << "two fresh processes got the same cookie";
}

// A corrupted frame ends the process at once: the cookie is changed while a
// protected frame of the library (the namespace libraries' search, whose
// name buffer is on the stack) waits in a request, and the frame's check
// then fails. No handler of the child's runs, and nothing after the call.
TEST(Loading, FailingCookieCheckChild) {
  if (GetEnvironmentVariableW(L"UWPINFO_FAILFAST_CHILD", nullptr, 0) == 0) {
    GTEST_SKIP() << "runs as a child of FailingCookieCheckEndsTheProcess";
  }
  library lib;
  uint64_t* cookie = cookie_of(lib.module());
  sim_set_answers(SIM_PATH_REGISTERED, 0);  // the namespace libraries are asked
  run_on_threads(2, [&](int i) {
    if (i == 0) {
      sim_hold_next_on_this_thread(SIM_STEP_PACKAGE_FACTORY);
      path_buffer path;
      lib.bundle_path(path.data());
      ExitProcess(3);  // never reached: the check ends the process first
    } else {
      if (sim_wait_until_held()) {
        *cookie ^= 0x5A5A5A5A5A5A;
      }
      sim_release_held();
    }
  });
  ExitProcess(4);
}

TEST(Loading, FailingCookieCheckEndsTheProcess) {
  constexpr DWORD stack_buffer_overrun = 0xC0000409;
  EXPECT_EQ(run_child(L"Loading.FailingCookieCheckChild", L"UWPINFO_FAILFAST_CHILD"),
            stack_buffer_overrun);
}

}  // namespace
