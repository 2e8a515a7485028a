/*
 * Forwards calls to combase.dll through entry points found by name at run time. An `entry` value
 * is an index into `entry_names`; the one shared `system_library` resolves it to an address, and
 * each wrapper casts that to the export's signature. When the lookup gives null, the wrappers that
 * return an HRESULT turn the thread's last error into a failure, and the others return an empty
 * text or do nothing.
 */
#include "runtime/combase.h"

#include <stddef.h>

#include "runtime/system_library.h"

namespace uwpinfo::runtime::combase {
namespace {

// combase's entry points, each named as it is exported.
enum class entry : size_t {
  // The order must match `entry_names`: with two swapped, a wrapper would call one export through
  // another's signature.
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

// The size comes from `entry::count`, so a name left out still compiles and leaves a null pointer
// at the end.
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

static_assert(entry_count <= system_library::max_entries);
constinit system_library combase_dll{L"combase.dll", entry_names};

template <typename Function>
Function lookup(entry which) noexcept {
  return reinterpret_cast<Function>(combase_dll.resolve(static_cast<size_t>(which)));
}

HRESULT last_error_result() noexcept {
  const DWORD code = GetLastError();
  // Code 0 would map to S_OK and report success for a call never made, hence E_FAIL. Code 126
  // gives 0x8007007E.
  return code == 0 ? E_FAIL : HRESULT_FROM_WIN32(code);
}

}  // namespace

HRESULT get_activation_factory(abi::hstring class_name, const GUID& iid, void** factory) noexcept {
  using function = HRESULT(WINAPI*)(abi::hstring, const GUID&, void**);
  auto call = lookup<function>(entry::RoGetActivationFactory);
  // A failed lookup leaves `*factory` unwritten, so the caller must set it to null beforehand, as
  // `com_ptr::take` does.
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
  // GetErrorInfo also takes the report off the thread; a caller that wants it to stay must hand it
  // back through `set_error_info`.
  auto call = lookup<function>(entry::GetErrorInfo);
  return call != nullptr ? call(0, info) : last_error_result();
}

HRESULT set_error_info(::IUnknown* info) noexcept {
  using function = HRESULT(WINAPI*)(ULONG, ::IUnknown*);
  auto call = lookup<function>(entry::SetErrorInfo);
  // A null `info` clears the thread's report.
  return call != nullptr ? call(0, info) : last_error_result();
}

void originate_language_exception(HRESULT code) noexcept {
  using function = BOOL(WINAPI*)(HRESULT, abi::hstring, ::IUnknown*);
  if (auto call = lookup<function>(entry::RoOriginateLanguageException)) {
    call(code, nullptr, nullptr);
  }
}

}  // namespace uwpinfo::runtime::combase
