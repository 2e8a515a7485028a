// The library under test, loaded at run time so that a test can unload it
// and load it afresh.
#pragma once

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "uwpinfo.h"

class library {
 public:
  library() { load(); }
  ~library() { unload(); }
  library(const library&) = delete;
  library& operator=(const library&) = delete;

  // The image under test: UWPINFO_IMAGE names it by path (the suite runs
  // once per toolchain's image), else the uwpinfo.dll beside the program.
  static std::wstring image_name() {
    wchar_t image[MAX_PATH] = L"uwpinfo.dll";
    const DWORD length = GetEnvironmentVariableW(L"UWPINFO_IMAGE", image, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
      return L"uwpinfo.dll";
    }
    return image;
  }

  void load() {
    module_ = LoadLibraryW(image_name().c_str());
    if (module_ == nullptr) {
      ADD_FAILURE() << "the image under test did not load: error " << GetLastError();
      return;
    }
    bundle_path = find<decltype(bundle_path)>("uwp_GetBundlePath");
    bundle_file_path = find<decltype(bundle_file_path)>("uwp_GetBundleFilePath");
    refresh_rate = find<decltype(refresh_rate)>("uwp_GetRefreshRate");
    screen_size = find<decltype(screen_size)>("uwp_GetScreenSize");
  }
  void unload() {
    if (module_ != nullptr) {
      FreeLibrary(module_);
      module_ = nullptr;
    }
  }
  HMODULE module() const { return module_; }

  decltype(&uwp_GetBundlePath) bundle_path = nullptr;
  decltype(&uwp_GetBundleFilePath) bundle_file_path = nullptr;
  decltype(&uwp_GetRefreshRate) refresh_rate = nullptr;
  decltype(&uwp_GetScreenSize) screen_size = nullptr;

 private:
  template <typename F>
  F find(const char* name) {
    auto address = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    if (address == nullptr) {
      ADD_FAILURE() << name << " is not exported";
    }
    return address;
  }

  HMODULE module_ = nullptr;
};
