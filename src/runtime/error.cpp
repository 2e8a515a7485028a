#include "runtime/error.h"

#include "runtime/com_ptr.h"
#include "runtime/combase.h"

namespace uwpinfo::runtime {

error error::from_result(HRESULT code) noexcept {
  // Reading the thread's error information takes it off the thread.
  com_ptr<::IUnknown> held;
  held.take([](::IUnknown** info) { return combase::get_error_info(info); });
  com_ptr<::IUnknown> restricted;
  if (held && try_query(held.get(), abi::iid_IRestrictedErrorInfo, restricted) >= 0 && restricted) {
    // The runtime's own report stands, and goes when the error is discarded.
    combase::set_error_info(held.get());
    return error(code, true);
  }
  // Out of memory: reporting would only ask for more.
  if (code == abi::e_outofmemory) {
    return error(code, false);
  }
  combase::originate_language_exception(code);
  return error(code, true);
}

error error::missing_object() noexcept { return error(abi::e_pointer, false); }

void error::discard_report() noexcept {
  com_ptr<::IUnknown> report;
  report.take([](::IUnknown** info) { return combase::get_error_info(info); });
}

}  // namespace uwpinfo::runtime
