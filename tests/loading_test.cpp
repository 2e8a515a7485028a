// What loading the library does to the host's process: nothing of the
// library's own runs at thread start or exit, and the loader sets up the
// image's hardening.
#include <windows.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "support/child_process.h"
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

// Runs the test case `test` in a fresh process of its own; returns its exit
// code.
DWORD run_child(const wchar_t* test, const wchar_t* variable) {
  return child_process(test, variable).exit_code();
}

// The image's cookie as the file holds it: the value the loader must replace.
uint64_t cookie_in_file(HMODULE module) {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(module, path, MAX_PATH);
  const uintptr_t rva =
      reinterpret_cast<uintptr_t>(cookie_of(module)) - reinterpret_cast<uintptr_t>(module);
  HANDLE file =
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  std::string image(GetFileSize(file, nullptr), '\0');
  DWORD read = 0;
  ReadFile(file, image.data(), static_cast<DWORD>(image.size()), &read, nullptr);
  CloseHandle(file);
  // The RVA's offset in the file, through the section that holds it.
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(image.data() + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if (rva >= section->VirtualAddress && rva < section->VirtualAddress + section->SizeOfRawData) {
      uint64_t value = 0;
      memcpy(&value, image.data() + section->PointerToRawData + (rva - section->VirtualAddress),
             sizeof value);
      return value;
    }
  }
  ADD_FAILURE() << "the cookie lies in no section's file data";
  return 0;
}

// The cookie folded into an exit code, as a child reports it: 28 bits under
// a tag that no exception code, nor any other exit of the child, carries.
constexpr DWORD cookie_tag = 0x10000000;
DWORD folded(uint64_t cookie) {
  return cookie_tag | (static_cast<DWORD>(cookie ^ (cookie >> 32)) & 0x0FFFFFFF);
}

// The loader replaces the image's cookie before any code of the image runs,
// in every process: each fresh child reports the value it found, and the
// parent checks that none is the file's value or zero.
TEST(Loading, CookieChild) {
  if (GetEnvironmentVariableW(L"UWPINFO_COOKIE_CHILD", nullptr, 0) == 0) {
    GTEST_SKIP() << "runs as a child of LoaderReplacesTheStackCookie";
  }
  // Loaded without being run: no code of the image, not even its entry
  // point, has run when the cookie is read.
  HMODULE image =
      LoadLibraryExW(library::image_name().c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (image == nullptr) {
    ExitProcess(2);
  }
  const uint64_t cookie = *cookie_of(image);
  ExitProcess(cookie == 0 || cookie == cookie_in_file(image) ? 2 : folded(cookie));
}

TEST(Loading, LoaderReplacesTheStackCookie) {
  library lib;
  ASSERT_NE(lib.module(), nullptr);
  const uint64_t default_cookie = cookie_in_file(lib.module());
  EXPECT_EQ(default_cookie, 0x00002B992DDFA232u) << "the image holds no default cookie";
  const uint64_t cookie = *cookie_of(lib.module());
  EXPECT_NE(cookie, default_cookie);
  EXPECT_NE(cookie, 0u);
  // Wine seeds its generator from the tick count and the process id, so two
  // children can draw the same value (about 1 pair in 20 here); five drawing
  // one value would mean the value is not drawn at all.
  constexpr int children = 5;
  DWORD reported[children];
  for (DWORD& code : reported) {
    code = run_child(L"Loading.CookieChild", L"UWPINFO_COOKIE_CHILD");
    EXPECT_NE(code, 2u) << "a child found the file's cookie, or zero";
    EXPECT_EQ(code & 0xF0000000, cookie_tag) << "a child ended with " << std::hex << code;
    EXPECT_NE(code, folded(default_cookie));
  }
  EXPECT_FALSE(std::all_of(reported, reported + children, [&](DWORD code) {
    return code == reported[0];
  })) << "five fresh processes got the same cookie";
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
