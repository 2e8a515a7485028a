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
