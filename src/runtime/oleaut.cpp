/*
 * Finds SysFreeString on demand through one shared `system_library`; a successful can_free_strings
 * leaves the address stored for the free_string calls that follow.
 */
#include "runtime/oleaut.h"

#include "runtime/system_library.h"

namespace uwpinfo::runtime::oleaut {
namespace {

// The position counts: free_function resolves index 0 of this table.
constexpr const char* entry_names[] = {"SysFreeString"};
constinit system_library oleaut_dll{L"oleaut32.dll", entry_names};

using sys_free_string = void(WINAPI*)(BSTR);

sys_free_string free_function() noexcept {
  return reinterpret_cast<sys_free_string>(oleaut_dll.resolve(0));
}

}  // namespace

bool can_free_strings() noexcept { return free_function() != nullptr; }

void free_string(BSTR string) noexcept {
  if (auto call = free_function()) {
    call(string);
  }
}

}  // namespace uwpinfo::runtime::oleaut
