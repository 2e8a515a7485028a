// The least work each export's behaviour allows, for the benchmark to hold
// the library against: the factory already in hand, the runtime requests the
// behaviour requires with their checks (a negative result, a missing object)
// and releases, one conversion straight into the caller's buffer and the
// copies; for a filled screen-size cache, one 64-bit load and two stores.
// Built with the library's own image settings.
#include <stdint.h>

#include "runtime/abi.h"
#include "runtime/library_loader.h"
#include "uwpinfo.h"

namespace {

using namespace uwpinfo::abi;

constexpr int path_bytes = UWPINFO_PATH_BUFFER_SIZE;

IPackageStatics* package_statics;
IHdmiDisplayInformationStatics* display_statics;
const wchar_t*(WINAPI* raw_buffer)(hstring, uint32_t*);
HRESULT(WINAPI* delete_string)(hstring);
// Read as the library reads its cache: one plain load, not folded away.
volatile uint64_t cached_size;

template <typename F>
F proc(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The requests of a path query and the conversion into the buffer; the
// package and the string stay for the caller to release. Returns the bytes
// converted (0 also for a text that does not fit), or -1: nothing to write.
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
  return WideCharToMultiByte(65001, 0, text, static_cast<int>(length), buffer, path_bytes - 1,
                             nullptr, nullptr);
}

void release_path(hstring path, IPackage* package) {
  delete_string(path);
  package->Release();
}

}  // namespace

extern "C" {

// Takes both factories once, as the library stores them.
__declspec(dllexport) int reference_init(void) {
  HMODULE combase =
      LoadLibraryExW(L"combase.dll", nullptr, uwpinfo::runtime::loader::search_system32);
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
  cached_size = uint64_t{3840} << 32 | 2160;
  return 1;
}

__declspec(dllexport) void reference_bundle_path(char* buffer) {
  IPackage* package = nullptr;
  hstring path = nullptr;
  const int used = convert_install_path(buffer, &package, &path);
  if (used < 0) {
    return;
  }
  buffer[used] = '\0';
  release_path(path, package);
}

__declspec(dllexport) void reference_bundle_file_path(char* buffer, const char* file_name) {
  IPackage* package = nullptr;
  hstring path = nullptr;
  int used = convert_install_path(buffer, &package, &path);
  if (used < 0) {
    return;
  }
  buffer[used++] = '\\';
  while (used < path_bytes && (buffer[used] = *file_name++) != '\0') {
    ++used;
  }
  if (used == path_bytes) {
    buffer[0] = '\0';
  }
  release_path(path, package);
}

__declspec(dllexport) float reference_refresh_rate(void) {
  IHdmiDisplayInformation* information = nullptr;
  if (display_statics->GetForCurrentView(&information) < 0 || information == nullptr) {
    return 0.0f;
  }
  IHdmiDisplayMode* mode = nullptr;
  double rate = 0.0;
  HRESULT read = information->GetCurrentDisplayMode(&mode);
  if (read >= 0 && mode != nullptr) {
    read = mode->get_RefreshRate(&rate);
    mode->Release();
  }
  information->Release();
  return read >= 0 ? static_cast<float>(rate) : 0.0f;
}

__declspec(dllexport) void reference_screen_size(uint32_t* width, uint32_t* height) {
  const uint64_t size = cached_size;
  *width = static_cast<uint32_t>(size >> 32);
  *height = static_cast<uint32_t>(size);
}

// The floor: an exported function that does nothing.
__declspec(dllexport) void empty_export(uint32_t*, uint32_t*) {}

}  // extern "C"
