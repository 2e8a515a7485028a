#include "runtime/error.h"

#include "runtime/com_ptr.h"
#include "runtime/combase.h"
#include "runtime/last_error.h"

namespace uwpinfo::runtime {

error error::from_result(HRESULT code) noexcept {
  const last_error_kept host_last_error;
  // Reading the thread's error information takes it off the thread.
  com_ptr<::IUnknown> held;
  held.take([](::IUnknown** info) { return combase::get_error_info(info); });
  com_ptr<::IUnknown> restricted;
  if (held && try_query(held.get(), abi::iid_IRestrictedErrorInfo, restricted) >= 0 && restricted) {
    // The runtime's own report of this failure stands.
    combase::set_error_info(held.get());
    return error(code);
  }
  // Out of memory: reporting would only ask for more; the host's error
  // information goes back as it was.
  if (code == abi::e_outofmemory) {
    combase::set_error_info(held.get());
    return error(code);
  }
  // The report of this failure replaces what the host had left.
  combase::originate_language_exception(code);
  return error(code);
}

error error::missing_object() noexcept { return from_result(abi::e_pointer); }

}  // namespace uwpinfo::runtime
