// Factory cache entries: one per runtime class, process-wide, empty at load.
// An entry is filled once, by compare-and-swap, with an agile factory that is
// never released; later queries borrow it without touching its count.
//
// Never released, not even when the library is unloaded: unloading must not
// call into a runtime object (the loader lock is held, and the factory's own
// DLL may be going), and the host may have been handed objects that the
// factory made, which rely on it.
#pragma once

#include <stdint.h>

#include <atomic>

#include "runtime/abi.h"
#include "runtime/compiler.h"
#include "runtime/error.h"

namespace uwpinfo::runtime {

// The factory one query uses: borrowed from the cache entry, or owned when the
// class's factory is not agile and serves this query alone.
template <typename Interface>
class factory_ref {
 public:
  factory_ref() noexcept = default;
  factory_ref(const factory_ref&) = delete;
  factory_ref& operator=(const factory_ref&) = delete;
  ~factory_ref() { reset(); }

  Interface* get() const noexcept { return factory_; }

  void borrow(Interface* stored) noexcept {
    reset();
    factory_ = stored;
  }
  void own(Interface* factory) noexcept {
    reset();
    factory_ = factory;
    owned_ = true;
  }
  // Releases an owned factory at once; a borrowed one is only forgotten.
  void reset() noexcept {
    if (owned_) {
      factory_->Release();
      owned_ = false;
    }
    factory_ = nullptr;
  }

 private:
  Interface* factory_ = nullptr;
  bool owned_ = false;
};

namespace detail {

// The entry of one class: empty at load, then its agile factory for good.
template <typename Class>
std::atomic<void*>& entry() noexcept {
  static constinit std::atomic<void*> stored{nullptr};
  return stored;
}

// Activates the class and stores its factory in `entry` if it is agile.
// `factory` then borrows the stored factory (ours, or another thread's that
// was stored first), or owns one that is not agile and serves this query.
UWPINFO_COLD error activate_into(std::atomic<void*>& entry, const wchar_t* class_name,
                                 uint32_t length, const GUID& iid,
                                 factory_ref<::IUnknown>& factory) noexcept;

template <typename Class, typename Call>
UWPINFO_COLD error call_activated(Call& call) noexcept {
  constexpr uint32_t name_length = sizeof(Class::name) / sizeof(wchar_t) - 1;
  factory_ref<::IUnknown> factory;
  if (error failed = activate_into(entry<Class>(), Class::name, name_length, Class::iid, factory)) {
    return failed;
  }
  // The factory was asked for as this interface.
  return call(static_cast<typename Class::factory_interface*>(factory.get()));
}

}  // namespace detail

// Calls `call(factory)` with the factory of `Class` (a runtime class: `name`,
// its `factory_interface` and that interface's `iid`) and returns its error.
// A stored factory is borrowed without touching its count; while the entry is
// empty the class is activated first, and a factory that is not agile serves
// this one call and is released straight after it.
template <typename Class, typename Call>
UWPINFO_INLINE error call_factory(Call&& call) noexcept {
  using factory = typename Class::factory_interface;
  if (void* stored = detail::entry<Class>().load(std::memory_order_acquire)) [[likely]] {
    return call(static_cast<factory*>(stored));
  }
  return detail::call_activated<Class>(call);
}

}  // namespace uwpinfo::runtime
