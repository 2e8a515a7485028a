// The same four answers as a C++ developer gets them through the platform's
// own C++ projection (C++/WinRT, from the Windows SDK's cppwinrt folder), in
// the form such a developer would write against the same C interface: the
// projection's calls, its string conversion, and a copy into the caller's
// buffer, each exception caught at the boundary. The benchmark checks its
// answers against the library's before it times anything. Built only for the
// benchmark, in MSVC mode, against the stand-ins of projection_standins.h.
#include <stdint.h>
#include <string.h>

#include <winrt/windows.applicationmodel.h>
#include <winrt/windows.graphics.display.core.h>
#include <winrt/windows.storage.h>
#include <atomic>
#include <string>

#include "uwpinfo.h"

namespace {

using winrt::Windows::ApplicationModel::Package;
using winrt::Windows::Graphics::Display::Core::HdmiDisplayInformation;

// Whole or not at all, as the library's contract has it.
void copy_whole(const std::string& text, char* buffer) {
  if (text.size() < UWPINFO_PATH_BUFFER_SIZE) {
    memcpy(buffer, text.c_str(), text.size() + 1);
  } else {
    buffer[0] = '\0';
  }
}

std::atomic<uint64_t> cached_size;

// Out of the cached path, so that a filled cache costs its load and stores
// alone, as the library's does.
[[gnu::noinline]] uint64_t fill_size() noexcept {
  try {
    const auto mode = HdmiDisplayInformation::GetForCurrentView().GetCurrentDisplayMode();
    const uint64_t size =
        uint64_t{mode.ResolutionHeightInRawPixels()} << 32 | mode.ResolutionWidthInRawPixels();
    if (static_cast<uint32_t>(size) != 0) {
      cached_size.store(size, std::memory_order_release);
    }
    return size;
  } catch (...) {
    return 0;
  }
}

}  // namespace

extern "C" {

__declspec(dllexport) void projection_bundle_path(char* buffer) noexcept {
  try {
    copy_whole(winrt::to_string(Package::Current().InstalledPath()), buffer);
  } catch (...) {
  }
}

__declspec(dllexport) void projection_bundle_file_path(char* buffer,
                                                       const char* file_name) noexcept {
  try {
    std::string path = winrt::to_string(Package::Current().InstalledPath());
    if (file_name == nullptr) {
      buffer[0] = '\0';
      return;
    }
    path += '\\';
    path += file_name;
    copy_whole(path, buffer);
  } catch (...) {
  }
}

__declspec(dllexport) float projection_refresh_rate(void) noexcept {
  try {
    return static_cast<float>(
        HdmiDisplayInformation::GetForCurrentView().GetCurrentDisplayMode().RefreshRate());
  } catch (...) {
    return 0.0f;
  }
}

__declspec(dllexport) void projection_screen_size(uint32_t* width, uint32_t* height) noexcept {
  uint64_t size = cached_size.load(std::memory_order_acquire);
  if (size == 0) {
    size = fill_size();
    if (static_cast<uint32_t>(size) == 0) {
      return;
    }
  }
  *width = static_cast<uint32_t>(size);
  *height = static_cast<uint32_t>(size >> 32);
}

// The whole text the projection gives for the install path, also where it
// does not fit the library's buffer: its length, and as much of it as fits
// `capacity` bytes, for the benchmark's comparison.
__declspec(dllexport) size_t projection_install_path_text(char* text, size_t capacity) noexcept {
  try {
    const std::string path = winrt::to_string(Package::Current().InstalledPath());
    if (capacity > 0) {
      const size_t copied = path.size() < capacity ? path.size() : capacity - 1;
      memcpy(text, path.data(), copied);
      text[copied] = '\0';
    }
    return path.size();
  } catch (...) {
    return SIZE_MAX;
  }
}

}  // extern "C"
