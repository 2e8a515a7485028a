// The loader's LoadLibraryExW and its search flags. The app umbrella library
// exports LoadLibraryExW (api-ms-win-core-libraryloader-l1-2-0) and an app
// may call it, but MinGW-w64's headers declare it, and these flags, for the
// desktop partition only.
#pragma once

#include <windows.h>

#if !WINAPI_FAMILY_PARTITION(WINAPI_PARTITION_DESKTOP)
extern "C" __declspec(dllimport) HMODULE WINAPI
    LoadLibraryExW(LPCWSTR file_name, HANDLE reserved, DWORD flags);
#endif

namespace uwpinfo::runtime::loader {

inline constexpr DWORD search_application_dir = 0x200;  // LOAD_LIBRARY_SEARCH_APPLICATION_DIR
inline constexpr DWORD search_system32 = 0x800;         // LOAD_LIBRARY_SEARCH_SYSTEM32

}  // namespace uwpinfo::runtime::loader

namespace uwpinfo::runtime {

// A module loaded by the library: one loader reference, freed exactly once
// unless it is released to be kept.
class loaded_library {
 public:
  explicit loaded_library(HMODULE module) noexcept : module_(module) {}
  loaded_library(const loaded_library&) = delete;
  loaded_library& operator=(const loaded_library&) = delete;
  ~loaded_library() {
    if (module_ != nullptr) {
      FreeLibrary(module_);
    }
  }

  HMODULE get() const noexcept { return module_; }
  explicit operator bool() const noexcept { return module_ != nullptr; }
  // Hands the reference over; the holder then frees nothing.
  HMODULE release() noexcept {
    HMODULE module = module_;
    module_ = nullptr;
    return module;
  }

 private:
  HMODULE module_;
};

}  // namespace uwpinfo::runtime
