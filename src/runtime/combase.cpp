#include "runtime/combase.h"

#include <stddef.h>
#include <atomic>

#include "runtime/library_loader.h"

namespace uwpinfo::runtime::combase {
namespace {

// combase's entry points, each named as it is exported.
enum class entry : size_t {
  RoGetActivationFactory,
  CoIncrementMTAUsage,
  WindowsCreateStringReference,
  WindowsGetStringRawBuffer,
  WindowsDeleteString,
  GetErrorInfo,
  SetErrorInfo,
  RoOriginateLanguageException,
  count,
};
constexpr size_t entry_count = static_cast<size_t>(entry::count);

constexpr const char* entry_names[entry_count] = {
    "RoGetActivationFactory",
    "CoIncrementMTAUsage",
    "WindowsCreateStringReference",
    "WindowsGetStringRawBuffer",
    "WindowsDeleteString",
    "GetErrorInfo",
    "SetErrorInfo",
    "RoOriginateLanguageException",
};

constinit std::atomic<HMODULE> module_handle{nullptr};
constinit std::atomic<void*> entries[entry_count]{};

HMODULE module() noexcept {
  if (HMODULE loaded = module_handle.load(std::memory_order_acquire)) {
    return loaded;
  }
  // A combase.dll beside the host or in the current folder must never stand
  // in for the system's.
  HMODULE loaded = LoadLibraryExW(L"combase.dll", nullptr, loader::search_system32);
  if (loaded == nullptr) {
    return nullptr;
  }
  HMODULE expected = nullptr;
  if (!module_handle.compare_exchange_strong(expected, loaded, std::memory_order_acq_rel)) {
    FreeLibrary(loaded);
    return expected;
  }
  return loaded;
}

// Racing resolvers store the same address, so a plain store is enough.
void* resolve(entry which) noexcept {
  const size_t index = static_cast<size_t>(which);
  if (void* address = entries[index].load(std::memory_order_acquire)) {
    return address;
  }
  HMODULE loaded = module();
  if (loaded == nullptr) {
    return nullptr;
  }
  void* address = reinterpret_cast<void*>(GetProcAddress(loaded, entry_names[index]));
  if (address != nullptr) {
    entries[index].store(address, std::memory_order_release);
  }
  return address;
}

template <typename Function>
Function lookup(entry which) noexcept {
  return reinterpret_cast<Function>(resolve(which));
}

HRESULT last_error_result() noexcept {
  const DWORD code = GetLastError();
  return code == 0 ? E_FAIL : HRESULT_FROM_WIN32(code);
}

}  // namespace

HRESULT get_activation_factory(abi::hstring class_name, const GUID& iid, void** factory) noexcept {
  using function = HRESULT(WINAPI*)(abi::hstring, const GUID&, void**);
  auto call = lookup<function>(entry::RoGetActivationFactory);
  return call != nullptr ? call(class_name, iid, factory) : last_error_result();
}

HRESULT increment_mta_usage() noexcept {
  using function = HRESULT(WINAPI*)(void**);
  auto call = lookup<function>(entry::CoIncrementMTAUsage);
  // The cookie is dropped on purpose: the apartment is kept for good.
  void* cookie = nullptr;
  return call != nullptr ? call(&cookie) : last_error_result();
}

HRESULT create_string_reference(const wchar_t* text, uint32_t length, abi::hstring_header* header,
                                abi::hstring* string) noexcept {
  using function = HRESULT(WINAPI*)(const wchar_t*, uint32_t, abi::hstring_header*, abi::hstring*);
  auto call = lookup<function>(entry::WindowsCreateStringReference);
  return call != nullptr ? call(text, length, header, string) : last_error_result();
}

const wchar_t* get_string_raw_buffer(abi::hstring string, uint32_t* length) noexcept {
  using function = const wchar_t*(WINAPI*)(abi::hstring, uint32_t*);
  auto call = lookup<function>(entry::WindowsGetStringRawBuffer);
  if (call == nullptr) {
    *length = 0;
    return L"";
  }
  return call(string, length);
}

void delete_string(abi::hstring string) noexcept {
  using function = HRESULT(WINAPI*)(abi::hstring);
  // A string exists only if combase was loaded, so the lookup cannot fail here.
  if (auto call = lookup<function>(entry::WindowsDeleteString)) {
    call(string);
  }
}

HRESULT get_error_info(::IUnknown** info) noexcept {
  using function = HRESULT(WINAPI*)(ULONG, ::IUnknown**);
  *info = nullptr;
  auto call = lookup<function>(entry::GetErrorInfo);
  return call != nullptr ? call(0, info) : last_error_result();
}

HRESULT set_error_info(::IUnknown* info) noexcept {
  using function = HRESULT(WINAPI*)(ULONG, ::IUnknown*);
  auto call = lookup<function>(entry::SetErrorInfo);
  return call != nullptr ? call(0, info) : last_error_result();
}

void originate_language_exception(HRESULT code) noexcept {
  using function = BOOL(WINAPI*)(HRESULT, abi::hstring, ::IUnknown*);
  if (auto call = lookup<function>(entry::RoOriginateLanguageException)) {
    call(code, nullptr, nullptr);
  }
}

}  // namespace uwpinfo::runtime::combase
