// Factory cache entries: one per runtime class, process-wide, empty at load.
// An entry is filled once, by compare-and-swap, with an agile factory that is
// never released; later queries borrow it without touching its count.
#pragma once

#include <stdint.h>

#include <atomic>

#include "runtime/abi.h"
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

  Interface* operator->() const noexcept { return factory_; }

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
// Activates the class and stores its factory in `entry` if it is agile.
// `*factory` receives the stored factory, or an owned one when `*owned`.
error activate_into(std::atomic<void*>& entry, const wchar_t* class_name, uint32_t length,
                    const GUID& iid, void** factory, bool* owned) noexcept;
}  // namespace detail

// A runtime class: `name`, and its `factory_interface` with its `iid`.
template <typename Class>
error get_factory(factory_ref<typename Class::factory_interface>& out) noexcept {
  using factory = typename Class::factory_interface;
  static constinit std::atomic<void*> entry{nullptr};
  if (void* stored = entry.load(std::memory_order_acquire)) [[likely]] {
    out.borrow(static_cast<factory*>(stored));
    return {};
  }
  void* activated = nullptr;
  bool owned = false;
  constexpr uint32_t name_length = sizeof(Class::name) / sizeof(wchar_t) - 1;
  if (error failed =
          detail::activate_into(entry, Class::name, name_length, Class::iid, &activated, &owned)) {
    return failed;
  }
  if (owned) {
    out.own(static_cast<factory*>(activated));
  } else {
    out.borrow(static_cast<factory*>(activated));
  }
  return {};
}

}  // namespace uwpinfo::runtime
