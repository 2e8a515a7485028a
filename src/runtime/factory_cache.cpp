/*
 * Activates a class whose cache entry is empty and publishes an agile factory by compare-and-swap,
 * so that threads racing through here end up sharing one.
 */
#include "runtime/factory_cache.h"

#include "runtime/activation.h"
#include "runtime/com_ptr.h"

namespace uwpinfo::runtime::detail {

error activate_into(std::atomic<void*>& entry, const wchar_t* class_name, uint32_t length,
                    const GUID& iid, factory_ref<::IUnknown>& factory) noexcept {
  com_ptr<::IUnknown> activated;
  if (error failed = get_activation_factory(class_name, length, iid, activated)) {
    return failed;
  }
  com_ptr<::IUnknown> agile;
  if (try_query(activated.get(), abi::iid_IAgileObject, agile) < 0 || !agile) {
    factory.own(activated.detach());
    return {};
  }
  agile.reset();
  void* expected = nullptr;
  if (entry.compare_exchange_strong(expected, activated.get(), std::memory_order_acq_rel,
                                    std::memory_order_acquire)) {
    // The detached reference becomes the entry's own, so no Release ever balances it.
    factory.borrow(activated.detach());  // stored for good
  } else {
    // The failed exchange has put the winner's pointer in `expected`; `activated` still holds ours
    // and releases it on return.
    factory.borrow(static_cast<::IUnknown*>(expected));  // another thread's; ours goes
  }
  return {};
}

}  // namespace uwpinfo::runtime::detail
