// Runs from a folder that also holds a planted combase.dll.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "support/library.h"
#include "support/path_buffer.h"

namespace {

TEST(Planting, CombaseBesideTheHostIsNeverLoaded) {
  // Only meaningful while nothing has loaded combase yet.
  ASSERT_EQ(GetModuleHandleW(L"combase.dll"), nullptr);
  library lib;
  path_buffer path;
  lib.bundle_path(path.data());
  EXPECT_EQ(path.text(), "C:\\Program Files\\WindowsApps\\Contoso.Game_1.0.0.0_x64__8wekyb3d8bbwe");
  EXPECT_EQ(GetEnvironmentVariableW(L"UWPINFO_PLANTED_DLL_LOADED", nullptr, 0), 0u);
  wchar_t used[MAX_PATH];
  ASSERT_NE(GetModuleFileNameW(GetModuleHandleW(L"combase.dll"), used, MAX_PATH), 0u);
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_EQ(_wcsnicmp(used, system, wcslen(system)), 0)
      << "combase.dll in use: " << testing::PrintToString(std::wstring(used));
}

}  // namespace
