// The error that ends a query: it carries the failing runtime result and the
// report the runtime keeps of it. Errors travel as return values; the library
// is built without C++ exceptions, whose runtime support would leave memory
// behind at every unload.
#pragma once

#include <stdint.h>

#include <utility>

#include "runtime/abi.h"
#include "runtime/com_ptr.h"

namespace uwpinfo::runtime {

class [[nodiscard]] error {
 public:
  enum class kind : uint8_t { none, runtime, out_of_memory };

  // No error.
  constexpr error() noexcept = default;

  // A failing runtime result. The failure is reported to the runtime's error
  // reporting first, unless the thread already holds a report; the error
  // takes that report from the thread. 0x8007000E is an out-of-memory error
  // and reports nothing.
  static error from_result(HRESULT code) noexcept;
  // Memory of the library's own could not be obtained.
  static error out_of_memory() noexcept;
  // A request succeeded and gave no object.
  static error missing_object() noexcept;

  // True when there is an error.
  explicit operator bool() const noexcept { return kind_ != kind::none; }
  kind what() const noexcept { return kind_; }
  HRESULT code() const noexcept { return code_; }

 private:
  error(kind what, HRESULT code, com_ptr<::IUnknown> report) noexcept
      : report_(std::move(report)), code_(code), kind_(what) {}

  com_ptr<::IUnknown> report_;
  HRESULT code_ = 0;
  kind kind_ = kind::none;
};

// Tests a runtime result right where the call returned.
inline error check(HRESULT code) noexcept {
  if (code >= 0) [[likely]] {
    return {};
  }
  return error::from_result(code);
}

// Tests a runtime result and that the call gave the object it promised.
template <typename T>
error check(HRESULT code, const com_ptr<T>& object) noexcept {
  if (code < 0) [[unlikely]] {
    return error::from_result(code);
  }
  if (!object) [[unlikely]] {
    return error::missing_object();
  }
  return {};
}

}  // namespace uwpinfo::runtime
