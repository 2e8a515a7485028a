#include "runtime/error.h"

#include <utility>

#include "runtime/combase.h"

namespace uwpinfo::runtime {

error error::from_result(HRESULT code) noexcept {
  if (code == abi::e_outofmemory) {
    return out_of_memory();
  }
  com_ptr<::IUnknown> held;
  combase::get_error_info(held.put());
  com_ptr<::IUnknown> report;
  if (held && held->QueryInterface(abi::iid_IRestrictedErrorInfo, report.put_void()) >= 0 &&
      report) {
    return error(kind::runtime, code, std::move(report));
  }
  combase::originate_error(code);
  combase::get_error_info(report.put());
  return error(kind::runtime, code, std::move(report));
}

error error::out_of_memory() noexcept { return error(kind::out_of_memory, abi::e_outofmemory, {}); }

error error::missing_object() noexcept { return error(kind::runtime, abi::e_pointer, {}); }

}  // namespace uwpinfo::runtime
