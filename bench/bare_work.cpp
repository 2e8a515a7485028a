// The bare cost of each export's work, for the benchmark to hold the library
// against: the factory already in hand, the same virtual calls and releases,
// the same conversion and formatting, and nothing else. Built with the
// library's compiler, flags and C runtime.
#include <stdint.h>
#include <stdlib.h>

#include "runtime/abi.h"

namespace {

using namespace uwpinfo::abi;

IPackageStatics* package_statics;
IHdmiDisplayInformationStatics* display_statics;
const wchar_t*(WINAPI* raw_buffer)(hstring, uint32_t*);
HRESULT(WINAPI* delete_string)(hstring);
uint32_t cached_width;
uint32_t cached_height;

template <typename F>
F proc(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The requests of a path query with their checks, and the one conversion
// straight into the buffer; the package and the string stay for the caller to
// release. Returns the bytes converted, or -1 (nothing to write).
int convert_install_path(char* buffer, IPackage** package, hstring* path) {
  if (package_statics->get_Current(package) < 0 || *package == nullptr) {
    return -1;
  }
  IPackage8* package8 = nullptr;
  if ((*package)->QueryInterface(iid_IPackage8, reinterpret_cast<void**>(&package8)) < 0 ||
      package8 == nullptr) {
    (*package)->Release();
    return -1;
  }
  const HRESULT read = package8->get_InstalledPath(path);
  package8->Release();
  if (read < 0) {
    (*package)->Release();
    return -1;
  }
  uint32_t length = 0;
  const wchar_t* text = raw_buffer(*path, &length);
  return WideCharToMultiByte(65001, 0, text, static_cast<int>(length), buffer, 1023, nullptr,
                             nullptr);
}

void release_path(hstring path, IPackage* package) {
  delete_string(path);
  package->Release();
}

}  // namespace

extern "C" {

// Takes both factories once, as the library stores them.
__declspec(dllexport) int bare_init(void) {
  HMODULE combase = LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  auto get_factory =
      proc<HRESULT(WINAPI*)(hstring, const GUID&, void**)>(combase, "RoGetActivationFactory");
  auto reference = proc<HRESULT(WINAPI*)(const wchar_t*, uint32_t, hstring_header*, hstring*)>(
      combase, "WindowsCreateStringReference");
  auto mta = proc<HRESULT(WINAPI*)(void**)>(combase, "CoIncrementMTAUsage");
  raw_buffer = proc<decltype(raw_buffer)>(combase, "WindowsGetStringRawBuffer");
  delete_string = proc<decltype(delete_string)>(combase, "WindowsDeleteString");
  void* cookie = nullptr;
  mta(&cookie);
  hstring_header header;
  hstring name = nullptr;
  static const wchar_t package_class[] = L"Windows.ApplicationModel.Package";
  static const wchar_t display_class[] = L"Windows.Graphics.Display.Core.HdmiDisplayInformation";
  reference(package_class, sizeof package_class / 2 - 1, &header, &name);
  if (get_factory(name, iid_IPackageStatics, reinterpret_cast<void**>(&package_statics)) < 0) {
    return 0;
  }
  reference(display_class, sizeof display_class / 2 - 1, &header, &name);
  if (get_factory(name, iid_IHdmiDisplayInformationStatics,
                  reinterpret_cast<void**>(&display_statics)) < 0) {
    return 0;
  }
  cached_width = 3840;
  cached_height = 2160;
  return 1;
}

__declspec(dllexport) void bare_bundle_path(char* buffer) {
  IPackage* package = nullptr;
  hstring path = nullptr;
  const int used = convert_install_path(buffer, &package, &path);
  if (used < 0) {
    return;
  }
  buffer[used] = '\0';
  release_path(path, package);
}

__declspec(dllexport) void bare_bundle_file_path(char* buffer, const char* file_name) {
  IPackage* package = nullptr;
  hstring path = nullptr;
  int used = convert_install_path(buffer, &package, &path);
  if (used < 0) {
    return;
  }
  buffer[used++] = '\\';
  while (used < 1024 && (buffer[used] = *file_name++) != '\0') {
    ++used;
  }
  if (used == 1024) {
    buffer[0] = '\0';
  }
  release_path(path, package);
}

__declspec(dllexport) float bare_refresh_rate(void) {
  IHdmiDisplayInformation* information = nullptr;
  if (display_statics->GetForCurrentView(&information) < 0) {
    return 0.0f;
  }
  IHdmiDisplayMode* mode = nullptr;
  double rate = 0.0;
  if (information->GetCurrentDisplayMode(&mode) >= 0) {
    mode->get_RefreshRate(&rate);
    mode->Release();
  }
  information->Release();
  return static_cast<float>(rate);
}

// A filled screen-size cache: read two values, write them.
__declspec(dllexport) void bare_screen_size(uint32_t* width, uint32_t* height) {
  *width = cached_width;
  *height = cached_height;
}

// The floor: an exported function that does nothing.
__declspec(dllexport) void empty_export(uint32_t*, uint32_t*) {}

// One allocation of the conversion buffer's size and its release.
__declspec(dllexport) void heap_round_trip(size_t size) {
  void* block = malloc(size);
  *static_cast<volatile char*>(block) = 0;
  free(block);
}

}  // extern "C"
