// The four exports of one side of a comparison (the library, its least work,
// the projection's peer), and the install paths the checks run.
#pragma once

#include <windows.h>

#include <stdint.h>
#include <stdio.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "sim_control.h"
#include "uwpinfo.h"

template <typename F>
F find(HMODULE module, const char* name) {
  auto address = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  if (address == nullptr) {
    fprintf(stderr, "bench: %s not found\n", name);
    ExitProcess(2);
  }
  return address;
}

struct exports {
  decltype(&uwp_GetBundlePath) bundle_path;
  decltype(&uwp_GetBundleFilePath) bundle_file_path;
  decltype(&uwp_GetRefreshRate) refresh_rate;
  decltype(&uwp_GetScreenSize) screen_size;
};

// The exports of `module` named `prefix` and each export's own part:
// "uwp_Get" for the library, "reference_" or "projection_" for the others.
inline exports exports_of(HMODULE module, const char* bundle_path, const char* bundle_file_path,
                          const char* refresh_rate, const char* screen_size) {
  return {find<decltype(&uwp_GetBundlePath)>(module, bundle_path),
          find<decltype(&uwp_GetBundleFilePath)>(module, bundle_file_path),
          find<decltype(&uwp_GetRefreshRate)>(module, refresh_rate),
          find<decltype(&uwp_GetScreenSize)>(module, screen_size)};
}
inline exports library_exports(HMODULE module) {
  return exports_of(module, "uwp_GetBundlePath", "uwp_GetBundleFilePath", "uwp_GetRefreshRate",
                    "uwp_GetScreenSize");
}
inline exports reference_exports(HMODULE module) {
  return exports_of(module, "reference_bundle_path", "reference_bundle_file_path",
                    "reference_refresh_rate", "reference_screen_size");
}
inline exports projection_exports(HMODULE module) {
  return exports_of(module, "projection_bundle_path", "projection_bundle_file_path",
                    "projection_refresh_rate", "projection_screen_size");
}

// The install path from now on, on the uncounted platform.
inline void use_install_path(const std::u16string& path) {
  sim_set_install_path(reinterpret_cast<const wchar_t*>(path.data()),
                       static_cast<uint32_t>(path.size()));
  sim_set_uncounted();
}

// The install paths both checks run: short and long, over the bound in
// units and in bytes, and 200-unit paths with a zero at each of `zeros`.
inline std::vector<std::u16string> checked_install_paths(std::initializer_list<size_t> zeros) {
  std::vector<std::u16string> paths = {u"C",
                                       u"C:\\Apps\\Game",
                                       std::u16string(16, u'a'),
                                       std::u16string(64, u'b'),
                                       std::u16string(341, u'\u20AC'),
                                       std::u16string(342, u'\u20AC'),
                                       std::u16string(1023, u'c'),
                                       std::u16string(1024, u'c'),
                                       std::u16string(5000, u'd')};
  for (size_t zero_at : zeros) {
    std::u16string with_zero(200, u'e');
    with_zero[zero_at] = 0;
    paths.push_back(with_zero);
  }
  return paths;
}

// The default scenario's install path (68 units) and the file name of the
// ordinary rows.
inline const wchar_t* const default_install_path =
    L"C:\\Program Files\\WindowsApps\\Contoso.Game_1.0.0.0_x64__8wekyb3d8bbwe";
inline constexpr uint32_t default_install_path_units = 68;
inline const char* const default_file_name = "Assets\\logo.png";
