// The one entry point of oleaut32.dll the library needs, named without its
// Sys prefix: freeing the BSTRs that a runtime report hands out. Reports are
// read only on a failure's way out, so oleaut32 is loaded, from the system
// folder only, at the first report read and stays loaded.
#pragma once

#include <windows.h>
#include <wtypes.h>

namespace uwpinfo::runtime::oleaut {

// Whether oleaut32's SysFreeString can be reached. Ask before taking any
// BSTR: without it, one handed out could never be freed.
bool can_free_strings() noexcept;
void free_string(BSTR string) noexcept;

}  // namespace uwpinfo::runtime::oleaut
