// The error that ends a query: the failing runtime result, and whether the
// failure's report was left on the thread. Errors travel as plain return
// values (the library is built without C++ exceptions, whose runtime support
// would leave memory behind at every unload), small enough to stay in
// registers, so that a call that succeeds pays nothing for them.
#pragma once

#include <stdint.h>

#include "runtime/abi.h"
#include "runtime/compiler.h"

namespace uwpinfo::runtime {

class [[nodiscard]] error {
 public:
  // No error.
  constexpr error() noexcept = default;

  // A failing runtime result. The runtime's own report on the thread stands,
  // or else the failure is reported to the runtime's error reporting (not
  // for 0x8007000E, out of memory); either report stays on the thread until
  // discard().
  UWPINFO_COLD static error from_result(HRESULT code) noexcept;
  // A request succeeded and gave no object.
  UWPINFO_COLD static error missing_object() noexcept;

  // True when there is an error.
  explicit operator bool() const noexcept { return code_ < 0; }

  // Where the error is swallowed: takes the report it left from the thread
  // and releases it, so that the thread holds none of the library's making.
  void discard() const noexcept {
    if (reported_) [[unlikely]] {
      discard_report();
    }
  }

 private:
  constexpr error(HRESULT code, bool reported) noexcept : code_(code), reported_(reported) {}
  UWPINFO_COLD static void discard_report() noexcept;

  // Kept for a debugger's eyes; only its sign is read.
  HRESULT code_ = 0;
  bool reported_ = false;
};

// Tests a runtime result right where the call returned.
UWPINFO_INLINE error check(HRESULT code) noexcept {
  if (code < 0) [[unlikely]] {
    return error::from_result(code);
  }
  return {};
}

// Tests a runtime result and that the call gave the object it promised.
template <typename Pointer>
UWPINFO_INLINE error check(HRESULT code, const Pointer& object) noexcept {
  if (code < 0) [[unlikely]] {
    return error::from_result(code);
  }
  if (!object) [[unlikely]] {
    return error::missing_object();
  }
  return {};
}

}  // namespace uwpinfo::runtime
