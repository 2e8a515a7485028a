// Runs from a folder that holds a planted combase.dll beside the program, with
// more planted DLLs in planted\cwd and planted\path, and no namespace DLLs of
// its own: the fallback's search may look beside the program and in the
// system folder only.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "support/library.h"
#include "support/path_buffer.h"
#include "support/scenario.h"

namespace {

std::wstring planted_loaded() {
  wchar_t path[MAX_PATH] = L"";
  GetEnvironmentVariableW(L"UWPINFO_PLANTED_DLL_LOADED", path, MAX_PATH);
  return path;
}

std::wstring program_folder() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder = path;
  return folder.substr(0, folder.find_last_of(L'\\'));
}

TEST(Planting, CombaseBesideTheHostIsNeverLoaded) {
  // Only meaningful while nothing has loaded combase yet.
  ASSERT_EQ(GetModuleHandleW(L"combase.dll"), nullptr);
  library lib;
  path_buffer path;
  lib.bundle_path(path.data());
  EXPECT_EQ(path.text(), default_install_path);
  EXPECT_EQ(planted_loaded(), L"");
  wchar_t used[MAX_PATH];
  ASSERT_NE(GetModuleFileNameW(GetModuleHandleW(L"combase.dll"), used, MAX_PATH), 0u);
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_EQ(_wcsnicmp(used, system, wcslen(system)), 0)
      << "combase.dll in use: " << testing::PrintToString(std::wstring(used));
}

// With the class unregistered, every export falls back to the namespace DLLs;
// the planted ones must stay unloaded, so every query fails with the host's
// memory untouched.
void expect_no_planted_library_answers() {
  sim_set_answers(SIM_PATH_REGISTERED, 0);
  library lib;
  path_buffer path;
  const path_buffer::contents before = path.snapshot();
  lib.bundle_path(path.data());
  lib.bundle_file_path(path.data(), "x");
  EXPECT_TRUE(path.unchanged_since(before));
  uint32_t width = 7;
  uint32_t height = 7;
  lib.screen_size(&width, &height);
  EXPECT_EQ(width, 7u);
  EXPECT_EQ(lib.refresh_rate(), 0.0f);

  EXPECT_EQ(planted_loaded(), L"") << testing::PrintToString(planted_loaded());
  for (const wchar_t* name :
       {L"Windows.ApplicationModel.dll", L"Windows.dll", L"Windows.Graphics.Display.Core.dll",
        L"Windows.Graphics.Display.dll", L"Windows.Graphics.dll"}) {
    EXPECT_EQ(GetModuleHandleW(name), nullptr) << testing::PrintToString(std::wstring(name));
  }
  wchar_t used[MAX_PATH];
  ASSERT_NE(GetModuleFileNameW(GetModuleHandleW(L"combase.dll"), used, MAX_PATH), 0u);
  EXPECT_EQ(std::wstring(used).find(program_folder()), std::wstring::npos)
      << testing::PrintToString(std::wstring(used));
}

TEST(Planting, CurrentFolderAndPathAreNeverSearched) {
  ASSERT_EQ(GetModuleHandleW(L"combase.dll"), nullptr);
  const std::wstring folder = program_folder();
  ASSERT_TRUE(SetCurrentDirectoryW((folder + L"\\cwd").c_str()));
  wchar_t old_path[32768];
  GetEnvironmentVariableW(L"PATH", old_path, 32768);
  SetEnvironmentVariableW(L"PATH", (folder + L"\\path;" + old_path).c_str());
  expect_no_planted_library_answers();
}

// LOAD_LIBRARY_SEARCH_DEFAULT_DIRS would take these folders.
TEST(Planting, FolderAddedWithAddDllDirectoryIsNeverSearched) {
  ASSERT_EQ(GetModuleHandleW(L"combase.dll"), nullptr);
  ASSERT_NE(AddDllDirectory((program_folder() + L"\\path").c_str()), nullptr);
  expect_no_planted_library_answers();
}

TEST(Planting, FolderSetWithSetDllDirectoryIsNeverSearched) {
  ASSERT_EQ(GetModuleHandleW(L"combase.dll"), nullptr);
  ASSERT_TRUE(SetDllDirectoryW((program_folder() + L"\\cwd").c_str()));
  expect_no_planted_library_answers();
}

}  // namespace
