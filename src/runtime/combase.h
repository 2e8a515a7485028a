// The runtime's entry points in combase.dll. combase is never imported: it is
// loaded at first use, from the system folder only, and stays loaded.
#pragma once

#include "runtime/abi.h"

namespace uwpinfo::runtime::combase {

// Each wrapper fails with the loader's result when combase.dll or the entry
// point cannot be found.
HRESULT get_activation_factory(abi::hstring class_name, const GUID& iid, void** factory) noexcept;
HRESULT increment_mta_usage() noexcept;
HRESULT create_string_reference(const wchar_t* text, uint32_t length, abi::hstring_header* header,
                                abi::hstring* string) noexcept;
const wchar_t* string_raw_buffer(abi::hstring string, uint32_t* length) noexcept;
void delete_string(abi::hstring string) noexcept;

// The thread's error information (IErrorInfo, or the runtime's richer report).
HRESULT get_error_info(::IUnknown** info) noexcept;
HRESULT set_error_info(::IUnknown* info) noexcept;
// Hands a failure to the runtime's error reporting, which makes it the
// thread's error information.
void originate_error(HRESULT code) noexcept;

}  // namespace uwpinfo::runtime::combase
