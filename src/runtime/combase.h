// The runtime's entry points in combase.dll, each wrapper named as the entry
// it calls, without its Ro, Co or Windows prefix. combase is never imported:
// it is loaded at first use, from the system folder only, and stays loaded.
#pragma once

#include "runtime/abi.h"

namespace uwpinfo::runtime::combase {

// These fail with the loader's result (E_FAIL when it gives none) when
// combase.dll or the entry point cannot be found.
HRESULT get_activation_factory(abi::hstring class_name, const GUID& iid, void** factory) noexcept;
HRESULT increment_mta_usage() noexcept;
HRESULT create_string_reference(const wchar_t* text, uint32_t length, abi::hstring_header* header,
                                abi::hstring* string) noexcept;
// The thread's error information (IErrorInfo, or the runtime's richer report).
HRESULT get_error_info(::IUnknown** info) noexcept;
HRESULT set_error_info(::IUnknown* info) noexcept;

// These return nothing to fail with. A string exists only once combase has
// been found, so the first two always reach it; without combase the text
// reads as empty.
const wchar_t* get_string_raw_buffer(abi::hstring string, uint32_t* length) noexcept;
void delete_string(abi::hstring string) noexcept;
// Hands a failure to the runtime's error reporting, which makes it the
// thread's error information; nothing happens without combase.
void originate_language_exception(HRESULT code) noexcept;

}  // namespace uwpinfo::runtime::combase
