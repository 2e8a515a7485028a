// The error that ends a query: the failing runtime result, whose report, where
// one is made, stays on the thread for the host. Errors travel as plain return
// values (the library is built without C++ exceptions, whose runtime support
// would leave memory behind at every unload), small enough to stay in
// registers, so that a call that succeeds pays nothing for them.
#pragma once

#include <stdint.h>

#include "runtime/abi.h"
#include "runtime/compiler.h"

namespace uwpinfo::runtime {

// An aggregate with one public member and no constructor of its own: MSVC's
// x64 convention returns only such types in a register (private members or a
// constructor send them through memory). `error{}` is no error.
struct [[nodiscard]] error {
  // A failing runtime result. A runtime report of this very code on the
  // thread (the failing request's own) stands; any other error information
  // gives way to the report this makes through the runtime's error
  // reporting. An earlier report with the same code left unread cannot be
  // told from the request's own, and stands too. For 0x8007000E (out of
  // memory) nothing is reported and the thread's error information is left
  // as it was.
  UWPINFO_COLD static error from_result(HRESULT code) noexcept;
  // A request succeeded and gave no object: reported as E_POINTER.
  UWPINFO_COLD static error missing_object() noexcept;

  // True when there is an error.
  explicit operator bool() const noexcept { return code_ < 0; }

  // Where the exported frame ends the call: the error goes no further, and the
  // failure's report stays on the thread, where the host reads why the call
  // answered nothing.
  void leave_report() const noexcept {}

  // The failing result, or 0; kept for a debugger's eyes, and only its sign
  // is read.
  HRESULT code_;
};

// For a request refused with `refused` that the query then answered around:
// a runtime report of that code on the thread is the refusal's, and goes;
// any other error information stays. Every call of a package without
// IPackage8 makes it, so it is not marked cold.
void drop_report_of(HRESULT refused) noexcept;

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
