#include "runtime/error.h"

#include "runtime/com_ptr.h"
#include "runtime/combase.h"
#include "runtime/oleaut.h"
#include "runtime/unique_bstr.h"

namespace uwpinfo::runtime {
namespace {

// Takes the thread's error information off the thread.
void take_error_info(com_ptr<::IUnknown>& info) noexcept {
  info.take([](::IUnknown** out) { return combase::get_error_info(out); });
}

// Whether `info` is a runtime report of a failure with `code`. Its texts are
// read only to be freed; without oleaut32 to free them it is not read.
bool is_report_of(::IUnknown* info, HRESULT code) noexcept {
  com_ptr<abi::IRestrictedErrorInfo> report;
  if (try_query(info, abi::iid_IRestrictedErrorInfo, report) < 0 || !report ||
      !oleaut::can_free_strings()) {
    return false;
  }
  unique_bstr description;
  unique_bstr restricted_description;
  unique_bstr capability_sid;
  HRESULT reported = 0;
  return report->GetErrorDetails(description.put(), &reported, restricted_description.put(),
                                 capability_sid.put()) >= 0 &&
         reported == code;
}

}  // namespace

error error::from_result(HRESULT code) noexcept {
  com_ptr<::IUnknown> held;
  take_error_info(held);
  // Out of memory: reporting would only ask for more; what the thread held
  // goes back as it was.
  if (code == abi::e_outofmemory || (held && is_report_of(held.get(), code))) {
    combase::set_error_info(held.get());
    return error{code};
  }
  // The report of this failure replaces what the host had left.
  combase::originate_language_exception(code);
  return error{code};
}

error error::missing_object() noexcept { return from_result(abi::e_pointer); }

void drop_report_of(HRESULT refused) noexcept {
  com_ptr<::IUnknown> held;
  take_error_info(held);
  if (held && !is_report_of(held.get(), refused)) {
    combase::set_error_info(held.get());
  }
}

}  // namespace uwpinfo::runtime
