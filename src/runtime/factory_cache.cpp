#include "runtime/factory_cache.h"

#include "runtime/activation.h"
#include "runtime/com_ptr.h"

namespace uwpinfo::runtime::detail {

error activate_into(std::atomic<void*>& entry, const wchar_t* class_name, uint32_t length,
                    const GUID& iid, void** factory, bool* owned) noexcept {
  com_ptr<::IUnknown> activated;
  if (error failed = get_activation_factory(class_name, length, iid, activated.put_void())) {
    return failed;
  }
  com_ptr<::IUnknown> agile;
  if (activated->QueryInterface(abi::iid_IAgileObject, agile.put_void()) < 0 || !agile) {
    *owned = true;
    *factory = activated.detach();
    return {};
  }
  agile.reset();
  void* expected = nullptr;
  if (entry.compare_exchange_strong(expected, activated.get(), std::memory_order_acq_rel,
                                    std::memory_order_acquire)) {
    // Stored for the life of the process; never released.
    *factory = activated.detach();
  } else {
    // Another thread stored its own first; ours goes.
    *factory = expected;
  }
  *owned = false;
  return {};
}

}  // namespace uwpinfo::runtime::detail
