#include "runtime/error.h"

#include "runtime/com_ptr.h"
#include "runtime/combase.h"

namespace uwpinfo::runtime {

error error::from_result(HRESULT code) noexcept {
  if (code == abi::e_outofmemory) {
    return out_of_memory();
  }
  // Reading the thread's error information takes it off the thread.
  com_ptr<::IUnknown> held;
  combase::get_error_info(held.put());
  com_ptr<::IUnknown> restricted;
  if (held && held->QueryInterface(abi::iid_IRestrictedErrorInfo, restricted.put_void()) >= 0 &&
      restricted) {
    combase::set_error_info(held.get());
  } else {
    combase::originate_error(code);
  }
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
