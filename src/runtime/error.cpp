#include "runtime/error.h"

#include "runtime/com_ptr.h"
#include "runtime/combase.h"

namespace uwpinfo::runtime {

error error::from_result(HRESULT code) noexcept {
  // Reading the thread's error information takes it off the thread.
  com_ptr<::IUnknown> held;
  combase::get_error_info(held.put());
  com_ptr<::IUnknown> restricted;
  if (held && held->QueryInterface(abi::iid_IRestrictedErrorInfo, restricted.put_void()) >= 0 &&
      restricted) {
    // The runtime's own report stands, and goes when the error is discarded,
    // out of memory or not.
    combase::set_error_info(held.get());
    return error(code == abi::e_outofmemory ? kind::out_of_memory : kind::runtime, code, true);
  }
  if (code == abi::e_outofmemory) {
    return out_of_memory();
  }
  combase::originate_error(code);
  return error(kind::runtime, code, true);
}

error error::out_of_memory() noexcept {
  return error(kind::out_of_memory, abi::e_outofmemory, false);
}

error error::missing_object() noexcept { return error(kind::runtime, abi::e_pointer, false); }

void error::discard_report() noexcept {
  com_ptr<::IUnknown> report;
  combase::get_error_info(report.put());
}

}  // namespace uwpinfo::runtime
