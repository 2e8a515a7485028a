#include "runtime/activation.h"

#include <atomic>

#include "runtime/com_ptr.h"
#include "runtime/combase.h"
#include "runtime/floating_point.h"
#include "runtime/library_loader.h"

namespace uwpinfo::runtime {
namespace {

using dll_get_activation_factory = HRESULT(WINAPI*)(abi::hstring, abi::IActivationFactory**);

// Longer than any class name the library asks for, with room for ".dll".
constexpr uint32_t max_library_name = 128;

// The namespace DLLs that have supplied a factory, each with the one reference
// the library keeps on it for good: a factory it supplied may be stored, or
// passed on by the host. More slots than the two classes have DLL names.
constinit std::atomic<HMODULE> suppliers[8]{};

// Keeps `library`, just loaded once more, with a single reference of the
// library's for good, however many factories it supplies.
void keep_loaded(HMODULE library) noexcept {
  for (std::atomic<HMODULE>& slot : suppliers) {
    HMODULE held = slot.load(std::memory_order_acquire);
    if (held == nullptr && slot.compare_exchange_strong(held, library, std::memory_order_acq_rel)) {
      return;
    }
    if (held == library) {
      FreeLibrary(library);
      return;
    }
  }
}

bool ask_library(const wchar_t* library_name, abi::hstring class_name, const GUID& iid,
                 com_ptr<::IUnknown>& factory) noexcept {
  // Only the application's folder and the system folder: never the current
  // folder, PATH or folders the host added (AddDllDirectory, SetDllDirectory),
  // where anyone could plant a namespace-named DLL.
  loaded_library library(LoadLibraryExW(library_name, nullptr,
                                        loader::search_application_dir | loader::search_system32));
  if (!library) {
    return false;
  }
  auto get_factory = reinterpret_cast<dll_get_activation_factory>(
      reinterpret_cast<void*>(GetProcAddress(library.get(), "DllGetActivationFactory")));
  if (get_factory == nullptr) {
    return false;
  }
  com_ptr<abi::IActivationFactory> activation_factory;
  if (activation_factory.take(
          [&](abi::IActivationFactory** out) { return get_factory(class_name, out); }) < 0 ||
      !activation_factory || try_query(activation_factory.get(), iid, factory) < 0 || !factory) {
    factory.reset();
    return false;
  }
  keep_loaded(library.release());
  return true;
}

bool ask_namespace_libraries(const wchar_t* class_name, uint32_t length, abi::hstring name,
                             const GUID& iid, com_ptr<::IUnknown>& factory) noexcept {
  wchar_t library_name[max_library_name];
  if (length + 5 > max_library_name) {
    return false;
  }
  for (uint32_t i = 0; i < length; ++i) {
    library_name[i] = class_name[i];
  }
  for (uint32_t end = length; end-- > 0;) {
    if (library_name[end] != L'.') {
      continue;
    }
    library_name[end + 0] = L'.';
    library_name[end + 1] = L'd';
    library_name[end + 2] = L'l';
    library_name[end + 3] = L'l';
    library_name[end + 4] = L'\0';
    if (ask_library(library_name, name, iid, factory)) {
      return true;
    }
  }
  return false;
}

}  // namespace

error get_activation_factory(const wchar_t* class_name, uint32_t length, const GUID& iid,
                             com_ptr<::IUnknown>& factory) noexcept {
  const masked_floating_point host_environment;
  abi::hstring_header header;
  abi::hstring name = nullptr;
  if (error failed = check(combase::create_string_reference(class_name, length, &header, &name))) {
    return failed;
  }
  // The error information the host left, put back after a success: a failing
  // request on the way (the runtime's, or a namespace library's) replaces it.
  com_ptr<::IUnknown> host_report;
  host_report.take([](::IUnknown** info) { return combase::get_error_info(info); });
  auto succeeded = [&] {
    combase::set_error_info(host_report.get());
    return error{};
  };
  auto ask_runtime = [&](::IUnknown** out) {
    return combase::get_activation_factory(name, iid, reinterpret_cast<void**>(out));
  };
  HRESULT result = factory.take(ask_runtime);
  if (result == abi::co_e_notinitialized) {
    combase::increment_mta_usage();
    result = factory.take(ask_runtime);
  }
  if (result >= 0) {
    if (factory) {
      return succeeded();
    }
    result = abi::e_pointer;
  }
  factory.reset();
  // The fallback's own failures must not replace the report of the first one.
  com_ptr<::IUnknown> first_report;
  first_report.take([](::IUnknown** info) { return combase::get_error_info(info); });
  if (ask_namespace_libraries(class_name, length, name, iid, factory)) {
    return succeeded();
  }
  // The first failure's report is the one this failure leaves; where the
  // runtime made none, the host's goes back for the error to replace, or to
  // stay (out of memory).
  combase::set_error_info(first_report ? first_report.get() : host_report.get());
  return error::from_result(result);
}

}  // namespace uwpinfo::runtime
